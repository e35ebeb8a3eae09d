/*
 * Searches recorded files by drawing clusters one at a time from ydt_search_next on a scratch
 * handle, reading the directory record of each and testing it against the request. PrepareHead
 * brings the drivers' segments up to date before the segment list is built, and YDT_SEARCH_BUDGET
 * bounds the steps of each loop. Search fills the caller's records, FindFirst only tells whether a
 * file exists, and ydt_query_kinds collects kinds as bits. fs_file_ud_list_ex runs Search with a
 * card filter kept in file-wide variables, so that filter must be cleared afterwards.
 */
#include "file/ydt_search.h"

#include <cstring>
#include <utility>

#include "disk/ydt_driver.h"
#include "file/ydt_index.h"
#include "file/ydt_print.h"
#include "file/ydt_settings.h"
#include "file/ydt_time_chart.h"
#include "file/ydt_ud_area.h"

namespace {

// The card filter: set only while fs_file_ud_list_ex runs.
const uint8_t* g_card_list = nullptr;
// Number of cards behind g_card_list, each YDT_UD_DATA_BYTES long. The memory stays the caller's.
uint32_t g_card_count = 0;

// Closes the scratch handle of a search on every path.
class ScratchHandle {
public:
    // A constructor cannot return the open's result, so it is kept for Status, which callers check
    // before they use Get.
    ScratchHandle() { m_open = ydt_file_open(&m_h, 1, 0); }
    ~ScratchHandle()
    {
        if (m_h != nullptr)
            ydt_file_close(m_h);
    }
    // Two copies would close the same handle twice.
    ScratchHandle(const ScratchHandle&) = delete;
    ScratchHandle& operator=(const ScratchHandle&) = delete;
    int Status() const { return m_open; }
    FILEHANDLE Get() const { return m_h; }

private:
    FILEHANDLE m_h = nullptr;
    int m_open = 1;
};

// The head of the first selected driver-type list that has one, with its
// work segment and older run brought up to date.
ydt_driver* PrepareHead(uint32_t type_mask, bool all)
{
    // With mask 5 and lists of types 0 and 2 present, both are refreshed when all is set,
    // otherwise only type 0. Type 0 is the head returned either way.
    ydt_driver* head = nullptr;
    for (uint32_t t = 0; t < YDT_DRIVER_TYPES; ++t) {
        ydt_driver* d = g_work_driver[t];
        if (((type_mask >> t) & 1u) == 0 || d == nullptr)
            continue;
        ydt_refresh_older_run(d);
        ydt_update_work_segment(d);
        if (head == nullptr)
            head = d;
        if (!all)
            break;
    }
    return head;
}

bool CardPasses(ydt_driver* pdp, uint8_t alarm, uint32_t ud_index, uint32_t first)
{
    // Without a filter every file passes.
    if (g_card_list == nullptr || g_card_count == 0)
        return true;
    // With a filter set, a kind whose two low bits are both clear, such as 4 or 8, fails without a
    // look at the card data.
    if ((alarm & 3) == 0)
        return false;
    return ud_match_card(pdp, g_card_list, g_card_count, first, ud_index) == 0;
}

// What a search record must satisfy, from either record form.
struct Candidate {
    uint8_t channel, alarm, av, stream_type;
    ydt_time start, end;
    uint32_t length_kb, first_cluster, disk, part;
};

struct SearchArgs {
    uint8_t ch;
    ydt_time t1, t2;
    uint32_t kind_mask;
    uint8_t flag;
    uint32_t type_mask;
    uint8_t stream_type;
    // Set by ydt_search_files_all only, as its record form supplies the card index.
    bool cards;
};

// Every rule must hold. yielded is the cluster the merge gave, which need not be the first of its
// file.
bool Admitted(const SearchArgs& a, const Candidate& c, uint32_t yielded, ydt_time now)
{
    if (a.ch != YDT_ANY_CHANNEL && c.channel != a.ch)
        return false;
    if (!ydt_kind_in_mask(c.alarm, a.kind_mask) || c.length_kb == 0)
        return false;
    // A limit of 0 or less switches the age test off.
    if (g_search_age_limit > 0 && ydt_time_diff(now, c.start) >= g_search_age_limit)
        return false;
    // A file that ends exactly at t1 does not overlap the span.
    if (c.end <= a.t1)
        return false;
    // Asking for stream 2 admits streams 0, 1 and 2; any other request matches only itself.
    if (!(c.stream_type == a.stream_type || (a.stream_type == 2 && c.stream_type <= 1)))
        return false;
    const bool video = c.av != 0;
    if (!((video && (a.type_mask & YDT_MASK_VIDEO)) || (!video && (a.type_mask & YDT_MASK_PICTURE))))
        return false;
    // The minimum length holds for video alone: 2 seconds are rejected, 3 are kept. Pictures may
    // have any length.
    if (video && ydt_time_diff(c.end, c.start) <= 2)
        return false;
    // Without this a cluster from inside a file would report that file again.
    if (c.first_cluster != yielded)
        return false;
    // A stream 3 record that runs from one day into the next is left out.
    if (c.stream_type == 3 && YDT_TIME_DAY(c.start) != YDT_TIME_DAY(c.end))
        return false;
    return true;
}

// The search of ydt_search_files and ydt_search_files_all: one record form
// or the other is filled.
int Search(const SearchArgs& in, uint32_t* count, ydt_file_info_v2* out2, ydt_file_info* out1,
           bool count_only)
{
    if (count == nullptr)
        return 6;
    // count is input and output: the room in the array is read here before the value is cleared.
    // When only counting, the caller's number is ignored.
    uint64_t capacity = count_only ? YDT_COUNT_ONLY_CAPACITY : *count;
    *count = 0;
    SearchArgs a = in;
    // t1 later than t2 asks for a backward search. The times are then put in order, so that the
    // tests below can rely on t1 being the earlier one.
    const bool backward = a.t1 > a.t2;
    if (backward)
        std::swap(a.t1, a.t2);
    // Equal times make an empty span, which reports 6 with a count of 0.
    if (a.t1 >= a.t2)
        return 6;
    ydt_time now = 0;
    ydt_time_now(&now);
    ScratchHandle sh;
    if (sh.Status() != 0)
        return sh.Status();
    FILEHANDLE h = sh.Get();
    // Without a prepared head the handle keeps the driver that the open gave it.
    if (ydt_driver* head = PrepareHead(a.type_mask, out1 != nullptr))
        h->driver = head;
    h->channel = a.ch;
    // Built after PrepareHead, which updates the segments.
    h->segments = ydt_segment_list(!backward, nullptr, 0);
    // When kind 3, 4 or 9 is asked for, a file past the span is skipped and the search goes on;
    // otherwise it ends the search.
    const bool skip_past = (a.kind_mask & ((1u << 3) | (1u << 4) | (1u << 9))) != 0;

    uint32_t taken = 0;
    bool have_prev = false;
    uint32_t prev_disk = 0, prev_part = 0, prev_first = 0;
    // Rejected files use up the budget too. When it runs out, the files taken so far are still
    // returned.
    for (int budget = YDT_SEARCH_BUDGET; taken < capacity && budget > 0; --budget) {
        const uint32_t clus = ydt_search_next(h, a.ch, a.t1, a.t2, a.flag, a.type_mask, backward,
                                              a.stream_type);
        if (clus == 0)
            break;
        ydt_driver* pdp = h->driver;
        Candidate c{};
        ydt_file_info_v2 r2{};
        ydt_file_info r1{};
        uint32_t ud_index = 0;
        if (out1 != nullptr) {
            if (fill_file_info(pdp, clus, &r1) != 0)
                continue;
            c = {r1.channel, r1.alarm, r1.av, r1.stream_type, r1.start_time, r1.end_time,
                 r1.length_kb, r1.first_cluster, r1.disk_no, r1.part_no};
            // In the record of a file's first cluster the up link serves as the index of its card
            // data.
            ud_index = r1.up_cluster;
        } else {
            if (fill_file_info_v2(pdp, clus, &r2) != 0)
                continue;
            // The low four bits of type_stream hold the stream type.
            c = {r2.channel, r2.alarm, r2.av, static_cast<uint8_t>(r2.type_stream & 15),
                 r2.start_time, r2.end_time, r2.length_kb, r2.first_cluster, r2.disk_no,
                 r2.part_no};
        }
        // Past the span: forward a file starting at or after t2, backward
        // one that ended by t1.
        const bool past = backward ? h->best_time < a.t1 && c.end <= a.t1 : h->best_time >= a.t2;
        if (past) {
            if (skip_past)
                continue;
            break;
        }
        if (!Admitted(a, c, clus, now))
            continue;
        // Only the file taken last is compared, so this drops repeats that follow one another.
        // Disk and part are needed because cluster numbers are per partition.
        if (have_prev && c.disk == prev_disk && c.part == prev_part && c.first_cluster == prev_first)
            continue;
        // Placed last, so card data is matched only for files that passed all the other tests.
        if (a.cards && !CardPasses(pdp, c.alarm, ud_index, c.first_cluster))
            continue;
        have_prev = true;
        prev_disk = c.disk;
        prev_part = c.part;
        prev_first = c.first_cluster;
        if (!count_only) {
            if (out2 != nullptr)
                out2[taken] = r2;
            else
                out1[taken] = r1;
        }
        ++taken;
    }
    *count = taken;
    ydt_qprint("%d file(s) found.\n", static_cast<int>(taken));
    return taken > 0 ? 0 : 6;
}

// The answer is only yes or no: the scratch handle that stood on the file is closed on return, and
// nothing about the file is handed back.
int FindFirst(uint8_t ch, bool equal, ydt_time t1, ydt_time t2, uint32_t kind_mask,
              uint32_t type_mask)
{
    if (t1 > t2)
        std::swap(t1, t2);
    if (t1 >= t2)
        return 6;
    ydt_time now = 0;
    ydt_time_now(&now);
    ScratchHandle sh;
    if (sh.Status() != 0)
        return sh.Status();
    FILEHANDLE h = sh.Get();
    if (ydt_driver* head = PrepareHead(type_mask, false))
        h->driver = head;
    int r = file_goto_work_driver(h, YDT_ANY_CHANNEL, t1, 2, 0, kind_mask, type_mask);
    if (r != 0)
        return r;
    h->channel = YDT_ANY_CHANNEL;
    h->segments = ydt_segment_list(1, nullptr, 0);
    const bool pictures = (type_mask & YDT_MASK_PICTURE) != 0;
    for (int budget = YDT_SEARCH_BUDGET; budget > 0; --budget) {
        const uint32_t clus =
            ydt_search_next(h, YDT_ANY_CHANNEL, t1, t2, 0, type_mask, 0, YDT_ANY_CHANNEL);
        if (clus == 0)
            break;
        if (h->best_time >= t2) {
            // This segment holds nothing more in the span; the others may.
            if (h->segments_best != nullptr)
                h->segments_best->state = -1;
            // The state of -1 takes the segment out of the merge, so the next step can turn to
            // another one.
            continue;
        }
        ydt_driver* pdp = h->driver;
        ydt_file_info f{};
        if (fill_file_info(pdp, clus, &f) != 0 || f.first_cluster != clus)
            continue;
        const int32_t secs = ydt_time_diff(f.end_time, f.start_time);
        const bool video = f.av != 0;
        if (!ydt_kind_in_mask(f.alarm, kind_mask))
            continue;
        if (g_search_age_limit > 0 && ydt_time_diff(now, f.start_time) >= g_search_age_limit)
            continue;
        // This runs for every caller, so a filter left set would silently narrow these searches as
        // well.
        if (!CardPasses(pdp, f.alarm, f.up_cluster, f.first_cluster))
            continue;
        if (f.end_time < t1)
            continue;
        // The channel is either matched exactly or used as an exclusive limit: 8 admits channels 0
        // to 7.
        if (equal ? f.channel != ch : f.channel >= ch)
            continue;
        if (f.stream_type == 3 || f.stream_type == 4)
            continue;
        if (!((pictures && !video) || ((type_mask & YDT_MASK_VIDEO) && video)))
            continue;
        // Asking for pictures lifts the lower limits on seconds and kilobytes for video files too.
        if (!pictures && secs < 3)
            continue;
        // The upper limit holds for both sorts: 7200 seconds pass, 7201 do not.
        if (secs >= 7201 || (!pictures && f.length_kb < 257))
            continue;
        return 0;
    }
    return 6;
}

}  // namespace

