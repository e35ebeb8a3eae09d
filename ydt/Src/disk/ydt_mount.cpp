/*
 * Turns a partition on disk into a filled slot of the driver table. ydt_fs_mount reads the
 * partition table, then the key parameters, then the parameter block, which is checked field by
 * field before a slot is taken. The header check comes before all of these, because it fills
 * g_disk_hw, from which the later sector numbers are computed. A partition not closed cleanly is
 * restored if its type calls for it, and the time chart is built last. Reading the partitions can
 * also change the disk's recorded capacity.
 */
#include "disk/ydt_mount.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "disk/ydt_buffer.h"
#include "disk/ydt_driver.h"
#include "disk/ydt_io_hooks.h"
#include "file/ydt_dir.h"
#include "file/ydt_print.h"
#include "file/ydt_recover.h"
#include "file/ydt_settings.h"
#include "file/ydt_time_chart.h"
#include "storage/IdePort.h"
#include "storage/LibLog.h"

namespace {

bool ValidPart(int disk, int part)
{
    return ydt_valid_disk(disk) && part >= 0 && part < YDT_MAX_PART;
}

// Prints the block, passes the code to the error hook and returns 4, so a caller can log and leave
// in one statement.
int ReadError(int disk, int code, int block, int line)
{
    ydt_dprint("\033[1;33m read block:%d error! file:%s,line:%d\n \033[m", block, __FILE__, line);
    ydt_report_error(disk, code);
    return 4;
}

// An area of sectors items long at off lies between the parameter sectors
// and the data clusters.
bool AreaFits(uint32_t off, uint64_t sectors, uint32_t hw, uint32_t data_offset)
{
    // The sums are made in 64 bits, so a huge offset cannot wrap and appear to fit. With hw 0, an
    // area must start above sector 28; one of 100 sectors at 5000 fits a data offset of 5100 but
    // not 5099.
    return off > static_cast<uint64_t>(hw) + YDT_COLL_SECTOR &&
           static_cast<uint64_t>(off) + sectors <= data_offset;
}

}  // namespace

uint64_t ydt_device_sectors(int disk)
{
    auto dev = ide_device(disk);
    if (!dev)
        return 0;
    uint64_t all = dev->SizeBytes() / YDT_SECTOR_SIZE;
    uint64_t start = ide_area_start(disk);
    // Counts the sectors behind the area start. A device that ends at or before that start gives 0
    // rather than a wrapped difference.
    return all > start ? all - start : 0;
}

void ydt_mount_refused(int disk, int part, const char* check, uint64_t value)
{
    // A negative part stands for a refusal of the whole disk, so the partition number is left out
    // of the message.
    if (part < 0)
        LibWriteLog(1, "ydt_fs_mount", "disk %d refused: %s check failed, value %" PRIu64, disk,
                    check, value);
    else
        LibWriteLog(1, "ydt_fs_mount", "disk %d part %d refused: %s check failed, value %" PRIu64,
                    disk, part, check, value);
}

// The return value is 0 even on failure; callers must look at the verdict. A match also stores the
// disk's header words as a side effect.
int check_disk_ver(int disk, int* verdict)
{
    buffer_head* bh = bread(disk, 0);
    if (bh == nullptr) {
        *verdict = YDT_VER_UNREADABLE;
        return 0;
    }
    if (ydt_check_header(disk, bh->b_data)) {
        *verdict = YDT_VER_OK;
    } else {
        // Seven bytes go into a zeroed buffer of eight, so the text stays terminated when printed.
        char ver[8] = {};
        std::memcpy(ver, bh->b_data, 7);
        ydt_dprint(" check_disk_ver no match: ver %s, flg %02X %02X\n", ver, bh->b_data[510],
                   bh->b_data[511]);
        *verdict = YDT_VER_MISMATCH;
    }
    brelse(bh);
    return 0;
}

