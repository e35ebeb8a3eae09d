/*
 * Exercises the per-cluster index of a partition, where a byte holds the channel times four plus a
 * two-bit flag: 0 for a continuation, 2 for a file start, 3 for a bad or locked cluster. The
 * fixture lays out a small disk by hand and mounts it, and the tests then search it, rewrite bytes
 * or rebuild the index from the directory. Because the driver buffers blocks, a test that changes
 * the mounted device directly resets the buffers before going on.
 */
#include <gtest/gtest.h>

#include "YdtSmallDisk.h"
#include "disk/ydt_buffer.h"
#include "disk/ydt_io_hooks.h"
#include "file/ydt_index.h"
#include "support/DebugCapture.h"

using namespace smalldisk;
using ydtimage::Chain;

namespace {

// A partition whose newest run (clusters 4-40) holds, in ring order:
//   4-7  channel 1, file A (stream 1)
//   8-9  channel 2, file B
//  10-12 channel 1, file C (stream 1)
//  13-14 channel 1, file D (stream 2)
//  15    a locked cluster of channel 1 (flag 3, lock bit, dir_flag 1)
//  16    a bad cluster (flag 3)
//  17-20 channel 1, file E
int g_reported = -1;

class Index : public SmallDiskTest {
protected:
    void SetUp() override
    {
        parts = Layout({Geometry{}});
        Part& p = parts[0];
        p.pdp.cycle_flag = 1;
        p.pdp.current_cluster = 40;
        dev = Attach(parts);
        ydtimage::PutChain(*dev, p, Chain{4, 4, 1, T(8, 0, 0)});
        ydtimage::PutChain(*dev, p, Chain{8, 2, 2, T(8, 4, 0)});
        ydtimage::PutChain(*dev, p, Chain{10, 3, 1, T(8, 6, 0)});
        Chain d{13, 2, 1, T(8, 9, 0)};
        d.stream = 2;
        ydtimage::PutChain(*dev, p, d);
        ydt_dir_item locked{};
        locked.dir_flag = YDT_DIR_CONT;
        locked.type_bits = YDT_LOCK_BIT;
        locked.chan_av = (1 << 2) | 1;
        locked.stream_type = 1;
        ydtimage::PutItem(*dev, p, 15, locked);
        // Byte 7: channel 1 with flag 3. Cluster 16 gets a plain 3, so the two share the flag and
        // differ in the channel bits and in the locked item written above.
        ydtimage::PutIndex(*dev, p, 15, (1 << 2) | 3);
        ydtimage::PutIndex(*dev, p, 16, 3);
        ydtimage::PutChain(*dev, p, Chain{17, 4, 1, T(8, 12, 0)});
        ydtimage::WriteBlock(*dev, p);
        ASSERT_EQ(ydt_fs_mount(0, 0), 0);
        pdp = get_pdp(0, 0);
        ASSERT_NE(pdp, nullptr);
    }
    // Seeds the result with 0xDEAD, so a search that returns 0 without storing a cluster fails the
    // comparison instead of passing on a stale value.
    int Search(int op, uint32_t c, uint32_t e, uint8_t ch, uint32_t* out)
    {
        *out = 0xDEAD;
        return ydt_index_search(pdp, op, c, e, out, ch);
    }
    std::vector<Part> parts;
    std::shared_ptr<MemDevice> dev;
    ydt_driver* pdp = nullptr;
};

TEST_F(Index, ByteAddressing)
{
    // The index has one byte per cluster, so 513 = 512 + 1 is byte 1 of its second sector.
    ASSERT_EQ(set_index_item_info(pdp, 513, (5 << 2) | 2, 1), 0);
    std::vector<uint8_t> s = dev->Sector512(parts[0].g.IndexOffset() + 1);
    EXPECT_EQ(s[1], (5 << 2) | 2);
    uint8_t b = 0;
    ASSERT_EQ(get_index_item_info(pdp, 513, &b), 0);
    EXPECT_EQ(b, (5 << 2) | 2);
    EXPECT_EQ(get_index_item_info(pdp, pdp->total_cluster, &b), 5);
    make_index_item(&b, 7, 9, 6);
    EXPECT_EQ(b, 7 * 4 + 2);
    // The byte of a bad or reserved cluster is never overwritten.
    ASSERT_EQ(set_index_item_info(pdp, 16, 0, 1), 0);
    EXPECT_EQ(ydtimage::GetIndex(*dev, parts[0], 16), 3);
    ASSERT_EQ(set_index_item_info(pdp, 2, 0, 1), 0);
    EXPECT_EQ(ydtimage::GetIndex(*dev, parts[0], 2), 3);
    // A locked cluster's byte may change.
    ASSERT_EQ(set_index_item_info(pdp, 15, (1 << 2) | 2, 1), 0);
    EXPECT_EQ(ydtimage::GetIndex(*dev, parts[0], 15), (1 << 2) | 2);
}

TEST_F(Index, Usability)
{
    struct Case {
        uint32_t clus;
        uint8_t flag;
        int mode;
        int usable;
    };
    // Modes 0 and 1 take a continuation; mode 1 refuses a start (flag 2), and mode 2 takes flags 1
    // and 2 but not 0. Flag 3 does not decide by itself: cluster 15 is usable in all three modes,
    // while 16 is refused.
    const Case cases[] = {
        {5, 0, 0, 1}, {5, 0, 1, 1}, {5, 0, 2, 0}, {4, 2, 1, 0}, {4, 2, 2, 1}, {4, 1, 2, 1},
        {15, 3, 0, 1}, {15, 3, 1, 1}, {15, 3, 2, 1}, {16, 3, 0, 0}, {2, 3, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(index_clus_usable(pdp, c.clus, c.flag, c.mode), c.usable)
            << c.clus << " flag " << int(c.flag) << " mode " << c.mode;
}

TEST_F(Index, ForwardAndBackward)
{
    // A nonzero e bounds the search, and ch 255 matches any channel. Result 0 means found, 3 that
    // nothing matched, and 12 that a file start came first.
    struct Case {
        const char* name;
        int op;
        uint32_t c, e;
        uint8_t ch;
        int result;
        uint32_t found;
    };
    // The first row passes 8 and 9, which belong to channel 2, and stops at 10. In the bounded
    // backward row the nearest candidate is 7, which lies under the limit 8, hence 3.
    const Case cases[] = {
        {"next of channel", 2, 7, 0, 1, 0, 10},
        {"next of channel steps onto a locked cluster", 2, 14, 0, 1, 0, 15},
        {"next file start of channel", 3, 4, 0, 1, 0, 10},
        {"next file start of any channel", 3, 4, 0, 255, 0, 8},
        {"next file start past the run", 3, 17, 0, 1, 3, 0},
        {"a file start met first", 4, 7, 0, 1, 12, 0},
        {"same file, continuation", 4, 10, 0, 1, 0, 11},
        {"next bad cluster", 5, 4, 0, 255, 0, 15},
        {"next file start", 10, 8, 0, 0, 0, 10},
        {"previous of channel", 7, 10, 0, 1, 0, 7},
        {"previous of channel, bounded", 7, 10, 8, 1, 3, 0},
        {"previous file start", 8, 12, 0, 1, 0, 10},
        {"previous file start of channel 2", 8, 12, 0, 2, 0, 8},
        {"no previous below the run", 8, 4, 0, 1, 3, 0},
        {"op 0 inside", 0, 20, 0, 0, 0, 20},
        {"op 6 outside the run", 6, 41, 0, 0, 3, 0},
        {"op 13 inside", 13, 4, 0, 0, 0, 4},
        {"explicit bounds past the clusters are clamped", 2, 17, 0xFFFFFFF0u, 7, 3, 0},
    };
    for (const Case& c : cases) {
        uint32_t out;
        EXPECT_EQ(Search(c.op, c.c, c.e, c.ch, &out), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(out, c.found) << c.name;
        }
    }
    uint32_t out;
    EXPECT_EQ(Search(2, pdp->total_cluster, 0, 1, &out), 5);
}

// Op 9 is given channel 0 here yet follows channel 1, so it goes by the channel and stream of the
// start cluster.
TEST_F(Index, NextClusterOfAFile)
{
    uint32_t out;
    // Within file A.
    EXPECT_EQ(Search(9, 5, 0, 0, &out), 0);
    EXPECT_EQ(out, 6u);
    // Past A's end the next same-channel, same-stream cluster starts file C.
    EXPECT_EQ(Search(9, 7, 0, 0, &out), 3);
    // The raw search tells a new file start apart with 11; ydt_index_search gives the ordinary 3
    // for the same step.
    EXPECT_EQ(ydt_index_search_raw(pdp, 9, 7, 0, &out, 0), 11);
    // From C's end the next cluster of channel 1 with its stream is the
    // locked one (D has another stream).
    EXPECT_EQ(Search(9, 12, 0, 0, &out), 0);
    EXPECT_EQ(out, 15u);
    // Back to a file's start.
    EXPECT_EQ(Search(11, 10, 0, 1, &out), 12);
    EXPECT_EQ(Search(11, 12, 0, 1, &out), 0);
    EXPECT_EQ(out, 11u);
    EXPECT_EQ(Search(12, 10, 0, 1, &out), 12);
    EXPECT_EQ(Search(12, 12, 0, 1, &out), 0);
    EXPECT_EQ(out, 11u);
}

TEST_F(Index, RingEndAndBadClusters)
{
    uint32_t out;
    const uint32_t total = pdp->total_cluster;
    // Op 1 does not wrap: after the last cluster it finds nothing, even with cycle_flag set.
    EXPECT_EQ(Search(1, total - 1, 0, 0, &out), 3);
    EXPECT_EQ(Search(1, 3, 0, 0, &out), 0);
    EXPECT_EQ(out, 4u);
    // Stepping over the bad cluster 16 clears its item; over the locked
    // continuation 15 it marks the item as stepped over.
    DebugCapture cap;
    // A search can write to the directory: this step from 14 to 17 changes the items of both 15
    // and 16.
    EXPECT_EQ(Search(1, 14, 0, 0, &out), 0);
    EXPECT_EQ(out, 17u);
    EXPECT_TRUE(cap.Contains("jump over bad cluster, dev = 0, clus = 16"));
    ydt_dir_item bad = ydtimage::GetItem(*dev, parts[0], 16);
    EXPECT_EQ(bad.dir_flag, YDT_DIR_FIRST);
    EXPECT_EQ(bad.first_cluster_no, 16u);
    EXPECT_NE(bad.start_time, 0u);
    EXPECT_EQ(ydtimage::GetItem(*dev, parts[0], 15).dir_flag, YDT_DIR_SKIPPED);
    // Reserved clusters are stepped over untouched.
    EXPECT_EQ(Search(1, 0, 0, 0, &out), 0);
    EXPECT_EQ(out, 4u);
    EXPECT_EQ(ydtimage::GetItem(*dev, parts[0], 2).dir_flag, 0xFE);
}

TEST_F(Index, WithoutAnIndexArea)
{
    // SetUp has already mounted the indexed disk, so it is torn down by hand; the framework calls
    // TearDown again after the body, which therefore has to bear a second call.
    TearDown();
    Geometry g;
    g.index = false;
    parts = Layout({g});
    dev = Attach(parts);
    ASSERT_EQ(ydt_fs_mount(0, 0), 0);
    pdp = get_pdp(0, 0);
    uint32_t out;
    for (int op = 0; op <= 13; ++op)
        EXPECT_EQ(Search(op, 5, 0, 0, &out), 13);
    EXPECT_EQ(restore_clus_index(pdp), 13);
}

TEST_F(Index, UnreadableSectorEndsTheSearch)
{
    ydt_buffer_init();
    uint64_t sec = parts[0].g.IndexOffset() + 1;
    dev->FailReads(sec * 512, (sec + 1) * 512);
    ydt_io_callbacks cb{};
    cb.error_report = [](int disk, int code) {
        g_reported = disk * 10000 + code;
        return 0;
    };
    ydt_register_io_callbacks(&cb);
    uint32_t out;
    g_reported = -1;
    // Clusters 500 to 511 are in the first index sector; at 512 the search needs the failing one
    // and gives 4 rather than 3.
    EXPECT_EQ(ydt_index_search(pdp, 5, 500, 600, &out, 255), 4);
    EXPECT_EQ(g_reported, 9);  // partition 0, kind 9
    ydt_register_io_callbacks(nullptr);
}

TEST_F(Index, BadClustersListed)
{
    DebugCapture cap;
    print_bad_clusters(0, 0);
    // The list goes by flag 3, so the locked cluster 15 appears too.
    EXPECT_TRUE(cap.Contains("bad clusters:\n15 16 \n"));
}

TEST_F(Index, RestoreFromTheDirectory)
{
    // Wipes the index bytes of the run but spares 16, whose bad mark has to survive the rebuild.
    for (uint32_t c = 4; c <= 40; ++c)
        if (c != 16)
            ydtimage::PutIndex(*dev, parts[0], c, 0);
    // An item with an odd dir_flag: the rebuild keeps its channel 6 and marks it bad, giving 6 * 4
    // + 3 = 27.
    ydt_dir_item odd{};
    odd.dir_flag = 0x33;
    odd.chan_av = 6 << 2;
    ydtimage::PutItem(*dev, parts[0], 30, odd);
    ydt_buffer_init();
    struct Case {
        const char* name;
        uint32_t mark;
    };
    // Below 512 clusters and after a wrap (mark beyond the write position)
    // the rebuild starts at the first data cluster.
    for (const Case& c : {Case{"mark 0", 0}, Case{"mark 300", 300}, Case{"mark past the head", 1900}}) {
        SCOPED_TRACE(c.name);
        pdp->clus_index_mark = c.mark;
        DebugCapture cap;
        ASSERT_EQ(restore_clus_index(pdp), 0);
        // Rebuilt bytes may still sit in the buffers while GetIndex looks at the device, so they
        // are flushed first.
        ASSERT_EQ(sync_dev(0), 0);
        EXPECT_EQ(pdp->clus_index_mark, 40u);
        EXPECT_EQ(ydtimage::GetIndex(*dev, parts[0], 4), (1 << 2) | 2);
        EXPECT_EQ(ydtimage::GetIndex(*dev, parts[0], 9), 2 << 2);
        EXPECT_EQ(ydtimage::GetIndex(*dev, parts[0], 16), 3);
        EXPECT_EQ(ydtimage::GetIndex(*dev, parts[0], 30), (6 << 2) | 3);
        EXPECT_TRUE(cap.Contains("restore_clus_index: set bad clus 30"));
        EXPECT_EQ(ydtimage::GetIndex(*dev, parts[0], 3), 3);
        // Wiped again so that the next mark cannot pass on bytes left by this round.
        for (uint32_t c2 = 4; c2 <= 40; ++c2)
            if (c2 != 16)
                ydtimage::PutIndex(*dev, parts[0], c2, 0);
        ydt_buffer_init();
    }
}

}  // namespace
