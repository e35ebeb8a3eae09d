#include "file/ydt_ud_area.h"

#include <algorithm>

#include "disk/ydt_buffer.h"
#include "disk/ydt_driver.h"
#include "file/ydt_print.h"
#include "storage/IdePort.h"

namespace {
constexpr uint32_t kRunSectors = 128;  // 64 KiB per write
alignas(512) const uint8_t g_zero[kRunSectors * YDT_SECTOR_SIZE] = {};
}  // namespace

int init_ud_area(const ydt_driver* pdp)
{
    if (pdp == nullptr || pdp->sector_size == 0) {
        ydt_dprint("init_ud_area error!!!!\n");
        return 1;
    }
    int disk = static_cast<int>(pdp->disk_no);
    uint64_t sectors =
        static_cast<uint64_t>(pdp->ud_item_size) * pdp->ud_item_count / pdp->sector_size;
    uint64_t end = static_cast<uint64_t>(pdp->data_offset) +
                   static_cast<uint64_t>(pdp->total_cluster) * pdp->sec_per_clus;
    if (static_cast<uint64_t>(pdp->ud_offset) + sectors > end) {
        ydt_dprint("init_ud_area error!!!!\n");
        return 1;
    }
    uint64_t at = pdp->start + pdp->ud_offset;
    uint64_t run = 0;
    for (uint64_t done = 0; done < sectors; ++run) {
        uint16_t n = static_cast<uint16_t>(std::min<uint64_t>(kRunSectors, sectors - done));
        if (bwrite_multi(disk, n, at + done, g_zero) != 0)
            return 1;
        done += n;
        if (run % 128 == 0 && ide_flush(disk) != 0)
            return 1;
    }
    return 0;
}
