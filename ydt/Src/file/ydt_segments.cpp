// The merge over time-chart segments and the positioning of a handle by
// time inside a segment.
#include <algorithm>
#include <vector>

#include "disk/ydt_driver.h"
#include "file/ydt_index.h"
#include "file/ydt_print.h"
#include "file/ydt_search.h"
#include "file/ydt_time_chart.h"

namespace {

// The kind is the index, from 'R' for 0 to 'G' for 10. A new letter goes at the end, because
// inserting one shifts the letters of the kinds after it.
const char kKindLetters[] = "RAMCHISFNKG";

bool Mounted(const ydt_driver& d)
{
    // The null check matters because ydt_segment_list indexes time_sections without testing it
    // again.
    return d.type != YDT_DRIVER_FREE && d.err_code != YDT_ERR_FAILED && d.time_sections != nullptr;
}

bool TypeSelected(const ydt_driver* d, uint32_t mask)
{
    // The type is checked against YDT_DRIVER_TYPES first, so that it can serve as a shift count.
    return d->type < YDT_DRIVER_TYPES && ((mask >> d->type) & 1u) != 0;
}

bool DataCluster(const ydt_driver* pdp, uint32_t clus)
{
    // Cluster numbers read from directory items pass through here before use. Those below rev_clus
    // are reserved, and total_cluster is one past the last.
    return clus >= pdp->rev_clus && clus < pdp->total_cluster;
}

// The cluster is a recorded cluster of channel ch (255: any).
bool OfChannel(ydt_driver* pdp, uint32_t clus, uint8_t ch)
{
    uint8_t b = 0;
    if (get_index_item_info(pdp, clus, &b) != 0)
        return false;
    // The info byte holds the channel in its upper six bits and a two-bit field below, which the
    // index check needs. For example, 0x0D is channel 3 with the low field 1.
    return (ch == YDT_ANY_CHANNEL || (b >> 2) == ch) && index_clus_usable(pdp, clus, b & 3, YDT_USE_RECORD);
}

// The last cluster in [low, high] that starts before t, or low - 1.
// 0, or 3 when an item cannot be read.
int LastStartBefore(ydt_driver* pdp, ydt_time t, uint32_t low, uint32_t high, int64_t* out)
{
    // Signed 64-bit bounds let the result be low - 1 even when low is 0. With starts 10, 20, 30 in
    // clusters 5 to 7, t = 25 gives 6, while t = 10 gives 4, because a start equal to t does not
    // count as before it.
    int64_t lo = low, hi = high, found = static_cast<int64_t>(low) - 1;
    while (lo <= hi) {
        int64_t mid = lo + (hi - lo) / 2;
        ydt_time s = 0;
        if (get_dir_item_time(pdp, static_cast<uint32_t>(mid), &s) != 0)
            return 3;
        // An item without a time (never written) is taken as not before t,
        // so that a gap can only make the search start early.
        if (s != 0 && s < t) {
            found = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    *out = found;
    return 0;
}

// The next file start of the channel after clus, up to bound.
bool NextStart(ydt_driver* pdp, uint32_t clus, uint32_t bound, uint8_t ch, uint32_t* out)
{
    uint32_t n = 0;
    if (clus >= bound || ydt_index_search(pdp, YDT_IS_NEXT_START_CHAN, clus, bound, &n, ch) != 0)
        return false;
    // A hit must lie strictly after clus and not past bound. The cursor therefore rises with each
    // step and a walk over a segment comes to an end.
    if (n <= clus || n > bound)
        return false;
    *out = n;
    return true;
}

// The previous file start of the channel before clus, down to bound.
bool PrevStart(ydt_driver* pdp, uint32_t clus, uint32_t bound, uint8_t ch, uint32_t* out)
{
    uint32_t n = 0;
    if (clus <= bound || ydt_index_search(pdp, YDT_IS_PREV_START_CHAN, clus, bound, &n, ch) != 0)
        return false;
    // The mirror of NextStart: the hit must lie strictly below clus, so a backward walk also ends.
    if (n >= clus || n < bound)
        return false;
    *out = n;
    return true;
}

bool StartTime(ydt_driver* pdp, uint32_t clus, ydt_time* out)
{
    return DataCluster(pdp, clus) && get_dir_item_time(pdp, clus, out) == 0;
}

// Takes the segment's first candidate from its cursor (state 1 to 2).
void TakeCandidate(ydt_time_section* s, uint8_t ch, ydt_time t1, ydt_time t2, uint8_t flag,
                   bool backward)
{
    ydt_driver* pdp = s->driver;
    ydt_dir_item it;
    if (!DataCluster(pdp, s->cursor) || get_dir_item_info(pdp, s->cursor, &it) != 0) {
        s->state = -1;
        return;
    }
    // The cursor may stand in the middle of a file, so its item is used to get back to the file's
    // first cluster.
    uint32_t first = it.first_cluster_no;
    if (!DataCluster(pdp, first)) {
        if (backward) {
            s->state = -1;
            return;
        }
        first = 0;  // a cleared cluster: go on to the next file start
    }
    // Backward, the file found at t2 must begin in this segment, start before t2 and end after t1.
    if (backward) {
        ydt_dir_item head;
        if (first < s->first_cluster || flag != 0 || get_dir_item_info(pdp, first, &head) != 0 ||
            head.start_time >= t2 || head.end_time <= t1) {
            s->state = -1;
            return;
        }
        s->cursor = first;
    } else if (first < s->first_cluster || first > s->cursor || flag != 0) {
        // A file begun in another segment is that segment's to yield.
        uint32_t next = 0;
        // Forward, a nonzero flag also leads here, which leaves out the file the cursor stands in
        // and begins with the next start in the segment.
        if (!NextStart(pdp, s->cursor, s->last_cluster, ch, &next)) {
            s->state = -1;
            return;
        }
        s->cursor = next;
    } else {
        s->cursor = first;
    }
    // The backward branch does not bound first from above, so the segment's end is checked here.
    // cand_time becomes the file's start time in both directions, which is what the merge
    // compares.
    if (s->cursor > s->last_cluster || !StartTime(pdp, s->cursor, &s->cand_time)) {
        s->state = -1;
        return;
    }
    s->state = 2;
}

// Moves a segment past the candidate it gave.
void Advance(ydt_time_section* s, uint8_t ch, bool backward)
{
    ydt_driver* pdp = s->driver;
    uint32_t n = 0;
    // The next candidate is fetched at once, so the segment stays in state 2 and the following
    // merge step needs no positioning. Running out of files and a failed read both close the
    // segment with -1.
    bool ok = backward ? s->cursor > s->first_cluster && PrevStart(pdp, s->cursor, s->first_cluster, ch, &n)
                       : s->cursor < s->last_cluster && NextStart(pdp, s->cursor, s->last_cluster, ch, &n);
    if (!ok || n < s->first_cluster || n > s->last_cluster || !StartTime(pdp, n, &s->cand_time)) {
        s->state = -1;
        return;
    }
    s->cursor = n;
    s->state = 2;
}

}  // namespace

char ydt_kind_letter(uint32_t kind)
{
    return kind < sizeof kKindLetters - 1 ? kKindLetters[kind] : '?';
}

int ydt_kind_in_mask(uint32_t kind, uint32_t mask)
{
    // Shifting a 32-bit value by 32 or more is undefined, so the range test must come first.
    return kind < 32 && ((mask >> kind) & 1u) != 0;
}

void ydt_refresh_older_run(ydt_driver* pdp)
{
    // start_cluster2 is 0 while there is no older run. If the read below fails, start_time2 keeps
    // its former value.
    if (pdp == nullptr || pdp->start_cluster2 == 0 || !DataCluster(pdp, pdp->start_cluster2))
        return;
    ydt_time t = 0;
    if (get_dir_item_time(pdp, pdp->start_cluster2, &t) == 0)
        pdp->start_time2 = t;
}

ydt_time_section* ydt_segment_list(int forward, ydt_driver* /*pdp*/, int /*unused*/)
{
    // The list links the drivers' own segment records and holds no copies. Building a new list
    // resets the cursor, state and next of segments that an earlier list may still refer to, so
    // two merges cannot be interleaved.
    std::vector<ydt_time_section*> list;
    for (ydt_driver& d : g_driver) {
        if (!Mounted(d))
            continue;
        // k collisions give k + 2 segments; the chart never uses more.
        const uint32_t used = std::min<uint32_t>(ydt_chart_collisions(&d) + 2, YDT_TIME_SECTIONS);
        for (uint32_t i = 0; i < used; ++i) {
            ydt_time_section* s = &d.time_sections[i];
            // last_cluster 0 marks a segment without content, as the chart leaves the one after
            // the write position while the ring has not wrapped.
            if (s->last_cluster == 0 || s->first_cluster > s->last_cluster ||
                s->start_time > s->end_time || !DataCluster(&d, s->first_cluster) ||
                !DataCluster(&d, s->last_cluster))
                continue;
            s->driver = &d;
            s->cursor = s->first_cluster;
            s->state = 0;
            s->cand_time = 0;
            list.push_back(s);
        }
    }
    // Stable sorting keeps segments with equal times in driver order, then in chart order.
    if (forward)
        std::stable_sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->start_time < b->start_time; });
    else
        std::stable_sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->end_time > b->end_time; });
    // Linking from the back gives the last segment a null next, which also overwrites any link of
    // an earlier list. With no usable segment the result is null.
    ydt_time_section* head = nullptr;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        (*it)->next = head;
        head = *it;
    }
    return head;
}