// Returns 0 with the entries in out, 4 for bad arguments or an unreadable table, 1002 for a
// foreign header and 1003 for an unreadable one. Fewer than four entries are filled when max is
// smaller.
int ydt_read_partitions(int disk, ydt_part_entry* out, int max)
{
    if (!ydt_valid_disk(disk) || out == nullptr)
        return 4;
    int verdict = 0;
    check_disk_ver(disk, &verdict);
    if (verdict == YDT_VER_MISMATCH) {
        ydt_dprint(" ydt_read_partitions ver no match\n");
        return 1002;
    }
    if (verdict != YDT_VER_OK) {
        ydt_dprint(" ydt_read_partitions read head info failed\n");
        return 1003;
    }
    // The position depends on the header word that check_disk_ver has just stored, so the header
    // must be checked first on each call.
    buffer_head* bh = bread(disk, static_cast<uint64_t>(g_disk_hw[disk][0]) + YDT_PTABLE_SECTOR);
    if (bh == nullptr)
        return ReadError(disk, 5, YDT_PTABLE_SECTOR, __LINE__);
    const uint64_t device = ydt_device_sectors(disk);
    const uint64_t cap = ide_capacity(disk);
    int n = max < YDT_MAX_PART ? max : YDT_MAX_PART;
    uint64_t sum = 0, end = 0;
    bool match = false;
    for (int i = 0; i < n; ++i) {
        ydt_part_entry e;
        ydt_ptable_get_entry(bh->b_data, i, &e);
        ydt_dprint("\033[1;35m 123____i=%d, start=%" PRIu64 ", total=%" PRIu64
                   ", file:%s,line:%d\n \033[m",
                   i, e.start, e.count, __FILE__, __LINE__);
        out[i] = e;
        if (e.count == 0)
            continue;
        sum += e.count;
        end = std::max(end, e.start + e.count);
        // Up to 4095 unassigned sectors still count as a match: with a capacity of 1000000,
        // entries of 600000 and 396000 leave 4000 and match. The running sum is tested after each
        // used entry.
        if (sum == cap || (sum < cap && cap - sum < 4096)) {
            if (!match && sum != cap)
                ydt_dprint("disk_no=%d, total=%" PRId64 ", j=%d, ide_cap=%" PRId64
                           ", file:%s,line:%d\n",
                           disk, static_cast<int64_t>(sum), i, static_cast<int64_t>(cap), __FILE__,
                           __LINE__);
            match = true;
        }
    }
    brelse(bh);
    // A table that does not match the disk sets the capacity: never beyond
    // the device itself, never short of a partition's end.
    const uint64_t fit = std::max(sum, end);
    // Gaps between partitions make the end larger than the sum: entries 0 to 400000 and 500000 to
    // 900000 give sum 800000 and end 900000, so 900000 is taken. A table reaching past the device
    // changes nothing.
    if (!match && sum != 0 && fit <= device && fit != cap) {
        g_disk_cap_override[disk] = fit;
        g_ide_info_ydt.cap[disk] = fit;
    }
    if (n > 0)
        ydt_dprint("\033[1;35m 123____part=0, start=%" PRIu64 ", total=%" PRIu64
                   ", file:%s,line:%d\n \033[m",
                   out[0].start, out[0].count, __FILE__, __LINE__);
    return 0;
}

int load_part_key_param(int disk, int part, uint64_t start)
{
    if (!ValidPart(disk, part))
        return 1;
    buffer_head* bh = bread(disk, start + g_disk_hw[disk][part] + YDT_KEY_SECTOR);
    if (bh == nullptr) {
        ydt_dprint(" load_part_key_param  error !  fun: %d , line: %d \n", 0, __LINE__);
        ydt_mount_refused(disk, part, "key parameter sector read",
                          start + g_disk_hw[disk][part] + YDT_KEY_SECTOR);
        ydt_report_error(disk, part * 100 + 5);
        return 1;
    }
    // The result is dropped on purpose of the flow: a refused block still returns 0 and keeps the
    // old table entry, which ydt_fs_mount then examines through its version. Only a bad index or a
    // failed read returns 1.
    ydt_key_param_load(disk, part, bh->b_data);
    brelse(bh);
    return 0;
}

