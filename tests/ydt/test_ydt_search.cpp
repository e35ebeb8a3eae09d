/*
 * Runs searches, listings and navigation against small made-up disks and checks which files come
 * back. A test describes its recordings as chains of clusters, mounts them and identifies a file
 * by its first cluster, so an expected result is a list of cluster numbers. Shapes that a chain
 * cannot express are patched into the directory items or the partition block, and Remount must
 * follow before the core is queried. Searches answer 0 for a hit and 6 for no match. Several tests
 * also check that the write counter stays at 0, and the fixture's teardown checks that no handle
 * is left open.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "YdtRecords.h"
#include "file/ydt_file_sync.h"
#include "file/ydt_listings.h"
#include "file/ydt_index.h"
#include "file/ydt_move.h"
#include "file/ydt_navigate.h"
#include "file/ydt_record_path.h"
#include "file/ydt_search.h"
#include "file/ydt_settings.h"
#include "file/ydt_time_chart.h"
#include "file/ydt_ud_area.h"
#include "platform/Clock.h"
#include "support/DebugCapture.h"

using namespace records;
using smalldisk::T;

namespace {

// One bit per kind, so kinds 0 to 31 pass. A larger kind such as 200 has no bit and is refused
// even with this mask.
constexpr uint32_t kAllKinds = 0xFFFFFFFFu;
// 51 is 0x33 and 35 is 0x23, so the two masks differ in bit 4 alone. FindFirstFileLimits shows
// what that bit changes.
constexpr uint32_t kIndexMask = 51;  // what the day index passes
constexpr uint32_t kDayMask = 35;    // what the day test passes

struct Found {
    int status;
    std::vector<ydt_file_info_v2> files;
    std::vector<uint32_t> Firsts() const
    {
        std::vector<uint32_t> v;
        for (const auto& f : files)
            v.push_back(f.first_cluster);
        return v;
    }
};

// The count goes in as the capacity and comes back as the number of records, so the last resize
// trims the vector to what was found. Passing t1 later than t2 asks for newest first.
Found Find(uint8_t ch, ydt_time t1, ydt_time t2, uint32_t kinds = kAllKinds,
             uint32_t mask = kIndexMask, uint8_t stream = 2, uint32_t capacity = 100)
{
    Found f;
    f.files.resize(capacity);
    uint32_t count = capacity;
    f.status = ydt_search_files(ch, t1, t2, &count, f.files.data(), kinds, 0, mask, stream);
    f.files.resize(count);
    return f;
}

class Search : public RecordDisk {
protected:
    // The age limit and the clock are global and would change the results of the next test.
    // Handles are counted before the base class tears down, so a test that forgets a close fails
    // here.
    void TearDown() override
    {
        ydt_set_search_age_limit(0);
        SetWallClock(nullptr);
        EXPECT_EQ(ydt_handles_in_use(), 0);
        RecordDisk::TearDown();
    }
};

// The seconds are per cluster, not per file: two clusters at the default 60 from 10:00 make a file
// that ends at 10:02.
Chain Ch(uint32_t first, uint32_t n, uint8_t ch, ydt_time t0, int secs = 60)
{
    Chain c{first, n, ch, t0};
    c.secs = secs;
    return c;
}

TEST_F(Search, FiltersOfTheDaySearch)
{
    Chain pic = Ch(9, 1, 0, T(10, 20, 0));
    pic.av = 0;
    Chain kind2 = Ch(10, 1, 0, T(10, 21, 0));
    kind2.kind = 2;
    Chain odd = Ch(11, 1, 0, T(10, 22, 0));
    odd.kind = 200;  // beyond every mask
    Chain s3 = Ch(12, 1, 0, T(10, 23, 0));
    s3.stream = 3;
    Chain s0 = Ch(13, 1, 0, T(10, 24, 0));
    // A chain has stream type 1 unless told otherwise. Asking for 2 returns types 0 and 1, asking
    // for 1 leaves out this file, and asking for 3 returns type 3 alone.
    s0.stream = 0;
    Chain empty = Ch(14, 1, 0, T(10, 25, 0));
    empty.lastSectors = 1;  // under 1 KiB
    // The files at 6 and 7 last 2 s and 3 s, one on each side of the shortest duration this search
    // reports. The file at 14 holds one sector, which is 0 whole KiB.
    Mount({Ch(4, 2, 0, T(10, 0, 0)), Ch(6, 1, 0, T(10, 5, 0), 2), Ch(7, 1, 0, T(10, 6, 0), 3),
           Ch(8, 1, 1, T(10, 7, 0)), pic, kind2, odd, s3, s0, empty});
    // (clusters 9-14 follow on: a ring has no gaps)
    const ydt_time a = T(0, 0, 0), b = T(23, 59, 59);

    struct Case {
        const char* name;
        uint32_t kinds, mask;
        uint8_t stream;
        std::vector<uint32_t> firsts;
    };
    // The files at 6, 11 and 14 appear in no row: too short, a kind without a bit, and too small.
    // The last mask, 0x12, lacks bit 0, which the masks that find something all have.
    const Case cases[] = {
        {"every kind, video and pictures", kAllKinds, kIndexMask, 2, {4, 7, 9, 10, 13}},
        {"video only", kAllKinds, 1, 2, {4, 7, 10, 13}},
        {"kind 0 only", 1, kIndexMask, 2, {4, 7, 9, 13}},
        {"kind 2 only", 4, kIndexMask, 2, {10}},
        {"stream type 1", kAllKinds, kIndexMask, 1, {4, 7, 9, 10}},
        {"stream type 3", kAllKinds, kIndexMask, 3, {12}},
        {"another driver type only", kAllKinds, 0x12, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Found f = Find(0, a, b, c.kinds, c.mask, c.stream);
        EXPECT_EQ(f.Firsts(), c.firsts);
        EXPECT_EQ(f.status, c.firsts.empty() ? 6 : 0);
    }
    // The search item of the first file.
    Found f = Find(0, a, b);
    ASSERT_FALSE(f.files.empty());
    const ydt_file_info_v2& r = f.files[0];
    EXPECT_EQ(r.channel, 0);
    EXPECT_EQ(r.av, 1);
    EXPECT_EQ(r.start_time, T(10, 0, 0));
    EXPECT_EQ(r.end_time, T(10, 2, 0));
    // The first cluster is full with 8 sectors and the last uses 5. These 13 sectors are 6.5 KiB,
    // rounded down to 6.
    EXPECT_EQ(r.length_kb, 6u);
    EXPECT_EQ(r.type_stream & 15, 1);
    // Channel 1 has its own file.
    EXPECT_EQ(Find(1, a, b).Firsts(), std::vector<uint32_t>{8});
    // Searching never writes the clean disk.
    EXPECT_EQ(dev->writes, 0u);
}

TEST_F(Search, SpanOrderCapacityAndCounting)
{
    Mount({Ch(4, 2, 0, T(10, 0, 0)), Ch(6, 2, 0, T(10, 2, 0)), Ch(8, 2, 0, T(10, 4, 0)),
           Ch(10, 2, 0, T(10, 6, 0))});
    // Files overlapping the span, in time order either way.
    EXPECT_EQ(Find(0, T(10, 1, 0), T(10, 5, 0)).Firsts(), (std::vector<uint32_t>{4, 6, 8}));
    // Swapping the bounds keeps the same set of files and reverses the order.
    EXPECT_EQ(Find(0, T(10, 5, 0), T(10, 1, 0)).Firsts(), (std::vector<uint32_t>{8, 6, 4}));
    // Touching is not overlapping: the file at 4 ends at 10:02 and the one at 8 starts at 10:04,
    // so neither belongs to this span.
    EXPECT_EQ(Find(0, T(10, 2, 0), T(10, 4, 0), 1).Firsts(), std::vector<uint32_t>{6});
    EXPECT_EQ(Find(0, T(9, 0, 0), T(12, 0, 0), 1).Firsts(),
              (std::vector<uint32_t>{4, 6, 8, 10}));
    // An empty span.
    Found e = Find(0, T(10, 3, 0), T(10, 3, 0));
    EXPECT_EQ(e.status, 6);
    EXPECT_TRUE(e.files.empty());
    EXPECT_EQ(Find(0, T(11, 0, 0), T(12, 0, 0)).status, 6);
    // The capacity limits the records written.
    EXPECT_EQ(Find(0, T(9, 0, 0), T(12, 0, 0), kAllKinds, kIndexMask, 2, 2).Firsts(),
              (std::vector<uint32_t>{4, 6}));
    // Without an output array the files are counted.
    uint32_t count = 1;
    // The incoming count of 1 is no limit when there is no array: all 4 files are counted.
    EXPECT_EQ(ydt_search_files(0, T(9, 0, 0), T(12, 0, 0), &count, nullptr, kAllKinds, 0,
                               kIndexMask, 2),
              0);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(ydt_search_files(0, T(9, 0, 0), T(12, 0, 0), nullptr, nullptr, kAllKinds, 0,
                               kIndexMask, 2),
              6);
}

TEST_F(Search, AgeLimit)
{
    Mount({Ch(4, 2, 0, T(10, 0, 0)), Ch(6, 2, 0, T(12, 0, 0))});
    // The clock stands at 13:00 on 5 March 2026, the day T uses by default; tm_year counts from
    // 1900 and tm_mon from 0. The lambda captures nothing, so it can serve as a plain function
    // pointer.
    SetWallClock([]() -> std::time_t {
        std::tm tm{};
        tm.tm_year = 126;
        tm.tm_mon = 2;
        tm.tm_mday = 5;
        tm.tm_hour = 13;
        return timegm(&tm);
    });
    // Two hours before 13:00 is 11:00. The file of 10:00 to 10:02 falls behind that and the one of
    // 12:00 stays.
    ydt_set_search_age_limit(2 * 3600);
    EXPECT_EQ(Find(0, T(0, 0, 0), T(23, 0, 0)).Firsts(), std::vector<uint32_t>{6});
    FILEHANDLE h = nullptr;
    ASSERT_EQ(ydt_file_open(&h, 0, 0), 0);
    // The limit holds for direct positioning too, not just for searches.
    EXPECT_EQ(ydt_file_goto_clus(h, 0, 0, 4), 6);  // too old
    EXPECT_EQ(ydt_file_goto_clus(h, 0, 0, 6), 0);
    EXPECT_EQ(ydt_file_close(h), 0);
    ydt_set_search_age_limit(0);
    EXPECT_EQ(Find(0, T(0, 0, 0), T(23, 0, 0)).Firsts(), (std::vector<uint32_t>{4, 6}));
}

// A chart of two segments: the recorder's clock went back at cluster 8.
//   segment 0: clusters 4-7, files at 09:00 (4-5) and 12:00 (6-7)
//   segment 1: clusters 8-, a file at 10:30 (8-9)
class Collision : public Search {
protected:
    // Each file has two clusters of 300 s on its own channel, so it lasts ten minutes and a result
    // can be told apart by channel. The collision count is asserted first, because with a single
    // segment the tests below would prove nothing; a fatal failure here keeps the test body from
    // running.
    void SetUp() override
    {
        ydtimage::Geometry g;
        g.total = 64;
        g.spc = 1024;  // 512 KiB clusters: files long enough for the day test
        Mount({Ch(4, 2, 0, T(9, 0, 0), 300), Ch(6, 2, 1, T(12, 0, 0), 300),
               Ch(8, 2, 2, T(10, 30, 0), 300)},
              g, {8}, false);
        ydt_driver* pdp = get_pdp(0, 0);
        ASSERT_NE(pdp, nullptr);
        ASSERT_EQ(ydt_chart_collisions(pdp), 1u);
    }
};

TEST_F(Collision, FindFirstFileLooksInEverySegment)
{
    // The sole match is the file at 10:30 in segment 1. Segment 0 spans 09:00 to 12:10 and has
    // nothing in this hour, so a search that stopped there would answer 6.
    EXPECT_EQ(ydt_find_first_file(64, T(10, 0, 0), T(11, 0, 0), kAllKinds, kDayMask), 0);
    EXPECT_EQ(ydt_find_first_file(64, T(13, 0, 0), T(14, 0, 0), kAllKinds, kDayMask), 6);
    EXPECT_EQ(ydt_find_first_file(64, T(0, 0, 0), T(23, 59, 59), kAllKinds, kDayMask), 0);
    EXPECT_EQ(ydt_find_first_file(64, T(0, 0, 0, 6), T(23, 59, 59, 6), kAllKinds, kDayMask), 6);
    // The channel limit and the single-channel sister.
    EXPECT_EQ(ydt_find_first_file(2, T(10, 0, 0), T(11, 0, 0), kAllKinds, kDayMask), 6);
    // For this function the first argument is the channel itself, so 2 finds the file that the
    // bound of 2 left out.
    EXPECT_EQ(ydt_find_first_file_of(2, T(10, 0, 0), T(11, 0, 0), kAllKinds, kDayMask), 0);
    EXPECT_EQ(ydt_find_first_file_of(1, T(10, 0, 0), T(11, 0, 0), kAllKinds, kDayMask), 6);
    EXPECT_EQ(ydt_find_first_file_of(1, T(11, 0, 0), T(13, 0, 0), kAllKinds, kDayMask), 0);
    EXPECT_EQ(dev->writes, 0u);
}

TEST_F(Collision, SearchesMergeTheSegmentsInTimeOrder)
{
    // Disk order would be 4, 6, 8. The start times 09:00, 10:30 and 12:00 put the file of segment
    // 1 between the two of segment 0.
    EXPECT_EQ(Find(YDT_ANY_CHANNEL, T(0, 0, 0), T(23, 0, 0)).Firsts(),
              (std::vector<uint32_t>{4, 8, 6}));
    EXPECT_EQ(Find(YDT_ANY_CHANNEL, T(23, 0, 0), T(0, 0, 0)).Firsts(),
              (std::vector<uint32_t>{6, 8, 4}));
    EXPECT_EQ(Find(2, T(10, 0, 0), T(11, 0, 0)).Firsts(), std::vector<uint32_t>{8});
}

TEST_F(Search, BackwardSearchReachesALaterShorterSegment)
{
    // Segment 0: 10:00-10:10 and 11:30-12:00; the clock went back to
    // 11:40 at cluster 6 (segment 1: 11:40-11:50).
    Mount({Ch(4, 1, 0, T(10, 0, 0), 600), Ch(5, 1, 0, T(11, 30, 0), 1800),
           Ch(6, 1, 0, T(11, 40, 0), 600)},
          ydtimage::Geometry{}, {6});
    // Start times decide the order: 11:40, 11:30, 10:00. By end time the file at 5, which runs to
    // 12:00, would come before the one at 6, which ends at 11:50.
    EXPECT_EQ(Find(0, T(13, 0, 0), T(9, 0, 0)).Firsts(), (std::vector<uint32_t>{6, 5, 4}));
    EXPECT_EQ(Find(0, T(9, 0, 0), T(13, 0, 0)).Firsts(), (std::vector<uint32_t>{4, 5, 6}));
}

TEST_F(Search, AFileSplitByAClockCollisionIsReportedOnce)
{
    // The file at 7 runs over the collision at 9: its last cluster starts
    // at 10:00, before its first.
    Chain split = Ch(7, 3, 0, T(10, 30, 0));
    Mount({Ch(4, 3, 0, T(10, 0, 0)), split, Ch(10, 2, 0, T(10, 2, 0))}, ydtimage::Geometry{},
          {9});
    // The chain gave cluster 9 the time 10:32, following clusters 7 and 8. The patch moves it back
    // to 10:01, into the second segment, while it stays part of the file at 7.
    ydt_dir_item it = ydtimage::GetItem(*dev, parts[0], 9);
    it.start_time = T(10, 1, 0);
    it.end_time = T(10, 2, 0);
    ydtimage::PutItem(*dev, parts[0], 9, it);
    Remount();
    // The split file takes its place by its first cluster's 10:30, after the file of 10:02. Its
    // piece at 10:01 in the second segment must not add another entry for 7.
    EXPECT_EQ(Find(0, T(9, 0, 0), T(12, 0, 0)).Firsts(), (std::vector<uint32_t>{4, 10, 7}));
    EXPECT_EQ(Find(0, T(12, 0, 0), T(9, 0, 0)).Firsts(), (std::vector<uint32_t>{7, 10, 4}));
    // The segment before the collision ends when its last cluster does,
    // not when the cluster after the collision starts.
    EXPECT_EQ(Find(0, T(10, 20, 0), T(11, 0, 0)).Firsts(), std::vector<uint32_t>{7});
}

TEST_F(Search, AWrappedRingIsSearchedOldestFirst)
{
    // Newest run: clusters 4-9 on day 6; older run behind the write
    // position: clusters 10-21 on day 5.
    Mount({Ch(4, 3, 0, T(8, 0, 0, 6)), Ch(7, 3, 0, T(8, 3, 0, 6)), Ch(10, 4, 0, T(20, 0, 0)),
           Ch(14, 4, 0, T(20, 4, 0)), Ch(18, 4, 0, T(20, 8, 0))});
    // The fields ending in 1 describe the newest run up to the write position at cluster 9, those
    // ending in 2 the older run behind it. The block has to be written and remounted for the
    // search to see them.
    Part& p = parts[0];
    p.pdp.cycle_flag = 2;
    p.pdp.current_cluster = 9;
    p.pdp.start_time1 = T(8, 0, 0, 6);
    p.pdp.end_time1 = T(8, 6, 0, 6);
    p.pdp.start_cluster2 = 14;
    p.pdp.start_time2 = T(1, 0, 0);  // stale: refreshed from cluster 14
    p.pdp.end_cluster2 = 21;
    p.pdp.end_time2 = T(20, 12, 0);
    ydtimage::WriteBlock(*dev, p);
    Remount();
    // The older run is returned first although its cluster numbers are higher. The file at 10 is
    // found too, even though start_cluster2 names 14.
    EXPECT_EQ(Find(0, T(0, 0, 0), T(23, 0, 0, 6)).Firsts(), (std::vector<uint32_t>{10, 14, 18, 4, 7}));
    EXPECT_EQ(Find(0, T(23, 0, 0, 6), T(0, 0, 0)).Firsts(), (std::vector<uint32_t>{7, 4, 18, 14, 10}));
    EXPECT_EQ(Find(0, T(0, 0, 0), T(23, 59, 59)).Firsts(), (std::vector<uint32_t>{10, 14, 18}));
    EXPECT_EQ(Find(0, T(0, 0, 0, 6), T(23, 59, 59, 6)).Firsts(), (std::vector<uint32_t>{4, 7}));
    // The stale 01:00 was replaced by the start of the file at 14. This happened in memory, as the
    // write count below shows.
    EXPECT_EQ(get_pdp(0, 0)->start_time2, T(20, 4, 0));
    EXPECT_EQ(dev->writes, 0u);
}

TEST_F(Search, FoundFilesReadBackByteExactly)
{
    const Chain a = Ch(4, 3, 3, T(10, 0, 0));
    const Chain b = Ch(7, 2, 3, T(10, 3, 0));
    Mount({a, Ch(9, 2, 1, T(10, 5, 0)), b});
    Found f = Find(3, T(9, 0, 0), T(11, 0, 0));
    ASSERT_EQ(f.Firsts(), (std::vector<uint32_t>{4, 7}));
    for (size_t i = 0; i < 2; ++i) {
        const Chain& c = i == 0 ? a : b;
        FILEHANDLE h = nullptr;
        ASSERT_EQ(ydt_file_open(&h, 0, 0), 0);
        // The disk, partition and first cluster from a search record are all that is needed to
        // place a handle on the file.
        ASSERT_EQ(ydt_file_goto_clus(h, f.files[i].disk_no, f.files[i].part_no,
                                     f.files[i].first_cluster),
                  0);
        std::vector<uint8_t> buf(f.files[i].length_kb * 1024);
        // Reads are counted in 512-byte sectors, two to a KiB.
        ASSERT_EQ(ydt_file_read(h, buf.data(), f.files[i].length_kb * 2), 0);
        std::vector<uint8_t> want = Expected(c);
        // The length is rounded down to whole KiB: the first file has 21 sectors, of which 20 are
        // read. The expected data must be cut the same way.
        want.resize(buf.size());
        EXPECT_EQ(buf, want);
        EXPECT_EQ(ydt_file_close(h), 0);
    }
}

TEST_F(Search, DayQueriesLeakNoHandle)
{
    ydtimage::Geometry g;
    g.total = 64;
    g.spc = 1024;
    Mount({Ch(4, 2, 0, T(9, 0, 0), 300)}, g, {}, false);
    for (int i = 0; i < 10000; ++i) {
        int day = 4 + i % 3;  // before, with and after the record
        int want = day == 5 ? 0 : 6;
        // An assertion rather than an expectation, so that a failure stops the loop instead of
        // being reported thousands of times.
        ASSERT_EQ(ydt_find_first_file(64, T(0, 0, 0, day), T(23, 59, 59, day), kAllKinds, kDayMask),
                  want)
            << i;
    }
    EXPECT_EQ(ydt_handles_in_use(), 0);
    uint32_t n = 5;
    // The handle count after this loop is checked by TearDown.
    for (int i = 0; i < 300; ++i)
        ydt_search_files(0, T(0, 0, 0), T(23, 0, 0), &n, nullptr, kAllKinds, 0, kIndexMask, 2);
}

TEST_F(Search, FindFirstFileLimits)
{
    ydtimage::Geometry g;
    g.total = 64;
    g.spc = 1024;  // 512 KiB clusters
    struct Case {
        const char* name;
        int secs;
        uint32_t n;
        uint16_t last_sectors;
        uint8_t av;
        int day_test, with_pictures;  // results for masks 35 and 51
    };
    // Mask 35 wants video of 3 to 7200 seconds and more than 256 KiB: 512 sectors are exactly 256
    // KiB and fail, 514 pass. Mask 51 drops the lower bounds and takes pictures, but keeps the
    // upper limit of 7200. The two-cluster cases are over 512 KiB, so their duration alone
    // decides.
    const Case cases[] = {
        {"2 seconds", 2, 2, 5, 1, 6, 0},
        {"3 seconds", 3, 2, 5, 1, 0, 0},
        {"7200 seconds", 7200, 2, 5, 1, 0, 0},
        {"7201 seconds", 7201, 2, 5, 1, 6, 6},
        {"256 KiB", 600, 1, 512, 1, 6, 0},
        {"257 KiB", 600, 1, 514, 1, 0, 0},
        {"a picture", 600, 1, 5, 0, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chain f = Ch(4, c.n, 0, T(10, 0, 0), c.secs);
        f.lastSectors = c.last_sectors;
        f.av = c.av;
        if (c.n == 2) {
            // The first item's end says how long the file lasts.
            f.secs = c.secs / 2 + c.secs % 2;
        }
        Mount({f}, g, {}, false);
        if (c.n == 2) {
            ydt_dir_item it = ydtimage::GetItem(*dev, parts[0], 4);
            it.end_time = ydt_time_add_seconds(T(10, 0, 0), c.secs);
            ydtimage::PutItem(*dev, parts[0], 4, it);
            Remount();
        }
        EXPECT_EQ(ydt_find_first_file(64, T(0, 0, 0), T(23, 59, 59), kAllKinds, kDayMask),
                  c.day_test);
        EXPECT_EQ(ydt_find_first_file(64, T(0, 0, 0), T(23, 59, 59), kAllKinds, kIndexMask),
                  c.with_pictures);
        // Each case mounts a disk of its own, so the core has to be emptied before the next one.
        ydtfixture::ResetCore();
    }
}

TEST_F(Search, CardSearch)
{
    // Digits are packed two to a byte from the last one backwards: "123456" becomes 0x56, 0x34,
    // 0x12. Ten bytes leave room for 20 digits before the column in byte 10.
    auto card = [](const char* digits, uint8_t column) {
        std::vector<uint8_t> b(12, 0);
        size_t n = std::strlen(digits);
        for (size_t i = 0; i < n; ++i)
            b[i / 2] |= static_cast<uint8_t>((digits[n - 1 - i] - '0') << (i % 2 ? 4 : 0));
        b[10] = column;
        return b;
    };
    std::vector<Chain> chains;
    for (uint32_t first : {4u, 6u, 8u}) {
        Chain c = Ch(first, 2, 2, T(10, static_cast<int>(first), 0));
        c.kind = 3;
        c.stream = 0;
        chains.push_back(c);
    }
    Mount(chains);
    Part& p = parts[0];
    // Two of the three files get a card item below. The file at 8 stays without one.
    p.pdp.ud_last_item = 3;
    ydtimage::WriteBlock(*dev, p);
    for (uint32_t i : {1u, 2u}) {
        ydt_ud_item ud{};
        auto b = card(i == 1 ? "123456" : "999", 2);
        std::memcpy(ud.card, b.data(), 11);
        ud.first_cluster = i == 1 ? 4 : 6;
        // Card items take 16 bytes, 32 to a sector, from the start of the data area. Item 1
        // therefore lies at byte 16 of the first sector.
        dev->Poke((p.g.DataOffset() + i / 32) * 512ull + (i % 32) * 16, &ud, sizeof ud);
        ydt_dir_item it = ydtimage::GetItem(*dev, p, ud.first_cluster);
        // The first cluster of a file has no predecessor, so this field holds the number of the
        // card item instead.
        it.up_cluster_no = i;
        ydtimage::PutItem(*dev, p, ud.first_cluster, it);
    }
    Remount();

    auto list = [&](std::vector<uint8_t> cards) {
        std::vector<ydt_file_info> out(8);
        uint32_t count = 8;
        // A filter entry is 12 bytes long, so the number of cards follows from the size of the
        // buffer.
        int r = fs_file_ud_list_ex(T(9, 0, 0), T(11, 0, 0), cards.data(),
                                   static_cast<uint32_t>(cards.size() / 12), &count, out.data());
        std::vector<uint32_t> firsts;
        for (uint32_t i = 0; i < count; ++i)
            firsts.push_back(out[i].first_cluster);
        EXPECT_EQ(r, firsts.empty() ? 6 : 0);
        return firsts;
    };
    EXPECT_EQ(list(card("123456", 2)), std::vector<uint32_t>{4});
    EXPECT_EQ(list(card("999", 2)), std::vector<uint32_t>{6});
    EXPECT_EQ(list(card("777", 2)), std::vector<uint32_t>{});
    std::vector<uint8_t> any(12, 0xFF);
    any[10] = 2;  // every card of column 2
    // Digits of 0xFF match any card, but the column still has to fit. The file at 8 has no card
    // item and is left out until the column is 0xFF as well.
    EXPECT_EQ(list(any), (std::vector<uint32_t>{4, 6}));
    std::vector<uint8_t> none(12, 0xFF);  // no filter at all
    EXPECT_EQ(list(none), (std::vector<uint32_t>{4, 6, 8}));
    EXPECT_EQ(dev->writes, 0u);
}

TEST_F(Search, RecordPathAndKindLetters)
{
    Chain odd = Ch(6, 1, 5, T(11, 0, 0));
    odd.kind = 200;
    odd.av = 0;
    Chain alarm = Ch(7, 1, 5, T(12, 0, 0));
    alarm.kind = 3;
    Mount({Ch(4, 2, 0, T(10, 0, 0)), odd, alarm});
    char path[128];
    FILEHANDLE h = OpenAt(4);
    EXPECT_EQ(ydt_record_path(h, path, sizeof path), 0);
    // The path shows the channel plus one, so channel 0 is 001, and the number after the @ is the
    // first cluster.
    EXPECT_STREQ(path, "/mnt/idea0/2026-03-05/001/10.00.00-10.02.00[R][@4][0].h264");
    ASSERT_EQ(ydt_file_goto_clus(h, 0, 0, 6), 0);
    EXPECT_EQ(ydt_record_path(h, path, sizeof path), 0);
    EXPECT_STREQ(path, "/mnt/idea0/2026-03-05/006/11.00.00-11.01.00[?][@6][0].jpg");
    ASSERT_EQ(ydt_file_goto_clus(h, 0, 0, 7), 0);
    // The path is cut to 19 characters and a terminator, and the call still returns 0.
    EXPECT_EQ(ydt_record_path(h, path, 20), 0);
    EXPECT_STREQ(path, "/mnt/idea0/2026-03-");
    EXPECT_EQ(ydt_file_close(h), 0);
    EXPECT_EQ(ydt_kind_letter(3), 'C');
    EXPECT_EQ(ydt_kind_letter(10), 'G');
    EXPECT_EQ(ydt_kind_letter(11), '?');
    EXPECT_EQ(ydt_kind_in_mask(255, kAllKinds), 0);
    EXPECT_EQ(ydt_kind_in_mask(31, kAllKinds), 1);
}

TEST_F(Search, KindsOfStreamType3Files)
{
    Chain a = Ch(4, 1, 0, T(10, 0, 0));
    a.stream = 3;
    a.kind = 1;
    Chain b = Ch(5, 1, 0, T(10, 1, 0));
    b.stream = 3;
    b.kind = 4;
    Chain c = Ch(6, 1, 0, T(10, 2, 0));
    c.kind = 2;  // stream type 1: not counted
    Mount({a, b, c});
    // The result has one bit per kind found: kinds 1 and 4 give 0x02 | 0x10 = 0x12. Kind 2 would
    // add 0x04.
    EXPECT_EQ(ydt_query_kinds(0, T(9, 0, 0), T(11, 0, 0), kAllKinds, kIndexMask), 0x12u);
    EXPECT_EQ(ydt_query_kinds(0, T(9, 0, 0), T(11, 0, 0), 0x2, kIndexMask), 0x2u);
    // Half a minute into the first file still overlaps it. From 10:01 on, in the next line, it is
    // over and its bit goes.
    EXPECT_EQ(ydt_query_kinds(0, T(10, 0, 30), T(11, 0, 0), kAllKinds, kIndexMask), 0x12u);
    EXPECT_EQ(ydt_query_kinds(0, T(10, 1, 0), T(11, 0, 0), kAllKinds, kIndexMask), 0x10u);
}

TEST_F(Search, SyncMovesToTheSameMomentOfAnotherChannel)
{
    // Channels 0 and 1 recorded side by side: clusters alternate.
    Mount({Ch(4, 1, 0, T(10, 0, 0))});
    // Writes the directory item and the index entry of one cluster, which have to agree on channel
    // and first cluster. The first item carries the end of the whole file, three minutes on, and
    // the others end after their own minute.
    auto put = [&](uint32_t clus, uint8_t ch, uint32_t first, uint32_t up, uint32_t down,
                   uint16_t num, int minute) {
        ydt_dir_item it{};
        it.dir_flag = clus == first ? YDT_DIR_FIRST : YDT_DIR_CONT;
        it.item_num = num;
        it.up_cluster_no = up;
        it.down_cluster_no = down;
        it.start_time = T(10, minute, 0);
        it.end_time = T(10, clus == first ? minute + 3 : minute + 1, 0);
        it.sectors_used = 8;
        it.first_cluster_no = first;
        it.stream_type = 1;
        it.chan_av = static_cast<uint8_t>(ch << 2 | 1);
        ydtimage::PutItem(*dev, parts[0], clus, it);
        ydtimage::PutIndex(*dev, parts[0], clus, static_cast<uint8_t>(ch << 2 | (clus == first ? 2 : 0)));
    };
    put(4, 0, 4, 0, 6, 2, 0);
    put(5, 1, 5, 0, 7, 2, 0);
    put(6, 0, 4, 4, 8, 1, 1);
    put(7, 1, 5, 5, 9, 1, 1);
    put(8, 0, 4, 6, 0, 2, 2);
    put(9, 1, 5, 7, 0, 2, 2);
    // Mount laid out cluster 4 alone. The block has to name 9 as the current cluster for the added
    // ones to count as recorded.
    parts[0].pdp.current_cluster = 9;
    ydtimage::WriteBlock(*dev, parts[0]);
    Remount();

    FILEHANDLE a = OpenAt(4);
    ASSERT_EQ(ydt_file_moveto_time(a, T(10, 2, 30)), 0);
    EXPECT_EQ(a->cur_cluster, 8u);
    EXPECT_EQ(a->cur_offset, 0u);  // 4 of 8 sectors, rounded down to 16
    FILEHANDLE b = nullptr;
    // The first handle stands at the start of cluster 8, which is 10:02. On channel 1 that moment
    // is the end of cluster 7.
    ASSERT_EQ(fs_file_open_near(a, 1, &b), 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->channel, 1);
    EXPECT_EQ(b->first_cluster, 5u);
    EXPECT_EQ(b->cur_cluster, 7u);  // the end of the cluster before 10:02
    EXPECT_EQ(b->cur_offset, 8u);
    FILEHANDLE c = nullptr;
    // Asking for the handle's own channel succeeds but opens nothing, so there is no third handle
    // to close.
    EXPECT_EQ(fs_file_open_near(a, 0, &c), 0);
    EXPECT_EQ(c, nullptr);
    // The handle given last is the one that moves: it goes to channel 0 at the moment of the first
    // handle.
    EXPECT_EQ(ydt_file_sync(b, 0, a), 0);
    EXPECT_EQ(a->first_cluster, 4u);
    EXPECT_EQ(ydt_file_sync(a, 7, b), 6);  // no such channel
    EXPECT_EQ(ydt_file_close(a), 0);
    EXPECT_EQ(ydt_file_close(b), 0);
}

TEST_F(Search, Listings)
{
    Mount({Ch(4, 2, 0, T(10, 0, 0)), Ch(6, 1, 1, T(10, 2, 0))});
    ydt_driver* pdp = get_pdp(0, 0);
    ASSERT_NE(pdp, nullptr);
    DebugCapture cap;
    EXPECT_EQ(ydt_list_files(pdp, 0, 100), 2);
    EXPECT_TRUE(cap.Contains("|dev|part|clus_no |chann| T|AV|"));
    EXPECT_TRUE(cap.Contains("|  0|   0|       6|    1| R| 1| 2026-03-05 10:02:00 |"));
    // The last argument limits the rows, and the return value is the number of files listed.
    EXPECT_EQ(ydt_list_files(pdp, 0, 1), 1);
    EXPECT_EQ(ydt_list_files_of_channel(pdp, 1, 0, 100), 1);
    EXPECT_EQ(ydt_list_files_of_channel(pdp, 5, 0, 100), 0);
    EXPECT_EQ(ydt_list_drivers(), 2);
    cap.Clear();
    EXPECT_EQ(ydt_print_cluster(pdp, 5), 0);
    // Cluster 5 ends its file: the first and the previous cluster are both 4 and there is no next
    // one.
    EXPECT_TRUE(cap.Contains("relation  | [FC      4] [UC      4] [DC      0]\n"));
    EXPECT_TRUE(cap.Contains("index_flag| [CH 0] [FLAG 0]\n"));
    EXPECT_EQ(ydt_print_cluster(pdp, 5000), 5);

    const std::string path = ::testing::TempDir() + "ydt_cluster5.bin";
    ASSERT_EQ(ydt_dump_cluster(pdp, 5, path.c_str()), 0);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file uses 5 sectors of this cluster, but the dump holds all 8. Comparing the last sector
    // shows that the copy reaches the end.
    ASSERT_EQ(got.size(), 8u * 512);
    auto want = ydtimage::DataSector(5, 7);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin() + 7 * 512));
    std::remove(path.c_str());
    EXPECT_EQ(ydt_dump_cluster(pdp, 1, path.c_str()), 5);
    EXPECT_EQ(ydt_dump_cluster(pdp, 5, "/nonexistent/dir/x.bin"), 4);
    EXPECT_EQ(dev->writes, 0u);

    // The drivers are gone after this, so it comes last and pdp is not used again.
    ydtfixture::ResetCore();
    cap.Clear();
    EXPECT_EQ(ydt_list_drivers(), 0);
    EXPECT_TRUE(cap.Contains("the disk is empty\n"));
}

TEST_F(Search, NavigationBetweenFiles)
{
    Chain r0 = Ch(10, 1, 0, T(10, 6, 0));
    Chain r1 = Ch(11, 1, 0, T(10, 6, 0));
    Mount({Ch(4, 2, 0, T(10, 0, 0)), Ch(6, 2, 0, T(10, 2, 0)), Ch(8, 2, 1, T(10, 4, 0)), r0, r1});
    ydt_dir_item it = ydtimage::GetItem(*dev, parts[0], 11);
    it.repeat_no = 1;  // started in the same second as the file at 10
    ydtimage::PutItem(*dev, parts[0], 11, it);
    Remount();

    FILEHANDLE h = OpenAt(4);
    const uint32_t kinds = kAllKinds;
    ASSERT_EQ(ydt_file_next(h, kinds, kIndexMask), 0);
    EXPECT_EQ(h->first_cluster, 6u);
    ASSERT_EQ(ydt_file_next(h, kinds, kIndexMask), 0);
    EXPECT_EQ(h->first_cluster, 10u);  // channel 1's file is not this channel's
    // Both files start at 10:06:00. The repeat number sets them apart; a step by start time alone
    // could not get from 10 to 11.
    ASSERT_EQ(ydt_file_next(h, kinds, kIndexMask), 0);
    EXPECT_EQ(h->first_cluster, 11u);
    EXPECT_EQ(ydt_file_next(h, kinds, kIndexMask), 6);
    EXPECT_EQ(h->first_cluster, 11u);  // left where it was

    ASSERT_EQ(ydt_file_goto_clus(h, 0, 0, 10), 0);
    ASSERT_EQ(ydt_file_next_repeat(h, kinds, kIndexMask), 0);
    EXPECT_EQ(h->first_cluster, 11u);
    EXPECT_EQ(ydt_file_next_repeat(h, kinds, kIndexMask), 6);

    // The handle changes channel along with the time: 10:04:30 lies in the file at 8, recorded on
    // channel 1.
    ASSERT_EQ(ydt_file_at_time(h, 1, T(10, 4, 30), kinds, kIndexMask), 0);
    EXPECT_EQ(h->first_cluster, 8u);
    EXPECT_EQ(h->channel, 1);
    // A time before the first recording leads to the start of the first file after it.
    ASSERT_EQ(ydt_file_at_time(h, 0, T(9, 0, 0), kinds, kIndexMask), 0);
    EXPECT_EQ(h->first_cluster, 4u);
    EXPECT_EQ(h->cur_offset, 0u);
    ASSERT_EQ(ydt_file_at_time(h, 0, T(10, 3, 30), kinds, kIndexMask), 0);
    EXPECT_EQ(h->first_cluster, 6u);
    EXPECT_EQ(h->cur_cluster, 7u);
    // Nothing was recorded at or after 12:00. A failed move leaves the handle in its place, as
    // ydt_file_next does.
    EXPECT_EQ(ydt_file_at_time(h, 0, T(12, 0, 0), kinds, kIndexMask), 6);
    EXPECT_EQ(h->cur_cluster, 7u);
    EXPECT_EQ(ydt_file_at_time(h, 0, T(10, 0, 0), 1u << 5, kIndexMask), 6);  // no such kind

    // The handle stands near 10:03:30, before channel 1 begins at 10:04, so the switch goes
    // forward to its first file.
    ASSERT_EQ(ydt_file_switch_channel(h, 1, kinds, kIndexMask), 0);
    EXPECT_EQ(h->first_cluster, 8u);
    EXPECT_EQ(ydt_file_switch_channel(h, 1, kinds, kIndexMask), 0);
    EXPECT_EQ(ydt_file_switch_channel(h, 9, kinds, kIndexMask), 6);
    EXPECT_EQ(ydt_file_close(h), 0);
    // A closed handle is answered with 11, not with the 6 of an empty result.
    EXPECT_EQ(ydt_file_next(h, kinds, kIndexMask), 11);
}

TEST_F(Search, Rate)
{
    Mount({Ch(4, 3, 0, T(10, 0, 0), 10)});  // 21 sectors (10 KiB) in 30 s
    FILEHANDLE h = OpenAt(4);
    uint32_t r = 0;
    EXPECT_EQ(ydt_file_rate(h, 0, 1, &r), 0);
    EXPECT_EQ(r, 10240u / 30);
    // A positive factor takes the bytes still ahead, 10240 - 1024 = 9216, and divides the 30 s by
    // the factor.
    EXPECT_EQ(ydt_file_rate(h, 1024, 3, &r), 0);
    EXPECT_EQ(r, 9216u / 10);
    // A negative factor takes the 600 bytes already passed over 30 / 2 = 15 s. A factor of 0,
    // below, counts the same bytes over the full 30 s.
    EXPECT_EQ(ydt_file_rate(h, 600, -2, &r), 0);
    EXPECT_EQ(r, 600u / 15);
    EXPECT_EQ(ydt_file_rate(h, 600, 0, &r), 0);
    EXPECT_EQ(r, 600u / 30);
    // 30 / 31 is 0 whole seconds, which would be a division by zero, so the call fails.
    EXPECT_EQ(ydt_file_rate(h, 0, 31, &r), -1);
    EXPECT_EQ(ydt_file_close(h), 0);
}

}  // namespace
