/*
 * Scans the directory items from the write position upward and closes the record chains still
 * marked open. It then moves the write position to the last usable cluster, pushes the start of
 * the older run ahead of it and rebuilds the cluster index. The order matters, because the older
 * run is measured from the new write position. The first error stops the work, and chains closed
 * by then stay closed.
 */
#include "file/ydt_recover.h"

#include <algorithm>

#include "disk/ydt_driver.h"
#include "file/ydt_dir.h"
#include "file/ydt_index.h"
#include "file/ydt_print.h"

// A null driver gets the record interval.
uint32_t ydt_interval_clus(const ydt_driver* pdp)
{
    return pdp != nullptr && pdp->type == 4 ? YDT_INTERVAL_PIC : YDT_INTERVAL_RECORD;
}

namespace {

int Fail(int err, const char* call)
{
    ydt_dprint("Error %d : %s\n", err, call);
    return err;
}

bool IsRecordFlag(uint8_t f)
{
    return f == YDT_DIR_CONT || f == YDT_DIR_FIRST || f == YDT_DIR_FIRST_RESTART;
}

// Closes the open chain that ends at clus: the first item takes the chain's
// length and end, the last item its end and a down link of 0.
int CloseChain(ydt_driver* pdp, uint32_t clus, const ydt_dir_item& it, uint16_t end_len)
{
    uint32_t first = it.first_cluster_no;
    ydt_time start = 0;
    // Reading the first item before any write means that an unreadable one ends the repair with
    // the chain unchanged.
    int r = get_dir_item_time(pdp, first, &start);
    if (r != 0)
        return Fail(r, "get_dir_item_time(pdp,clus1,&start_time)");
    // The count and end time come from the chain's last item, the one the scan stands on.
    r = set_dir_first_item(pdp, first, end_len, it.item_num, it.end_time, 0);
    if (r != 0)
        return Fail(r, "set_dir_first_item(pdp, first_clus, end_len, item_num, end_time, FALSE)");
    r = set_dir_item_end_time(pdp, first, it.end_time, end_len, 0);
    if (r != 0)
        return Fail(r, "set_dir_item_end_time(pdp, first_clus, end_time, end_len, FALSE)");
    r = set_dir_last_item(pdp, clus, end_len, it.end_time, 0);
    if (r != 0)
        return Fail(r, "set_dir_last_item(pdp, clus1, end_len, end_time, FALSE)");
    return 0;
}

}  // namespace

int restore_fs41(ydt_driver* pdp)
{
    if (pdp == nullptr || pdp->total_cluster == 0 || pdp->sec_per_clus == 0)
        return 5;
    const uint32_t total = pdp->total_cluster;
    // The item at the write position is examined too, but nothing below rev_clus is.
    const uint32_t from = std::max(pdp->current_cluster, pdp->rev_clus);
    // The sum is made in 64 bits so that it cannot wrap before it is cut to the total. With the
    // position at 1000 and 1200 clusters in all, the scan ends at 1200, not 1520.
    const uint32_t to = static_cast<uint32_t>(
        std::min<uint64_t>(static_cast<uint64_t>(pdp->current_cluster) + YDT_RESTORE_SPAN, total));
    // Nothing found keeps the write position where it is.
    uint32_t last_good = pdp->current_cluster;
    bool have_prev = false;
    ydt_time prev_start = 0;
    int r = 0;
    for (uint32_t clus = from; clus < to; ++clus) {
        ydt_dir_item it;
        r = get_dir_item_info(pdp, clus, &it);
        if (r != 0)
            return Fail(r, "get_dir_item_info(pdp,clus1,pdir_item)");
        if (!IsRecordFlag(it.dir_flag))
            continue;
        // Ten seconds of backward step are tolerated. After an item started at 10:00:00, one from
        // 09:59:52 still belongs to the run, while one from 09:59:49 ends the scan.
        if (have_prev && ydt_time_to_seconds(it.start_time) + 10 < ydt_time_to_seconds(prev_start))
            break;  // an item of the older run
        have_prev = true;
        prev_start = it.start_time;
        if (it.dir_flag == YDT_DIR_CONT) {
            // The up link is about to be used as an item number, so it must lie inside the
            // partition.
            if (it.up_cluster_no >= total)
                break;
            ydt_dir_item up;
            r = get_dir_item_info(pdp, it.up_cluster_no, &up);
            if (r != 0)
                return Fail(r, "get_dir_item_info(pdp, pdir_item->up_cluster_no, &next_dir_item)");
            // A continuation counts only if the item before it points back to it. A one-sided link
            // ends the scan.
            if (up.down_cluster_no != clus)
                break;
        }
        // These items need no chain closed, but their cluster is in use, so the write position
        // must move past it.
        if (it.item_num == 0 || it.stream_type == 3 || it.stream_type == 4) {
            last_good = clus;
            continue;
        }
        if (it.down_cluster_no == 0) {
            last_good = clus;  // a chain closed by the writer
            continue;
        }
        // A link to a further cluster means the chain goes on. Only its last item can advance
        // last_good.
        if (it.down_cluster_no != YDT_DOWN_OPEN)
            continue;
        if (it.first_cluster_no < pdp->rev_clus || it.first_cluster_no > clus)
            continue;  // not a chain of this partition's run
        // The sectors used in the last cluster when the item holds a
        // plausible count; otherwise none of it is vouched for.
        uint16_t end_len = it.sectors_used >= 1 && it.sectors_used <= pdp->sec_per_clus
                               ? it.sectors_used
                               : 0;
        r = CloseChain(pdp, clus, it, end_len);
        if (r != 0)
            return r;
        last_good = clus;
    }
    // A write position directly before rev_clus is kept, whatever the scan found.
    if (pdp->current_cluster + 1 != pdp->rev_clus) {
        pdp->current_cluster = last_good;
        if (last_good >= pdp->rev_clus) {
            r = get_dir_item_time1(pdp, pdp->current_cluster, &pdp->end_time1);
            if (r != 0)
                return Fail(r, "get_dir_item_time1(pdp,pdp->current_cluster,&pdp->end_time1)");
        }
    }
    if (pdp->start_cluster2 != 0) {
        // A start_cluster2 of 0 means there is no older run. With the write position at 1000 and
        // an interval of 256, the run now starts at 1256. If it ended there or earlier, nothing of
        // it is left and all four fields are cleared.
        uint64_t next = static_cast<uint64_t>(pdp->current_cluster) + ydt_interval_clus(pdp);
        if (next < pdp->end_cluster2) {
            pdp->start_cluster2 = static_cast<uint32_t>(next);
            r = get_dir_item_time(pdp, pdp->start_cluster2, &pdp->start_time2);
            if (r != 0)
                return Fail(r, "get_dir_item_time(pdp,pdp->start_cluster2,&pdp->start_time2)");
        } else {
            pdp->start_cluster2 = 0;
            pdp->end_cluster2 = 0;
            pdp->start_time2 = 0;
            pdp->end_time2 = 0;
        }
    }
    r = restore_clus_index(pdp);
    if (r != 0)
        return Fail(r, "restore_clus_index(pdp)");
    return 0;
}
