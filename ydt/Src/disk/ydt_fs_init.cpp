/*
 * Brings up the disk file system and sets the drives' standby and idle state. ydt_file_sys_init
 * settles each disk's capacity, resets the shared buffer, driver and handle tables, then converts
 * old headers, reads partition tables and mounts what it finds, counting the usable drivers at the
 * end. ydt_file_sys_init_new does the same kind of reset but mounts nothing. Both work on global
 * tables indexed by disk number, so the resets have to come before any mount fills them. A bad
 * disk or partition is logged and skipped, and the rest still come up.
 */
#include "disk/ydt_fs_init.h"

#include <cinttypes>
#include <cstring>

#include "disk/ydt_buffer.h"
#include "disk/ydt_driver.h"
#include "disk/ydt_io_hooks.h"
#include "disk/ydt_mount.h"
#include "disk/ydt_rings.h"
#include "file/ydt_file.h"
#include "file/ydt_print.h"
#include "file/ydt_settings.h"
#include "file/ydt_ud_area.h"
#include "storage/IdePort.h"
#include "storage/LibLog.h"

ydt_time g_ydt_start_time;
// Bit d stands for disk d, so converting disks 0 and 2 gives 0x5. ydt_file_sys_init clears it
// before its mount loop.
uint32_t g_ydt_converted_mask;

