/*
 * Drives the recording side from create through write to close, and checks the result through the
 * reading side, the search and the raw directory and index items. Files lie in a ring of clusters
 * of 8 sectors, and a handle takes its first cluster only when data arrives. Most tests mount a
 * fresh in-memory device, write sectors that name themselves, close, remount and read back, so
 * that what they check comes from the disk. Time comes from the global g_now, which a test must
 * move by hand, since file times, collisions and packing depend on it. Faults are injected in the
 * device, below the code under test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "YdtRecords.h"
#include "disk/ydt_buffer.h"
#include "disk/ydt_io_hooks.h"
#include "file/ydt_delete.h"
#include "file/ydt_file_write.h"
#include "file/ydt_index.h"
#include "file/ydt_search.h"
#include "file/ydt_settings.h"
#include "file/ydt_work.h"
#include "platform/Clock.h"
#include "support/DebugCapture.h"
#include "support/YdtFixture.h"

using namespace records;
using smalldisk::T;

namespace {

// Shared by all tests, so the fixture sets it again before each one.
std::time_t g_now;
std::time_t FakeClock()
{
    return g_now;
}

// A UTC time in March 2026, on the 5th unless another day is given. tm_year counts from 1900 and
// tm_mon from 0.
std::time_t At(int h, int m, int s, int day = 5)
{
    std::tm tm{};
    tm.tm_year = 126;
    tm.tm_mon = 2;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    return timegm(&tm);
}

// Sector i of a file written by the tests: the index, the tag, then a
// pattern of both, so that any sector read back names itself.
std::vector<uint8_t> Sector(uint32_t tag, uint32_t i)
{
    std::vector<uint8_t> d(512);
    for (size_t j = 0; j < d.size(); ++j)
        d[j] = static_cast<uint8_t>(tag * 31 + i * 7 + j);
    std::memcpy(d.data(), &i, 4);
    std::memcpy(d.data() + 4, &tag, 4);
    return d;
}

// Rebuilds the sector from the index and tag found in it and compares all 512 bytes. A sector
// mixed from two writes, or one filled with 0xFF, does not pass. The index and tag are set even on
// failure, so they mean something only when this returns true.
bool SelfConsistent(const uint8_t* p, uint32_t* index, uint32_t* tag)
{
    std::memcpy(index, p, 4);
    std::memcpy(tag, p + 4, 4);
    return std::memcmp(p, Sector(*tag, *index).data(), 512) == 0;
}

struct Found {
    int status;
    std::vector<ydt_file_info_v2> files;
};

// Searches one channel between two times. count goes in as the room in the array, 200 entries, and
// comes back as the number found, to which the list is then cut.
Found Find(uint8_t ch, ydt_time t1, ydt_time t2)
{
    Found f;
    f.files.resize(200);
    uint32_t count = 200;
    f.status = ydt_search_files(ch, t1, t2, &count, f.files.data(), 0xFFFFFFFFu, 0, 51, 1);
    f.files.resize(count);
    return f;
}

class Write : public RecordDisk {
protected:
    void SetUp() override
    {
        g_now = At(10, 0, 0);
        SetWallClock(&FakeClock);
    }
    void TearDown() override
    {
        // A failed ASSERT leaves a test at once, so clocks and callbacks it installed are taken
        // out here, where they cannot reach the next test.
        SetWallClock(nullptr);
        SetMonotonicClock(nullptr);
        ydt_register_io_callbacks(nullptr);
        // Each test has to give back its handles, also those that are closed as a side effect of
        // another call.
        EXPECT_EQ(ydt_handles_in_use(), 0);
        RecordDisk::TearDown();
    }

    // Looked up on each call; the tests fetch the pointer again after Remount and do not go on
    // with the old one.
    ydt_driver* Pdp() { return get_pdp(0, 0); }

    // A freshly formatted partition: nothing written yet.
    void MountFresh(ydtimage::Geometry g = ydtimage::Geometry{})
    {
        parts = smalldisk::Layout({g});
        dev = smalldisk::Attach(parts);
        Remount();
    }

    // Opens a file for writing at the current fake time. ASSERT cannot be used in a function that
    // returns a value, so a failure is only recorded and the caller gets whatever handle was set,
    // null at first.
    FILEHANDLE Create(uint8_t ch = 0)
    {
        FILEHANDLE h = nullptr;
        ydt_time t = 0;
        ydt_time_now(&t);
        EXPECT_EQ(ydt_file_create(ch, 1, 0, 1, t, 0, 0, 0, 'A', 'B', 0, &h), 0);
        return h;
    }

    // Writes sectors [from, from + n) of file tag, one sector per call
    // when single, else in one call.
    int Put(FILEHANDLE h, uint32_t tag, uint32_t from, uint32_t n)
    {
        std::vector<uint8_t> buf;
        for (uint32_t i = 0; i < n; ++i) {
            auto s = Sector(tag, from + i);
            buf.insert(buf.end(), s.begin(), s.end());
        }
        // One call carries all n sectors, so it can cross cluster boundaries. The status goes back
        // unchecked, because some tests expect it to fail.
        return ydt_file_write(h, buf.data(), n);
    }

    // The whole file starting at first, by its own length.
    std::vector<uint8_t> ReadAll(uint32_t first, int* status = nullptr)
    {
        FILEHANDLE h = OpenAt(first);
        std::vector<uint8_t> out;
        ydt_time a = 0, b = 0;
        uint32_t kb = 0;
        int r = ydt_get_file_info2(h, &a, &b, &kb);
        if (r == 0 && kb > 0) {
            out.resize(static_cast<size_t>(kb) * 1024);
            // The length is in KB, two sectors each. If this read fails the buffer still has its
            // full size, so a caller that cares must look at status.
            r = ydt_file_read(h, out.data(), kb * 2);
        }
        if (status != nullptr)
            *status = r;
        ydt_file_close(h);
        return out;
    }
};

TEST_F(Write, WrittenFileReadsBackThroughReadSideAndAfterRemount)
{
    MountFresh();
    FILEHANDLE h = Create(2);
    ASSERT_NE(h, nullptr);
    const uint8_t ud[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(ydt_file_set_user_data(h, ud), 0);  // waits for the first cluster
    EXPECT_EQ(Put(h, 7, 0, 5), 0);
    g_now += 30;
    // 5 + 15 = 20 sectors fill two clusters of 8 and put 4 sectors in the third, hence
    // total_clus_num 2 and end_offset 4 below.
    EXPECT_EQ(Put(h, 7, 5, 15), 0);  // crosses two cluster boundaries
    const uint32_t first = h->first_cluster;
    EXPECT_EQ(h->total_clus_num, 2u);
    EXPECT_EQ(h->end_offset, 4u);
    g_now += 1;
    EXPECT_EQ(ydt_file_close(h), 0);

    // The first pass reads in the same mount that wrote the file, the second after a remount.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        std::vector<uint8_t> want;
        for (uint32_t i = 0; i < 20; ++i) {
            auto s = Sector(7, i);
            want.insert(want.end(), s.begin(), s.end());
        }
        EXPECT_EQ(ReadAll(first), want);

        FILEHANDLE r = OpenAt(first);
        // Three whole clusters are asked for although the file has 20 sectors. The read still
        // succeeds, and the space after the data starts with 0xFF.
        std::vector<uint8_t> buf(24 * 512);
        EXPECT_EQ(ydt_file_read(r, buf.data(), 24), 0);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), buf.begin()));
        EXPECT_EQ(buf[20 * 512], 0xFF);
        uint8_t got[12] = {};
        EXPECT_EQ(fs_get_user_data(r, got), 0);
        EXPECT_EQ(std::memcmp(got, ud, 11), 0);  // byte 11 is the ring generation
        uint8_t ch = 0, kind = 9, st = 0, av = 0;
        EXPECT_EQ(ydt_get_file_info(r, &ch, &kind, &st, &av), 0);
        EXPECT_EQ(ch, 2);
        EXPECT_EQ(st, 1);
        EXPECT_EQ(av, 1);
        ydt_file_close(r);

        Found f = Find(2, T(9, 0, 0), T(11, 0, 0));
        ASSERT_EQ(f.files.size(), 1u);
        EXPECT_EQ(f.files[0].first_cluster, first);
        EXPECT_EQ(f.files[0].start_time, T(10, 0, 0));
        // The end time is that of the close, 30 + 1 seconds after the start, and not that of the
        // last write.
        EXPECT_EQ(f.files[0].end_time, T(10, 0, 31));
        EXPECT_EQ(f.files[0].length_kb, 10u);
        EXPECT_EQ(f.files[0].ext_ch[0], 'A');
        Remount();
    }
}

TEST_F(Write, WritingHandleRulesAndClosedHandles)
{
    MountFresh();
    FILEHANDLE h = Create();
    FILEHANDLE r = nullptr;
    ASSERT_EQ(ydt_file_open(&r, 0, 0), 0);
    std::vector<uint8_t> buf(512);
    EXPECT_EQ(ydt_file_write(r, buf.data(), 1), 11);  // a reading handle
    EXPECT_EQ(ydt_file_close(r), 0);
    FILEHANDLE none = nullptr;
    EXPECT_EQ(ydt_file_create(0, 1, 0, 1, 0, 0, 6, 0, 0, 0, 0, &none), 1);  // no driver of type 6
    EXPECT_EQ(none, nullptr);
    // A write of no sectors succeeds without reserving anything, so the close that follows has no
    // directory item to finish.
    EXPECT_EQ(ydt_file_write(h, buf.data(), 0), 0);  // takes no cluster
    EXPECT_EQ(h->first_cluster, 0u);
    EXPECT_EQ(ydt_file_close(h), 0);  // nothing written: nothing on the disk
    // A closed handle is refused with the same 11 as one opened for reading.
    EXPECT_EQ(ydt_file_write(h, buf.data(), 1), 11);
    ydt_dir_item it;
    ASSERT_EQ(get_dir_item_info(Pdp(), 4, &it), 0);
    EXPECT_EQ(it.dir_flag, YDT_DIR_UNUSED);
    Found f = Find(0, T(9, 0, 0), T(11, 0, 0));
    EXPECT_TRUE(f.files.empty());
}

TEST_F(Write, ClockJumpBackOverTenSecondsRecordsCollision)
{
    struct Case {
        int back;
        uint32_t collisions;
    } cases[] = {{10, 0}, {11, 1}};
    // The limit itself is still tolerated: 10 s back leaves the list empty, 11 s adds an entry.
    // Each case needs a fresh mount, as the collision list belongs to the driver.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.back);
        MountFresh();
        g_now = At(10, 0, 0);
        ydt_driver* pdp = Pdp();
        ydt_driver_clock_check(pdp, T(10, 0, 0));
        ydt_driver_clock_check(pdp, ydt_time_add_seconds(T(10, 0, 0), -c.back));
        EXPECT_EQ(pdp->collision_count, c.collisions);
        ydtfixture::ResetCore();
    }
}

TEST_F(Write, ClockSetBackMakesCollisionAndSearchFindsBothFiles)
{
    MountFresh();
    FILEHANDLE a = Create();
    ASSERT_EQ(Put(a, 1, 0, 20), 0);
    g_now += 60;
    ASSERT_EQ(Put(a, 1, 20, 4), 0);
    ASSERT_EQ(ydt_file_close(a), 0);
    const uint32_t fa = a->first_cluster;

    g_now = At(9, 30, 0);  // the clock goes back half an hour
    FILEHANDLE b = Create();
    ASSERT_EQ(Put(b, 2, 0, 12), 0);
    const uint32_t fb = b->first_cluster;
    g_now += 20;  // the search leaves out video files of 2 s or less
    ASSERT_EQ(ydt_file_close(b), 0);
    ydt_driver* pdp = Pdp();
    ASSERT_EQ(pdp->collision_count, 1u);
    // The entry is the first cluster written after the jump, the point where times in the ring
    // stop rising.
    EXPECT_EQ(pdp->collision[0], fb);

    Remount();
    pdp = Pdp();
    EXPECT_EQ(pdp->collision_count, 1u);
    Found f = Find(0, T(9, 0, 0), T(11, 0, 0));
    ASSERT_EQ(f.files.size(), 2u);
    // b lies behind a in the ring but started at 09:30, so the search has to put it first.
    EXPECT_EQ(f.files[0].first_cluster, fb);
    EXPECT_EQ(f.files[1].first_cluster, fa);
    EXPECT_EQ(ReadAll(fb).size(), 12u * 512);
}

TEST_F(Write, CollisionListIsBoundedByItsSector)
{
    MountFresh();
    ydt_driver* pdp = Pdp();
    for (uint32_t i = 0; i < YDT_COLLISION_MAX; ++i) {
        // The recorded entry is the write position, so moving it gives each slot a different
        // value.
        pdp->current_cluster = 10 + i;
        ASSERT_EQ(ydt_set_collision(pdp, T(9, 0, 0)), 0);
    }
    // The copy shows whether the refused entry changed any slot of the full list.
    const std::vector<uint32_t> before(pdp->collision, pdp->collision + YDT_COLLISION_MAX);
    pdp->current_cluster = 500;
    DebugCapture cap;
    EXPECT_EQ(ydt_set_collision(pdp, T(9, 0, 0)), 1);
    EXPECT_TRUE(cap.Contains("Too many time collisions in work driver"));
    EXPECT_EQ(pdp->collision_count, YDT_COLLISION_MAX);
    EXPECT_EQ(std::vector<uint32_t>(pdp->collision, pdp->collision + YDT_COLLISION_MAX), before);
    EXPECT_EQ(save_pdp(pdp), 0);
    Remount();
    EXPECT_EQ(Pdp()->collision_count, YDT_COLLISION_MAX);
}

TEST_F(Write, RingWrapsOnASmallPartitionAndKeepsTheNewestFiles)
{
    ydtimage::Geometry g;
    g.total = 300;
    MountFresh(g);
    ydtfixture::EventRecorder events;
    std::vector<uint32_t> firsts;
    // One-cluster files, one a minute, more than the ring holds.
    for (uint32_t i = 0; i < 330; ++i) {
        FILEHANDLE h = Create(0);
        ASSERT_EQ(Put(h, i, 0, 8), 0) << i;
        firsts.push_back(h->first_cluster);
        g_now += 60;
        ASSERT_EQ(ydt_file_close(h), 0);
    }
    EXPECT_TRUE(events.Has("DiskOver", "0"));
    ydt_driver* pdp = Pdp();
    EXPECT_EQ(pdp->cycle_flag, 1);
    EXPECT_LT(pdp->current_cluster, 60u);
    EXPECT_EQ(pdp->current_cluster, firsts.back());
    // File 250 was written before the wrap, near the end of the ring, so the newest file now has
    // the lower cluster number.
    EXPECT_LT(firsts.back(), firsts[250]);

    Remount();
    // The newest files read back with their own data.
    for (uint32_t i = 320; i < 330; ++i) {
        auto data = ReadAll(firsts[i]);
        ASSERT_EQ(data.size(), 8u * 512) << i;
        uint32_t idx, tag;
        EXPECT_TRUE(SelfConsistent(data.data(), &idx, &tag));
        EXPECT_EQ(tag, i);
    }
    // File 329 started 329 minutes after 10:00, at 15:29. The window ends 30 s later, inside that
    // file.
    ydt_time last = ydt_time_add_seconds(T(10, 0, 0), 329 * 60);
    Found f = Find(0, ydt_time_add_seconds(last, -600), ydt_time_add_seconds(last, 30));
    ASSERT_FALSE(f.files.empty());
    EXPECT_EQ(f.files.back().first_cluster, firsts.back());
}

// A failure injected at each write of a file's life: the partition mounts
// again and every file on it holds exactly sectors that were written.
TEST_F(Write, FailedWriteAtEachStepLeavesNoFileClaimingLostData)
{
    // Writes of a file's life; faults == UINT64_MAX: none injected.
    auto life = [this](uint64_t faults) {
        MountFresh();
        g_now = At(10, 0, 0);
        FILEHANDLE h = Create();
        // Counting starts after the create, so n stands for the n-th device write caused by
        // writing and closing the file.
        dev->ResetCounts();
        if (faults != UINT64_MAX)
            dev->FailWritesAfter(faults);
        for (uint32_t i = 0; i < 36; i += 6) {
            // The status is ignored on purpose: with faults on, some of these calls fail and the
            // recorder goes on, as it would with a live stream.
            Put(h, 5, i, 6);
            g_now += 10;
        }
        // The fault ends before the close, so the file is finished on a working device and the
        // damage comes from the data phase alone.
        dev->ClearFaults();
        ydt_file_close(h);
        const uint64_t writes = dev->writes;
        // The sector buffers are set up anew before the remount, so the checks rest on what
        // reached the device.
        ydt_buffer_init();
        Remount();
        return writes;
    };
    const uint64_t total = life(UINT64_MAX);
    ASSERT_GT(total, 6u);
    ydtfixture::ResetCore();
    // n writes succeed before the fault sets in: 0 fails from the first one on, and total lets the
    // whole file through.
    for (uint64_t n = 0; n <= total; ++n) {
        SCOPED_TRACE(n);
        life(n);
        Found f = Find(0, T(9, 0, 0), T(11, 0, 0));
        uint32_t sectors = 0;
        for (const auto& file : f.files) {
            int st = 0;
            auto data = ReadAll(file.first_cluster, &st);
            EXPECT_EQ(st, 0);
            uint32_t prev = 0;
            for (size_t s = 0; s < data.size() / 512; ++s) {
                uint32_t idx, tag;
                ASSERT_TRUE(SelfConsistent(data.data() + s * 512, &idx, &tag)) << "sector " << s;
                EXPECT_EQ(tag, 5u);
                if (s > 0) {
                    // Indexes must rise but may skip, since a failed call loses its sectors. An
                    // equal or lower index would mean repeated or misplaced data.
                    EXPECT_GT(idx, prev);
                }
                prev = idx;
            }
            sectors += static_cast<uint32_t>(data.size() / 512);
        }
        if (n == total) {
            EXPECT_EQ(sectors, 36u);  // no write failed
        }
        ydtfixture::ResetCore();
    }
}

TEST_F(Write, FailedDataWriteMarksClusterBadAndTheFileGoesOn)
{
    MountFresh();
    FILEHANDLE h = Create();
    ASSERT_EQ(Put(h, 3, 0, 8), 0);
    const uint32_t first = h->first_cluster;
    const ydtimage::Part& p = parts[0];
    // Device sector where the file's second cluster begins: partition start, data offset, then
    // cluster number times sectors per cluster. FailWrites takes a byte range, hence the factor
    // 512.
    const uint64_t bad = p.start + p.g.DataOffset() + static_cast<uint64_t>(first + 1) * p.g.spc;
    dev->FailWrites(bad * 512, (bad + p.g.spc) * 512);
    EXPECT_EQ(Put(h, 3, 8, 4), 4);
    uint8_t ib = 0;
    ASSERT_EQ(get_index_item_info(Pdp(), first + 1, &ib), 0);
    // The low two bits of the index byte hold the cluster's state.
    EXPECT_EQ(ib & 3, YDT_INDEX_BAD);
    EXPECT_EQ(Put(h, 3, 12, 4), 0);  // into the next good cluster
    EXPECT_NE(h->cur_cluster, first + 1);
    ASSERT_EQ(ydt_file_close(h), 0);
    dev->ClearFaults();
    Remount();
    auto data = ReadAll(first);
    ASSERT_EQ(data.size(), 12u * 512);
    uint32_t idx, tag;
    EXPECT_TRUE(SelfConsistent(data.data() + 7 * 512, &idx, &tag));
    EXPECT_EQ(idx, 7u);
    EXPECT_TRUE(SelfConsistent(data.data() + 8 * 512, &idx, &tag));
    // Sectors 8 to 11 were lost with the bad cluster, so the ninth sector of the file is the one
    // written as number 12.
    EXPECT_EQ(idx, 12u);
}

TEST_F(Write, CoverOverwritesInPlaceWithoutGrowingTheFile)
{
    MountFresh();
    FILEHANDLE h = Create();
    ASSERT_EQ(Put(h, 1, 0, 12), 0);
    const uint32_t first = h->first_cluster;
    ASSERT_EQ(ydt_file_close(h), 0);
    FILEHANDLE r = OpenAt(first);
    std::vector<uint8_t> skip(6 * 512);
    // Reading moves the position to sector 6, and the cover starts there: it replaces sectors 6 to
    // 9 and passes the boundary at 8.
    ASSERT_EQ(ydt_file_read(r, skip.data(), 6), 0);
    std::vector<uint8_t> buf;
    for (uint32_t i = 0; i < 4; ++i) {
        auto sec = Sector(9, 100 + i);
        buf.insert(buf.end(), sec.begin(), sec.end());
    }
    EXPECT_EQ(ydt_file_cover(r, buf.data(), 4), 0);  // over the cluster boundary
    // The position is now 10 of 12, so four more sectors do not fit; a cover must not extend the
    // file.
    EXPECT_EQ(ydt_file_cover(r, buf.data(), 4), 2);  // the file ends after 2 more
    ydt_file_close(r);
    auto data = ReadAll(first);
    ASSERT_EQ(data.size(), 12u * 512);
    uint32_t idx, tag;
    ASSERT_TRUE(SelfConsistent(data.data() + 5 * 512, &idx, &tag));
    EXPECT_EQ(tag, 1u);
    ASSERT_TRUE(SelfConsistent(data.data() + 6 * 512, &idx, &tag));
    EXPECT_EQ(tag, 9u);
    ASSERT_TRUE(SelfConsistent(data.data() + 9 * 512, &idx, &tag));
    // Sector 9 is the fourth one covered, written with index 100 + 3.
    EXPECT_EQ(idx, 103u);
}

TEST_F(Write, DeletedFilesLeaveTheSearchAndLockedOnesStay)
{
    MountFresh();
    auto file = [this](uint8_t tag) {
        FILEHANDLE h = Create();
        // 10 sectors take two clusters, so the one after first is a continuation of the same file.
        EXPECT_EQ(Put(h, tag, 0, 10), 0);
        const uint32_t first = h->first_cluster;
        g_now += 600;
        EXPECT_EQ(ydt_file_close(h), 0);
        return first;
    };
    const uint32_t a = file(1);  // 10:00, 5 March
    const uint32_t b = file(2);  // 10:10
    g_now = At(10, 0, 0, 7);
    const uint32_t c = file(3);  // 7 March
    const uint32_t d = file(4);

    ydt_file_info info{};
    info.first_cluster = b;
    EXPECT_EQ(ydt_delete_appoint_file(&info), 0);
    info.first_cluster = b + 1;  // a continuation
    EXPECT_EQ(ydt_delete_appoint_file(&info), -1);
    // A partition that is not there and a null pointer are refused like a cluster that does not
    // start a file.
    info.part_no = 3;
    EXPECT_EQ(ydt_delete_appoint_file(&info), -1);
    EXPECT_EQ(ydt_delete_appoint_file(nullptr), -1);
    Found f = Find(0, T(0, 0, 0), T(23, 0, 0, 7));
    ASSERT_EQ(f.files.size(), 3u);

    // The lock bit is set on both directory items of the file, its first cluster and its
    // continuation.
    for (uint32_t k = a; k < a + 2; ++k) {  // a is locked
        ydt_dir_item it;
        ASSERT_EQ(get_dir_item_info(Pdp(), k, &it), 0);
        it.type_bits |= YDT_LOCK_BIT;
        ASSERT_EQ(set_dir_item_info(Pdp(), k, &it, 1), 0);
    }
    // Keep two days: everything before 6 March 00:00 goes.
    ydt_set_search_age_limit(2 * 86400);
    // A file still being written is in the partition while old files are deleted, and it must come
    // through.
    FILEHANDLE open = Create();
    ASSERT_EQ(Put(open, 5, 0, 4), 0);
    EXPECT_EQ(ydt_auto_delete_file(), 0);
    // Set back before the next ASSERT, so an early exit cannot carry the limit into later tests.
    ydt_set_search_age_limit(0);
    ydt_dir_item it;
    ASSERT_EQ(get_dir_item_info(Pdp(), b, &it), 0);
    EXPECT_EQ(it.dir_flag, YDT_DIR_UNUSED);
    ASSERT_EQ(get_dir_item_info(Pdp(), b + 1, &it), 0);
    EXPECT_EQ(it.dir_flag, YDT_DIR_UNUSED);
    ASSERT_EQ(get_dir_item_info(Pdp(), a + 1, &it), 0);
    EXPECT_EQ(it.dir_flag, YDT_DIR_CONT);
    const uint32_t o = open->first_cluster;
    g_now += 10;
    EXPECT_EQ(ydt_file_close(open), 0);
    // The search steps over the cleared clusters at the ring's start.
    f = Find(0, T(0, 0, 0), T(23, 0, 0, 7));
    ASSERT_EQ(f.files.size(), 4u);
    EXPECT_EQ(f.files[0].first_cluster, a);
    EXPECT_EQ(f.files[1].first_cluster, c);
    EXPECT_EQ(f.files[2].first_cluster, d);
    EXPECT_EQ(f.files[3].first_cluster, o);
    EXPECT_EQ(ydt_auto_delete_file(), 0);  // off
}

TEST_F(Write, MirrorWritesTheSameFileOnTheMirrorDriver)
{
    parts = smalldisk::Layout({ydtimage::Geometry{}, ydtimage::Geometry{}});
    // Type 3 makes the second partition the mirror driver; the sixth argument of the create below
    // asks for a mirrored file.
    parts[1].pdp.type = 3;
    dev = smalldisk::Attach(parts);
    Remount();
    FILEHANDLE h = nullptr;
    ASSERT_EQ(ydt_file_create(0, 1, 0, 1, T(10, 0, 0), 1, 0, 0, 0, 0, 0, &h), 0);
    ASSERT_NE(h->mirror, nullptr);
    // The mirror is a handle of its own with its own cluster numbers, so both first clusters are
    // noted while the file is open. Closing h closes the mirror too, as the count of handles
    // shows.
    FILEHANDLE m = h->mirror;
    ASSERT_EQ(Put(h, 4, 0, 10), 0);
    const uint32_t f0 = h->first_cluster, f1 = m->first_cluster;
    EXPECT_EQ(m->driver, get_pdp(0, 1));
    g_now += 30;
    ASSERT_EQ(ydt_file_close(h), 0);
    EXPECT_EQ(ydt_handles_in_use(), 0);
    EXPECT_EQ(ReadAll(f0).size(), 10u * 512);
    FILEHANDLE r = nullptr;
    ASSERT_EQ(ydt_file_open(&r, 0, 0), 0);
    ASSERT_EQ(ydt_file_goto_clus(r, 0, 1, f1), 0);
    std::vector<uint8_t> buf(10 * 512);
    EXPECT_EQ(ydt_file_read(r, buf.data(), 10), 0);
    uint32_t idx, tag;
    EXPECT_TRUE(SelfConsistent(buf.data() + 9 * 512, &idx, &tag));
    EXPECT_EQ(idx, 9u);
    ydt_file_close(r);

    // The file's own failed write is reported even when the mirror's works.
    ASSERT_EQ(ydt_file_create(0, 1, 0, 1, T(10, 1, 0), 1, 0, 0, 0, 0, 0, &h), 0);
    const ydtimage::Part& p0 = parts[0];
    // The range covers all clusters of the first partition and none of the second, so only the
    // file's own write can fail. The size is worked out in 64 bits.
    const uint64_t data0 = p0.start + p0.g.DataOffset();
    dev->FailWrites(data0 * 512, (data0 + uint64_t{p0.g.total} * p0.g.spc) * 512);
    EXPECT_EQ(Put(h, 5, 0, 4), 4);
    dev->ClearFaults();
    ydt_file_close(h);
}

TEST_F(Write, AFullDriverHandsTheRingToTheNextDriver)
{
    ydtimage::Geometry g;
    g.total = 300;
    parts = smalldisk::Layout({g, g});
    dev = smalldisk::Attach(parts);
    Remount();
    ydtfixture::EventRecorder events;
    // Static, because a lambda that becomes a plain function pointer cannot capture. It is set to
    // 0 separately, since a static keeps its value if the test runs again in one process.
    static int idles;
    idles = 0;
    ydt_io_callbacks hooks{};
    hooks.idle = [](int, int, int) {
        ++idles;
        return 0;
    };
    ydt_register_io_callbacks(&hooks);
    ydt_driver* d0 = g_work_driver[0];
    ASSERT_NE(d0, nullptr);
    ydt_driver* d1 = d0->next;
    ASSERT_NE(d1, d0);
    FILEHANDLE h = Create();
    uint32_t i = 0;
    // 300 clusters of 8 sectors hold at most 2400 sectors, so 4000 is enough to fill the driver
    // and still ends the loop if the change never comes.
    while (h->driver == d0 && i < 4000) {
        ASSERT_EQ(Put(h, 6, i, 8), 0) << i;
        i += 8;
        g_now += 5;
    }
    EXPECT_EQ(h->driver, d1);
    EXPECT_EQ(g_work_driver[0], d1);
    EXPECT_EQ(d0->status, YDT_STATUS_CLEAN);
    // The same handle goes on: its file on the full driver is finished and a new one is started on
    // the next driver.
    EXPECT_EQ(h->restarted, 1u);
    EXPECT_GT(idles, 0);  // the next driver was told before the change
    // hooks is a local of this test, so it is taken out before it goes out of scope.
    ydt_register_io_callbacks(nullptr);
    EXPECT_TRUE(events.Has("DiskOver", std::to_string(d0->disk_no)));
    const uint32_t first = h->first_cluster;
    g_now += 5;
    ASSERT_EQ(ydt_file_close(h), 0);
    FILEHANDLE r = nullptr;
    ASSERT_EQ(ydt_file_open(&r, 0, 0), 0);
    ASSERT_EQ(ydt_file_goto_clus(r, static_cast<int>(d1->disk_no), static_cast<int>(d1->part_no), first), 0);
    std::vector<uint8_t> buf(8 * 512);
    EXPECT_EQ(ydt_file_read(r, buf.data(), 8), 0);
    uint32_t idx, tag;
    EXPECT_TRUE(SelfConsistent(buf.data(), &idx, &tag));
    // The write that met the full driver returned 0 and its 8 sectors open the new file. i has
    // already been moved on, so they began at i - 8.
    EXPECT_EQ(idx, i - 8);
    ydt_file_close(r);
}

// Monotonic time in milliseconds, moved apart from g_now: the tick gives how long a file has been
// open, the wall clock whether it is on the hour.
uint64_t g_tick;
uint64_t FakeTick()
{
    return g_tick;
}

TEST_F(Write, LongFilesArePackedOnTheHourAndAfterOneAndAHalfIntervals)
{
    MountFresh();
    SetMonotonicClock(&FakeTick);
    g_tick = 1000000;
    FILEHANDLE h = Create();
    ASSERT_EQ(Put(h, 1, 0, 4), 0);
    const uint32_t first = h->first_cluster;
    g_now = At(10, 20, 0);
    g_tick += 20 * 60000;  // on a minute, but not half an interval yet
    ASSERT_EQ(Put(h, 1, 4, 4), 0);
    EXPECT_EQ(h->first_cluster, first);
    g_now = At(11, 0, 0);
    g_tick += 40 * 60000;  // on the hour, an hour open: packed
    ASSERT_EQ(Put(h, 1, 8, 4), 0);
    // The write that triggers packing still belongs to the old file, which ends with 12 sectors or
    // 6 KB. The handle stays in write mode without a cluster until the next data arrives.
    EXPECT_EQ(h->first_cluster, 0u);
    EXPECT_EQ(h->restarted, 1u);
    EXPECT_EQ(h->file_flag, YDT_FILE_WRITE);
    g_now = At(11, 0, 7);
    ASSERT_EQ(Put(h, 2, 0, 4), 0);
    const uint32_t second = h->first_cluster;
    ydt_dir_item it;
    ASSERT_EQ(get_dir_item_info(Pdp(), second, &it), 0);
    EXPECT_EQ(it.dir_flag, YDT_DIR_FIRST_RESTART);
    g_now = At(12, 31, 7);
    // 91 minutes pass one and a half intervals of 60, so the file is packed although 12:31:07 is
    // not on the hour.
    g_tick += 91 * 60000;  // one and a half intervals, off the hour
    ASSERT_EQ(Put(h, 2, 4, 4), 0);
    EXPECT_EQ(h->first_cluster, 0u);
    ASSERT_EQ(ydt_file_close(h), 0);
    SetMonotonicClock(nullptr);
    Found f = Find(0, T(9, 0, 0), T(13, 0, 0));
    // After the second packing no data came, so the close leaves no third file.
    ASSERT_EQ(f.files.size(), 2u);
    EXPECT_EQ(f.files[0].first_cluster, first);
    EXPECT_EQ(f.files[0].end_time, T(11, 0, 0));
    EXPECT_EQ(f.files[0].length_kb, 6u);
    EXPECT_EQ(f.files[1].first_cluster, second);
}

TEST_F(Write, AlarmKindsAreFlaggedOnTheFile)
{
    MountFresh();
    FILEHANDLE h = Create();
    ASSERT_EQ(Put(h, 1, 0, 4), 0);
    EXPECT_EQ(ydt_file_set_alarm(h, 2), 0);
    ydt_dir_item it;
    ASSERT_EQ(get_dir_item_info(Pdp(), h->first_cluster, &it), 0);
    // For this kind of file the alarm is stored as a number in the directory item. The file
    // created below with 3 as its fourth argument collects alarms as bits instead.
    EXPECT_EQ(it.alarm, 2);
    g_now += 10;
    ASSERT_EQ(ydt_file_close(h), 0);

    FILEHANDLE e = nullptr;
    ASSERT_EQ(ydt_file_create(0, 1, 0, 3, 0, 0, 0, 0, 0, 0, 0, &e), 0);
    ASSERT_EQ(Put(e, 1, 0, 4), 0);
    EXPECT_EQ(ydt_file_set_alarm(e, 5), 0);
    // Setting the same alarm again succeeds and leaves the mask at 1 << 5 = 32.
    EXPECT_EQ(ydt_file_set_alarm(e, 5), 0);
    EXPECT_EQ(e->alarm_bits, 1u << 5);
    ydt_ext_dir_item ext;
    ASSERT_EQ(GET_EXT_DIR_ITEM(Pdp(), e->first_cluster, &ext), 0);
    EXPECT_EQ(ext.event_mask, 1u << 5);
    ASSERT_EQ(ydt_file_close(e), 0);

    FILEHANDLE r = nullptr;
    ASSERT_EQ(ydt_file_open(&r, 0, 0), 0);
    // No close follows for r: the call itself gives the handle back.
    EXPECT_EQ(ydt_file_set_alarm(r, 1), 0);  // a reading handle is released
    EXPECT_EQ(ydt_handles_in_use(), 0);
}

TEST_F(Write, TheHeadDropsACollisionWhenItOverwritesItsCluster)
{
    ydtimage::Geometry g;
    g.total = 300;
    MountFresh(g);
    ydt_driver* pdp = Pdp();
    uint32_t at = 0;
    std::vector<uint32_t> firsts;
    for (uint32_t i = 0; i < 400; ++i) {
        if (i == 100)
            g_now -= 3600;  // the clock goes back an hour
        // One cluster per file again, so the file number tells how far the head has moved. Files
        // up to 399 take it round once and past the cluster of file 100.
        FILEHANDLE h = Create(0);
        ASSERT_EQ(Put(h, i, 0, 8), 0) << i;
        firsts.push_back(h->first_cluster);
        if (i == 100)
            at = h->first_cluster;
        g_now += 60;
        ASSERT_EQ(ydt_file_close(h), 0);
        if (i == 100) {
            ASSERT_EQ(pdp->collision_count, 1u);
            EXPECT_EQ(pdp->collision[0], at);
        }
        if (i == 330) {
            // Wrapped: the old collision still lies ahead of the head.
            EXPECT_EQ(pdp->collision_count, 1u);
            EXPECT_EQ(pdp->collision_index, 0u);
            Remount();
            pdp = Pdp();
            // Start times from file 100 on are an hour behind 10:00 plus i minutes, hence the 3600
            // taken off both ends.
            Found f = Find(0, ydt_time_add_seconds(T(10, 0, 0), 300 * 60 - 3600),
                           ydt_time_add_seconds(T(10, 0, 0), 331 * 60 - 3600));
            ASSERT_FALSE(f.files.empty());
            EXPECT_EQ(f.files.back().first_cluster, firsts.back());
        }
    }
    EXPECT_GT(pdp->current_cluster, at);
    // The head has overwritten the cluster where time jumped back, so the entry must go, or the
    // search would split the ring at a place that no longer has a jump.
    EXPECT_EQ(pdp->collision_count, 0u);
    Remount();
    EXPECT_EQ(Pdp()->collision_count, 0u);
}

TEST_F(Write, ARingWithNoUsableClusterRefusesTheWrite)
{
    ydtimage::Geometry g;
    g.total = 64;
    parts = smalldisk::Layout({g});
    dev = smalldisk::Attach(parts);
    // Clusters below g.rev are reserved and hold no recordings, so marking from there to the end
    // leaves nothing to write to.
    for (uint32_t c = g.rev; c < g.total; ++c)
        ydtimage::PutIndex(*dev, parts[0], c, 3);  // every cluster bad
    Remount();
    FILEHANDLE h = Create();
    // The search for a good cluster has to end after going round the ring, with a status and
    // without a cluster in the handle.
    EXPECT_EQ(Put(h, 1, 0, 4), 1);
    EXPECT_EQ(h->first_cluster, 0u);
    EXPECT_EQ(ydt_file_close(h), 0);
}

}  // namespace
