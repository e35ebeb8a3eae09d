/*
 * Removes recordings in two ways that differ in what they leave on disk. Deletion by record
 * rewrites the alarm byte of the file's first item and leaves its chain in place, while deletion
 * by age blanks directory and index items cluster by cluster. The age pass takes its cluster
 * ranges from each driver's time chart, which it builds before the clearing and again after it.
 * Both ways test the lock bit and the open writers before they touch a file.
 */
#include "file/ydt_delete.h"

#include "disk/ydt_buffer.h"
#include "disk/ydt_driver.h"
#include "file/ydt_file.h"
#include "file/ydt_index.h"
#include "file/ydt_print.h"
#include "file/ydt_settings.h"
#include "file/ydt_time_chart.h"

namespace {

#define YDT_KIND_DELETED 0x20

// Items flagged unused or skipped are not records: the age pass steps over them and a chain walk
// ends at them.
bool Record(const ydt_dir_item& it)
{
    return it.dir_flag == YDT_DIR_CONT || it.dir_flag == YDT_DIR_FIRST ||
           it.dir_flag == YDT_DIR_FIRST_RESTART;
}

// 1 when a handle is writing the file that starts at first on pdp.
bool BeingWritten(const ydt_driver* pdp, uint32_t first)
{
    // A suspended handle counts as a writer too, so its file is kept.
    for (int i = 0; i < YDT_MAX_HANDLES; ++i) {
        const ydt_file_entry* e = ydt_handle_at(i);
        if ((e->file_flag == YDT_FILE_WRITE || e->file_flag == YDT_FILE_SUSPENDED) &&
            e->driver == pdp && e->first_cluster == first)
            return true;
    }
    return false;
}

int Clear(ydt_driver* pdp, uint32_t clus)
{
    // An all-zero item has dir_flag YDT_DIR_UNUSED, so the cluster no longer passes Record. The
    // directory change is only marked dirty here; DeleteSegment flushes the disk once after its
    // loop.
    ydt_dir_item none{};
    int r = set_dir_item_info(pdp, clus, &none, 0);
    if (r == 0 && pdp->index_offset != 0)
        r = set_index_item_info(pdp, clus, 0, 0);
    return r;
}

// Clears the chain of the file starting at first (its clusters only).
int ClearChain(ydt_driver* pdp, uint32_t first, const ydt_dir_item& head)
{
    uint32_t c = first;
    // item_num counts the clusters before the last one, so an item_num of 2 allows three steps.
    // The bound also ends the walk when the links form a loop.
    for (uint32_t k = 0; k <= head.item_num && c >= pdp->rev_clus && c < pdp->total_cluster; ++k) {
        ydt_dir_item it;
        int r = get_dir_item_info(pdp, c, &it);
        if (r != 0)
            return r;
        // A cluster that now belongs to another file carries a different first_cluster_no and must
        // not be cleared.
        if (!Record(it) || it.first_cluster_no != first)
            break;
        if ((r = Clear(pdp, c)) != 0)
            return r;
        if (it.down_cluster_no == 0 || it.down_cluster_no == YDT_DOWN_OPEN)
            break;
        // The link comes from the copy read before Clear zeroed the item.
        c = it.down_cluster_no;
    }
    return 0;
}

int DeleteSegment(ydt_driver* pdp, const ydt_time_section& s, ydt_time threshold)
{
    if (s.first_cluster < pdp->rev_clus || s.first_cluster >= s.last_cluster ||
        s.last_cluster >= pdp->total_cluster || ydt_time_compare(s.start_time, threshold) > 0)
        return 0;
    for (uint32_t c = s.first_cluster; c <= s.last_cluster; ++c) {
        ydt_dir_item it;
        int r = get_dir_item_info(pdp, c, &it);
        if (r != 0)
            return r;
        if (!Record(it))
            continue;
        if (ydt_time_compare(it.start_time, threshold) >= 0)
            break;  // start times rise inside a segment
        if ((it.type_bits & YDT_LOCK_BIT) || BeingWritten(pdp, it.first_cluster_no))
            continue;
        // A first item takes its chain along, including clusters past the section's end or
        // starting after the threshold; the loop then meets those as unused items. A continuation
        // item is cleared alone.
        r = it.dir_flag == YDT_DIR_CONT ? Clear(pdp, c) : ClearChain(pdp, c, it);
        if (r != 0)
            return r;
    }
    return sync_dev(static_cast<int>(pdp->disk_no)) != 0 ? 4 : 0;
}

}  // namespace

