/*
 * Prepares the directory area and its backup at format time, marking the first reserved clusters
 * so that they are not taken for unused ones.
 */
#include "file/ydt_dir_area.h"

#include <initializer_list>

#include "disk/ydt_buffer.h"
#include "disk/ydt_format.h"
#include "disk/ydt_layout.h"

int init_dir_area(int disk, uint64_t dir_start, uint64_t backdir_start, uint32_t reserved,
                  uint32_t size)
{
    const uint32_t per_sector = YDT_SECTOR_SIZE / YDT_DIR_ITEM_SIZE;
    for (uint64_t start : {dir_start, backdir_start}) {
        if (start == 0)
            continue;
        // Must come before the marking, since it initialises the whole area.
        if (ydt_init_area_data(disk, start, size, 0) != 0)
            return 4;
        for (uint32_t c = 0; c < reserved; ++c) {
            buffer_head* bh = bread(disk, start + c / per_sector);
            if (bh == nullptr)
                return 4;
            // Byte 1 of an item is dir_flag; cluster 17 gives sector 1, byte 33.
            bh->b_data[(c % per_sector) * YDT_DIR_ITEM_SIZE + 1] = YDT_DIR_FLAG_RESERVED;
            bh->b_dirt = 1;
            brelse(bh);
        }
    }
    return 0;
}
