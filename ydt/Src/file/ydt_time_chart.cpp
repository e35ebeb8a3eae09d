/*
 * Cuts the cluster ring of a driver into segments and records the cluster and time bounds of each.
 * A full build takes the usable clock collisions as cuts, adds one at the write position and
 * remembers the index of the segment ending there. The update then fills in the bounds on both
 * sides of the write position, and can be called alone as recording moves on. The remembered
 * indexes are kept per slot of g_driver, so an update needs an earlier build.
 */
#include "file/ydt_time_chart.h"

#include <cstring>

#include "disk/ydt_driver.h"
#include "file/ydt_dir.h"

namespace {

uint32_t g_work_segment[YDT_MAX_DRIVER];

int SlotOf(const ydt_driver* pdp)
{
    // A driver outside g_driver gets -1 and has no remembered work segment.
    ptrdiff_t i = pdp - g_driver;
    return i >= 0 && i < YDT_MAX_DRIVER ? static_cast<int>(i) : -1;
}

bool Wrapped(const ydt_driver* pdp)
{
    return pdp->start_cluster2 != 0;
}

bool HasWritePosition(const ydt_driver* pdp)
{
    return pdp->current_cluster >= pdp->rev_clus && pdp->current_cluster < pdp->total_cluster;
}

ydt_time StartOf(ydt_driver* pdp, uint32_t clus)
{
    ydt_time t = 0;
    get_dir_item_time(pdp, clus, &t);
    return t;
}

ydt_time EndOf(ydt_driver* pdp, uint32_t clus)
{
    ydt_time t = 0;
    get_dir_item_time1(pdp, clus, &t);
    return t;
}

// The end of a cluster by its own item: across a collision its down link
// leads to a cluster stamped by the clock that went back.
ydt_time OwnEndOf(ydt_driver* pdp, uint32_t clus)
{
    ydt_dir_item it;
    if (get_dir_item_info(pdp, clus, &it) != 0)
        return 0;
    // An item whose end is not after its start counts as one second long.
    return it.end_time > it.start_time ? it.end_time : ydt_time_add_seconds(it.start_time, 1);
}

}  // namespace

uint32_t ydt_chart_collisions(const ydt_driver* pdp)
{
    if (pdp == nullptr || pdp->collision == nullptr)
        return 0;
    uint32_t count = pdp->collision_count;
    if (count > YDT_COLLISION_MAX)
        count = YDT_COLLISION_MAX;
    uint32_t ring_end = Wrapped(pdp) ? pdp->end_cluster2 : pdp->current_cluster;
    uint32_t prev = pdp->rev_clus;
    uint32_t k = 0;
    for (; k < count; ++k) {
        // The first entry out of order or range ends the run, so 50, 80, 70 counts as two.
        uint32_t c = pdp->collision[k];
        if (c <= prev || c >= pdp->total_cluster || c > ring_end)
            break;
        prev = c;
    }
    return k;
}

uint32_t ydt_work_segment(const ydt_driver* pdp)
{
    int slot = pdp != nullptr ? SlotOf(pdp) : -1;
    return slot < 0 ? YDT_NO_WORK_SEGMENT : g_work_segment[slot];
}

int ydt_build_time_chart(ydt_driver* pdp)
{
    if (pdp == nullptr || pdp->time_sections == nullptr)
        return 1;
    ydt_time_section* s = pdp->time_sections;
    for (int i = 0; i < YDT_TIME_SECTIONS; ++i) {
        std::memset(&s[i], 0, sizeof s[i]);
        s[i].driver = pdp;
    }
    int slot = SlotOf(pdp);
    uint32_t* work = slot >= 0 ? &g_work_segment[slot] : nullptr;
    if (work != nullptr)
        *work = YDT_NO_WORK_SEGMENT;
    if (!HasWritePosition(pdp))
        return 0;

    // k + 2 segments: the collision count is bounded so that they fit.
    static_assert(YDT_COLLISION_MAX + 2 <= YDT_TIME_SECTIONS);
    const uint32_t k = ydt_chart_collisions(pdp);
    if (k + 2 > YDT_TIME_SECTIONS)
        return 1;
    s[0].first_cluster = pdp->rev_clus;
    s[0].start_time = pdp->start_time1;
    uint32_t w = YDT_NO_WORK_SEGMENT;
    uint32_t n = 0;
    for (uint32_t i = 0; i < k; ++i) {
        uint32_t c = pdp->collision[i];
        // With data from cluster 10, the write position at 100, a collision at 150 and the older
        // run ending at 200, the segments are 10-100, 101-149 and 150-200. A collision at 50
        // instead gives 10-49, 50-100 and 101-200.
        if (w == YDT_NO_WORK_SEGMENT && c > pdp->current_cluster) {
            w = n;  // the segment of the write position is split there
            ++n;
        }
        s[n].last_cluster = c - 1;
        s[n].end_time = OwnEndOf(pdp, c - 1);
        ++n;
        s[n].first_cluster = c;
        s[n].start_time = StartOf(pdp, c);
    }
    // No collision lies after the write position, so the segment begun last holds it.
    if (w == YDT_NO_WORK_SEGMENT)
        w = k;
    if (Wrapped(pdp)) {
        s[w + 1].start_time = pdp->start_time2;
        s[k + 1].last_cluster = pdp->end_cluster2;
        s[k + 1].end_time = pdp->end_time2;
    } else {
        s[k + 1].first_cluster = 0;
        s[k + 1].last_cluster = 0;
    }
    if (work != nullptr)
        *work = w;
    // The loop left the bounds next to the write position open; they are set here.
    ydt_update_work_segment(pdp);
    return 0;
}

void ydt_update_work_segment(ydt_driver* pdp)
{
    if (pdp == nullptr || pdp->time_sections == nullptr || !HasWritePosition(pdp))
        return;
    uint32_t w = ydt_work_segment(pdp);
    if (w == YDT_NO_WORK_SEGMENT || w + 1 >= YDT_TIME_SECTIONS)
        return;
    ydt_time_section* s = pdp->time_sections;
    s[w].last_cluster = pdp->current_cluster;
    s[w].end_time = EndOf(pdp, pdp->current_cluster);
    // Only a wrapped ring has older data after the write position, and each move of that position
    // takes a cluster from it.
    if (Wrapped(pdp) && pdp->current_cluster + 1 < pdp->total_cluster) {
        s[w + 1].first_cluster = pdp->current_cluster + 1;
        s[w + 1].start_time = StartOf(pdp, pdp->current_cluster + 1);
    }
}