// Returns the name of the first failed check, or null when the block is usable, and puts the
// offending number in value. The order matters, since later checks compute with fields that
// earlier ones have bounded.
const char* ydt_pdp_block_refusal(const ydt_pdp_block* b, uint32_t hw, uint64_t count,
                                  uint64_t* value)
{
    uint64_t ignored = 0;
    uint64_t& v = value != nullptr ? *value : ignored;
    v = b->magic;
    if (b->magic != YDT_MAGIC)
        return "magic";
    v = b->sector_size;
    if (b->sector_size != YDT_SECTOR_SIZE)
        return "sector size";
    const uint32_t spc = b->sec_per_clus;
    v = spc;
    // A power of two shares no bit with the number below it: 128 & 127 is 0 and passes, 96 & 95 is
    // 64 and is refused.
    if (spc == 0 || (spc & (spc - 1)) != 0 || spc > 65536)
        return "sectors per cluster";
    v = b->type;
    if (b->type == 255)
        return "driver type";
    const uint64_t total = b->total_cluster;
    v = total;
    if (total == 0)
        return "data clusters";
    v = b->data_offset;
    // This must precede the cluster check, where count - data_offset would wrap if the offset were
    // larger than the count.
    if (b->data_offset <= static_cast<uint64_t>(hw) + YDT_COLL_SECTOR || b->data_offset > count)
        return "data offset";
    v = total;
    // The product is made in 64 bits: a 32-bit cluster count times at most 65536 cannot overflow.
    if (total * spc > count - b->data_offset)
        return "data clusters";
    v = b->rev_clus;
    if (b->rev_clus == 0 || b->rev_clus >= total)
        return "reserved clusters";
    v = b->current_cluster;
    if (b->current_cluster >= total)
        return "current cluster";
    // Picks whichever of the two cluster numbers is out of range, so that the log shows the
    // culprit.
    v = b->start_cluster2 >= total ? b->start_cluster2 : b->end_cluster2;
    if (b->start_cluster2 >= total || b->end_cluster2 >= total)
        return "older run";
    v = b->collision_count > YDT_COLLISION_MAX ? b->collision_count : b->collision_index;
    if (b->collision_count > YDT_COLLISION_MAX || b->collision_index > b->collision_count)
        return "collision count";
    v = b->collision_offset;
    // Zero is let through because fill_driver_param replaces it with the same standard position.
    if (b->collision_offset != 0 && b->collision_offset != hw + YDT_COLL_SECTOR)
        return "collision offset";
    // Items of clusters 0 .. total, index bytes of clusters 0 .. total - 1.
    const uint64_t dir_sectors = total / YDT_DIR_ITEMS_PER_SECTOR + 1;
    v = b->dir_offset;
    if (!AreaFits(b->dir_offset, dir_sectors, hw, b->data_offset))
        return "dir area";
    v = b->backdir_offset;
    if (b->backdir_offset != 0 && !AreaFits(b->backdir_offset, dir_sectors, hw, b->data_offset))
        return "backup dir area";
    v = b->ext_dir_offset;
    if (b->ext_dir_offset != 0 && !AreaFits(b->ext_dir_offset, dir_sectors, hw, b->data_offset))
        return "ext dir area";
    // One byte per cluster, rounded up: 1000 clusters need 2 sectors. Offset 0 skips the check, as
    // for the two optional dir areas, whereas the main dir area must exist.
    v = b->index_offset;
    if (b->index_offset != 0 &&
        !AreaFits(b->index_offset, (total + 511) / 512, hw, b->data_offset))
        return "index area";
    v = 0;
    return nullptr;
}

