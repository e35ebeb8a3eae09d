// The disk-level structures of a YDT area: the sector-0 header, the
// partition table, the key parameter block, the partition parameter block,
// the collision sector and the DAZARAD block, with their checks, and the
// per-disk tables the core keeps of them. Sector numbers are 512-byte
// sectors relative to the area start; integers on disk are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the block layouts are little-endian");

#define YDT_MAX_DISK 16
#define YDT_MAX_PART 4
#define YDT_MAX_DRIVER 32
#define YDT_SECTOR_SIZE 512
#define YDT_MAGIC 0x789ABCDEu
#define YDT_KEY_VERSION 4

// Parameter sectors: relative to the partition start plus hw[part]
// (the partition table: to hw[0]); each copy lies YDT_COPY_DISTANCE further.
#define YDT_KEY_SECTOR 10
#define YDT_PTABLE_SECTOR 20
#define YDT_PDP_SECTOR 24
#define YDT_COLL_SECTOR 28
#define YDT_COPY_DISTANCE 1024
// Sectors of the system area below the first partition's key block.
#define YDT_GUARD_DEFAULT 28
// Length of the partition table at the start of its sector.
#define YDT_PTABLE_BYTES 312
// dir_offset of the layout that predates the key parameter block.
#define YDT_OLD_DIR_OFFSET 187

// Sector 0.
#define YDT_VERSION_TEXT "YDT0.4"
#define YDT_OLD_VERSION_TEXT "YDT0.3"
#define YDT_HEADER_WORDS_AT 480

// Key parameter block (512 bytes).
struct ydt_key_param {
    uint64_t part_sectors;            // 0
    uint64_t part_start;              // 8
    uint32_t redund_part_param_nums;  // 16, word 4
    uint32_t redund_dir_nums;         // 20
    uint32_t redund_index_nums;       // 24
    uint32_t redund_lock_nums;        // 28
    uint32_t redund_mark_nums;        // 32
    uint32_t redund_face_param_nums;  // 36
    uint32_t redund_face_record_nums; // 40
    uint32_t redund_face_pic_nums;    // 44
    uint32_t face_lib_support_size;   // 48, word 12
    uint32_t sys_recv_ratio_sectors;  // 52, word 13
    uint32_t recv_clus_multiple;      // 56, word 14
    uint32_t dir_offset;              // 60, word 15
    uint32_t backdir_offset;          // 64
    uint32_t index_offset;            // 68
    uint32_t lock_file_info_off;      // 72
    uint32_t lock_file_info_end;      // 76
    uint32_t mark_file_info_off;      // 80
    uint32_t mark_file_info_end;      // 84
    uint32_t face_lib_param_offset;   // 88
    uint32_t cur_face_lib_record_offset;  // 92
    uint32_t face_lib_record_end;     // 96
    uint32_t face_pic_offset;         // 100
    uint32_t face_pic_end;            // 104
    uint32_t ext_dir_offset;          // 108, word 27
    uint8_t zero[384];                // 112
    uint64_t area_base;               // 496
    int32_t version;                  // 504 (-1 in memory: never loaded)
    uint32_t magic;                   // 508
};
static_assert(sizeof(ydt_key_param) == 512);
static_assert(offsetof(ydt_key_param, redund_part_param_nums) == 16);
static_assert(offsetof(ydt_key_param, ext_dir_offset) == 108);
static_assert(offsetof(ydt_key_param, area_base) == 496);
static_assert(offsetof(ydt_key_param, magic) == 508);