int file_goto_driver(FILEHANDLE h, ydt_time t, uint32_t low, uint32_t high, int mode, int /*repeat*/)
{
    ydt_driver* pdp = h->driver;
    if (pdp == nullptr || pdp->total_cluster == 0)
        return 6;
    low = std::max(low, pdp->rev_clus);
    // total_cluster was found nonzero above, so the subtraction cannot wrap.
    high = std::min(high, pdp->total_cluster - 1);
    if (low > high)
        return 6;
    const uint8_t ch = h->channel;
    const bool forward = mode == 2 || mode == 3;
    int64_t c = 0;
    if (LastStartBefore(pdp, t, low, high, &c) != 0)
        return 3;
    uint32_t x = 0;
    bool found = false;
    if (c >= low) {
        // The channel's cluster that covers t.
        const uint32_t at = static_cast<uint32_t>(c);
        // Channels share the ring, so the cluster at t may belong to another one. The nearest
        // earlier cluster of this channel is then taken.
        if (OfChannel(pdp, at, ch)) {
            x = at;
            found = true;
        } else if (at > low) {
            found = ydt_index_search(pdp, YDT_IS_PREV_CHAN, at, low, &x, ch) == 0 && x >= low && x < at;
        }
    }
    if (!found && forward) {
        // None before t: the channel's first cluster after it.
        const uint32_t from = c >= low ? static_cast<uint32_t>(c) : low;
        // The index search only yields clusters after from, so low itself has to be tested first.
        // When c is at least low, cluster c was already tested above.
        if (c < low && OfChannel(pdp, low, ch)) {
            x = low;
            found = true;
        } else {
            found = from < high && ydt_index_search(pdp, YDT_IS_NEXT_CHAN, from, high, &x, ch) == 0 &&
                    x > from && x <= high;
        }
    }
    if (!found)
        return 6;
    const uint8_t keep = h->channel;
    int r = ydt_handle_load_cluster(h, x);
    // For the any-channel value the field is put back after the load, so that the next positioning
    // still accepts every channel.
    if (ch == YDT_ANY_CHANNEL)
        h->channel = keep;
    return r == 0 ? 0 : 3;
}