// Reads and checks the parameter block and returns its driver slot, or null. The header words must
// already be loaded. Checks come before the slot is touched, so a refused block leaves the driver
// table unchanged.
ydt_driver* fill_driver_param(int disk, int part, uint64_t start)
{
    if (!ValidPart(disk, part))
        return nullptr;
    const uint32_t hw = g_disk_hw[disk][part];
    const uint64_t own = start + hw + YDT_PDP_SECTOR;
    ydt_dprint("\033[1;35m 123____disk_no=%d, start_sector=%" PRId64 ", tempParamOff=%" PRId64
               ", function:%s,file:%s,line:%d\n \033[m",
               disk, static_cast<int64_t>(start), static_cast<int64_t>(own), "fill_driver_param",
               __FILE__, __LINE__);
    buffer_head* bh = bread(disk, own);
    if (bh == nullptr) {
        ReadError(disk, part * 100 + 5, YDT_PDP_SECTOR, __LINE__);
        ydt_mount_refused(disk, part, "parameter block read", own);
        return nullptr;
    }
    ydt_pdp_block b;
    ydt_pdp_block_get(bh->b_data, &b);
    brelse(bh);
    if (b.magic != YDT_MAGIC) {
        FSError("temp sec check flag error\n");
        ydt_mount_refused(disk, part, "parameter block magic", b.magic);
        return nullptr;
    }
    // The entry's count bounds the block (it may run past a cut-short device).
    ydt_part_entry entries[YDT_MAX_PART];
    uint64_t count = 0;
    // If the given start differs from the table entry, count stays 0 and a block with any clusters
    // is refused.
    if (ydt_read_partitions(disk, entries, YDT_MAX_PART) == 0 && entries[part].start == start)
        count = entries[part].count;
    // The zero test guards the division; a zero cluster size is refused further down. A count of
    // 1000000 at 128 sectors holds 7812 whole clusters, so a block claiming 7813 is refused.
    if (b.sec_per_clus != 0 && count / b.sec_per_clus < b.total_cluster) {
        FSWarn("ydt_fs_mount failed, partition crashed\n");
        ydt_mount_refused(disk, part, "partition capacity (clusters in the table entry)",
                          count / b.sec_per_clus);
        return nullptr;
    }
    uint64_t value = 0;
    if (const char* why = ydt_pdp_block_refusal(&b, hw, count, &value)) {
        FSError("partition parameter block refused (%s): disk %d, part %d\n", why, disk, part);
        char check[64];
        std::snprintf(check, sizeof check, "parameter block %s", why);
        ydt_mount_refused(disk, part, check, value);
        return nullptr;
    }
    // A partition that already has a driver reuses its slot, so mounting again does not take a
    // second one.
    ydt_driver* pdp = get_pdp(disk, part);
    if (pdp == nullptr) {
        int slot = get_empty_driver();
        if (slot < 0)
            return nullptr;
        pdp = &g_driver[slot];
    }
    *static_cast<ydt_pdp_block*>(pdp) = b;
    ydt_dprint("\033[1;33m disk_no=%d,part=%d,driverTP=%d,driverTP1=%d,start=%" PRId64
               ",start1:%" PRId64 ",start2:%" PRId64 ", line=%d\n \033[m",
               disk, part, static_cast<int>(b.type), static_cast<int>(b.type),
               static_cast<int64_t>(start), static_cast<int64_t>(b.start_sector),
               static_cast<int64_t>(start), __LINE__);
    // The copied block brings its own idea of place and number; these are overwritten with the
    // values the partition was actually found under. The links are cleared because the slot is not
    // yet in a ring.
    pdp->start = start;
    pdp->start_sector = start;
    pdp->collision_dirty = 0;
    pdp->disk_no = static_cast<uint32_t>(disk);
    pdp->part_no = static_cast<uint32_t>(part);
    pdp->prev = pdp->next = nullptr;
    pdp->temp_off = hw + YDT_PDP_SECTOR;
    // temp_off is hw + 24, so adding 4 gives hw + 28, the position the block check accepts.
    if (pdp->collision_offset == 0)
        pdp->collision_offset = pdp->temp_off + 4;
    pdp->clus_index_mark = 0;

    bh = bread(disk, start + pdp->collision_offset);
    if (bh == nullptr) {
        FSError("collision sec read error\n");
        ydt_mount_refused(disk, part, "collision sector read", start + pdp->collision_offset);
        ydt_report_error(disk, part * 100 + 5);
        // The slot is filled by now, so it has to be released or the table would keep a driver
        // without collision data.
        ydt_free_driver(disk, part);
        return nullptr;
    }
    std::memcpy(pdp->collision, bh->b_data, YDT_SECTOR_SIZE);
    brelse(bh);

    // Cleared first, so a missing, unreadable or wrongly named block leaves zeros instead of data
    // from the slot's former use. None of these cases stops the mount.
    std::memset(pdp->dazarad, 0, sizeof(ydt_dazarad));
    if (part == 0 && pdp->face_lib_param_offset != 0 && pdp->face_lib_param_offset < count) {
        bh = bread(disk, start + pdp->face_lib_param_offset);
        if (bh != nullptr) {
            // Eight bytes compare the seven letters and the terminator.
            if (std::memcmp(bh->b_data, YDT_DAZARAD_NAME, 8) == 0)
                std::memcpy(pdp->dazarad, bh->b_data, sizeof(ydt_dazarad));
            brelse(bh);
        }
    }
    return pdp;
}

