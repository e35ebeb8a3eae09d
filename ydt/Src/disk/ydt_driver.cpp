/*
 * Keeps the mounted partitions in a fixed table and writes their parameter blocks back to disk.
 * Callers find an entry by disk and partition number, change it in memory and call save_pdp, which
 * goes through the block cache with the write guard lifted for each sector. Other code points
 * straight into the table, through the ring links and the work driver heads, so an entry keeps its
 * address while in use. The printing functions read the same table and change nothing.
 */
#include "disk/ydt_driver.h"

#include <algorithm>
#include <cstring>

#include "disk/ydt_buffer.h"
#include "disk/ydt_io_hooks.h"
#include "file/ydt_print.h"

ydt_driver g_driver[YDT_MAX_DRIVER];
ydt_driver* g_work_driver[YDT_DRIVER_TYPES];
uint32_t g_driver_count[YDT_DRIVER_TYPES];

namespace {

// Each slot owns one row of these arrays for good; FreeSlot binds the pointers again and does not
// clear what the rows hold.
uint32_t g_collision_buf[YDT_MAX_DRIVER][YDT_COLLISION_MAX];
ydt_time_section g_sections[YDT_MAX_DRIVER][YDT_TIME_SECTIONS];
ydt_dazarad g_dazarad[YDT_MAX_DRIVER];

bool Used(const ydt_driver& d)
{
    return d.type != YDT_DRIVER_FREE;
}

// Clears just the on-disk part of the entry; the fields kept beside it are set one by one. The
// type must be set after the memset, because 0 is a valid type and would make the slot look used.
void FreeSlot(int i)
{
    ydt_driver& d = g_driver[i];
    std::memset(static_cast<ydt_pdp_block*>(&d), 0, sizeof(ydt_pdp_block));
    d.type = YDT_DRIVER_FREE;
    d.prev = d.next = nullptr;
    d.start = 0;
    d.collision = g_collision_buf[i];
    d.time_sections = g_sections[i];
    d.dazarad = &g_dazarad[i];
}

}  // namespace

void ydt_driver_table_reset(void);

namespace {
// Every entry starts free.
struct TableInit {
    // Without this the zeroed table would read as full of type 0 entries, and get_pdp(0, 0) would
    // return the first of them.
    TableInit() { ydt_driver_table_reset(); }
} g_table_init;
}  // namespace

void ydt_driver_table_reset(void)
{
    for (int i = 0; i < YDT_MAX_DRIVER; ++i)
        FreeSlot(i);
    for (int t = 0; t < YDT_DRIVER_TYPES; ++t) {
        g_work_driver[t] = nullptr;
        g_driver_count[t] = 0;
    }
}

ydt_driver* get_pdp(int disk, int part)
{
    for (ydt_driver& d : g_driver)
        if (Used(d) && d.disk_no == static_cast<uint32_t>(disk) &&
            d.part_no == static_cast<uint32_t>(part))
            return &d;
    return nullptr;
}

// Does not claim the slot: it stays free until its type is set to something other than 255, so two
// calls in a row return the same index.
int get_empty_driver(void)
{
    for (int i = 0; i < YDT_MAX_DRIVER; ++i)
        if (!Used(g_driver[i]))
            return i;
    FSError("get_empty_driver failed!!!!!!!!!!!!!\n");
    return -1;
}

int ydt_free_driver(int disk, int part)
{
    // The key block is cleared even when no entry is found. From then on a division of this
    // partition takes its redundancy settings from g_redund instead.
    if (ydt_valid_disk(disk) && part >= 0 && part < YDT_MAX_PART)
        std::memset(&g_part_key_param[disk][part], 0, sizeof(ydt_key_param));
    for (int i = 0; i < YDT_MAX_DRIVER; ++i) {
        ydt_driver& d = g_driver[i];
        if (Used(d) && d.disk_no == static_cast<uint32_t>(disk) &&
            d.part_no == static_cast<uint32_t>(part)) {
            // Work driver heads are matched by address, so that none goes on pointing at the freed
            // slot.
            for (int t = 0; t < YDT_DRIVER_TYPES; ++t)
                if (g_work_driver[t] == &d)
                    g_work_driver[t] = nullptr;
            FreeSlot(i);
            return 0;
        }
    }
    return -1;
}

