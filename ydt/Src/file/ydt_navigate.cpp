/*
 * Moves a reading handle by searching on a second, scratch handle and seeking the caller's handle
 * only once a file has been chosen. The entry points check the handle and turn the request into a
 * Want: a channel, a time span, masks and, for the two next-file moves, the current file to skip.
 * MoveTo then runs FindFile and, on a hit, Place. A search that finds nothing returns before the
 * caller's handle is touched.
 */
#include "file/ydt_navigate.h"

#include "disk/ydt_driver.h"
#include "file/ydt_file_sync.h"
#include "file/ydt_move.h"
#include "file/ydt_search.h"
#include "file/ydt_settings.h"

namespace {

constexpr ydt_time kEndOfTime = 0xFFFFFFFFu;

struct Hit {
    ydt_driver* pdp = nullptr;
    ydt_file_info info{};
};

// What a move may take, beside the kind mask and the age limit.
struct Want {
    uint8_t ch;
    ydt_time t1, t2;
    uint32_t kind_mask, type_mask;
    // The file the handle stands on: skipped, and with after_current only
    // the files merged after it are taken.
    const ydt_driver* cur_pdp = nullptr;
    // Compared together with cur_pdp, because a cluster number identifies a file only within its
    // own driver.
    uint32_t cur_first = 0;
    bool after_current = false;
    int repeat = -1;  // the repeat number wanted, or any
};

// The first file of the merge that the move takes. 0, 6 or the open's error.
int FindFile(const Want& w, Hit* out)
{
    FILEHANDLE h = nullptr;
    int r = ydt_file_open(&h, 1, 0);
    if (r != 0)
        return r;
    ydt_time now = 0;
    ydt_time_now(&now);
    h->channel = w.ch;
    h->segments = ydt_segment_list(1, nullptr, 0);
    // Without after_current the current file counts as already passed, so the order test in the
    // loop rejects nothing.
    bool passed = !w.after_current;
    r = 6;
    for (int budget = YDT_SEARCH_BUDGET; budget > 0; --budget) {
        const uint32_t clus = ydt_search_next(h, w.ch, w.t1, w.t2, 0, w.type_mask, 0, 0);
        if (clus == 0 || h->best_time >= w.t2)
            break;
        Hit hit;
        hit.pdp = h->driver;
        // A cluster that is not the first of its file belongs to a file already under way, so it
        // is skipped.
        if (fill_file_info(hit.pdp, clus, &hit.info) != 0 || hit.info.first_cluster != clus)
            continue;
        if (hit.pdp == w.cur_pdp && clus == w.cur_first) {
            passed = true;
            continue;
        }
        const ydt_file_info& f = hit.info;
        // Until the current file has come by, files starting at t1 lie before it in the merge and
        // are skipped. With t1 at 10:00:00, a file started at 10:00:05 is taken even if the
        // current one was not met.
        if (!passed && f.start_time <= w.t1)
            continue;
        if (f.channel != w.ch || f.end_time <= w.t1 || !ydt_kind_in_mask(f.alarm, w.kind_mask))
            continue;
        if (w.repeat >= 0 && f.repeat_no != w.repeat)
            continue;
        if (g_search_age_limit > 0 && ydt_time_diff(now, f.start_time) >= g_search_age_limit)
            continue;
        *out = hit;
        r = 0;
        break;
    }
    // The hit is a copy, so it can be used after the scratch handle is closed.
    ydt_file_close(h);
    return r;
}

// Puts h on the file found, at t when the file covers it.
int Place(FILEHANDLE h, const Hit& hit, ydt_time t)
{
    int r = ydt_file_goto_clus(h, static_cast<int>(hit.pdp->disk_no),
                               static_cast<int>(hit.pdp->part_no), hit.info.first_cluster);
    // A time of 0, as the next-file moves pass, leaves the handle at the start of the file.
    if (r == 0 && t > hit.info.start_time)
        r = ydt_file_moveto_time(h, t);
    return r;
}

int Check(FILEHANDLE h, bool positioned)
{
    if (!ydt_handle_valid(h, __LINE__))
        return 11;
    if (h->file_flag != YDT_FILE_READ && h->file_flag != YDT_FILE_READ_EX)
        return 11;
    // ydt_file_at_time asks for no position, since it needs nothing from a current file.
    return positioned && (h->cur_cluster == 0 || h->driver == nullptr) ? 6 : 0;
}

int MoveTo(FILEHANDLE h, const Want& w, ydt_time place_at)
{
    Hit hit;
    int r = FindFile(w, &hit);
    return r != 0 ? r : Place(h, hit, place_at);
}

}  // namespace

int ydt_file_next(FILEHANDLE h, uint32_t kind_mask, uint32_t type_mask)
{
    int r = Check(h, true);
    if (r != 0)
        return r;
    ydt_dir_item first;
    if ((r = ydt_handle_first_item(h, &first)) != 0)
        return r;
    Want w{h->channel, first.start_time, kEndOfTime, kind_mask, type_mask};
    w.cur_pdp = h->driver;
    w.cur_first = h->first_cluster;
    w.after_current = true;
    return MoveTo(h, w, 0);
}

int ydt_file_next_repeat(FILEHANDLE h, uint32_t kind_mask, uint32_t type_mask)
{
    int r = Check(h, true);
    if (r != 0)
        return r;
    ydt_dir_item first;
    if ((r = ydt_handle_first_item(h, &first)) != 0)
        return r;
    // Files started in the same second, the next repeat number.
    Want w{h->channel, first.start_time, ydt_time_add_seconds(first.start_time, 1), kind_mask,
           type_mask};
    w.cur_pdp = h->driver;
    w.cur_first = h->first_cluster;
    // A file with repeat number 2 asks for number 3 inside a one-second span. The number alone
    // decides, so after_current stays false and the merge order does not matter.
    w.repeat = first.repeat_no + 1;
    return MoveTo(h, w, 0);
}

int ydt_file_switch_channel(FILEHANDLE h, uint8_t ch, uint32_t kind_mask, uint32_t type_mask)
{
    int r = Check(h, true);
    if (r != 0)
        return r;
    if (ch == h->channel)
        return 0;
    // Read before the move, while the handle still stands on the old file. It is both the start of
    // the search and the seek target.
    const ydt_time t = ydt_file_moment(h);
    return MoveTo(h, Want{ch, t, kEndOfTime, kind_mask, type_mask}, t);
}

int ydt_file_at_time(FILEHANDLE h, uint8_t ch, ydt_time t, uint32_t kind_mask, uint32_t type_mask)
{
    int r = Check(h, false);
    if (r != 0)
        return r;
    return MoveTo(h, Want{ch, t, kEndOfTime, kind_mask, type_mask}, t);
}