// Returns 0 when mounted, 1 when the key parameters could not be read and -1 for the other
// refusals, so callers should test for non-zero, not for a negative value.
int ydt_fs_mount(int disk, int part)
{
    ydt_dprint("--------------ydt_fs_mount\n");
    if (!ValidPart(disk, part))
        return -1;
    ydt_part_entry entries[YDT_MAX_PART];
    if (ydt_read_partitions(disk, entries, YDT_MAX_PART) != 0)
        return -1;
    const ydt_part_entry e = entries[part];
    if (e.count == 0)
        return -1;
    // The parameter sectors must lie inside the partition.
    if (static_cast<uint64_t>(g_disk_hw[disk][part]) + YDT_COLL_SECTOR >= e.count) {
        ydt_mount_refused(disk, part, "table entry (sectors in the entry)", e.count);
        return -1;
    }
    if (load_part_key_param(disk, part, e.start) != 0)
        return 1;
    ydt_driver* pdp = fill_driver_param(disk, part, e.start);
    if (pdp == nullptr)
        return -1;
    ydt_key_param& key = g_part_key_param[disk][part];
    // Version -1 means no key block was ever accepted for this partition; 0 records that it has
    // been mounted without one.
    if (key.version == -1) {
        key.version = 0;
    } else if (pdp->dir_offset == YDT_OLD_DIR_OFFSET) {
        // A directory at offset 187 belongs to the layout without a key block, so whatever was
        // loaded is stale. It is wiped in memory and on disk, or the next mount would load it
        // again.
        std::memset(&key, 0, sizeof key);
        const uint64_t sector = e.start + g_disk_hw[disk][part] + YDT_KEY_SECTOR;
        buffer_head* bh = bread(disk, sector);
        if (bh != nullptr) {
            std::memset(bh->b_data, 0, YDT_SECTOR_SIZE);
            bh->b_dirt = 1;
            bwrite(bh);
            brelse(bh);
        }
        ydt_dprint("\033[1;33m\n YDT delete 10 block data, dir_offset:%d\n\033[0m",
                   static_cast<int>(pdp->dir_offset));
        ydt_event_log("YDT", "delete 10 block data, dir_offset:%u", pdp->dir_offset);
    }
    if (e.count / pdp->sec_per_clus < pdp->total_cluster) {
        FSWarn("ydt_fs_mount failed, partition crashed\n");
        ydt_mount_refused(disk, part, "partition capacity (clusters in the table entry)",
                          e.count / pdp->sec_per_clus);
        ydt_free_driver(disk, part);
        return -1;
    }
    // Types 0, 3 and 4 are restored when the status is not 170; others are mounted as they stand.
    // The clean status is saved after restore_fs41 returns, so that the next mount does not repeat
    // the work.
    if (pdp->status != YDT_STATUS_CLEAN && (pdp->type == 0 || pdp->type == 3 || pdp->type == 4)) {
        restore_fs41(pdp);
        pdp->status = YDT_STATUS_CLEAN;
        save_pdp(pdp);
    }
    // Comes after the restore, so the chart is built from the restored state.
    ydt_build_time_chart(pdp);
    return 0;
}
