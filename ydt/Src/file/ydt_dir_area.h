// Initialisation of the directory and backup directory areas at format.
#pragma once

#include <cstdint>

// Zeroes size sectors at each of the two starts that is not 0 and marks
// the items of clusters 0 .. reserved - 1 as reserved (dir_flag 0xFE).
// 0, or 4 when a sector cannot be read or written.
int init_dir_area(int disk, uint64_t dir_start, uint64_t backdir_start, uint32_t reserved,
                  uint32_t size);

#define YDT_DIR_ITEM_SIZE 32
#define YDT_DIR_FLAG_RESERVED 0xFE
