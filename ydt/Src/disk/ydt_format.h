// Formatting: the partition division, the partition table writer and the
// format of a partition or a whole disk.
#pragma once

#include <cstdint>

#include "disk/ydt_layout.h"

// The division of a partition into its areas (sectors from the partition
// start unless said).
struct ydt_pdivp {
    uint32_t total_cluster;
    uint32_t dir_offset;
    uint32_t ext_dir_offset;
    uint32_t dir_size;
    uint32_t index_offset;
    uint32_t index_size;
    uint32_t face_lib_param_offset;
    uint32_t cur_face_lib_record_offset;
    uint32_t face_lib_record_block_size;
    uint32_t face_param_size;
    uint32_t face_pic_offset;
    uint32_t face_pic_block_size;
    uint32_t face_lib_area_size;
    uint32_t lock_file_info_off;
    uint32_t special_info_block_size;
    uint32_t mark_file_info_off;
    uint32_t mark_file_index_block_size;
    uint32_t mark_file_info_block_size;
    uint32_t other_purpose_offset;
    uint32_t other_purpose_size;
    uint32_t data_offset;
    uint32_t rev_clus;
};

#define YDT_FORMAT_SPC 4096
#define YDT_SPECIAL_INFO_SIZE 3072
#define YDT_MARK_BLOCKS_SIZE 525312

// Divides a partition of size sectors with the redundancy of its key block
// (or, without a valid one, its redundancy record). 0; -1 without an output
// record, with a redundancy record out of range, or for a partition too
// small or too large for its areas.
int ydt_part_division(int disk, int part, uint64_t size, ydt_pdivp* out);

// Rebuilds (reset) the key block of a partition and writes it with its
// copy; without reset only divides. The reset flag, 255 when a key sector
// cannot be read or written, or 254 when the division fails.
int ydt_init_key_param(int disk, int part, uint64_t start, uint64_t size, int reset,
                       ydt_pdivp* out);

// Fills count sectors at start with byte. 0, or 1 on a write error.
int ydt_init_area_data(int disk, uint64_t start, uint64_t count, uint8_t byte);

// Zeroes the cluster index and marks the reserved clusters. 0, or 4 when a
// sector cannot be read or written.
int init_index_area(int disk, uint64_t start, uint32_t rev_clus, uint32_t index_size);

// Writes the partition table (and, when sector 0 does not check, a new
// header). 0; 1 overlapping, out of the disk or too many entries (nothing
// written); 4 a sector cannot be read or written.
int ydt_write_partitions(int disk, const ydt_part_entry* entries, int count);

// Formats one partition. 0; 1 bad parameter, unreadable table or bad size
// (nothing written); 4 a parameter sector cannot be read or written;
// otherwise the error of a failed area fill.
int ydt_format_driver(int disk, int part, uint32_t spc);

// Formats the disk's whole YDT area as one partition. 0, or the error of
// the step that failed (4 sector 10, else of the table write or the format).
int ydt_format_disk(int disk);