int ydt_search_files(uint8_t ch, ydt_time t1, ydt_time t2, uint32_t* count, ydt_file_info_v2* out,
                     uint32_t kind_mask, uint8_t flag, uint32_t type_mask, uint8_t stream_type)
{
    SearchArgs a{ch, t1, t2, kind_mask, flag, type_mask, stream_type, false};
    // A null out turns the call into a pure count.
    return Search(a, count, out, nullptr, out == nullptr);
}

int ydt_search_files_all(uint8_t ch, ydt_time t1, ydt_time t2, uint32_t* count, ydt_file_info* out,
                         uint32_t kind_mask, uint8_t flag, uint32_t type_mask,
                         uint8_t stream_type)
{
    SearchArgs a{ch, t1, t2, kind_mask, flag, type_mask, stream_type, true};
    // Search picks the record form by which pointer is set, so a pure count still needs a non-null
    // one. Nothing is written to scratch in that case.
    ydt_file_info scratch;
    return Search(a, count, nullptr, out != nullptr ? out : &scratch, out == nullptr);
}

int ydt_find_first_file(uint8_t ch_limit, ydt_time t1, ydt_time t2, uint32_t kind_mask,
                        uint32_t type_mask)
{
    return FindFirst(ch_limit, false, t1, t2, kind_mask, type_mask);
}

