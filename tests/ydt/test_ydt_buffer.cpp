/*
 * Exercises the sector cache on in-memory disks, checking both what callers get back and what
 * reaches the device. Buffers are taken with getblk or bread, held by a count and given back with
 * brelse, and only released ones can be reused for other sectors. Changed data waits in a buffer
 * marked dirty until a sync, a bwrite or the buffer's reuse writes it out. Multi-sector transfers
 * go directly to the device but must agree with the cached copies, and a write guard refuses the
 * first sectors of a disk.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "disk/ydt_buffer.h"
#include "disk/ydt_layout.h"
#include "storage/IdePort.h"
#include "support/DebugCapture.h"
#include "support/YdtFixture.h"

using namespace ydtfixture;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

// Gives each test a bare 8 MiB disk of 16384 sectors as disk 0. Teardown resets the core before
// the devices are closed, so nothing cached or held carries over to the next test.
class BlockCache : public ::testing::Test {
protected:
    void SetUp() override { dev = AttachBare(8 * kMiB); }
    void TearDown() override
    {
        ResetCore();
        ide_close_all();
    }
    std::shared_ptr<MemDevice> dev;
};

std::vector<uint8_t> Filled(uint8_t b)
{
    return std::vector<uint8_t>(512, b);
}

TEST_F(BlockCache, BlocksWithTheSameLowByteOnTwoDisks)
{
    auto d0 = MemDevice::Make(8 * kMiB);
    auto d1 = MemDevice::Make(8 * kMiB);
    // 0x105 and 0x205 share the low byte 0x05, and 0x105 is used on both disks. A lookup that
    // compared only part of the block number, or forgot the disk, would return the wrong fill
    // byte.
    d0->PokeSector512(0x105, Filled(0xA0));
    d1->PokeSector512(0x105, Filled(0xA1));
    d0->PokeSector512(0x205, Filled(0xB0));
    AttachAll({d0, d1});
    buffer_head* a = bread(0, 0x105);
    buffer_head* b = bread(1, 0x105);
    buffer_head* c = bread(0, 0x205);
    ASSERT_TRUE(a && b && c);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->b_data[0], 0xA0);
    EXPECT_EQ(b->b_data[0], 0xA1);
    EXPECT_EQ(c->b_data[0], 0xB0);
    brelse(a);
    brelse(b);
    brelse(c);
    // Found again in the cache without another read.
    d0->ResetCounts();
    buffer_head* again = bread(0, 0x105);
    EXPECT_EQ(again, a);
    EXPECT_EQ(d0->reads, 0u);
    brelse(again);
}

TEST_F(BlockCache, NoFreeBufferGivesNullAndADump)
{
    std::vector<buffer_head*> held;
    for (int i = 0; i < YDT_NR_BUFFERS; ++i) {
        // The block numbers must differ: asking again for a cached block returns the same buffer
        // and would not use up another one.
        held.push_back(getblk(0, 1000 + i));
        ASSERT_NE(held.back(), nullptr);
    }
    DebugCapture cap;
    EXPECT_EQ(getblk(0, 5000), nullptr);
    EXPECT_TRUE(cap.Contains("have no free buffers"));
    EXPECT_TRUE(cap.Contains("num=0, dev=0, blocknr=1000, count=1"));
    for (buffer_head* bh : held)
        brelse(bh);
    EXPECT_NE(getblk(0, 5000), nullptr);
}

TEST_F(BlockCache, GuardKeepsSectorZeroUnlessLiftedForOneWrite)
{
    EventRecorder events;
    buffer_head* bh = bread(0, 0);
    ASSERT_NE(bh, nullptr);
    std::memset(bh->b_data, 0x5A, 512);
    bh->b_dirt = 1;
    // The ordinary write-back is refused for sector 0 and leaves the buffer dirty, while bwrite
    // below gets through and the guard is back on afterwards.
    EXPECT_EQ(sync_buffer(bh), 1);
    EXPECT_EQ(bh->b_dirt, 1);
    EXPECT_TRUE(events.Has("YDT", "sync_buffer offset error, /dev/sd0a, 0"));
    EXPECT_EQ(dev->writes, 0u);
    EXPECT_EQ(bwrite(bh), 0);
    EXPECT_EQ(bh->b_dirt, 0);
    EXPECT_EQ(dev->Sector512(0), Filled(0x5A));
    EXPECT_EQ(get_write_guard(0), 1);
    brelse(bh);
}

TEST_F(BlockCache, GuardLimitFollowsTheKeyBlockOfPartitionZero)
{
    EventRecorder events;
    std::vector<uint8_t> data(512, 1);
    // The limit itself is still protected: 28 is refused and 29 is the first sector that can be
    // written.
    EXPECT_EQ(ydt_guard_limit(0), 28u);
    EXPECT_EQ(bwrite_multi(0, 1, 28, data.data()), 1);
    EXPECT_TRUE(events.Has("StorageDeviceError", "bwrite_multi offset error, /dev/sd0a, 28"));
    EXPECT_EQ(bwrite_multi(0, 1, 29, data.data()), 0);
    g_disk_hw[0][0] = 100;
    g_part_key_param[0][0].magic = YDT_MAGIC;
    g_part_key_param[0][0].version = 1;
    // With a valid key block in partition zero the limit moves up to 1152, again inclusive.
    EXPECT_EQ(ydt_guard_limit(0), 1152u);
    EXPECT_EQ(bwrite_multi(0, 1, 1152, data.data()), 1);
    EXPECT_EQ(bwrite_multi(0, 1, 1153, data.data()), 0);
    set_write_guard(0, 0);
    EXPECT_EQ(bwrite_multi(0, 1, 5, data.data()), 0);
    set_write_guard(0, 1);
}

TEST_F(BlockCache, ReleaseOfAFreeBufferWarnsAndStaysAtZero)
{
    buffer_head* bh = getblk(0, 40);
    ASSERT_NE(bh, nullptr);
    brelse(bh);
    DebugCapture cap;
    brelse(bh);
    EXPECT_TRUE(cap.Contains("Trying to free free buffer,dev=0,blocknr=40"));
    // The second release must not take the count below zero, or the next user's hold would not
    // register.
    EXPECT_EQ(bh->b_count, 0);
    brelse(nullptr);
}

TEST_F(BlockCache, FailedWriteBackKeepsTheDataAndTheBuffer)
{
    // The byte range covers sector 100 alone, so writes to other sectors still succeed.
    dev->FailWrites(100 * 512, 101 * 512, EIO);
    buffer_head* a = bread(0, 100);
    ASSERT_NE(a, nullptr);
    std::memset(a->b_data, 0xEE, 512);
    a->b_dirt = 1;
    EXPECT_EQ(sync_buffer(a), 1);
    EXPECT_EQ(a->b_dirt, 1);
    brelse(a);
    // Every other buffer held: the only candidate cannot be written back,
    // so it is not given away.
    std::vector<buffer_head*> held;
    // These and the buffer of sector 100 make up the whole pool, so the next getblk can only
    // choose that one.
    for (int i = 0; i < YDT_NR_BUFFERS - 1; ++i)
        held.push_back(getblk(0, 2000 + i));
    EXPECT_EQ(getblk(0, 3000), nullptr);
    const buffer_head* kept = ydt_buffer_peek(0, 100);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->b_dirt, 1);
    EXPECT_EQ(kept->b_data[0], 0xEE);
    EXPECT_EQ(sync_dev(0), 1);
    // Once the device takes it, the data reaches the disk.
    dev->ClearFaults();
    // Reusing the buffer first writes its old contents out, which is how sector 100 gets its data
    // without an explicit sync.
    buffer_head* n = getblk(0, 3000);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(dev->Sector512(100), Filled(0xEE));
    brelse(n);
    for (buffer_head* bh : held)
        brelse(bh);
}

TEST_F(BlockCache, ReadFailureLeavesNoBufferBehind)
{
    EventRecorder events;
    dev->FailReads(7 * 512, 8 * 512, EIO);
    EXPECT_EQ(bread(0, 7), nullptr);
    EXPECT_EQ(ydt_buffer_held_count(), 0);
    EXPECT_TRUE(events.Has("StorageDeviceError", "Read, /dev/sd0a, 7"));
    dev->ClearFaults();
    dev->PokeSector512(7, Filled(7));
    // The failed read must not leave a cached entry for sector 7, or this call could return it in
    // place of the new data.
    buffer_head* bh = bread(0, 7);
    ASSERT_NE(bh, nullptr);
    EXPECT_EQ(bh->b_data[0], 7);
    brelse(bh);
}

TEST_F(BlockCache, DirectTransfersAgreeWithCachedSectors)
{
    buffer_head* clean = bread(0, 200);
    buffer_head* dirty = bread(0, 201);
    ASSERT_TRUE(clean && dirty);
    std::memset(dirty->b_data, 0x44, 512);
    dirty->b_dirt = 1;
    // A direct read sees the dirty cached sector.
    std::vector<uint8_t> rd(4 * 512);
    ASSERT_EQ(bread_multi(0, 4, 199, rd.data()), 0);
    // The read starts at 199, so sector 201 is the third one and begins at byte 1024.
    EXPECT_EQ(rd[2 * 512], 0x44);
    // A direct write brings both cached copies up to date, and the older
    // dirty data is not written over it later.
    std::vector<uint8_t> wr(16 * 512, 0x99);
    // Sixteen sectors from 200 cover both cached ones, 200 and 201.
    ASSERT_EQ(bwrite_multi(0, 16, 200, wr.data()), 0);
    EXPECT_EQ(clean->b_data[0], 0x99);
    EXPECT_EQ(dirty->b_data[0], 0x99);
    EXPECT_EQ(dirty->b_dirt, 0);
    ASSERT_EQ(sync_dev(0), 0);
    EXPECT_EQ(dev->Sector512(201), Filled(0x99));
    brelse(clean);
    brelse(dirty);
    // Transfers beyond the area fail.
    EXPECT_EQ(bwrite_multi(0, 1, 8 * kMiB / 512, wr.data()), 1);
    EXPECT_EQ(bread_multi_quiet(0, 1, 8 * kMiB / 512, rd.data()), 1);
}

}  // namespace
