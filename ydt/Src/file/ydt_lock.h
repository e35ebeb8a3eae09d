// Lock and mark files. A locked (special) file is kept out of the ring's
// overwriting: its clusters carry index flag 3 and the lock bit, and it is
// listed in the special-file area sorted by start time. A marked file has
// a mark-file item and a block of up to 128 marks; the mark index gives
// each cluster's mark-file item. Every index read from these areas is
// bounded before it addresses a sector, and no area may reach the data.
#pragma once

#include <cstdint>

#include "file/ydt_time.h"

struct ydt_driver;
struct ydt_file_entry;

#define YDT_SPECIAL_ITEM_MAX 32767  // indexes 0 to 32766
#define YDT_MARK_NONE 0xFFFF
#define YDT_MARK_BLOCK_SECTORS 16
#define YDT_MARK_RECORD_SIZE 64
#define YDT_MARKS_MAX 128

// A special-file or mark-file item (32 bytes).
struct ydt_special_item {
    uint32_t first_cluster;
    ydt_time start_time;
    ydt_time end_time;
    uint8_t kind;
    uint8_t file_type;
    uint8_t av;
    uint8_t channel;
    uint8_t stream_type;
    uint8_t marks;  // mark-file items: marks in the file's block
    uint8_t zero[14];
};
static_assert(sizeof(ydt_special_item) == 32);

// A lock (area 0) or mark (area 1) request, kept by the caller across calls.
struct ydt_lock_req {
    uint8_t op;  // 1 lock / add, 2 unlock / remove, 3 replace a mark; 0 refused
    uint8_t area;
    uint8_t start;
    uint8_t update_bit;
    uint8_t disk, part;
    uint8_t found;
    uint16_t item;
    uint16_t progress;
    uint16_t total;
    uint32_t first_cluster;
    uint32_t cursor;
};

// 0; 5 index out of range; 6 area missing or reaching the data; 4 unreadable.
int GET_SPECIAL_FILE_ITEM(ydt_driver* pdp, uint32_t area, uint32_t index, ydt_special_item* out);
int SET_SPECIAL_FILE_ITEM(ydt_driver* pdp, uint32_t area, uint32_t index,
                          const ydt_special_item* item, int sync);
int GET_MARK_INDEX_ITEM(ydt_driver* pdp, uint32_t clus, uint16_t* out);
int SET_MARK_INDEX_ITEM(ydt_driver* pdp, uint32_t clus, uint16_t value, int sync);
// Sectors [first, first + count) of mark item m's block. 0 or -1.
int ydt_read_mark_block(ydt_driver* pdp, uint32_t m, void* buf, uint32_t first, uint32_t count);
int ydt_write_mark_block(ydt_driver* pdp, uint32_t m, const void* buf, uint32_t first,
                         uint32_t count);
// Clears the mark records of a cluster the allocation reuses. 0.
int ydt_clear_clus_marks(ydt_driver* pdp, uint32_t clus);
// 0 when the request may go ahead; 7 (op cleared) otherwise. writing: the
// handle being written, or null.
int ydt_valid_lock_target(ydt_lock_req* req, const ydt_file_entry* writing);
// Locks or unlocks the file: call again while it returns 1; 2 done; 7 refused.
int ydt_lock_file(ydt_lock_req* req);
int ydt_lock_finish(ydt_driver* pdp, ydt_lock_req* req);
// Tests a request before it is carried out (a refusal clears op). Lock
// area: 2 may go ahead, 1 call again from *index, 7 refused. Mark area:
// add 2 may go ahead, 3 a mark of mark_time exists, 4 no room; remove 0
// may go ahead, 7 nothing to remove.
int ydt_lock_check(ydt_lock_req* req, uint32_t* index, ydt_time mark_time);
// Drops (op 0) the requests that would take a partition's locked count
// below 0 or above the most the area holds. 0.
int ydt_lock_count(ydt_lock_req* reqs, uint32_t count);
// Adds (op 1), removes (op 2) or replaces (op 3) a mark of the file; the
// mark record's first u32 is its time. 2 done, 7 refused.
int ydt_mark_file(ydt_lock_req* req, const uint8_t* record);
// Lists the locked files of the drivers of types 0 and 1 in table order,
// from driver slot *drv and item *idx on, at most 128 items of a driver per
// call; *count in: room in out, out: records written. *drv reaches
// YDT_MAX_DRIVER once every driver is listed. 2.
int ydt_list_special_files(uint32_t* count, ydt_special_item* out, uint32_t* drv, uint32_t* idx);
// Copies the 64-byte mark records of (disk, part) whose time lies in
// [t1, t2], walking mark-file items from *idx on, at most 128 per call;
// *count in: room in out (records, at least 128), out: records written.
// *idx reaches YDT_SPECIAL_ITEM_MAX once the area is walked. 2; 7 for no
// mark area or too little room.
int ydt_list_mark_files(int disk, int part, ydt_time t1, ydt_time t2, uint32_t* count,
                        uint8_t* out, uint32_t* idx);