int ydt_find_first_file_of(uint8_t ch, ydt_time t1, ydt_time t2, uint32_t kind_mask,
                           uint32_t type_mask)
{
    return FindFirst(ch, true, t1, t2, kind_mask, type_mask);
}

// A bad span, an empty mask and a failed open all return 0, the same as no kinds found.
uint32_t ydt_query_kinds(uint8_t ch, ydt_time t1, ydt_time t2, uint32_t kind_mask,
                         uint32_t type_mask)
{
    if (t1 > t2)
        std::swap(t1, t2);
    if (t1 >= t2 || kind_mask == 0)
        return 0;
    ScratchHandle sh;
    if (sh.Status() != 0)
        return 0;
    FILEHANDLE h = sh.Get();
    if (ydt_driver* head = PrepareHead(type_mask, false))
        h->driver = head;
    h->channel = ch;
    h->segments = ydt_segment_list(1, nullptr, 0);
    uint32_t bits = 0;
    // Ends early once every wanted kind has been seen.
    for (int budget = YDT_SEARCH_BUDGET; budget > 0 && (bits & kind_mask) != kind_mask; --budget) {
        const uint32_t clus = ydt_search_next(h, ch, t1, t2, 0, type_mask, 0, 3);
        if (clus == 0 || h->best_time >= t2)
            break;
        ydt_file_info_v2 r{};
        if (fill_file_info_v2(h->driver, clus, &r) != 0 || r.first_cluster != clus ||
            (r.type_stream & 15) != 3 || r.end_time <= t1)
            continue;
        if (ch != YDT_ANY_CHANNEL && r.channel != ch)
            continue;
        // A record of kind 14 carries a whole set of kinds in event_mask. Any other sets its own
        // bit, so kind 3 adds 8. Kinds from 32 up are ignored, since they do not fit the word.
        if (r.alarm == 14)
            bits |= r.event_mask;
        else if (r.alarm < 32)
            bits |= 1u << r.alarm;
    }
    // event_mask may bring in kinds that were not asked for, so they are removed here.
    return bits & kind_mask;
}

int fs_file_ud_list_ex(ydt_time t1, ydt_time t2, const uint8_t* cards, uint32_t n,
                       uint32_t* count, ydt_file_info* out)
{
    if (cards == nullptr || n == 0 || n > 255 || count == nullptr)
        return 6;
    bool any = false;
    for (uint32_t i = 0; i < n * YDT_UD_DATA_BYTES && !any; ++i)
        any = cards[i] != 0xFF;
    // Cards made up entirely of 0xFF bytes set no filter, so files with any card are listed.
    if (any) {
        g_card_list = cards;
        g_card_count = n;
    }
    for (uint32_t i = 0; i < n; ++i)
        ud_print_card(cards + i * YDT_UD_DATA_BYTES);
    // The channel is byte 10 of the first card. The kind mask holds kind 3 alone, which also makes
    // Search continue beyond files past the span.
    int r = ydt_search_files_all(cards[10], t1, t2, count, out, 1u << 3, 0, 3, 0);
    // Cleared before returning, since the list belongs to the caller and later searches would
    // otherwise still filter by it.
    g_card_list = nullptr;
    g_card_count = 0;
    return r;
}
