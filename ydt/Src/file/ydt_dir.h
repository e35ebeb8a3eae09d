// Directory items: one 32-byte item per cluster in the dir area (and the
// same addressing in the backup and extended dir areas), their accessors
// and setters, and the two file records built from a first item.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file/ydt_dir_area.h"
#include "file/ydt_time.h"

struct ydt_driver;

#define YDT_DIR_ITEMS_PER_SECTOR (512 / YDT_DIR_ITEM_SIZE)
#define YDT_DOWN_OPEN 0xFFFFFFFFu  // the cluster is being written
#define YDT_LOCK_BIT 0x20          // in type bits (byte 28)
#define YDT_MARK_BIT 0x40

// dir_flag values.
#define YDT_DIR_UNUSED 0
#define YDT_DIR_CONT 1
#define YDT_DIR_FIRST 2
#define YDT_DIR_FIRST_RESTART 3
#define YDT_DIR_FIRST_SKIPPED 4
#define YDT_DIR_SKIPPED 5

struct ydt_dir_item {
    uint8_t alarm;
    uint8_t dir_flag;
    uint16_t item_num;
    uint32_t up_cluster_no;
    uint32_t down_cluster_no;
    ydt_time start_time;
    ydt_time end_time;
    uint16_t writer_word;
    uint16_t sectors_used;
    uint32_t first_cluster_no;
    uint8_t type_bits;   // cmprType 0-2, writer field 3-4, file_type 5-7
    uint8_t stream_type;
    uint8_t repeat_no;
    uint8_t chan_av;     // channel << 2 | AV
};
static_assert(sizeof(ydt_dir_item) == 32);
static_assert(offsetof(ydt_dir_item, start_time) == 12);
static_assert(offsetof(ydt_dir_item, first_cluster_no) == 24);
static_assert(offsetof(ydt_dir_item, chan_av) == 31);

struct ydt_ext_dir_item {
    uint8_t ch[2];
    uint8_t zero2[2];
    uint32_t event_mask;
    uint8_t zero8[24];
};
static_assert(sizeof(ydt_ext_dir_item) == 32);

// The file record of fill_file_info.
struct ydt_file_info {
    uint8_t channel;
    uint8_t alarm;
    uint8_t cmprType;
    uint8_t av;
    uint8_t stream_type;
    uint8_t repeat_no;
    uint32_t start_time;
    uint32_t end_time;
    uint32_t length_kb;
    uint32_t disk_no;
    uint32_t part_no;
    uint32_t first_cluster;
    uint32_t up_cluster;
    uint8_t user_data[12];
    uint32_t reserved;
};
static_assert(sizeof(ydt_file_info) == 52);
static_assert(offsetof(ydt_file_info, start_time) == 8);

// The 36-byte search item of fill_file_info_v2.
struct ydt_file_info_v2 {
    uint8_t channel;
    uint8_t alarm;
    uint8_t av;
    uint8_t repeat_no;
    uint8_t disk_no;
    uint8_t part_no;
    uint8_t cmprType;
    uint8_t type_stream;  // file_type << 4 | stream_type & 15
    uint32_t start_time;
    uint32_t end_time;
    uint32_t length_kb;
    uint32_t up_cluster;
    uint32_t first_cluster;
    uint8_t ext_ch[2];
    uint8_t writer_field;
    uint8_t pad31;
    uint32_t event_mask;
};
static_assert(sizeof(ydt_file_info_v2) == 36);
static_assert(offsetof(ydt_file_info_v2, first_cluster) == 24);
static_assert(offsetof(ydt_file_info_v2, event_mask) == 32);

inline uint8_t ydt_dir_channel(const ydt_dir_item* it)
{
    return it->chan_av >> 2;
}
inline uint8_t ydt_dir_av(const ydt_dir_item* it)
{
    return it->chan_av & 3;
}
// File length in KB from a first item.
uint32_t ydt_dir_length_kb(const ydt_dir_item* first, uint32_t sec_per_clus);

// Every function: 0; 5 cluster out of range; 4 sector unreadable; 2 (ext
// dir) no ext dir area. A failed read leaves the output untouched.
int get_dir_item_info(ydt_driver* pdp, uint32_t clus, ydt_dir_item* out);
int get_dir_item_time(ydt_driver* pdp, uint32_t clus, ydt_time* out);
// The end of a cluster: the down cluster's start, or the item's end time
// (one second past the start when it is not later). Changes nothing.
int get_dir_item_time1(ydt_driver* pdp, uint32_t clus, ydt_time* out);
int set_dir_item_info(ydt_driver* pdp, uint32_t clus, const ydt_dir_item* item, int sync);
int set_dir_item_down_clus(ydt_driver* pdp, uint32_t clus, uint32_t next, int sync);
int set_dir_item_up_clus(ydt_driver* pdp, uint32_t clus, uint32_t prev, int sync);
int set_dir_last_item(ydt_driver* pdp, uint32_t clus, uint16_t sectors, ydt_time end, int sync);
int set_dir_last_item1(ydt_driver* pdp, uint32_t clus, int sync);
int set_dir_first_item(ydt_driver* pdp, uint32_t first, uint16_t sectors, uint16_t count,
                       ydt_time end, int sync);
int set_dir_item_end_time(ydt_driver* pdp, uint32_t clus, ydt_time end, uint16_t sectors,
                          int sync);
int set_dir_file_alrm(ydt_driver* pdp, uint32_t clus, uint8_t alarm, int sync);
int GET_EXT_DIR_ITEM(ydt_driver* pdp, uint32_t clus, ydt_ext_dir_item* out);
int SET_EXT_DIR_ITEM(ydt_driver* pdp, uint32_t clus, const ydt_ext_dir_item* item, int sync);
int set_dir_ext_alrm(ydt_driver* pdp, uint32_t clus, uint32_t bit, int sync);

void make_dir_item(ydt_dir_item* item, uint8_t channel, uint8_t av, uint8_t alarm,
                   uint8_t stream_type, uint8_t dir_flag, uint32_t up, uint32_t first,
                   uint16_t item_num, uint16_t writer_word, uint8_t writer_field,
                   uint8_t cmprType);
void make_ext_dir_item(ydt_ext_dir_item* item, uint8_t b0, uint8_t b1);

int fill_file_info(ydt_driver* pdp, uint32_t clus, ydt_file_info* out);
int fill_file_info_v2(ydt_driver* pdp, uint32_t clus, ydt_file_info_v2* out);
