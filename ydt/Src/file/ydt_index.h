// The cluster index: one byte per cluster (flag in bits 0-1, channel in
// bits 2-7), its usability check, the index search and the rebuild of the
// index from the directory items.
#pragma once

#include <cstdint>

struct ydt_driver;

#define YDT_INDEX_PER_SECTOR 512
#define YDT_INDEX_FREE 0     // free or continuation
#define YDT_INDEX_FIRST2 1   // first cluster of a file of the second write mode
#define YDT_INDEX_FIRST 2    // first cluster of a file
#define YDT_INDEX_BAD 3      // reserved, bad or locked
#define YDT_ANY_CHANNEL 255

// Usability modes.
#define YDT_USE_RECORD 0
#define YDT_USE_CONT 1
#define YDT_USE_START 2

// Search operations.
enum {
    YDT_IS_SELF = 0,
    YDT_IS_NEXT_WRITE = 1,
    YDT_IS_NEXT_CHAN = 2,
    YDT_IS_NEXT_START_CHAN = 3,
    YDT_IS_NEXT_SAME_FILE_CHAN = 4,
    YDT_IS_NEXT_BAD = 5,
    YDT_IS_SELF6 = 6,
    YDT_IS_PREV_CHAN = 7,
    YDT_IS_PREV_START_CHAN = 8,
    YDT_IS_NEXT_OF_FILE = 9,
    YDT_IS_NEXT_START = 10,
    YDT_IS_PREV_OF_STREAM = 11,
    YDT_IS_PREV_TO_START = 12,
};

int get_index_item_info(ydt_driver* pdp, uint32_t clus, uint8_t* out);
// Writes the byte unless the cluster's present byte marks it bad or
// reserved (then 0 without writing). 0, 4 or 5.
int set_index_item_info(ydt_driver* pdp, uint32_t clus, uint8_t byte, int sync);
void make_index_item(uint8_t* out, uint8_t channel, uint8_t kind, uint8_t flag);
int index_clus_usable(ydt_driver* pdp, uint32_t clus, uint8_t flag, int mode);
// 1 when the stream_type of the two clusters' items are equal.
int same_stream_type(ydt_driver* pdp, uint32_t a, uint32_t b);

// The search every caller uses: 13 without an index area, 11 becomes 3.
int ydt_index_search(ydt_driver* pdp, int op, uint32_t clus, uint32_t bound, uint32_t* out,
                     uint8_t ch);
// The search itself: 0 found, 3 nothing in bounds, 4 unreadable, 5 cluster
// out of range, 11 next cluster starts a new file, 12 file start met.
int ydt_index_search_raw(ydt_driver* pdp, int op, uint32_t clus, uint32_t bound, uint32_t* out,
                         uint8_t ch);

int restore_clus_index(ydt_driver* pdp);
void print_bad_clusters(int disk, int part);
