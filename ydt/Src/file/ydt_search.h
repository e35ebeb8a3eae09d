// Search and find: a merge over the time-chart segments of every mounted
// driver that yields the record files of a channel in time order, forward
// or backward, inside a time span, and the queries built on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file/ydt_dir.h"
#include "file/ydt_file.h"

struct ydt_driver;
struct ydt_time_section;

// Merge steps of one search.
#define YDT_SEARCH_BUDGET 10000
// Capacity of a search that only counts.
#define YDT_COUNT_ONLY_CAPACITY 10000000u
// Driver-type-mask bits that also admit items by AV.
#define YDT_MASK_VIDEO 0x01u
#define YDT_MASK_PICTURE 0x10u

// The letter of a record kind ('?' for a kind without one).
char ydt_kind_letter(uint32_t kind);
// 1 when the kind's bit is in the mask (kinds beyond the mask never are).
int ydt_kind_in_mask(uint32_t kind, uint32_t mask);

// The older run's start time from its first cluster's item.
void ydt_refresh_older_run(ydt_driver* pdp);
// Links the usable segments of every mounted driver, reset: forward by
// ascending start time, backward by descending end time.
ydt_time_section* ydt_segment_list(int forward, ydt_driver* pdp, int unused);
// Positions h (on its driver) on the file of its channel at time t between
// two clusters: forward (modes 2 and 3) the channel's cluster that covers
// t or the first one after it, backward the one that covers t. 0; 6 none;
// 3 a directory or index read failed.
int file_goto_driver(FILEHANDLE h, ydt_time t, uint32_t low, uint32_t high, int mode, int repeat);
// Positions h on the file of channel ch at t over the drivers of the mask
// (modes 2 and 3 forward, others backward). 0; 6 no file; 7 a repeat mode
// (3, 8) whose file is not of the kinds asked for.
int file_goto_work_driver(FILEHANDLE h, uint8_t ch, ydt_time t, int mode, int repeat,
                          uint32_t kind_mask, uint32_t type_mask);
// One merge step over h's segment list: the first cluster of the next file
// in time order, or 0. h->best_time is that file's start time.
uint32_t ydt_search_next(FILEHANDLE h, uint8_t ch, ydt_time t1, ydt_time t2, uint8_t flag,
                         uint32_t type_mask, int backward, uint8_t stream_type);

// The files of a channel overlapping [t1, t2) (newest first when t1 > t2),
// filtered; out may be null to count. 0 with at least one, else 6; the
// error of the handle's open.
int ydt_search_files(uint8_t ch, ydt_time t1, ydt_time t2, uint32_t* count, ydt_file_info_v2* out,
                     uint32_t kind_mask, uint8_t flag, uint32_t type_mask, uint8_t stream_type);
// The same into 52-byte records, with the card filter.
int ydt_search_files_all(uint8_t ch, ydt_time t1, ydt_time t2, uint32_t* count, ydt_file_info* out,
                         uint32_t kind_mask, uint8_t flag, uint32_t type_mask,
                         uint8_t stream_type);
// 0 when a qualifying file of a channel below ch_limit lies in the span.
int ydt_find_first_file(uint8_t ch_limit, ydt_time t1, ydt_time t2, uint32_t kind_mask,
                        uint32_t type_mask);
// The same for one channel.
int ydt_find_first_file_of(uint8_t ch, ydt_time t1, ydt_time t2, uint32_t kind_mask,
                           uint32_t type_mask);
// The record kinds among the stream-type-3 files of the span.
uint32_t ydt_query_kinds(uint8_t ch, ydt_time t1, ydt_time t2, uint32_t kind_mask,
                         uint32_t type_mask);
// The files carrying one of n card records (12 bytes each).
int fs_file_ud_list_ex(ydt_time t1, ydt_time t2, const uint8_t* cards, uint32_t n,
                       uint32_t* count, ydt_file_info* out);