// Partition parameter block (the first 336 bytes of its sector are used).
struct ydt_pdp_block {
    uint32_t carry0;               // 0
    uint32_t carry4;               // 4
    uint8_t cycle_flag;            // 8
    uint8_t collision_dirty;       // 9
    uint8_t carry10[2];            // 10
    uint32_t status;               // 12: 170 closed cleanly, 0 in use
    uint32_t start_time1;          // 16
    uint32_t end_time1;            // 20
    uint32_t current_cluster;      // 24
    uint32_t start_cluster2;       // 28
    uint32_t end_cluster2;         // 32
    uint32_t start_time2;          // 36
    uint32_t end_time2;            // 40
    uint32_t sector_size;          // 44
    uint32_t sec_per_clus;         // 48
    uint32_t ext_dir_offset;       // 52
    uint32_t rev_clus;             // 56
    uint32_t index_offset;         // 60
    uint32_t temp_off;             // 64: own sector
    uint32_t dir_offset;           // 68
    uint32_t data_offset;          // 72
    uint32_t total_cluster;        // 76
    uint32_t bad_cluster;          // 80
    uint32_t type;                 // 84: driver type 0-6
    uint32_t ud_offset;            // 88: user-data area
    uint32_t ud_item_size;         // 92
    uint32_t ud_item_count;        // 96
    uint32_t ud_first_item;        // 100: written as 1 at format
    uint32_t ud_last_item;         // 104: written as 1 at format
    uint32_t disk_no;              // 108
    uint32_t current_cluster_copy[2];  // 112
    uint8_t zero120[16];           // 120
    uint32_t word136;              // 136
    uint32_t part_no;              // 140
    uint32_t rsv1_offset;          // 144
    uint32_t rsv1_size;            // 148
    uint32_t err_code;             // 152: 15 marks a failed partition
    uint32_t collision_offset;     // 156
    uint32_t collision_count;      // 160
    uint32_t collision_index;      // 164
    uint8_t zero168[8];            // 168
    uint32_t other_offset;         // 176
    uint32_t clus_index_mark;      // 180: index restore mark, cleared on loading
    uint32_t rsv2_offset;          // 184
    uint32_t rsv2_size;            // 188
    uint8_t carry192[32];          // 192
    uint64_t start_sector;         // 224
    uint32_t carry232;             // 232
    uint32_t backdir_offset;       // 236
    uint32_t face_lib_param_offset;  // 240
    uint32_t word244;              // 244
    uint32_t lock_file_info_off;   // 248
    uint32_t lock_count;           // 252: locked (special) files
    uint32_t mark_file_info_off;   // 256
    uint32_t mark_index_offset;    // 260
    uint32_t mark_block_offset;    // 264
    uint32_t mark_count;           // 268: marked files
    uint8_t carry272[52];          // 272
    uint32_t upgrade_offset;       // 324
    uint32_t magic;                // 328
    uint32_t tail332;              // 332
};
static_assert(sizeof(ydt_pdp_block) == 336);
static_assert(offsetof(ydt_pdp_block, status) == 12);
static_assert(offsetof(ydt_pdp_block, sector_size) == 44);
static_assert(offsetof(ydt_pdp_block, type) == 84);
static_assert(offsetof(ydt_pdp_block, part_no) == 140);
static_assert(offsetof(ydt_pdp_block, collision_offset) == 156);
static_assert(offsetof(ydt_pdp_block, other_offset) == 176);
static_assert(offsetof(ydt_pdp_block, start_sector) == 224);
static_assert(offsetof(ydt_pdp_block, mark_block_offset) == 264);
static_assert(offsetof(ydt_pdp_block, upgrade_offset) == 324);
static_assert(offsetof(ydt_pdp_block, magic) == 328);

#define YDT_STATUS_CLEAN 170
#define YDT_ERR_FAILED 15
#define YDT_UD_ITEM_SIZE 16
#define YDT_UD_ITEM_COUNT 0x280000u
#define YDT_UD_AREA_OFFSET 40960  // from data_offset
#define YDT_COLLISION_MAX 128