namespace {

// Writes the collision buffer to the collision sector of the partition
// (never to an offset read from disk) and its copy.
int SaveCollision(ydt_driver* pdp, int disk, int part)
{
    // The sector is counted from the start of the disk: partition start, then the partition's own
    // offset, then the fixed place of the collision sector.
    uint64_t sector = pdp->start + g_disk_hw[disk][part] + YDT_COLL_SECTOR;
    for (int copy = 0; copy < 2; ++copy) {
        buffer_head* bh = bread(disk, sector + copy * YDT_COPY_DISTANCE);
        if (bh == nullptr) {
            ydt_dprint("\033[1;33m read block:%d error! file:%s,line:%d\n \033[m", copy ? 38 : 28,
                       __FILE__, __LINE__);
            // Codes are the partition times 100 plus 5 for a failed read of the first copy, or 6
            // for the second copy and for a failed write: partition 2 reports 205 or 206.
            ydt_report_error(disk, part * 100 + (copy ? 6 : 5));
            return 4;
        }
        std::memcpy(bh->b_data, pdp->collision, YDT_SECTOR_SIZE);
        bh->b_dirt = 1;
        int r = bwrite(bh);
        // The hold is given back before the result is looked at, so a failed write does not leave
        // the buffer held.
        brelse(bh);
        if (r != 0) {
            ydt_report_error(disk, part * 100 + 6);
            return 4;
        }
    }
    // Cleared only once both copies are written; after a failure the next save_pdp tries both
    // again.
    pdp->collision_dirty = 0;
    return 0;
}

}  // namespace

// The collision sector goes first, and if it fails the parameter block is not touched. The copies
// are then written one after the other, so a failure on the first leaves the second as it was.
int save_pdp(ydt_driver* pdp)
{
    if (pdp == nullptr || !Used(*pdp))
        return 1;
    int disk = static_cast<int>(pdp->disk_no);
    int part = static_cast<int>(pdp->part_no);
    if (!ydt_valid_disk(disk) || part < 0 || part >= YDT_MAX_PART)
        return 1;
    if (pdp->collision_dirty && pdp->collision != nullptr) {
        int r = SaveCollision(pdp, disk, part);
        if (r != 0)
            return r;
    }
    pdp->current_cluster_copy[0] = pdp->current_cluster;
    pdp->current_cluster_copy[1] = pdp->current_cluster;
    uint64_t own = pdp->start + g_disk_hw[disk][part] + YDT_PDP_SECTOR;
    for (int copy = 0; copy < 2; ++copy) {
        // The sector is read before it is filled, so bytes that ydt_pdp_block_put does not set
        // keep their values from the disk.
        buffer_head* bh = bread(disk, own + copy * YDT_COPY_DISTANCE);
        if (bh == nullptr) {
            ydt_dprint("\033[1;33m read block:%d error! file:%s,line:%d\n \033[m", copy ? 34 : 24,
                       __FILE__, __LINE__);
            ydt_report_error(disk, part * 100 + (copy ? 6 : 5));
            return 4;
        }
        ydt_pdp_block_put(bh->b_data, pdp);
        bh->b_dirt = 1;
        int r = bwrite(bh);
        brelse(bh);
        if (r != 0) {
            ydt_report_error(disk, part * 100 + 6);
            return 4;
        }
    }
    // This also sends out the disk's other dirty buffers, with the guard in force, so a refusal or
    // failure among those makes the result 4 too.
    return sync_dev(disk) == 0 ? 0 : 4;
}

int ydt_set_driver_type(int disk, int part, uint32_t type)
{
    ydt_driver* pdp = get_pdp(disk, part);
    if (pdp == nullptr || type >= YDT_DRIVER_TYPES || pdp->type == type) {
        FSWarn("Already this type or can't be set to this type: %d->%d\n",
               pdp != nullptr ? static_cast<int>(pdp->type) : -1, static_cast<int>(type));
        return 1;
    }
    uint32_t old = pdp->type;
    // save_pdp writes the entry as it stands in memory, so the new type has to be set first and is
    // taken back when the save fails.
    pdp->type = type;
    if (save_pdp(pdp) != 0) {
        pdp->type = old;
        return 1;
    }
    return 0;
}

namespace {

bool IsHead(const ydt_driver* d)
{
    for (ydt_driver* h : g_work_driver)
        if (h == d)
            return true;
    return false;
}

void PrintLink(const ydt_driver& d, bool mark)
{
    // The star marks the entry that is the work driver of its type; an entry without a next link
    // prints question marks in place of the target.
    const char* star = mark && IsHead(&d) ? "*" : "|";
    if (d.next != nullptr)
        ydt_dprint("%s%u.%u -> %u.%u", star, d.disk_no, d.part_no, d.next->disk_no, d.next->part_no);
    else
        ydt_dprint("%s%u.%u -> ?.?", star, d.disk_no, d.part_no);
}

void PrintTime(ydt_time t)
{
    ydt_dprint("|%02d-%02d %02d:%02d:%02d", static_cast<int>(YDT_TIME_MON(t)),
               static_cast<int>(YDT_TIME_DAY(t)), static_cast<int>(YDT_TIME_HOUR(t)),
               static_cast<int>(YDT_TIME_MIN(t)), static_cast<int>(YDT_TIME_SEC(t)));
}

void PrintFullTime(ydt_time t)
{
    ydt_dprint("| %02d-%02d-%02d %02d:%02d:%02d ", static_cast<int>(YDT_TIME_YEAR(t)),
               static_cast<int>(YDT_TIME_MON(t)), static_cast<int>(YDT_TIME_DAY(t)),
               static_cast<int>(YDT_TIME_HOUR(t)), static_cast<int>(YDT_TIME_MIN(t)),
               static_cast<int>(YDT_TIME_SEC(t)));
}

}  // namespace

