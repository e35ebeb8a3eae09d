/*
 * Keeps the books of a ring of clusters while the write head moves through it. The driver block
 * describes up to two runs: the newer one ends at current_cluster, and the older one,
 * start_cluster2 to end_cluster2, shrinks as the head nears it. A change of driver puts the head
 * one cluster before the data clusters, and the next advance sees that position and takes the new
 * start time. The collision list is split at collision_index: entries before it belong to the
 * newer run, entries from it on lie ahead of the head.
 */
#include "file/ydt_work.h"

#include <cstring>

#include "disk/ydt_driver.h"
#include "disk/ydt_io_hooks.h"
#include "storage/IdePort.h"
#include "file/ydt_dir.h"
#include "file/ydt_print.h"
#include "file/ydt_recover.h"
#include "file/ydt_time_chart.h"

namespace {

// Opens a new time section at a wrap: collisions recorded from now on go
// in front of the older ones, which the head removes as it passes them.
void OpenTimeSection(ydt_driver* pdp)
{
    pdp->collision_index = 0;
    pdp->collision_dirty = 1;
}

// A start_cluster2 of 0 is what marks the older run as absent, both here and in the driver change.
void DropOlderRun(ydt_driver* pdp)
{
    pdp->start_cluster2 = 0;
    pdp->end_cluster2 = 0;
    pdp->start_time2 = 0;
    pdp->end_time2 = 0;
}

// Removes collision k of the list.
void RemoveCollision(ydt_driver* pdp, uint32_t k)
{
    uint32_t count = pdp->collision_count;
    if (pdp->collision == nullptr || k >= count)
        return;
    // With 5 entries and k = 1, three entries slide down, so the next older collision lands at k
    // and collision_index can stay put.
    std::memmove(&pdp->collision[k], &pdp->collision[k + 1], (count - k - 1) * sizeof(uint32_t));
    pdp->collision[count - 1] = 0;
    pdp->collision_count = count - 1;
    if (pdp->collision_index > pdp->collision_count)
        pdp->collision_index = pdp->collision_count;
    pdp->collision_dirty = 1;
}

}  // namespace

void ydt_driver_clock_check(ydt_driver* pdp, ydt_time t)
{
    if (pdp == nullptr || t == 0)
        return;
    // An end_time1 of 0 gives nothing to compare with. A step back of exactly 10 seconds is
    // tolerated; 11 is recorded.
    if (pdp->end_time1 != 0 && ydt_time_diff(t, pdp->end_time1) < -10)
        ydt_set_collision(pdp, t);
    pdp->end_time1 = t;
}

int ydt_set_collision(ydt_driver* pdp, ydt_time t)
{
    (void)t;
    if (pdp == nullptr || pdp->collision == nullptr)
        return 1;
    FSWarn("Set new collision at cluster %d in work driver\n", static_cast<int>(pdp->current_cluster));
    uint32_t count = pdp->collision_count;
    uint32_t at = pdp->collision_index;
    if (count >= YDT_COLLISION_MAX) {
        FSError("Too many time collisions in work driver, new collision will not be processed!!!!!!!\n");
        return 1;
    }
    if (at > count)
        at = count;
    std::memmove(&pdp->collision[at + 1], &pdp->collision[at], (count - at) * sizeof(uint32_t));
    // The cluster after the head is the first one written under the new clock. Stepping the index
    // past it keeps it out of reach of the removal in ydt_work_advance.
    pdp->collision[at] = pdp->current_cluster + 1;
    pdp->collision_count = count + 1;
    pdp->collision_index = at + 1;
    pdp->collision_dirty = 1;
    ydt_build_time_chart(pdp);
    return 0;
}

