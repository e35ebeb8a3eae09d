/*
 * Runs the lock, mark and listing functions against a small in-memory disk and checks both their
 * return codes and what they leave in the partition's areas. A test first calls MountFresh, since
 * SetUp mounts nothing, then uses WriteFile to put closed recordings at the write head and locks
 * or marks them by first cluster. Time comes from g_now, which WriteFile moves forward, so later
 * files start later. In these requests op 1 adds and op 2 removes; a result of 2 means done, 7
 * refused and, from ydt_lock_file, 1 means call again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "YdtRecords.h"
#include "disk/ydt_buffer.h"
#include "file/ydt_file_write.h"
#include "file/ydt_index.h"
#include "file/ydt_lock.h"
#include "platform/Clock.h"
#include "support/DebugCapture.h"

using namespace records;

namespace {

std::time_t g_now;
std::time_t FakeClock()
{
    return g_now;
}

// TearDown expects no file handle in use, so a test must close each handle it opens, also when it
// only reads.
class Lock : public RecordDisk {
protected:
    void SetUp() override
    {
        std::tm tm{};
        // tm_year counts from 1900 and tm_mon from 0, so month 2 is March. timegm reads the fields
        // as UTC, which keeps the start time the same whatever the host's time zone.
        tm.tm_year = 126;
        tm.tm_mon = 2;
        tm.tm_mday = 5;
        tm.tm_hour = 10;
        g_now = timegm(&tm);
        SetWallClock(&FakeClock);
    }
    void TearDown() override
    {
        SetWallClock(nullptr);
        EXPECT_EQ(ydt_handles_in_use(), 0);
        RecordDisk::TearDown();
    }

    // total is the cluster count of the one partition. Tests that need the ring to wrap pass 300,
    // so that a few hundred one-cluster files are enough to come round again.
    void MountFresh(uint32_t total = 2048)
    {
        ydtimage::Geometry g;
        g.total = total;
        g.lockMark = true;
        parts = smalldisk::Layout({g});
        dev = smalldisk::Attach(parts);
        Remount();
    }

    ydt_driver* Pdp() { return get_pdp(0, 0); }

    // A closed file of n sectors whose sector i holds the byte tag + i.
    uint32_t WriteFile(uint32_t sectors, uint8_t tag, int seconds = 60)
    {
        FILEHANDLE h = nullptr;
        ydt_time t = 0;
        // The start time is taken before g_now moves and the close comes after it, so the
        // recording spans the given number of seconds.
        ydt_time_now(&t);
        EXPECT_EQ(ydt_file_create(0, 1, 0, 1, t, 0, 0, 0, 0, 0, 0, &h), 0);
        std::vector<uint8_t> buf(static_cast<size_t>(sectors) * 512);
        for (uint32_t i = 0; i < sectors; ++i)
            std::memset(buf.data() + i * 512, static_cast<uint8_t>(tag + i), 512);
        EXPECT_EQ(ydt_file_write(h, buf.data(), sectors), 0);
        // Read while the handle is still open; after ydt_file_close it must not be used.
        const uint32_t first = h->first_cluster;
        g_now += seconds;
        EXPECT_EQ(ydt_file_close(h), 0);
        return first;
    }

    // Repeats one request until ydt_lock_file stops returning 1. The same req goes into each call
    // and start is set just once, before the loop. If the call limit is reached, r is still 1,
    // which no test expects, so an endless request shows up as a failed check instead of a hang.
    int Run(uint8_t op, uint32_t first)
    {
        ydt_lock_req req{};
        req.op = op;
        req.start = 1;
        req.first_cluster = first;
        int r;
        for (int calls = 0; (r = ydt_lock_file(&req)) == 1 && calls < 1000; ++calls) {
        }
        return r;
    }

    // Takes the length from lock_count in memory and the entries from the area itself, so a count
    // that disagrees with the stored list makes the comparison fail.
    std::vector<uint32_t> Locked()
    {
        std::vector<uint32_t> v;
        ydt_driver* pdp = Pdp();
        for (uint32_t i = 0; i < pdp->lock_count; ++i) {
            ydt_special_item it;
            EXPECT_EQ(GET_SPECIAL_FILE_ITEM(pdp, pdp->lock_file_info_off, i, &it), 0);
            v.push_back(it.first_cluster);
        }
        return v;
    }

    // The low two bits of the index byte hold the cluster's state. The mask drops the upper bits,
    // which carry another value and would spoil a comparison with the YDT_INDEX constants.
    uint8_t Flag(uint32_t clus)
    {
        uint8_t b = 0;
        EXPECT_EQ(get_index_item_info(Pdp(), clus, &b), 0);
        return b & 3;
    }
    // Returned unmasked, because the lock bit and the mark bit share this byte; callers pick one
    // out with &.
    uint8_t Bits(uint32_t clus)
    {
        ydt_dir_item it;
        EXPECT_EQ(get_dir_item_info(Pdp(), clus, &it), 0);
        return it.type_bits;
    }
};

TEST_F(Lock, AreaItemsAreAddressedAndBoundedBeforeUse)
{
    MountFresh();
    ydt_driver* pdp = Pdp();
    const uint32_t area = pdp->lock_file_info_off;
    ydt_special_item a{}, b{}, got{};
    a.first_cluster = 111;
    b.first_cluster = 222;
    // Items are 32 bytes, so a sector holds 16. Item 15 is the last of the first sector, at byte
    // 480, and item 16 opens the next; the pair catches an error in either the sector or the byte
    // offset.
    ASSERT_EQ(SET_SPECIAL_FILE_ITEM(pdp, area, 15, &a, 1), 0);
    ASSERT_EQ(SET_SPECIAL_FILE_ITEM(pdp, area, 16, &b, 1), 0);
    const ydtimage::Part& p = parts[0];
    uint32_t v = 0;
    // The area offset is relative to the partition, so its start sector is added to reach the
    // device directly. The item begins with first_cluster, which is why four bytes suffice.
    dev->Peek((p.start + area) * 512 + 15 * 32, &v, 4);
    EXPECT_EQ(v, 111u);
    dev->Peek((p.start + area + 1) * 512, &v, 4);
    EXPECT_EQ(v, 222u);

    DebugCapture cap;
    // A bad index gives 5 and a bad area offset gives 6, so the code tells which check refused. In
    // the last area case item 16 lies 16 / 16 = 1 sector on, and data_offset - 1 + 1 is the first
    // data sector.
    EXPECT_EQ(GET_SPECIAL_FILE_ITEM(pdp, area, 32767, &got), 5);
    EXPECT_TRUE(cap.Contains("GET_SPECIAL_FILE_ITEM(0 32767) failed"));
    EXPECT_EQ(GET_SPECIAL_FILE_ITEM(pdp, 0, 1, &got), 6);
    EXPECT_EQ(GET_SPECIAL_FILE_ITEM(pdp, pdp->dir_offset, 1, &got), 6);
    // An area offset read from disk that runs into the data clusters.
    EXPECT_EQ(GET_SPECIAL_FILE_ITEM(pdp, pdp->data_offset - 1, 16, &got), 6);
    uint16_t m = 0;
    EXPECT_EQ(GET_MARK_INDEX_ITEM(pdp, 7, &m), 0);
    EXPECT_EQ(m, YDT_MARK_NONE);
    // Cluster numbers run from 0 to total_cluster - 1, so total_cluster itself is the first one
    // out of range.
    EXPECT_EQ(GET_MARK_INDEX_ITEM(pdp, pdp->total_cluster, &m), 5);
    std::vector<uint8_t> block(16 * 512);
    // A mark block is 16 sectors. In this geometry block 63 is the last that ends before the data.
    // Start and length are also checked together: 8 + 9 = 17 runs over the block although each
    // number alone would fit.
    EXPECT_EQ(ydt_read_mark_block(pdp, 63, block.data(), 0, 16), 0);
    EXPECT_EQ(ydt_read_mark_block(pdp, 64, block.data(), 0, 16), -1);  // would read data
    EXPECT_EQ(ydt_read_mark_block(pdp, 0, block.data(), 8, 9), -1);    // past its block
    EXPECT_EQ(ydt_read_mark_block(pdp, 0, nullptr, 0, 1), -1);
    // The write counter shows that a refused block number is turned away before a sector is
    // touched.
    const uint64_t writes = dev->writes;
    EXPECT_EQ(ydt_write_mark_block(pdp, 40000, block.data(), 0, 16), -1);
    EXPECT_EQ(dev->writes, writes);
}

TEST_F(Lock, LockAndUnlockKeepTheListInStartOrder)
{
    MountFresh();
    const uint32_t a = WriteFile(20, 1);  // 3 clusters
    const uint32_t b = WriteFile(8, 2);
    // The later file is locked first, so locking a has to insert in front of an existing entry and
    // not just append.
    EXPECT_EQ(Run(1, b), 2);
    EXPECT_EQ(Run(1, a), 2);  // earlier: goes before b
    EXPECT_EQ(Locked(), (std::vector<uint32_t>{a, b}));
    // With 8 sectors per cluster, 20 sectors take clusters a to a + 2. The index state and the
    // lock bit must be set on each of them, not on the first alone.
    for (uint32_t c = a; c < a + 3; ++c) {
        EXPECT_EQ(Flag(c), YDT_INDEX_BAD);
        EXPECT_TRUE(Bits(c) & YDT_LOCK_BIT);
    }
    EXPECT_EQ(Run(1, a), 7);  // already listed
    EXPECT_EQ(Locked(), (std::vector<uint32_t>{a, b}));

    EXPECT_EQ(Run(2, a), 2);
    EXPECT_EQ(Locked(), std::vector<uint32_t>{b});
    // Unlocking restores two different states: FIRST for the cluster where the file starts, FREE
    // for one that continues it. That difference is what lets the lock of a + 1 below be refused.
    EXPECT_EQ(Flag(a), YDT_INDEX_FIRST);
    EXPECT_EQ(Flag(a + 1), YDT_INDEX_FREE);
    EXPECT_FALSE(Bits(a + 2) & YDT_LOCK_BIT);
    EXPECT_EQ(Run(1, a + 1), 7);  // a continuation cluster is no file

    // Mounting again makes the count and the list come from the disk, which proves that the unlock
    // was stored.
    Remount();
    EXPECT_EQ(Pdp()->lock_count, 1u);
    EXPECT_EQ(Locked(), std::vector<uint32_t>{b});
}

TEST_F(Lock, LockTargetsNearTheWriteHeadOrBeingWrittenAreRefused)
{
    MountFresh();
    const uint32_t a = WriteFile(8, 1);
    ydt_lock_req req{};
    req.op = 1;
    req.first_cluster = a;
    EXPECT_EQ(ydt_valid_lock_target(&req, nullptr), 7);  // within 128 clusters of the head
    // A refusal clears op in the caller's request, so op has to be set again before the request is
    // reused.
    EXPECT_EQ(req.op, 0);
    // 140 one-cluster files push the write head beyond the 128-cluster distance, and the same
    // target a becomes acceptable. a + 200 is still unwritten then, as the files reach a + 140.
    for (int i = 0; i < 140; ++i)
        WriteFile(8, 9, 5);
    req.op = 1;
    EXPECT_EQ(ydt_valid_lock_target(&req, nullptr), 0);
    req.first_cluster = a + 200;  // no file starts there
    EXPECT_EQ(ydt_valid_lock_target(&req, nullptr), 7);
    req.op = 2;
    req.first_cluster = a;
    EXPECT_EQ(ydt_valid_lock_target(&req, nullptr), 7);  // not locked
}

TEST_F(Lock, LockedFileSurvivesARingWrap)
{
    MountFresh(300);
    const uint32_t keep = WriteFile(24, 40);
    ASSERT_EQ(Run(1, keep), 2);
    // 330 one-cluster files exceed the 300 clusters of the partition, so the writer has to pass
    // the locked file's three clusters and leave them alone.
    for (int i = 0; i < 330; ++i)
        WriteFile(8, 3, 60);
    EXPECT_EQ(Pdp()->cycle_flag, 1);
    Remount();
    FILEHANDLE h = OpenAt(keep);
    std::vector<uint8_t> buf(24 * 512);
    EXPECT_EQ(ydt_file_read(h, buf.data(), 24), 0);
    // The kept sectors hold 40 to 63 and the later files hold 3 or more in their first sector up
    // to 10 in their last, so an overwritten sector cannot pass for a kept one.
    for (uint32_t i = 0; i < 24; ++i)
        EXPECT_EQ(buf[i * 512 + 100], static_cast<uint8_t>(40 + i)) << i;
    ydt_file_close(h);
    EXPECT_EQ(Locked(), std::vector<uint32_t>{keep});
}

TEST_F(Lock, MarksAddReplaceAndRemove)
{
    MountFresh();
    const uint32_t f = WriteFile(8, 1);
    ydt_driver* pdp = Pdp();
    ydt_lock_req req{};
    req.area = 1;
    req.first_cluster = f;
    // Builds a 64-byte mark record. Its first four bytes are the time, by which a mark is found;
    // the fill byte makes one version of a record distinguishable from another.
    auto mark = [](uint32_t t, uint8_t fill) {
        std::vector<uint8_t> r(64, fill);
        std::memcpy(r.data(), &t, 4);
        return r;
    };
    req.op = 1;
    EXPECT_EQ(ydt_mark_file(&req, mark(100, 1).data()), 2);
    EXPECT_EQ(ydt_mark_file(&req, mark(200, 2).data()), 2);
    EXPECT_EQ(ydt_mark_file(&req, mark(200, 3).data()), 7);  // same time
    // mark_count counts files that have marks, not marks: two records on one file give 1, while
    // the file's own item counts 2.
    EXPECT_EQ(pdp->mark_count, 1u);
    EXPECT_TRUE(Bits(f) & YDT_MARK_BIT);
    uint16_t m = 0;
    // The lookup runs from cluster to item number to item. The same number m also selects the
    // block that holds the file's records.
    ASSERT_EQ(GET_MARK_INDEX_ITEM(pdp, f, &m), 0);
    ydt_special_item it;
    ASSERT_EQ(GET_SPECIAL_FILE_ITEM(pdp, pdp->mark_file_info_off, m, &it), 0);
    EXPECT_EQ(it.marks, 2);
    EXPECT_EQ(it.first_cluster, f);

    // op 3 replaces the record with the same time and is refused when there is none, so 200
    // succeeds and 300 does not.
    req.op = 3;
    EXPECT_EQ(ydt_mark_file(&req, mark(200, 9).data()), 2);
    EXPECT_EQ(ydt_mark_file(&req, mark(300, 9).data()), 7);
    std::vector<uint8_t> block(16 * 512);
    ASSERT_EQ(ydt_read_mark_block(pdp, m, block.data(), 0, 16), 0);
    // Record 1 starts at byte 64, and byte 10 of it lies past the time. The value 9 shows that the
    // body was replaced and not just matched.
    EXPECT_EQ(block[64 + 10], 9);

    req.op = 2;
    // The fill 0 differs from the stored 1, so the match rests on the time alone. The remaining
    // record then moves up to the front of the block.
    EXPECT_EQ(ydt_mark_file(&req, mark(100, 0).data()), 2);
    ASSERT_EQ(ydt_read_mark_block(pdp, m, block.data(), 0, 16), 0);
    uint32_t t = 0;
    std::memcpy(&t, block.data(), 4);
    EXPECT_EQ(t, 200u);
    // Removing the last record also releases the item: the count drops, the mark bit goes and the
    // index entry returns to YDT_MARK_NONE.
    EXPECT_EQ(ydt_mark_file(&req, mark(200, 0).data()), 2);
    EXPECT_EQ(pdp->mark_count, 0u);
    EXPECT_FALSE(Bits(f) & YDT_MARK_BIT);
    ASSERT_EQ(GET_MARK_INDEX_ITEM(pdp, f, &m), 0);
    EXPECT_EQ(m, YDT_MARK_NONE);
    EXPECT_EQ(ydt_mark_file(&req, mark(200, 0).data()), 7);
}

TEST_F(Lock, ListingsOfLockedFilesAndMarksInASpan)
{
    MountFresh();
    const uint32_t a = WriteFile(8, 1);
    const uint32_t b = WriteFile(8, 2);
    for (int i = 0; i < 140; ++i)
        WriteFile(8, 9, 5);
    ASSERT_EQ(Run(1, b), 2);
    ASSERT_EQ(Run(1, a), 2);

    // One record of room: the list comes out one call at a time, in order.
    std::vector<uint32_t> listed;
    uint32_t drv = 0, idx = 0;
    // drv and idx are the cursor and carry the position from call to call. count goes in as room
    // and comes back as the number filled, and a call may succeed with 0, so it is tested before
    // the item is used.
    for (int calls = 0; drv < YDT_MAX_DRIVER && calls < 100; ++calls) {
        ydt_special_item it{};
        uint32_t count = 1;
        ASSERT_EQ(ydt_list_special_files(&count, &it, &drv, &idx), 2);
        if (count == 1)
            listed.push_back(it.first_cluster);
    }
    // The loop can also end at its call limit; this tells a finished listing from one that was cut
    // off.
    EXPECT_EQ(drv, static_cast<uint32_t>(YDT_MAX_DRIVER));
    EXPECT_EQ(listed, (std::vector<uint32_t>{a, b}));

    auto mark = [](uint32_t t) {
        std::vector<uint8_t> r(64, static_cast<uint8_t>(t));
        std::memcpy(r.data(), &t, 4);
        return r;
    };
    ydt_lock_req req{};
    req.area = 1;
    req.op = 1;
    for (auto [file, t] : {std::pair{a, 100u}, {a, 200u}, {a, 300u}, {b, 250u}}) {
        req.first_cluster = file;
        ASSERT_EQ(ydt_mark_file(&req, mark(t).data()), 2);
    }
    std::vector<uint8_t> out(128 * 64);
    std::vector<uint32_t> times;
    idx = 0;
    for (int calls = 0; idx < YDT_SPECIAL_ITEM_MAX && calls < 1000; ++calls) {
        uint32_t count = 128;
        // The span 150 to 260 keeps 200 from a and 250 from b, and drops 100 and 300. count is set
        // anew for each call because the call overwrites it.
        ASSERT_EQ(ydt_list_mark_files(0, 0, 150, 260, &count, out.data(), &idx), 2);
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t t = 0;
            std::memcpy(&t, out.data() + k * 64, 4);
            times.push_back(t);
            // The last byte repeats the low byte of the time, so this shows that the record was
            // copied to its end.
            EXPECT_EQ(out[k * 64 + 63], static_cast<uint8_t>(t));
        }
    }
    EXPECT_EQ(idx, static_cast<uint32_t>(YDT_SPECIAL_ITEM_MAX));
    EXPECT_EQ(times, (std::vector<uint32_t>{200, 250}));

    // Too little room to hold one file's marks, or no such partition.
    idx = 0;
    // Each call needs room for a full block: 16 * 512 / 64 = 128 records. With 127 it is refused
    // and count is set to 0, hence the new value before the next call.
    uint32_t count = 127;
    EXPECT_EQ(ydt_list_mark_files(0, 0, 0, 1000, &count, out.data(), &idx), 7);
    EXPECT_EQ(count, 0u);
    count = 128;
    EXPECT_EQ(ydt_list_mark_files(0, 1, 0, 1000, &count, out.data(), &idx), 7);
}

TEST_F(Lock, ReusedClusterLosesItsMarks)
{
    MountFresh(300);
    const uint32_t f = WriteFile(8, 1);
    ydt_lock_req req{};
    req.area = 1;
    req.op = 1;
    req.first_cluster = f;
    std::vector<uint8_t> rec(64, 0);
    ASSERT_EQ(ydt_mark_file(&req, rec.data()), 2);
    ASSERT_EQ(Pdp()->mark_count, 1u);
    // Some clusters are reserved, so 300 one-cluster files go past f's cluster again. A mark,
    // unlike a lock, does not hold the cluster, and its reuse has to drop the mark item and the
    // index entry.
    for (int i = 0; i < 300; ++i)
        WriteFile(8, 3, 60);
    ydt_driver* pdp = Pdp();
    EXPECT_EQ(pdp->mark_count, 0u);
    uint16_t m = 0;
    ASSERT_EQ(GET_MARK_INDEX_ITEM(pdp, f, &m), 0);
    EXPECT_EQ(m, YDT_MARK_NONE);
}

TEST_F(Lock, RequestsAreCheckedBeforeTheyRun)
{
    MountFresh();
    const uint32_t a = WriteFile(8, 1);
    const uint32_t b = WriteFile(8, 2);
    ASSERT_EQ(Run(1, a), 2);
    ydt_lock_req req{};
    req.op = 1;
    req.first_cluster = a;
    uint32_t at = 0;
    EXPECT_EQ(ydt_lock_check(&req, &at, 0), 7);  // already locked
    // The check clears op when it refuses, so each later check starts with op set again.
    EXPECT_EQ(req.op, 0);
    req.op = 1;
    req.first_cluster = b;
    at = 0;
    EXPECT_EQ(ydt_lock_check(&req, &at, 0), 2);
    req.op = 2;
    at = 0;
    EXPECT_EQ(ydt_lock_check(&req, &at, 0), 7);  // b is not listed

    std::vector<uint8_t> rec(64, 0);
    uint32_t t = 77;
    std::memcpy(rec.data(), &t, 4);
    ydt_lock_req mark{};
    mark.area = 1;
    mark.first_cluster = b;
    mark.op = 2;
    EXPECT_EQ(ydt_lock_check(&mark, &at, 77), 7);  // no marks
    mark.op = 1;
    EXPECT_EQ(ydt_lock_check(&mark, &at, 77), 2);
    ASSERT_EQ(ydt_mark_file(&mark, rec.data()), 2);
    // For an added mark, 3 reports that one with this time exists and 2 that it does not, as with
    // 78 below.
    EXPECT_EQ(ydt_lock_check(&mark, &at, 77), 3);
    mark.op = 1;
    EXPECT_EQ(ydt_lock_check(&mark, &at, 78), 2);
    mark.op = 2;
    EXPECT_EQ(ydt_lock_check(&mark, &at, 77), 0);

    // One lock on a partition that has one: a second unlock would go below 0.
    ydt_lock_req reqs[3]{};
    for (auto& r : reqs)
        r.op = 2;
    reqs[2].op = 1;
    // The requests are counted in order from one existing lock: the first unlock takes it to 0,
    // the second would make -1 and has its op cleared, and the lock then brings it to 1.
    EXPECT_EQ(ydt_lock_count(reqs, 3), 0);
    EXPECT_EQ(reqs[0].op, 2);
    EXPECT_EQ(reqs[1].op, 0);
    EXPECT_EQ(reqs[2].op, 1);
}

}  // namespace