void ydt_print_drivers(void)
{
    ydt_dprint("driver basic parameter:\n");
    ydt_dprint("+----------+----+-----------+----------+-----------+---------+---------+---------+---------+----------+----------+----------+------+\n");
    ydt_dprint("| dev.part |type|total_clus | temp_off | index_off | dir_off |lock_off |mark_off |face_off | data_off | rev_clus | sec/clus |status|\n");
    ydt_dprint("+----------+----+-----------+----------+-----------+---------+---------+---------+---------+----------+----------+----------+------+\n");
    for (const ydt_driver& d : g_driver) {
        if (!Used(d))
            continue;
        PrintLink(d, false);
        ydt_dprint("|%4u|%11u|%10u|%11u|%9u|%9u|%9u|%9u|%10u|%10u|%10u|0x%04x|\n", d.type,
                   d.total_cluster, d.temp_off, d.index_offset, d.dir_offset, d.lock_file_info_off,
                   d.mark_file_info_off, d.face_lib_param_offset, d.data_offset, d.rev_clus,
                   d.sec_per_clus, d.status);
    }
    ydt_dprint("driver operation parameter:\n");
    ydt_dprint("| dev.part | F| S|  curr  |        start1         |         end1          |        start2         |        end2           |\n");
    for (const ydt_driver& d : g_driver) {
        if (!Used(d))
            continue;
        PrintLink(d, true);
        // The first time range is printed with rev_clus as its first cluster and current_cluster
        // as its last; the second range has cluster fields of its own.
        ydt_dprint("|%2u| %c|%8u", d.cycle_flag, d.err_code != 0 ? 'X' : 'O', d.current_cluster);
        PrintTime(d.start_time1);
        ydt_dprint("|%8u", d.rev_clus);
        PrintTime(d.end_time1);
        ydt_dprint("|%8u", d.current_cluster);
        PrintTime(d.start_time2);
        ydt_dprint("|%8u", d.start_cluster2);
        PrintTime(d.end_time2);
        ydt_dprint("|%8u|\n", d.end_cluster2);
    }
    ydt_dprint("driver time chart:\n");
    // Room for the four times of every entry. Zero times are left out and take no column.
    ydt_time times[4 * YDT_MAX_DRIVER];
    int n = 0;
    for (const ydt_driver& d : g_driver) {
        if (!Used(d))
            continue;
        for (ydt_time t : {d.start_time1, d.end_time1, d.start_time2, d.end_time2})
            if (t != 0)
                times[n++] = t;
    }
    std::sort(times, times + n);
    // Each column of the chart stands for one distinct time, not for a fixed span, and columns
    // past 64 are dropped.
    n = static_cast<int>(std::unique(times, times + n) - times);
    n = std::min(n, 64);
    for (const ydt_driver& d : g_driver) {
        if (!Used(d))
            continue;
        char row[65];
        for (int i = 0; i < 64; ++i) {
            // Ranges include their start but not their end. With ranges 10-20 and 20-30 the
            // columns are 10, 20 and 30: the first driver is marked at 10 only, the second at 20
            // only.
            bool in = i < n && ((times[i] >= d.start_time1 && times[i] < d.end_time1) ||
                                (times[i] >= d.start_time2 && times[i] < d.end_time2));
            row[i] = in ? '_' : ' ';
        }
        row[64] = 0;
        ydt_dprint("|  %2u.%2u  |%s|\n", d.disk_no, d.part_no, row);
    }
    ydt_dprint("driver time sections:\n");
    ydt_dprint("|dev part |start_clus| end_clus |    start_time     |   end_time        |\n");
    for (const ydt_driver& d : g_driver) {
        if (!Used(d) || d.time_sections == nullptr)
            continue;
        // Two rows more than the collision count, so 3 collisions print 5 rows. The clamp bounds
        // the loop whatever the count field holds.
        uint32_t sections = std::min<uint32_t>(d.collision_count, YDT_COLLISION_MAX) + 2;
        for (uint32_t i = 0; i < sections; ++i) {
            const ydt_time_section& s = d.time_sections[i];
            ydt_dprint("|  %2u.%2u  |  %7u |  %7u ", d.disk_no, d.part_no, s.first_cluster,
                       s.last_cluster);
            PrintFullTime(s.start_time);
            PrintFullTime(s.end_time);
            ydt_dprint("|\n");
        }
    }
}
