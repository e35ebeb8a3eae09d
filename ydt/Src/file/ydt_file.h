// File handles: a fixed table of 256 cursors over record files. A handle
// is a pointer to an entry; it is valid while it points exactly at an
// entry in use whose change stamp is the current one (a format or a new
// mount invalidates every handle opened before it). This file holds the
// table and the read side.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file/ydt_dir.h"
#include "file/ydt_time.h"

struct ydt_driver;
struct ydt_time_section;

#define YDT_MAX_HANDLES 256

// file_flag values.
#define YDT_FILE_FREE 0
#define YDT_FILE_WRITE 1
#define YDT_FILE_READ 2
#define YDT_FILE_SUSPENDED 3
#define YDT_FILE_READ_EX 4

struct ydt_file_entry {
    ydt_file_entry* mirror;
    uint32_t reserved;       // writing: the driver type the file was created on
    uint32_t first_cluster;
    uint32_t end_cluster;
    uint32_t end_offset;
    uint32_t cur_cluster;    // 0: not positioned
    uint32_t cur_offset;     // sectors inside cur_cluster
    uint32_t up_cluster;
    uint32_t total_clus_num;
    uint32_t curr_clus_num;  // ordinal of cur_cluster in the file
    uint32_t cur_valid;      // sectors of cur_cluster that hold data
    uint8_t file_flag;
    uint8_t channel;
    uint8_t AV;
    uint8_t alarm;
    uint8_t stream_type;
    uint8_t hint;
    uint32_t open_tick;
    ydt_driver* driver;
    uint8_t index_entry[4];
    ydt_dir_item cur_dir_info;
    uint32_t restarted;
    uint32_t ud_written;
    uint32_t ud_pending;
    uint8_t user_data[12];
    ydt_time clus_time;
    ydt_time best_time;
    uint32_t stamp;
    ydt_time_section* segments;
    ydt_time_section* segments_best;  // the segment of the file yielded last
    uint8_t raw;
    uint8_t cmprType;
    uint8_t file_type;
    uint8_t ext1, ext2, ext3;
    uint32_t alarm_bits;
};

typedef ydt_file_entry* FILEHANDLE;

// Frees every entry and sets the pack interval back to one hour. 0.
int ydt_handle_table_init(void);
// kind 1 (writing) needs a driver of driver_type; others take any entry.
// The first free entry, zeroed and stamped, or null.
ydt_file_entry* ydt_alloc_handle(int kind, int driver_type);
// 1 when h points exactly at an entry in use carrying the current stamp;
// otherwise 0 and the "INVALID HANDLE" line.
int ydt_handle_valid(const void* h, int line);
// Entries in use (for tests and the handle listing).
int ydt_handles_in_use(void);
// Entry i of the table (0-255), in use or not.
const ydt_file_entry* ydt_handle_at(int i);

// Opens a reading handle (file_flag 4 with flag, else 2), not positioned.
// 0; 1 no free entry or no driver.
int ydt_file_open(FILEHANDLE* out, uint8_t hint, uint32_t flag);
// Positions a reading handle on the file whose first cluster is cluster.
// 0; 6 no such driver, a cluster out of range, no file starting there or
// older than the search age limit (the handle is then left unpositioned);
// 11 invalid or not a reading handle; 3 directory item unreadable.
int ydt_file_goto_clus(FILEHANDLE h, int disk, int part, uint32_t cluster);
int ydt_file_goto_info(FILEHANDLE h, const ydt_file_info* info);
// Reads n whole sectors. Past the file's end the buffer is filled with
// 0xFF and 0 returned. 0; 2 the chain breaks (the next cluster belongs to
// no cluster of this file); 3 read failed; 6 not positioned; 11.
int ydt_file_read(FILEHANDLE h, void* buf, uint32_t sectors);
// Frees the handle (and its mirror); a writing handle's file is saved and
// written back first (ydt_file_write.h): 4 when that fails.
int ydt_file_close(FILEHANDLE h);

int ydt_get_file_info(FILEHANDLE h, uint8_t* channel, uint8_t* alarm, uint8_t* stream_type,
                      uint8_t* av);
int ydt_get_file_info2(FILEHANDLE h, ydt_time* start, ydt_time* end, uint32_t* length_kb);
int ydt_get_play_info(FILEHANDLE h, ydt_time* start, uint32_t* duration_ms, uint32_t* offset);
int ydt_get_sectors_per_cluster(FILEHANDLE h, uint32_t* out);
// Sector offset from the file start (0 when not positioned); out may be null.
int ydt_file_tell(FILEHANDLE h, uint32_t* out);
int fs_file_set_mode(FILEHANDLE h, uint8_t mode);
// The file's 12-byte user-data record; 10 when it has none.
int fs_get_user_data(FILEHANDLE h, uint8_t* out);

// Helpers of the handle layer shared with the seek and search modules.
// Reads the item of clus and loads it into the handle. 0; 5 cluster out of
// the data clusters; the directory error otherwise.
int ydt_handle_load_cluster(FILEHANDLE h, uint32_t clus);
// Loads an item already read (and checked) for clus.
void ydt_handle_load_item(FILEHANDLE h, uint32_t clus, const ydt_dir_item* it);
// Back to not positioned.
void ydt_handle_unposition(FILEHANDLE h);
// Valid sectors of the cluster of an item: sectors used for the last
// cluster of a file (bounded by the cluster size), else the cluster size.
uint32_t ydt_item_valid_sectors(const ydt_driver* pdp, const ydt_dir_item* it);
// Sectors of the file from its first item (64-bit).
uint64_t ydt_file_sectors(const ydt_driver* pdp, const ydt_dir_item* first);
// 1 when an item ends its chain (down link 0 or open).
int ydt_item_is_last(const ydt_dir_item* it);
// The next cluster of the handle's file after clus (whose item is cur):
// the channel's next cluster in the index, accepted only when its item
// belongs to the same file and links back to clus. 0 and *next, *item;
// 2 none or another file's; 3 an index or directory read failed.
int ydt_file_next_cluster(FILEHANDLE h, uint32_t clus, uint32_t* next, ydt_dir_item* item);
// The first item of the handle's file: 0; 6 when that cluster no longer
// starts the file; 3 unreadable.
int ydt_handle_first_item(FILEHANDLE h, ydt_dir_item* out);

// Diagnostics on the debug print.
void ydt_dump_handles(void);
void ydt_print_handle(FILEHANDLE h);
void ydt_list_handles(void);