// DAZARAD block (partition 0, 228 bytes at the start of its sector).
struct ydt_dazarad {
    char name[8];                  // "DAZARAD"
    uint8_t zero8[28];
    uint32_t record_offset[2];     // 36
    uint32_t record_param_end;     // 44
    uint32_t record_end[2];        // 48
    uint32_t record_end_param;     // 56
    uint32_t pic_offset;           // 60
    uint32_t pic_end;              // 64
    uint32_t word68;               // 68: 256
    uint32_t pic_block_size;       // 72
    uint32_t area_size;            // 76
    uint32_t support_size;         // 80
    uint32_t word84;
    uint32_t disk_no;              // 88
    uint32_t word92;
    uint32_t magic;                // 96
    uint8_t zero100[128];
};
static_assert(sizeof(ydt_dazarad) == 228);
static_assert(offsetof(ydt_dazarad, magic) == 96);
#define YDT_DAZARAD_NAME "DAZARAD"
#define YDT_DAZARAD_COPY 1024

// Redundancy record of a partition (copied into key words 4-14).
struct ydt_redund {
    uint32_t redund_part_param_nums;   // 1-20
    uint32_t redund_dir_nums;          // 1-20
    uint32_t redund_index_nums;        // 1-20
    uint32_t redund_lock_nums;         // 0-20
    uint32_t redund_mark_nums;         // 0-20
    uint32_t redund_face_param_nums;   // 0-20
    uint32_t redund_face_record_nums;  // 0-20
    uint32_t redund_face_pic_nums;     // 0-10
    uint32_t sys_recv_ratio_sectors;   // above 0
    uint32_t recv_clus_multiple;       // above 0
    uint32_t face_lib_support_size;    // 0 or 32-10000
};

// A partition table entry.
struct ydt_part_entry {
    uint64_t start;
    uint64_t count;
};

// Per-disk state kept by the core.
extern uint32_t g_disk_hw[YDT_MAX_DISK][YDT_MAX_PART];
extern ydt_key_param g_part_key_param[YDT_MAX_DISK][YDT_MAX_PART];
extern ydt_redund g_redund[YDT_MAX_DISK][YDT_MAX_PART];
// Capacity override of a disk in sectors (0: none), set when a partition
// table does not match the drive; a whole-disk format clears it.
extern uint64_t g_disk_cap_override[YDT_MAX_DISK];

int ydt_valid_disk(int disk);

// Sector 0: 1 when it reads "YDT0.4" and ends in 'K','Z'. check_header
// also stores the four header words of the disk when it checks.
int ydt_header_matches(const uint8_t* sector);
int ydt_check_header(int disk, const uint8_t* sector);
void ydt_make_header(uint8_t* sector, uint32_t hw0);

// Partition table sector.
void ydt_ptable_make_header(uint8_t* sector);
// A written entry: start, count, 24 at +28 and the used word 1 at +56.
void ydt_ptable_set_entry(uint8_t* sector, int i, uint64_t start, uint64_t count);
// An entry past those written: start and count 0, its other words kept.
void ydt_ptable_clear_entry(uint8_t* sector, int i);
// Entries as a reader takes them (used with count 0 reads as empty).
void ydt_ptable_get_entry(const uint8_t* sector, int i, ydt_part_entry* out);

// Key parameter block: carries the magic and a version of at least 1.
int ydt_key_param_valid(const ydt_key_param* key);
// Accepted on reading: count non-zero, valid, hw < dir_offset < index_offset.
int ydt_key_param_accept(const ydt_key_param* key, uint32_t hw);
// Takes the sector into the disk's table when accepted; 1 taken, 0 kept.
int ydt_key_param_load(int disk, int part, const uint8_t* sector);

// Redundancy records: defaults, and the checking setter (0 stored, 1 refused).
void ydt_redund_defaults(ydt_redund* r);
int ydt_redund_check(const ydt_redund* r);
int ydt_set_redund(int disk, int part, const ydt_redund* r);
// Defaults for every disk and partition.
void ydt_redund_reset_all(void);

// Partition parameter block in a sector buffer.
void ydt_pdp_block_get(const uint8_t* sector, ydt_pdp_block* out);
void ydt_pdp_block_put(uint8_t* sector, const ydt_pdp_block* in);