namespace {

const char kRevision[] = "$Rev: 9 $";

// The clamp compares unsigned values before the cast, so a huge ide_num yields YDT_MAX_DISK and
// not a negative int. The loops below index per-disk arrays with this bound.
int DiskCount()
{
    uint32_t n = g_ide_info_ydt.ide_num;
    return n > YDT_MAX_DISK ? YDT_MAX_DISK : static_cast<int>(n);
}

void PrintPort()
{
    ydt_dprint("disk_num = %d\n", DiskCount());
    ydt_dprint("ide_num:%d\n", static_cast<int>(g_ide_info_ydt.ide_num));
    ydt_dprint("ide_port:%d\n", static_cast<int>(g_ide_info_ydt.ide_port));
    ydt_dprint("ide_mask:0x%x\n", g_ide_info_ydt.ide_mask);
    ydt_dprint("ide_bad:0x%x\n", g_ide_info_ydt.ide_bad);
    ydt_dprint("cap: ");
}

// Converts a "YDT0.3" header to "YDT0.4"; true when it did.
bool ConvertOldHeader(int disk)
{
    buffer_head* bh = bread(disk, 0);
    if (bh == nullptr)
        return false;
    // Seven bytes take in the six characters of the text and its terminating NUL, so a longer
    // version string does not match.
    bool old = std::memcmp(bh->b_data, YDT_OLD_VERSION_TEXT, 7) == 0;
    int r = 1;
    if (old) {
        std::memcpy(bh->b_data, YDT_VERSION_TEXT, 7);
        bh->b_data[510] = 'K';
        bh->b_data[511] = 'Z';
        // The dirty mark goes on after the last change to the block and before bwrite. A failed
        // write makes the function return false, so the disk is not treated as converted.
        bh->b_dirt = 1;
        r = bwrite(bh);
        if (r == 0)
            ydt_dprint("YDT0.3->YDT0.4 compat convert!\n");
    }
    brelse(bh);
    return old && r == 0;
}

// The user-data area of a converted partition, set up afresh only where
// it lies inside the reserved clusters.
void ConvertUserData(ydt_driver* pdp)
{
    // The placement is tried on a copy, so a refused area leaves the mounted driver's ud_ fields
    // as they were.
    ydt_driver probe = *pdp;
    probe.ud_offset = pdp->data_offset + YDT_UD_AREA_OFFSET;
    probe.ud_item_size = YDT_UD_ITEM_SIZE;
    probe.ud_item_count = YDT_UD_ITEM_COUNT;
    if (!ud_area_in_reserved(&probe)) {
        FSWarn("user data area of disk %u part %u overlaps recordings, not converted\n",
               pdp->disk_no, pdp->part_no);
        return;
    }
    pdp->ud_offset = probe.ud_offset;
    pdp->ud_item_size = probe.ud_item_size;
    pdp->ud_item_count = probe.ud_item_count;
    pdp->ud_first_item = 1;
    pdp->ud_last_item = 1;
    if (init_ud_area(pdp) != 0)
        FSWarn("init_ud_area failed\n");
    save_pdp(pdp);
}

// The WARNING line of a disk whose header or partition table the mount
// refused (r from ydt_read_partitions).
void RefusedDisk(int disk, int r)
{
    if (r == 1002) {
        // Eight zeroed bytes with at most seven filled keep the string terminated, even when
        // sector 0 cannot be read. Unprintable bytes, NUL included, become '?', so a stored
        // "YDT0.3" shows as "YDT0.3?".
        char ver[8] = {};
        unsigned flags = 0;
        if (buffer_head* bh = bread(disk, 0)) {
            for (int i = 0; i < 7; ++i) {
                const unsigned char c = bh->b_data[i];
                ver[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
            }
            // Byte 510 is the high half: the 'K', 'Z' pair written by ConvertOldHeader shows as
            // 0x4B5A.
            flags = static_cast<unsigned>(bh->b_data[510]) << 8 | bh->b_data[511];
            brelse(bh);
        }
        LibWriteLog(1, "ydt_fs_mount",
                    "disk %d refused: header check failed, version \"%s\", flags 0x%04X", disk,
                    ver, flags);
    } else if (r == 1003) {
        ydt_mount_refused(disk, -1, "header read (sector)", 0);
    } else {
        ydt_mount_refused(disk, -1, "partition table read (sector)",
                          static_cast<uint64_t>(g_disk_hw[disk][0]) + YDT_PTABLE_SECTOR);
    }
}

}  // namespace

// Returns 7 when ydt_fs_change returns 7, otherwise 0. Failed mounts do not change the result, so
// a caller learns of them from the driver count in *out, which may be null.
int ydt_file_sys_init(int* out, ydt_time start_time)
{
    ydt_dprint("___________---------ydt_file_sys_init\n");
    ydt_dprint("ydt_file_sys_init() libYDT.a %s, Build in:%s %s\n", kRevision, __DATE__, __TIME__);
    g_ydt_start_time = start_time;
    const int disks = DiskCount();
    int count = 0;
    PrintPort();
    for (int d = 0; d < disks; ++d) {
        // A reference, so the settled capacity is written back to g_ide_info_ydt. Shifting by 21
        // turns 512-byte sectors into GB: 2097152 sectors print as 1.
        uint64_t& cap = g_ide_info_ydt.cap[d];
        if (g_disk_cap_override[d] != 0) {
            ydt_dprint("%" PRIu64 "(G) -> %" PRIu64 "(G)", cap >> 21, g_disk_cap_override[d] >> 21);
            // An override never reaches beyond the device.
            uint64_t device = ydt_device_sectors(d);
            cap = g_disk_cap_override[d] <= device ? g_disk_cap_override[d] : device;
        } else {
            // With no override set, the detected capacity is stored as one, so a later call takes
            // the branch above.
            g_disk_cap_override[d] = cap;
            ydt_dprint("%" PRIu64 ", %" PRIu64 "(G) ", cap, cap >> 21);
        }
    }
    ydt_dprint("\n");
    ydt_buffer_init();
    ydt_standby_reset();
    ydt_driver_table_reset();
    ydt_handle_table_init();
    g_ydt_converted_mask = 0;

    for (int d = 0; d < disks; ++d) {
        // Conversion has to precede ydt_read_partitions, which checks the header and would
        // otherwise meet the old version text.
        bool converted = ConvertOldHeader(d);
        if (converted)
            g_ydt_converted_mask |= 1u << d;
        ydt_part_entry entries[YDT_MAX_PART];
        if (const int r = ydt_read_partitions(d, entries, YDT_MAX_PART); r != 0) {
            RefusedDisk(d, r);
            ydt_dprint("read fs partitions failed.\n");
            ydt_event_log("ClearDriver", "/dev/sd%d%c", d, 'a');
            continue;
        }
        const uint64_t device = ydt_device_sectors(d);
        for (int p = 0; p < YDT_MAX_PART; ++p) {
            if (entries[p].count == 0)
                continue;
            // Taken as written: what lies inside the device mounts and reads.
            if (entries[p].start >= device || entries[p].count > device - entries[p].start)
                LibWriteLog(1, "ydt_fs_mount",
                            "disk %d part %d runs past the end of the device: start %" PRIu64
                            ", sectors %" PRIu64 ", device sectors %" PRIu64,
                            d, p, entries[p].start, entries[p].count, device);
            if (ydt_fs_mount(d, p) != 0) {
                // Releases the driver of the failed mount before moving on to the disk's next
                // partition.
                ydt_free_driver(d, p);
                FSWarn("mount fs partition failed.\n");
                continue;
            }
            ydt_driver* pdp = get_pdp(d, p);
            if (converted && pdp != nullptr)
                ConvertUserData(pdp);
        }
    }
    int r = ydt_fs_change();
    // Counted over the whole driver table after ydt_fs_change, so only entries with type 0 and no
    // error code at that point are included.
    for (const ydt_driver& drv : g_driver)
        if (drv.type == 0 && drv.err_code == 0)
            ++count;
    if (out != nullptr)
        *out = count;
    ydt_dprint("ydt_file_sys_init() end============================\n\n");
    ydt_print_drivers();
    ydt_dprint("\n");
    return r == 7 ? 7 : 0;
}

// Resets state and reports capacities without touching partition tables; it always returns 0.
int ydt_file_sys_init_new(ydt_time start_time)
{
    g_ydt_start_time = start_time;
    ydt_dprint("\nYDT: $base Dir XXX, $Source svn: XXX, $Include svn: XXX, $Build in:%s, %s\n\n",
               __DATE__, __TIME__);
    ydt_dprint("ydt_file_sys_init() libYDT_new.a %s, Build in:%s %s\n", kRevision, __DATE__,
               __TIME__);
    const int disks = DiskCount();
    PrintPort();
    for (int d = 0; d < disks; ++d) {
        // A copy, unlike in ydt_file_sys_init: the override is only printed here and the stored
        // capacity stays unchanged.
        uint64_t cap = g_ide_info_ydt.cap[d];
        if (g_disk_cap_override[d] != 0)
            ydt_dprint("(%d)%" PRIu64 " -> %" PRIu64 "(KB)", d, cap, g_disk_cap_override[d] / 2);
        else
            ydt_dprint("(%d)%" PRIu64 ", %" PRIu64 "(G) ", d, cap, cap >> 21);
        ydt_dprint("\033[1;35m 123____i=%d, offset=%" PRIu64 ", space=%" PRIu64
                   ", file:%s,line:%d\n \033[m",
                   d, ide_area_start(d), cap, __FILE__, __LINE__);
    }
    ydt_dprint("\n");
    ydt_buffer_init();
    ydt_standby_reset();
    ydt_driver_table_reset();
    ydt_handle_table_init();
    std::memset(g_part_key_param, 0, sizeof g_part_key_param);
    ydt_redund_reset_all();
    // Runs after the memset, which would otherwise leave version at 0 instead of -1.
    for (auto& disk : g_part_key_param)
        for (ydt_key_param& k : disk)
            k.version = -1;
    std::memset(g_disk_hw, 0, sizeof g_disk_hw);
    for (ydt_driver& d : g_driver)
        if (d.dazarad != nullptr)
            std::memset(d.dazarad, 0, sizeof(ydt_dazarad));
    ++g_ydt_change_stamp;
    return 0;
}

// One call covers the ports in ide_mask, and its result is returned unchanged, 0 being success.
int ydt_set_standby(int minutes)
{
    int r = ide_setstabdby_multi(g_ide_info_ydt.ide_mask, minutes);
    if (r == 0)
        ydt_qprint("ide_setstabdby_multi %d minutes\n", minutes);
    else
        FSWarn("ide_setstabdby_multi error!!!!\n");
    return r;
}

void ydt_reset_idle_ticks(void)
{
    // Only the head of each list is used, since its disk_no is all that is needed; empty lists are
    // skipped.
    for (ydt_driver* head : g_work_driver) {
        if (head == nullptr)
            continue;
        int disk = static_cast<int>(head->disk_no);
        ide_spin_down(disk);
        ydt_idle_touch(disk);
    }
}