int ydt_work_advance(ydt_driver* pdp, uint32_t c)
{
    if (pdp == nullptr)
        return 1;
    // True only on the first advance after a wrap, which left the head at rev_clus - 1. The dirty
    // flag forces a save and a chart rebuild below.
    if (pdp->current_cluster < pdp->rev_clus) {
        ydt_time t = 0;
        if (get_dir_item_time(pdp, c, &t) == 0)
            pdp->start_time1 = t;
        pdp->collision_dirty = 1;
    }
    pdp->current_cluster = c;
    bool save = false;
    if (pdp->status == YDT_STATUS_CLEAN) {
        pdp->status = 0;
        save = true;
    }
    const uint32_t interval = ydt_interval_clus(pdp);
    if (pdp->start_cluster2 != 0) {
        // With c = 100, interval 16 and end 200 the older run now starts at 116; from c = 184 on
        // nothing is left of it. The 64-bit sum cannot wrap.
        if (static_cast<uint64_t>(c) + interval < pdp->end_cluster2)
            pdp->start_cluster2 = c + interval;
        else
            DropOlderRun(pdp);
    }
    // Near the end of the data clusters the next driver of the ring is
    // told, so that it can be ready when the head moves there.
    if (static_cast<uint64_t>(c) + interval >= pdp->total_cluster && c % 8 == 0 &&
        pdp->next != nullptr && pdp->next != pdp)
        ydt_driver_idle(static_cast<int>(pdp->next->disk_no));
    const uint32_t k = pdp->collision_index;
    // At most one collision is removed per advance.
    if (pdp->collision != nullptr && k < pdp->collision_count && c >= pdp->collision[k])
        RemoveCollision(pdp, k);
    // Plain advances are saved only once in 512 clusters, at 511, 1023 and so on.
    if (c % 512 == 511 || pdp->collision_dirty || save) {
        bool chart = pdp->collision_dirty != 0;
        int r = save_pdp(pdp);
        if (chart)
            ydt_build_time_chart(pdp);
        return r;
    }
    return 0;
}

int ydt_driver_change(ydt_driver* pdp)
{
    // A rev_clus of 0 would make rev_clus - 1 wrap to a huge cluster number.
    if (pdp == nullptr || pdp->rev_clus == 0)
        return 1;
    ydt_time now = 0;
    ydt_time_now(&now);
    const uint32_t interval = ydt_interval_clus(pdp);
    if (pdp->cycle_flag < 255)
        ++pdp->cycle_flag;
    ydt_driver* next = pdp->next;
    if (next != nullptr && next != pdp) {
        ydt_time end = 0;
        if (get_dir_item_time1(pdp, pdp->current_cluster, &end) == 0 && end != 0)
            pdp->end_time1 = end;
        pdp->status = YDT_STATUS_CLEAN;
        // A failed save returns before the work driver is switched.
        int r = save_pdp(pdp);
        if (r != 0)
            return r;
        ide_standby(static_cast<int>(pdp->disk_no), 10);
        g_work_driver[pdp->type < YDT_DRIVER_TYPES ? pdp->type : 0] = next;
        next->status = 0;
        const uint32_t nint = ydt_interval_clus(next);
        // A next driver that is already full starts over, its old contents becoming the older run;
        // otherwise it continues at its own head.
        if (next->start_cluster2 == 0 &&
            static_cast<uint64_t>(next->current_cluster) + nint >= next->total_cluster) {
            next->start_cluster2 = nint;
            next->end_cluster2 = next->current_cluster;
            next->end_time2 = next->end_time1;
            ydt_time t = now;
            // Keeps the new run later than the previous driver's end even if the clock is behind.
            if (ydt_time_compare(now, pdp->end_time1) <= 0)
                t = ydt_time_add_seconds(pdp->end_time1, 1);
            next->start_time1 = next->end_time1 = t;
            next->current_cluster = next->rev_clus - 1;
            OpenTimeSection(next);
        } else if (ydt_time_compare(now, next->end_time1) < 0) {
            ydt_set_collision(next, now);
        }
        r = save_pdp(next);
        ydt_build_time_chart(next);
        return r;
    }
    // A single driver wraps onto itself: the clusters it wrote become the
    // older run, kept interval clusters ahead of the head.
    const uint32_t old = pdp->current_cluster;
    pdp->status = 0;
    pdp->start_time1 = pdp->end_time1 = now;
    pdp->end_cluster2 = old;
    pdp->current_cluster = pdp->rev_clus - 1;
    // With rev_clus 10 and interval 16 the head goes to 9 and the older run starts at 25.
    pdp->start_cluster2 = pdp->current_cluster + interval;
    ydt_time end = 0;
    if (get_dir_item_time1(pdp, old, &end) == 0)
        pdp->end_time2 = end;
    ydt_time st2 = 0;
    if (get_dir_item_time(pdp, pdp->start_cluster2, &st2) == 0)
        pdp->start_time2 = st2;
    OpenTimeSection(pdp);
    int r = save_pdp(pdp);
    ydt_build_time_chart(pdp);
    return r;
}