int ydt_delete_appoint_file(const ydt_file_info* info)
{
    if (info == nullptr) {
        ydt_dprint("ydt_delete_appoint_file  file_info is  invalid!!!\n");
        return -1;
    }
    ydt_driver* pdp = get_pdp(static_cast<int>(info->disk_no), static_cast<int>(info->part_no));
    if (pdp == nullptr) {
        ydt_dprint("ydt_delete_appoint_file  disk: %d   part : %d   are  invalid!!!\n",
                   static_cast<int>(info->disk_no), static_cast<int>(info->part_no));
        return -1;
    }
    const uint32_t clus = info->first_cluster;
    ydt_dir_item it;
    // The caller's record may be out of date, so the cluster must still hold a first item that
    // names itself as the start of the file.
    if (get_dir_item_info(pdp, clus, &it) != 0 || it.first_cluster_no != clus ||
        !(it.dir_flag == YDT_DIR_FIRST || it.dir_flag == YDT_DIR_FIRST_RESTART)) {
        ydt_dprint("ydt_delete_appoint_file  get %d clus's dir_info error  !!!\n", static_cast<int>(clus));
        return -1;
    }
    if ((it.type_bits & YDT_LOCK_BIT) || BeingWritten(pdp, clus)) {
        ydt_dprint("ydt_delete_appoint_file  set %d clus's dir_info error  !!!\n", static_cast<int>(clus));
        return -1;
    }
    it.alarm = YDT_KIND_DELETED;
    // With sync set, a failed write is reported to the caller instead of staying behind in the
    // cache.
    if (set_dir_item_info(pdp, clus, &it, 1) != 0) {
        ydt_dprint("ydt_delete_appoint_file  set %d clus's dir_info error  !!!\n", static_cast<int>(clus));
        return -1;
    }
    ydt_dprint("ydt_delete_appoint_file  success delete  %d clus point file  !!!\n", static_cast<int>(clus));
    return 0;
}

int ydt_auto_delete_file(void)
{
    const int32_t limit = g_search_age_limit;
    if (limit <= 0)
        return 0;
    ydt_time now = 0;
    ydt_time_now(&now);
    const ydt_time midnight = ydt_time_make(2000 + static_cast<int>(YDT_TIME_YEAR(now)),
                                            static_cast<int>(YDT_TIME_MON(now)),
                                            static_cast<int>(YDT_TIME_DAY(now)), 0, 0, 0);
    // With a limit of 259200 seconds on 10 July, midnight plus 86400 minus 259200 gives 8 July
    // 00:00, so today and the two days before it are kept.
    const ydt_time threshold = ydt_time_add_seconds(midnight, 86400 - limit);
    ydt_dprint("ydt_auto_delete_file_start\n");
    ydt_dprint("DeleteFileTime:%04d.%02d.%02d-%02d:%02d:%02d\n",
               2000 + static_cast<int>(YDT_TIME_YEAR(threshold)), static_cast<int>(YDT_TIME_MON(threshold)),
               static_cast<int>(YDT_TIME_DAY(threshold)), static_cast<int>(YDT_TIME_HOUR(threshold)),
               static_cast<int>(YDT_TIME_MIN(threshold)), static_cast<int>(YDT_TIME_SEC(threshold)));
    int result = 0;
    for (ydt_driver& d : g_driver) {
        if (d.type == YDT_DRIVER_FREE || d.time_sections == nullptr || d.total_cluster == 0)
            continue;
        // A driver whose chart cannot be built is passed over and does not change the result.
        if (ydt_build_time_chart(&d) != 0)
            continue;
        const uint32_t n = ydt_chart_collisions(&d) + 2;
        for (uint32_t i = 0; i < n && i < YDT_TIME_SECTIONS; ++i) {
            // The first error becomes the result, but the remaining sections and drivers are still
            // processed.
            int r = DeleteSegment(&d, d.time_sections[i], threshold);
            if (r != 0 && result == 0)
                result = r;
        }
        // The clearing has emptied clusters that the chart was built from.
        ydt_build_time_chart(&d);
    }
    ydt_dprint("ydt_auto_delete_file_end\n");
    return result;
}
