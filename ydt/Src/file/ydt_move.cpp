/*
 * Positions an open file by sector, by time or by a step from where it stands. A position is a
 * cluster's ordinal in the file (curr_clus_num) plus a sector offset inside it (cur_offset).
 * Sector moves end in MoveTo, which walks the chain on local copies and changes the handle once
 * the target is known to be valid. Moves by time inside the file pick the cluster by start time
 * and interpolate within it.
 */
#include "file/ydt_move.h"

#include <algorithm>

#include "disk/ydt_driver.h"
#include "file/ydt_print.h"

namespace {

int Check(FILEHANDLE h, int line)
{
    if (!ydt_handle_valid(h, line))
        return 11;
    if (h->cur_cluster == 0 || h->driver == nullptr)
        return 6;
    return 0;
}

// Follows the file's chain steps clusters on from clus (whose item is
// *item); the handle is not changed. 0, 2 when the chain ends first, 3.
int Walk(FILEHANDLE h, uint32_t* clus, ydt_dir_item* item, uint32_t steps)
{
    for (uint32_t i = 0; i < steps; ++i) {
        uint32_t next = 0;
        ydt_dir_item it;
        int r = ydt_file_next_cluster(h, *clus, &next, &it);
        if (r != 0)
            return r == 3 ? 3 : 2;
        *clus = next;
        *item = it;
    }
    return 0;
}

// Splits a sector offset into the cluster ordinal and the offset inside
// it; a multiple of the cluster size ends the previous cluster.
void Split(uint32_t p, uint32_t spc, uint32_t* q, uint32_t* r)
{
    if (p == 0) {
        *q = 0;
        *r = 0;
        return;
    }
    *q = (p - 1) / spc;
    *r = p - *q * spc;
}

// p counts sectors from the start of the file in both modes. relative merely lets the walk begin
// at the current cluster when the target is not before it, which saves steps.
int MoveTo(FILEHANDLE h, uint32_t p, bool relative)
{
    ydt_dir_item first;
    int r = ydt_handle_first_item(h, &first);
    if (r != 0)
        return r;
    const uint32_t spc = h->driver->sec_per_clus;
    if (p > ydt_file_sectors(h->driver, &first))
        return 2;
    uint32_t q = 0, off = 0;
    // With 100 sectors per cluster, p 100 gives cluster 0 at offset 100, and p 101 gives cluster 1
    // at offset 1.
    Split(p, spc, &q, &off);
    uint32_t clus = h->first_cluster;
    ydt_dir_item item = first;
    uint32_t steps = q;
    if (relative && q >= h->curr_clus_num) {
        clus = h->cur_cluster;
        item = h->cur_dir_info;
        steps = q - h->curr_clus_num;
    }
    r = Walk(h, &clus, &item, steps);
    if (r != 0)
        return r;
    if (off > ydt_item_valid_sectors(h->driver, &item))
        return 2;  // the chain is shorter than its first item says
    ydt_handle_load_item(h, clus, &item);
    h->curr_clus_num = q;
    h->cur_offset = off;
    return 0;
}

// Seconds one cluster of the item lasts (at least 1); a first item spans
// the whole file.
uint32_t ClusterSeconds(const ydt_dir_item* it)
{
    int64_t d = ydt_time_diff(it->end_time, it->start_time);
    // Unless dir_flag is 1, the span is shared among item_num clusters: 600 s over 5 gives 120 s.
    // The lower limit of 1 avoids division by zero, here and in the callers.
    if (it->dir_flag != 1)
        d /= std::max<uint16_t>(it->item_num, 1);
    return d < 1 ? 1u : static_cast<uint32_t>(d);
}

}  // namespace

int ydt_file_moveto_len(FILEHANDLE h, uint32_t sectors)
{
    int r = Check(h, __LINE__);
    if (r != 0)
        return r;
    ydt_qprint("ydt_file_moveto_len(%u)\n", sectors);
    return MoveTo(h, sectors, false);
}

int ydt_file_moveto_len_rel(FILEHANDLE h, uint32_t sectors)
{
    int r = Check(h, __LINE__);
    if (r != 0)
        return r;
    return MoveTo(h, sectors, true);
}

int ydt_file_moveto_time(FILEHANDLE h, ydt_time t)
{
    int r = Check(h, __LINE__);
    if (r != 0)
        return r;
    ydt_time start = 0, end = 0;
    uint32_t kb = 0;
    r = ydt_get_file_info2(h, &start, &end, &kb);
    if (r != 0)
        return r;
    // Kilobytes become 512-byte sectors.
    const uint64_t length = static_cast<uint64_t>(kb) * 2;
    if (t <= start)
        return MoveTo(h, 0, false);
    if (t >= end)
        return MoveTo(h, static_cast<uint32_t>(std::min<uint64_t>(length, UINT32_MAX)), false);

    ydt_dir_item item;
    r = ydt_handle_first_item(h, &item);
    if (r != 0)
        return r;
    uint32_t clus = h->first_cluster;
    uint32_t ordinal = 0;
    // The last cluster that starts before t.
    for (;;) {
        if (ydt_item_is_last(&item))
            break;
        uint32_t next = 0;
        ydt_dir_item it;
        r = ydt_file_next_cluster(h, clus, &next, &it);
        // A result of 3 fails the move, while other nonzero results end the walk and keep the
        // cluster reached.
        if (r == 3)
            return 3;
        if (r != 0 || t <= it.start_time)
            break;
        clus = next;
        item = it;
        ++ordinal;
    }
    const uint32_t d = ClusterSeconds(&item);
    const uint32_t valid = ydt_item_valid_sectors(h->driver, &item);
    const int64_t into = std::max<int64_t>(ydt_time_diff(t, item.start_time), 0);
    // Assumes an even data rate: 30 s into a 120 s cluster of 1000 valid sectors gives 250, and
    // clearing the low four bits makes it 240.
    uint64_t off = static_cast<uint64_t>(into) * valid / d;
    off = off >= valid ? valid : (off & 0xFFF0u);
    ydt_qprint("ydt_file_moveto_time %u/%u s, sectors = %u\n", static_cast<uint32_t>(into), d,
               static_cast<uint32_t>(off));
    ydt_handle_load_item(h, clus, &item);
    h->curr_clus_num = ordinal;
    h->cur_offset = static_cast<uint32_t>(off);
    return 0;
}

int ydt_file_move_size(FILEHANDLE h, int backward, uint32_t sectors)
{
    int r = Check(h, __LINE__);
    if (r != 0)
        return r;
    uint64_t pos = static_cast<uint64_t>(h->curr_clus_num) * h->driver->sec_per_clus + h->cur_offset;
    // Moving back past the start stops at 0; moving past the end is left to MoveTo, which returns
    // 2.
    uint64_t target = backward ? (pos > sectors ? pos - sectors : 0) : pos + sectors;
    if (target > UINT32_MAX)
        return 2;
    return MoveTo(h, static_cast<uint32_t>(target), false);
}

int ydt_file_move_second(FILEHANDLE h, int backward, uint32_t seconds)
{
    int r = Check(h, __LINE__);
    if (r != 0)
        return r;
    const uint32_t d = ClusterSeconds(&h->cur_dir_info);
    // Uses the current cluster's duration for the whole distance: 60 s at 120 s per cluster of
    // 1024 sectors is 512 sectors.
    uint64_t sectors = static_cast<uint64_t>(seconds) * h->driver->sec_per_clus / d;
    if (sectors > UINT32_MAX)
        return 2;
    return ydt_file_move_size(h, backward, static_cast<uint32_t>(sectors));
}
