// The block cache: 128 buffers of one 512-byte sector, found by disk and
// area-relative sector through 256 hash chains, reused oldest first. It
// carries the system-area write guard: while a disk's guard is set, writes
// at or below its guard limit are refused unless made through bwrite.
#pragma once

#include <cstdint>

#define YDT_NR_BUFFERS 128
#define YDT_NR_HASH 256
#define YDT_SCRATCH_SECTORS 16

struct buffer_head {
    uint32_t b_dev;
    uint64_t b_blocknr;
    uint8_t b_uptodate;
    uint8_t b_dirt;
    uint8_t b_count;
    buffer_head* b_prev;       // hash chain
    buffer_head* b_next;
    buffer_head* b_prev_free;  // list of all buffers
    buffer_head* b_next_free;
    uint8_t* b_data;
};

// Forgets every buffer (without writing) and sets every guard.
void ydt_buffer_init(void);

buffer_head* getblk(int disk, uint64_t block);
buffer_head* bread(int disk, uint64_t block);
void brelse(buffer_head* bh);
// 0 written or clean; 1 refused by the guard or failed (the buffer stays dirty).
int sync_buffer(buffer_head* bh);
int bwrite(buffer_head* bh);
// 0 when every dirty buffer of the disk was written, else 1.
int sync_dev(int disk);
int sync_dev_unguarded(int disk);
int sync_all(void);
void set_write_guard(int disk, int value);
int get_write_guard(int disk);
// The highest sector the guard protects on a disk.
uint64_t ydt_guard_limit(int disk);

// Direct transfers through the port, bypassing the buffers (a write brings
// cached copies of its sectors up to date, a read sees dirty cached ones).
// 0 or 1.
int bread_multi(int disk, uint16_t count, uint64_t lba, void* buf);
int bread_multi_quiet(int disk, uint16_t count, uint64_t lba, void* buf);
int bwrite_multi(int disk, uint16_t count, uint64_t lba, const void* buf);
// Brings cached copies of [lba, lba + count) up to date with what a write
// past the cache put on the disk.
void ydt_buffer_refresh(int disk, uint16_t count, uint64_t lba, const void* buf);

// The 8 KiB scratch buffer of the bulk callers.
uint8_t* ydt_scratch_buffer(void);

// Per-disk offset added to every sector on its way to the port (0).
void ydt_set_start_offset(int disk, uint64_t offset);

void dump_buffers(void);

// For tests: the cached buffer of a block without taking a hold, the
// number of dirty buffers of a disk, and of held buffers.
const buffer_head* ydt_buffer_peek(int disk, uint64_t block);
int ydt_buffer_dirty_count(int disk);
int ydt_buffer_held_count(void);