int file_goto_work_driver(FILEHANDLE h, uint8_t ch, ydt_time t, int mode, int repeat,
                          uint32_t kind_mask, uint32_t type_mask)
{
    const bool forward = mode == 2 || mode == 3;
    ydt_qprint("file_goto_work_driver() driver_type:%d, ch:%d file_type:%x, hint:%d time:",
               static_cast<int>(type_mask), ch, kind_mask, mode);
    // Recording moves the write position, so its segment is brought up to date before the list is
    // built from segment bounds.
    for (uint32_t t = 0; t < YDT_DRIVER_TYPES; ++t)
        if (((type_mask >> t) & 1u) != 0 && g_work_driver[t] != nullptr)
            ydt_update_work_segment(g_work_driver[t]);
    h->channel = ch;
    ydt_time_section* best = nullptr;
    ydt_time best_time = 0;
    for (ydt_time_section* s = ydt_segment_list(forward, nullptr, 0); s != nullptr; s = s->next) {
        if (!TypeSelected(s->driver, type_mask))
            continue;
        // Forward, a segment that ended by t has nothing to give; backward, one that starts at t
        // or later.
        if (forward ? t >= s->end_time : t <= s->start_time) {
            s->state = -1;
            continue;
        }
        // Such a segment cannot beat the best one, so its directory reads are saved. Forward with
        // a best time of 100, a segment starting at 120 is skipped.
        if (best != nullptr && (forward ? best_time < s->start_time : best_time > s->end_time))
            continue;
        h->driver = s->driver;
        if (file_goto_driver(h, t, s->first_cluster, s->last_cluster, mode, repeat) != 0) {
            s->state = -1;
            continue;
        }
        s->cursor = h->cur_cluster;
        s->cand_time = forward ? h->cur_dir_info.start_time : h->cur_dir_info.end_time;
        s->state = 1;
        if (best == nullptr || (forward ? s->cand_time < best_time : s->cand_time > best_time)) {
            best = s;
            best_time = s->cand_time;
        }
    }
    if (best == nullptr)
        return 6;
    // The handle still stands on the segment tried last, which need not be the best, so driver and
    // cluster are loaded again.
    h->driver = best->driver;
    int r = ydt_handle_load_cluster(h, best->cursor);
    if (r != 0)
        return r;
    // A file of an unwanted kind is refused only in modes 3 and 8; the other modes return it with
    // 0.
    if (ydt_kind_in_mask(h->alarm, kind_mask) || mode == 2)
        return 0;
    // Searching on by repeat number is not built: nothing here asks for it.
    return mode == 3 || mode == 8 ? 7 : 0;
}

// Segment states run from 0 (not started) over 1 (cursor placed by time) to 2 (candidate ready),
// and -1 means finished. They live in the segments between calls, so the span, channel and
// direction have to stay the same for one list.
uint32_t ydt_search_next(FILEHANDLE h, uint8_t ch, ydt_time t1, ydt_time t2, uint8_t flag,
                         uint32_t type_mask, int backward, uint8_t /*stream_type*/)
{
    ydt_time_section* best = nullptr;
    ydt_time best_time = 0;
    for (ydt_time_section* s = h->segments; s != nullptr; s = s->next) {
        if (s->state == -1 || !TypeSelected(s->driver, type_mask))
            continue;
        if (t2 < s->start_time || t1 > s->end_time) {
            s->state = -1;
            continue;
        }
        if (s->state == 0) {
            // Started only when it can give a file before (after) the best.
            if (best != nullptr && (backward ? best_time > s->end_time : best_time < s->start_time))
                continue;
            h->driver = s->driver;
            h->channel = ch;
            // Mode 1 places the cursor at the late end of the span, mode 2 at the early end.
            int r = backward ? file_goto_driver(h, t2, s->first_cluster, s->last_cluster, 1, 0)
                             : file_goto_driver(h, t1, s->cursor, s->last_cluster, 2, 0);
            if (r != 0) {
                s->state = -1;
                continue;
            }
            s->cursor = h->cur_cluster;
            s->state = 1;
        }
        if (s->state == 1)
            TakeCandidate(s, ch, t1, t2, flag, backward != 0);
        if (s->state != 2)
            continue;
        // The strict comparison lets the segment earlier in the list win when two times are equal.
        if (best == nullptr || (backward ? s->cand_time > best_time : s->cand_time < best_time)) {
            best = s;
            best_time = s->cand_time;
        }
    }
    h->channel = ch;
    if (best == nullptr)
        return 0;
    // Saved first, because Advance moves the cursor to the segment's next file.
    const uint32_t result = best->cursor;
    h->driver = best->driver;
    h->best_time = best_time;
    h->segments_best = best;
    Advance(best, ch, backward != 0);
    return result;
}
