/*
 * Builds small in-memory disks with chosen parameter blocks, chains and faults, mounts them and
 * checks the driver table, the rings, the time chart and the bytes left on the disk. A test sets
 * fields in parts, attaches them, adds chains or spoils sectors, and then calls ydt_fs_mount for
 * one partition or ydt_file_sys_init for the disk. The mounted state is global and is reached
 * through get_pdp and g_work_driver. Write counters and digests taken before the mount show
 * whether it changed the disk.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "YdtSmallDisk.h"
#include "disk/ydt_buffer.h"
#include "disk/ydt_format.h"
#include "disk/ydt_fs_init.h"
#include "disk/ydt_io_hooks.h"
#include "disk/ydt_rings.h"
#include "file/ydt_index.h"
#include "file/ydt_time_chart.h"
#include "support/DebugCapture.h"
#include "support/LibLogCapture.h"

using namespace smalldisk;
using namespace ydtfixture;
using ydtimage::Chain;

namespace {

// Counted in 512-byte sectors, not bytes: 8388608 * 512 is 4 GiB, hence the multiplication where
// the device is made.
constexpr uint64_t k4GiB = 8388608;

// Tests that loop over several disks call TearDown themselves after each case, and the framework
// calls it once more at the end, so it must stay harmless when repeated.
class Mount : public SmallDiskTest {};

// Decodes the block straight from the device, bypassing the mounted copy in memory. The callers
// pass 24 and, 1024 sectors further on, 1048, where the second copy is kept.
ydt_pdp_block ReadBlock(const MemDevice& dev, uint64_t sector)
{
    ydt_pdp_block b;
    ydt_pdp_block_get(dev.Sector512(sector).data(), &b);
    return b;
}

TEST_F(Mount, FormattedDiskMountsAndIsNotWrittenAgain)
{
    auto dev = AttachBare(k4GiB * 512);
    ASSERT_EQ(ydt_format_disk(0), 0);
    ydt_driver* pdp = get_pdp(0, 0);
    ASSERT_NE(pdp, nullptr);
    EXPECT_EQ(pdp->status, static_cast<uint32_t>(YDT_STATUS_CLEAN));
    EXPECT_EQ(pdp->type, 0u);

    // Start-up mounts the clean disk without a single write.
    dev->ResetCounts();
    int n = -1;
    EXPECT_EQ(ydt_file_sys_init(&n, 0), 0);
    EXPECT_EQ(n, 1);
    pdp = get_pdp(0, 0);
    ASSERT_NE(pdp, nullptr);
    EXPECT_EQ(g_work_driver[0], pdp);
    EXPECT_EQ(g_driver_count[0], 1u);
    // A ring of one partition points to itself, so code that walks it needs no case for a missing
    // neighbour.
    EXPECT_EQ(pdp->next, pdp);
    EXPECT_EQ(pdp->total_cluster, 1780u);
    EXPECT_EQ(pdp->start, 0u);
    EXPECT_EQ(std::memcmp(pdp->dazarad->name, "DAZARAD", 8), 0);
    // Never written: two empty segments.
    EXPECT_EQ(ydt_work_segment(pdp), YDT_NO_WORK_SEGMENT);
    EXPECT_EQ(pdp->time_sections[0].last_cluster, 0u);
    EXPECT_EQ(dev->writes, 0u);
    // A count of no writes could still hide changes waiting in the buffers; no dirty buffer rules
    // that out.
    EXPECT_EQ(ydt_buffer_dirty_count(0), 0);
}

TEST_F(Mount, CleanRecordedDiskIsByteIdenticalAfterMount)
{
    auto parts = Layout({Geometry{}});
    Part& p = parts[0];
    p.pdp.cycle_flag = 1;
    p.pdp.current_cluster = 30;
    p.pdp.start_time1 = T(10, 0, 0);
    p.pdp.end_time1 = T(10, 27, 0);
    auto dev = Attach(parts);
    // The chain starts at cluster 4 and has 27 clusters of one minute each, so it ends at cluster
    // 30 and at 10:27. Both agree with the block above, which leaves the mount nothing to correct.
    ydtimage::PutChain(*dev, p, Chain{4, 27, 0, T(10, 0, 0)});
    ydtimage::WriteBlock(*dev, p);
    std::string before = dev->Digest();
    dev->ResetCounts();
    int n = 0;
    ASSERT_EQ(ydt_file_sys_init(&n, 0), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(dev->writes, 0u);
    EXPECT_EQ(dev->Digest(), before);
}

TEST_F(Mount, RingHeadChoice)
{
    struct Case {
        const char* name;
        uint8_t flag0, flag1;
        int end0, end1;  // minutes
        int head;
    };
    // Flag 0 means not yet recorded, while 1 and 2 both count as recorded. A fresh partition wins
    // over a recorded one even with an earlier end, as with 10:10 against 10:50; otherwise the
    // later end wins, and on a tie the lower slot.
    const Case cases[] = {
        {"both recorded: later end heads", 1, 1, 30, 40, 1},
        {"both recorded: later end heads (first)", 2, 1, 50, 40, 0},
        {"equal ends keep the earlier slot", 1, 1, 40, 40, 0},
        {"a fresh partition heads", 1, 0, 50, 10, 1},
        {"two fresh: later end heads", 0, 0, 20, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parts = Layout({Geometry{}, Geometry{}});
        parts[0].pdp.cycle_flag = c.flag0;
        parts[1].pdp.cycle_flag = c.flag1;
        parts[0].pdp.end_time1 = T(10, c.end0, 0);
        parts[1].pdp.end_time1 = T(10, c.end1, 0);
        auto dev = Attach(parts);
        int n = 0;
        ASSERT_EQ(ydt_file_sys_init(&n, 0), 0);
        EXPECT_EQ(n, 2);
        ASSERT_NE(g_work_driver[0], nullptr);
        EXPECT_EQ(g_work_driver[0]->part_no, static_cast<uint32_t>(c.head));
        EXPECT_EQ(g_driver_count[0], 2u);
        // With two partitions, two steps along next must lead back to the head.
        EXPECT_EQ(g_work_driver[0]->next->next, g_work_driver[0]);
    }
}

TEST_F(Mount, RingRunsByStartTimeAfterTheHeadAndLogsIt)
{
    auto parts = Layout({Geometry{}, Geometry{}, Geometry{}, Geometry{}});
    // Part 2 has the latest end, 11:50, and becomes the head although it starts last. Part 3 has
    // failed, so the others follow by start time: part 1 at 9:10, then part 0 at 9:30.
    const int starts[] = {30, 10, 40, 20};
    for (int i = 0; i < 4; ++i) {
        parts[i].pdp.cycle_flag = 1;
        parts[i].pdp.start_time1 = T(9, starts[i], 0);
        parts[i].pdp.end_time1 = T(11, i == 2 ? 50 : 10, 0);
    }
    parts[3].pdp.err_code = YDT_ERR_FAILED;  // left out of the ring
    auto dev = Attach(parts);
    EventRecorder ev;
    uint32_t stamp = g_ydt_change_stamp;
    int n = 0;
    ASSERT_EQ(ydt_file_sys_init(&n, 0), 0);
    EXPECT_EQ(n, 3);
    // The stamp rises by one for the whole start-up, not once for each partition mounted.
    EXPECT_EQ(g_ydt_change_stamp, stamp + 1);
    ydt_driver* h = g_work_driver[0];
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->part_no, 2u);
    EXPECT_EQ(h->next->part_no, 1u);
    EXPECT_EQ(h->next->next->part_no, 0u);
    EXPECT_EQ(h->next->next->next, h);
    EXPECT_EQ(h->prev->part_no, 0u);
    // The failed partition is still in the driver table; it is just not linked into a ring.
    EXPECT_EQ(get_pdp(0, 3)->next, nullptr);
    // The log numbers disks and partitions from 1, so 1-3 is disk 0, part 2. Its hours, minutes
    // and seconds are not padded with zeros.
    EXPECT_TRUE(ev.Has("YDT1", "1-3 3/5-9:40:0 ~ 3/5-11:50:0"));
    EXPECT_TRUE(ev.Has("YDT1", "1-2 3/5-9:10:0"));
    EXPECT_FALSE(ev.Has("YDT1", "1-4 "));
}

TEST_F(Mount, NoRecordingPartitionGivesSeven)
{
    auto parts = Layout({Geometry{}});
    parts[0].pdp.type = 4;
    auto dev = Attach(parts);
    int n = -1;
    // The partition of type 4 does mount and heads the ring for its type, as g_work_driver is
    // indexed by type. The count and the result 7 concern type 0 alone.
    EXPECT_EQ(ydt_file_sys_init(&n, 0), 7);
    EXPECT_EQ(n, 0);
    ASSERT_NE(get_pdp(0, 0), nullptr);
    EXPECT_EQ(g_work_driver[4], get_pdp(0, 0));
}

TEST_F(Mount, UncleanPartitionGetsItsOpenChainClosed)
{
    struct Case {
        const char* name;
        uint16_t lastSectors;
        uint16_t expectLen;
    };
    // A cluster has 8 sectors. 7 is a possible length and is kept, while 9 cannot be one and is
    // stored as 0, the same as when nothing was recorded.
    for (const Case& c : {Case{"sectors used kept", 7, 7}, Case{"none recorded", 0, 0},
                          Case{"beyond the cluster", 9, 0}}) {
        SCOPED_TRACE(c.name);
        auto parts = Layout({Geometry{}});
        Part& p = parts[0];
        // Status 0 says the partition was not closed cleanly, and this is what makes the mount
        // look for recordings past the saved position.
        p.pdp.status = 0;
        p.pdp.cycle_flag = 1;
        p.pdp.current_cluster = 7;  // saved before the last clusters were written
        p.pdp.start_time1 = T(10, 0, 0);
        p.pdp.end_time1 = T(10, 3, 0);
        auto dev = Attach(parts);
        ydtimage::PutChain(*dev, p, Chain{4, 3, 0, T(10, 0, 0)});
        // The open chain covers clusters 7 to 10 and the minutes from 10:03 to 10:07. The block
        // still says cluster 7 and 10:03, so the mount has to find the true end from the directory
        // items.
        Chain open{7, 4, 1, T(10, 3, 0)};
        open.closed = false;
        open.lastSectors = c.lastSectors;
        ydtimage::PutChain(*dev, p, open);
        for (uint32_t clus = 7; clus < 11; ++clus)
            ydtimage::PutIndex(*dev, p, clus, 0);  // the index lags behind
        ydtimage::WriteBlock(*dev, p);

        ASSERT_EQ(ydt_fs_mount(0, 0), 0);
        ydt_driver* pdp = get_pdp(0, 0);
        ASSERT_NE(pdp, nullptr);
        EXPECT_EQ(pdp->current_cluster, 10u);
        EXPECT_EQ(pdp->end_time1, T(10, 7, 0));
        ydt_pdp_block saved = ReadBlock(*dev, 24);
        // Both copies of the block must carry the new position and the clean status, or the next
        // start-up would repair again or go by the old position.
        EXPECT_EQ(saved.status, static_cast<uint32_t>(YDT_STATUS_CLEAN));
        EXPECT_EQ(saved.current_cluster, 10u);
        EXPECT_EQ(ReadBlock(*dev, 1048).current_cluster, 10u);
        // The directory and index changes may still be in the buffers, so they are flushed before
        // being read from the device. The parameter blocks above were readable without this.
        ASSERT_EQ(sync_dev(0), 0);
        ydt_dir_item first = ydtimage::GetItem(*dev, p, 7);
        // Four clusters give item_num 3 in the first item. The length and the end time are written
        // to both the first and the last item of the chain.
        EXPECT_EQ(first.item_num, 3);
        EXPECT_EQ(first.sectors_used, c.expectLen);
        EXPECT_EQ(first.end_time, T(10, 7, 0));
        ydt_dir_item last = ydtimage::GetItem(*dev, p, 10);
        // A next cluster of 0 marks the end of the chain.
        EXPECT_EQ(last.down_cluster_no, 0u);
        EXPECT_EQ(last.sectors_used, c.expectLen);
        EXPECT_EQ(last.end_time, T(10, 7, 0));
        // The upper bits hold the chain's third value, here 1, and the low two bits the state: 2
        // for the first cluster, 0 for those that follow. The entries were zeroed above, so these
        // values come from the repair.
        EXPECT_EQ(ydtimage::GetIndex(*dev, p, 7), (1 << 2) | 2);
        EXPECT_EQ(ydtimage::GetIndex(*dev, p, 8), 1 << 2);
        EXPECT_EQ(ydtimage::GetIndex(*dev, p, 3), 3);  // reserved stays
        TearDown();
    }
}

TEST_F(Mount, UncleanPartitionWithNothingBeyondKeepsItsPosition)
{
    auto parts = Layout({Geometry{}});
    Part& p = parts[0];
    p.pdp.status = 0;
    p.pdp.cycle_flag = 1;
    p.pdp.current_cluster = 100;
    // These values for the older run are wrong on purpose. The chain put on the disk covers
    // clusters 356 to 1499 from 6:00, and the mount has to replace 900 and 8:00 with what it finds
    // there.
    p.pdp.start_cluster2 = 900;
    p.pdp.end_cluster2 = 1500;
    p.pdp.start_time2 = T(8, 0, 0);
    auto dev = Attach(parts);
    ydtimage::PutChain(*dev, p, Chain{4, 97, 0, T(10, 0, 0)});
    ydtimage::PutChain(*dev, p, Chain{356, 1144, 0, T(6, 0, 0), 1});
    ASSERT_EQ(ydt_fs_mount(0, 0), 0);
    ydt_driver* pdp = get_pdp(0, 0);
    ASSERT_NE(pdp, nullptr);
    EXPECT_EQ(pdp->current_cluster, 100u);
    // The older run starts one interval past the write position.
    EXPECT_EQ(pdp->start_cluster2, 356u);
    EXPECT_EQ(pdp->start_time2, T(6, 0, 0));
    EXPECT_EQ(pdp->status, static_cast<uint32_t>(YDT_STATUS_CLEAN));
}

TEST_F(Mount, TimeChartAcrossAClockCollision)
{
    auto parts = Layout({Geometry{}});
    Part& p = parts[0];
    p.pdp.cycle_flag = 1;
    p.pdp.current_cluster = 15;
    // One collision splits the recording in two. An index of 1 says that it was passed during the
    // present run, so segment 1 is the one being written.
    p.pdp.collision_count = 1;
    p.pdp.collision_index = 1;
    p.pdp.start_time1 = T(10, 0, 0);
    auto dev = Attach(parts);
    ydtimage::PutChain(*dev, p, Chain{4, 6, 0, T(10, 0, 0)});
    ydtimage::PutChain(*dev, p, Chain{10, 6, 0, T(9, 0, 0)});  // the clock went back
    // The list holds the first cluster recorded after the clock changed, so segment 0 ends one
    // before it, at 9, and segment 1 starts at 10. Each segment keeps its own times, even though
    // the second lies earlier in the day.
    ydtimage::WriteCollisions(*dev, p, {10});
    ydtimage::WriteBlock(*dev, p);
    ASSERT_EQ(ydt_fs_mount(0, 0), 0);
    ydt_driver* pdp = get_pdp(0, 0);
    ASSERT_NE(pdp, nullptr);
    const ydt_time_section* s = pdp->time_sections;
    EXPECT_EQ(ydt_work_segment(pdp), 1u);
    EXPECT_EQ(s[0].driver, pdp);
    EXPECT_EQ(s[0].first_cluster, 4u);
    EXPECT_EQ(s[0].last_cluster, 9u);
    EXPECT_EQ(s[0].start_time, T(10, 0, 0));
    EXPECT_EQ(s[0].end_time, T(10, 6, 0));
    EXPECT_EQ(s[1].first_cluster, 10u);
    EXPECT_EQ(s[1].last_cluster, 15u);
    EXPECT_EQ(s[1].start_time, T(9, 0, 0));
    EXPECT_EQ(s[1].end_time, T(9, 6, 0));
    // A segment with zero clusters is unused and ends the chart.
    EXPECT_EQ(s[2].first_cluster, 0u);
    EXPECT_EQ(s[2].last_cluster, 0u);
}

TEST_F(Mount, TimeChartOfAWrappedRing)
{
    auto parts = Layout({Geometry{}});
    Part& p = parts[0];
    // The ring has wrapped: clusters 4 to 20 are new and those after 20 are from the previous
    // round. Index 0 with a count of 1 puts the collision at 500 into the older part, which gives
    // three segments: 4 to 20, 21 to 499 and 500 to 1000.
    p.pdp.cycle_flag = 2;
    p.pdp.current_cluster = 20;
    p.pdp.start_cluster2 = 276;
    p.pdp.end_cluster2 = 1000;
    p.pdp.start_time2 = T(6, 16, 0);
    p.pdp.end_time2 = T(7, 30, 0);
    p.pdp.collision_count = 1;
    p.pdp.collision_index = 0;
    p.pdp.start_time1 = T(10, 0, 0);
    auto dev = Attach(parts);
    ydtimage::PutChain(*dev, p, Chain{4, 17, 0, T(10, 0, 0)});
    ydtimage::PutChain(*dev, p, Chain{21, 479, 0, T(6, 0, 0), 1});
    ydtimage::PutChain(*dev, p, Chain{500, 501, 0, T(5, 0, 0), 1});
    ydtimage::WriteCollisions(*dev, p, {500});
    ydtimage::WriteBlock(*dev, p);
    ASSERT_EQ(ydt_fs_mount(0, 0), 0);
    ydt_driver* pdp = get_pdp(0, 0);
    const ydt_time_section* s = pdp->time_sections;
    EXPECT_EQ(ydt_work_segment(pdp), 0u);
    EXPECT_EQ(s[0].first_cluster, 4u);
    EXPECT_EQ(s[0].last_cluster, 20u);
    EXPECT_EQ(s[0].end_time, T(10, 17, 0));
    // The older part is charted from the cluster right after the current one, 20 + 1, and its
    // start time is read from that cluster. The block's own start, 276, lies 256 clusters past the
    // write position and is not used here.
    EXPECT_EQ(s[1].first_cluster, 21u);
    EXPECT_EQ(s[1].start_time, T(6, 0, 0));
    EXPECT_EQ(s[1].last_cluster, 499u);
    EXPECT_EQ(s[1].end_time, ydt_time_add_seconds(T(6, 0, 0), 479));
    EXPECT_EQ(s[2].first_cluster, 500u);
    EXPECT_EQ(s[2].start_time, T(5, 0, 0));
    EXPECT_EQ(s[2].last_cluster, 1000u);
    // This end comes from end_time2 in the block. The chain alone would end 501 seconds after
    // 5:00, at 5:08:21.
    EXPECT_EQ(s[2].end_time, T(7, 30, 0));
}

TEST_F(Mount, CollisionListOutOfOrderIsNotFollowed)
{
    auto parts = Layout({Geometry{}});
    Part& p = parts[0];
    p.pdp.cycle_flag = 1;
    p.pdp.current_cluster = 40;
    p.pdp.collision_count = 3;
    p.pdp.collision_index = 3;
    auto dev = Attach(parts);
    ydtimage::PutChain(*dev, p, Chain{4, 37, 0, T(10, 0, 0)});
    // Entries must rise and stay inside the partition. 20 is accepted and 10 is lower, so one
    // collision remains. The saved index 3 is cut down to match, or the work segment would point
    // at an empty entry.
    ydtimage::WriteCollisions(*dev, p, {20, 10, 0xFFFFFFF0u});
    ydtimage::WriteBlock(*dev, p);
    ASSERT_EQ(ydt_fs_mount(0, 0), 0);
    ydt_driver* pdp = get_pdp(0, 0);
    EXPECT_EQ(ydt_chart_collisions(pdp), 1u);
    EXPECT_EQ(ydt_work_segment(pdp), 1u);
    EXPECT_EQ(pdp->time_sections[1].first_cluster, 20u);
    EXPECT_EQ(pdp->time_sections[1].last_cluster, 40u);
}

TEST_F(Mount, CorruptParameterBlocksAreRefused)
{
    struct Case {
        const char* name;
        std::function<void(ydt_pdp_block&)> spoil;
    };
    // Each case spoils one field of an otherwise valid block, so a refusal can be traced to that
    // field. The limit of 128 collisions follows from one 512-byte sector of four-byte entries; a
    // count of 129 would read beyond it.
    const Case cases[] = {
        {"magic", [](ydt_pdp_block& b) { b.magic = 0; }},
        {"sector size", [](ydt_pdp_block& b) { b.sector_size = 4096; }},
        {"no sectors per cluster", [](ydt_pdp_block& b) { b.sec_per_clus = 0; }},
        {"sectors per cluster not a power of two", [](ydt_pdp_block& b) { b.sec_per_clus = 12; }},
        {"clusters beyond the partition", [](ydt_pdp_block& b) { b.total_cluster = 0x10000000; }},
        {"clusters past the partition's end", [](ydt_pdp_block& b) { b.total_cluster += 100; }},
        {"data offset beyond the partition", [](ydt_pdp_block& b) { b.data_offset = 0xFFFFFF00u; }},
        {"no reserved clusters", [](ydt_pdp_block& b) { b.rev_clus = 0; }},
        {"all clusters reserved", [](ydt_pdp_block& b) { b.rev_clus = b.total_cluster; }},
        {"current cluster", [](ydt_pdp_block& b) { b.current_cluster = b.total_cluster; }},
        {"older run", [](ydt_pdp_block& b) { b.end_cluster2 = 0xFFFFFFFFu; }},
        {"129 collisions", [](ydt_pdp_block& b) { b.collision_count = 129; }},
        {"collision index", [](ydt_pdp_block& b) { b.collision_index = 3; }},
        {"collision offset", [](ydt_pdp_block& b) { b.collision_offset = 900; }},
        {"dir in the data", [](ydt_pdp_block& b) { b.dir_offset = b.data_offset - 3; }},
        {"dir over the parameters", [](ydt_pdp_block& b) { b.dir_offset = 20; }},
        {"index in the data", [](ydt_pdp_block& b) { b.index_offset = b.data_offset; }},
        {"ext dir in the data", [](ydt_pdp_block& b) { b.ext_dir_offset = b.data_offset - 1; }},
        {"free type", [](ydt_pdp_block& b) { b.type = 255; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parts = Layout({Geometry{}});
        c.spoil(parts[0].pdp);
        auto dev = Attach(parts);
        std::string before = dev->Digest();
        DebugCapture cap;
        int n = -1;
        EXPECT_EQ(ydt_file_sys_init(&n, 0), 7);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(get_pdp(0, 0), nullptr);
        EXPECT_TRUE(cap.Contains("mount fs partition failed."));
        // This extra check is tied to the case by its name. Renaming the case would drop the check
        // without a failure.
        if (std::string(c.name) == "clusters beyond the partition") {
            EXPECT_TRUE(cap.Contains("ydt_fs_mount failed, partition crashed"));
        }
        // A refused partition must be left as it was found, with no repair and no saved block.
        EXPECT_EQ(dev->Digest(), before);
        TearDown();
    }
}

TEST_F(Mount, RefusalsNameTheCheckAndItsValueAtWarningLevel)
{
    struct Case {
        const char* name;
        // spoilBlock changes the parts before they are written to the device, and spoilDisk
        // changes sectors afterwards. Either may be null, and both are tested before the call.
        std::function<void(std::vector<Part>&)> spoilBlock;
        std::function<void(MemDevice&, const std::vector<Part>&)> spoilDisk;
        const char* line;
    };
    // Makes a step that rewrites the sector count in partition 0's table entry. An argument of 0
    // is not stored as such: it selects total_cluster * sec_per_clus - 1, one sector fewer than
    // the clusters alone take up.
    const auto entryCount = [](uint64_t count) {
        return [count](MemDevice& dev, const std::vector<Part>& parts) {
            std::vector<uint8_t> table = dev.Sector512(YDT_PTABLE_SECTOR);
            ydt_ptable_set_entry(table.data(), 0, parts[0].start,
                                 count != 0 ? count : parts[0].pdp.total_cluster *
                                                              uint64_t(parts[0].pdp.sec_per_clus) -
                                                          1);
            dev.PokeSector512(YDT_PTABLE_SECTOR, table);
        };
    };
    const Case cases[] = {
        {"magic", [](std::vector<Part>& p) { p[0].pdp.magic = 0x1234; }, nullptr,
         "disk 0 part 0 refused: parameter block magic check failed, value 4660"},
        {"sector size", [](std::vector<Part>& p) { p[0].pdp.sector_size = 4096; }, nullptr,
         "parameter block sector size check failed, value 4096"},
        {"dir area", [](std::vector<Part>& p) { p[0].pdp.dir_offset = 20; }, nullptr,
         "parameter block dir area check failed, value 20"},
        {"table entry", nullptr, entryCount(20),
         "disk 0 part 0 refused: table entry (sectors in the entry) check failed, value 20"},
        {"capacity", nullptr, entryCount(0),
         "partition capacity (clusters in the table entry) check failed"},
        {"header", nullptr,
         [](MemDevice& dev, const std::vector<Part>&) {
             std::vector<uint8_t> s0 = dev.Sector512(0);
             // The header's signature ends in the last byte of sector 0, so clearing that byte is
             // enough for the whole disk to be refused.
             s0[511] = 0;
             dev.PokeSector512(0, s0);
         },
         "disk 0 refused: header check failed, version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parts = Layout({Geometry{}});
        if (c.spoilBlock)
            c.spoilBlock(parts);
        auto dev = Attach(parts);
        if (c.spoilDisk)
            c.spoilDisk(*dev, parts);
        LibLogCapture log;
        int n = -1;
        EXPECT_EQ(ydt_file_sys_init(&n, 0), 7);
        EXPECT_EQ(n, 0);
        // The line must appear exactly once, so a check that logs again on its way out fails here
        // too.
        EXPECT_EQ(log.Count("WARNING", c.line), 1) << log.Text();
        TearDown();
    }
}

TEST_F(Mount, AnUncleanPartitionCheckedBeforeItsRepair)
{
    // A corrupt block of a partition not closed cleanly is not repaired.
    auto parts = Layout({Geometry{}});
    // Status 0 asks for a repair, but cluster 5000 fails the range check. The check has to come
    // first, because the repair starts from this position and writes; the equal digests show that
    // it did not run.
    parts[0].pdp.status = 0;
    parts[0].pdp.current_cluster = 5000;
    auto dev = Attach(parts);
    std::string before = dev->Digest();
    EXPECT_EQ(ydt_fs_mount(0, 0), -1);
    EXPECT_EQ(get_pdp(0, 0), nullptr);
    EXPECT_EQ(dev->Digest(), before);
}

TEST_F(Mount, PartitionRunningPastTheDeviceMountsAsWrittenWithoutGrowingTheDisk)
{
    // A cut-short copy: the second partition's parameter sectors lie inside
    // the device, the rest of it past the end.
    auto parts = Layout({Geometry{}, Geometry{}});
    // The device holds the first partition and 4096 sectors more. The second partition's two
    // parameter blocks, at 24 and 1048 from its start, fit in that rest, so it can be mounted
    // although its table entry reaches past the end.
    auto dev = MemDevice::Make(parts[0].g.Sectors() * 512 + 4096 * 512);
    ydtimage::Write(*dev, parts);
    AttachAll({dev});
    const std::string before = dev->Digest();
    uint64_t cap = ide_capacity(0);
    ydt_part_entry e[4];
    ASSERT_EQ(ydt_read_partitions(0, e, 4), 0);
    EXPECT_EQ(e[1].count, parts[1].g.Sectors()) << "the entry is taken as written";
    // The entry's count must not raise the capacity, or reads would be let through to sectors that
    // do not exist.
    EXPECT_LE(ide_capacity(0), cap);
    int n = 0;
    EXPECT_EQ(ydt_file_sys_init(&n, 0), 0);
    EXPECT_EQ(n, 2);
    EXPECT_NE(get_pdp(0, 1), nullptr);
    EXPECT_LE(ide_capacity(0), cap);
    // Reads past the end fail; nothing is written.
    std::vector<uint8_t> sector(512);
    // Sectors are numbered from 0, so the sector numbered cap is the first one past the end.
    EXPECT_NE(bread_multi_quiet(0, 1, cap, sector.data()), 0);
    EXPECT_EQ(dev->Digest(), before);
}

TEST_F(Mount, CapacityMatchOfThePartitionTable)
{
    struct Case {
        uint64_t spare;
        bool replaced;
    };
    // When the table's sum is 1000 sectors below the device size, the device size stands; at 5000
    // the sum replaces it. The limit lies somewhere between, and the test does not pin it down.
    for (const Case& c : {Case{1000, false}, Case{5000, true}}) {
        SCOPED_TRACE(c.spare);
        auto parts = Layout({Geometry{}});
        auto dev = Attach(parts, c.spare);
        uint64_t sum = parts[0].g.Sectors();
        ASSERT_EQ(ide_capacity(0), sum + c.spare);
        ydt_part_entry e[4];
        ASSERT_EQ(ydt_read_partitions(0, e, 4), 0);
        EXPECT_EQ(ide_capacity(0), c.replaced ? sum : sum + c.spare);
        // An override of 0 means that the size reported by the device applies.
        EXPECT_EQ(g_disk_cap_override[0], c.replaced ? sum : 0);
        TearDown();
    }
}

TEST_F(Mount, PartitionBeyondTwoTerabytes)
{
    // Partition 0 starts past 2^32 sectors; the table's sum of counts is
    // far below the disk, yet the capacity keeps the partition readable.
    Part p = MakePart(1ull << 32, 0);
    auto dev = Attach({p});
    const uint64_t cap = ide_capacity(0);
    int n = 0;
    ASSERT_EQ(ydt_file_sys_init(&n, 0), 0);
    EXPECT_EQ(ide_capacity(0), cap);
    ydt_driver* pdp = get_pdp(0, 0);
    ASSERT_NE(pdp, nullptr);
    // 2^32 does not fit in 32 bits and would be cut to 0, which is also a valid start. The test
    // would then be reading another place on the disk without noticing.
    EXPECT_EQ(pdp->start, 1ull << 32);
    EXPECT_EQ(pdp->start_sector, 1ull << 32);
    // An I/O error in its reserved clusters fails it (64-bit sums).
    ydt_disk_io_error(0, p.start + p.g.DataOffset() + 1, 2);
    EXPECT_EQ(pdp->err_code, static_cast<uint32_t>(YDT_ERR_FAILED));
}

TEST_F(Mount, CollisionSectorIsSavedToItsOwnPlace)
{
    auto parts = Layout({Geometry{}});
    auto dev = Attach(parts);
    ASSERT_EQ(ydt_fs_mount(0, 0), 0);
    ydt_driver* pdp = get_pdp(0, 0);
    // The array is changed directly here, so the dirty flag is set by hand along with it.
    pdp->collision[0] = 77;
    pdp->collision_dirty = 1;
    pdp->collision_offset = 3000;  // whatever the block says
    ASSERT_EQ(save_pdp(pdp), 0);
    // Sectors 28 and 1052 each lie 4 past a copy of the parameter block. The save goes by these
    // fixed places, and sector 3000, named in the mounted block, stays empty.
    uint32_t first;
    std::memcpy(&first, dev->Sector512(28).data(), 4);
    EXPECT_EQ(first, 77u);
    std::memcpy(&first, dev->Sector512(1052).data(), 4);
    EXPECT_EQ(first, 77u);
    EXPECT_TRUE(dev->IsZero(3000 * 512, 512));
}

TEST_F(Mount, HeaderAndTableFailures)
{
    auto parts = Layout({Geometry{}});
    auto dev = Attach(parts);
    ydt_part_entry e[4];
    // Signature missing.
    std::vector<uint8_t> s0 = dev->Sector512(0);
    s0[511] = 0;
    dev->PokeSector512(0, s0);
    // Resetting the buffers makes the next call read sector 0 from the device again and not an
    // earlier copy.
    ydt_buffer_init();
    EXPECT_EQ(ydt_read_partitions(0, e, 4), 1002);
    s0[511] = 'Z';
    dev->PokeSector512(0, s0);
    ydt_buffer_init();
    // Fault ranges are given in bytes with the end excluded, so this hits sector 0 alone. A
    // missing signature gives 1002 and an unreadable header 1003, and the table in sector 20 gives
    // 4.
    dev->FailReads(0, 512);
    EXPECT_EQ(ydt_read_partitions(0, e, 4), 1003);
    dev->ClearFaults();
    dev->FailReads(20 * 512, 21 * 512);
    EXPECT_EQ(ydt_read_partitions(0, e, 4), 4);
    dev->ClearFaults();
    dev->FailReads(10 * 512, 11 * 512);
    EXPECT_EQ(ydt_fs_mount(0, 0), 1);
    dev->ClearFaults();
    dev->FailReads(28 * 512, 29 * 512);
    DebugCapture cap;
    EXPECT_EQ(ydt_fs_mount(0, 0), -1);
    EXPECT_TRUE(cap.Contains("collision sec read error"));
    EXPECT_EQ(get_pdp(0, 0), nullptr);  // no half-filled entry stays behind
    dev->ClearFaults();
    // The same partition mounts once the faults are gone, so the failed attempts left nothing that
    // blocks a later one.
    EXPECT_EQ(ydt_fs_mount(0, 0), 0);
}

TEST_F(Mount, FullDriverTableFailsCleanly)
{
    auto parts = Layout({Geometry{}});
    auto dev = Attach(parts);
    // Type 0 makes each slot count as taken, and disk 9 keeps the entries from being found as disk
    // 0, part 0. The mount then has no slot to use and must fail without replacing one.
    for (int i = 0; i < YDT_MAX_DRIVER; ++i) {
        g_driver[i].type = 0;
        g_driver[i].disk_no = 9;
        g_driver[i].part_no = static_cast<uint32_t>(i);
    }
    DebugCapture cap;
    EXPECT_EQ(ydt_fs_mount(0, 0), -1);
    EXPECT_TRUE(cap.Contains("get_empty_driver failed!!!!!!!!!!!!!"));
    EXPECT_EQ(get_pdp(0, 0), nullptr);
}

TEST_F(Mount, OldVersionHeaderIsConvertedOnce)
{
    // A geometry whose reserved clusters hold the user-data area.
    Geometry big;
    // 1920 reserved clusters of 64 sectors give 122880 sectors ahead of the recordings, enough for
    // the user-data area. With the default geometry the same area would reach into recorded
    // clusters.
    big.spc = 64;
    big.rev = 1920;
    big.total = 2048;
    for (bool fits : {true, false}) {
        SCOPED_TRACE(fits);
        auto parts = Layout({fits ? big : Geometry{}});
        parts[0].pdp.ud_item_count = 0;
        parts[0].pdp.ud_offset = 0;
        auto dev = Attach(parts);
        std::vector<uint8_t> s0 = dev->Sector512(0);
        // Seven bytes include the terminating zero. The older header also has no signature, so the
        // last two bytes are cleared as well.
        std::memcpy(s0.data(), "YDT0.3", 7);
        s0[510] = s0[511] = 0;
        dev->PokeSector512(0, s0);
        // Data in the range the user-data area would take.
        const uint64_t ud = parts[0].g.DataOffset() + YDT_UD_AREA_OFFSET;
        dev->PokeSector512(ud + 5, std::vector<uint8_t>(512, 0x5A));
        DebugCapture cap;
        int n = 0;
        ASSERT_EQ(ydt_file_sys_init(&n, 0), 0);
        EXPECT_TRUE(cap.Contains("YDT0.3->YDT0.4 compat convert!"));
        // The header is raised to the new version in both cases, even when the area is not
        // created; otherwise the conversion would be tried at each start-up.
        EXPECT_EQ(std::memcmp(dev->Sector512(0).data(), "YDT0.4", 7), 0);
        ydt_pdp_block b = ReadBlock(*dev, 24);
        if (fits) {
            EXPECT_EQ(b.ud_offset, ud);
            EXPECT_EQ(b.ud_item_count, YDT_UD_ITEM_COUNT);
            // The filled sector tells the outcomes apart: it is cleared when the area is created
            // there, and kept when it may belong to a recording.
            EXPECT_TRUE(dev->IsZero((ud + 5) * 512, 512));
        } else {
            EXPECT_TRUE(cap.Contains("overlaps recordings, not converted"));
            EXPECT_EQ(b.ud_item_count, 0u);
            EXPECT_FALSE(dev->IsZero((ud + 5) * 512, 512));
        }
        // The next start-up changes nothing.
        dev->ResetCounts();
        ASSERT_EQ(ydt_file_sys_init(&n, 0), 0);
        EXPECT_EQ(g_ydt_converted_mask, 0u);
        EXPECT_EQ(dev->writes, 0u);
        TearDown();
    }
}

TEST_F(Mount, OldLayoutLosesItsStaleKeyBlock)
{
    Geometry g;
    // The clearing depends on this directory offset. Mounts with the default layout elsewhere in
    // these tests write nothing at all.
    g.dirOffset = YDT_OLD_DIR_OFFSET;
    auto parts = Layout({g});
    auto dev = Attach(parts);
    std::vector<uint8_t> key(512, 0);
    key[0] = 1;
    dev->PokeSector512(10, key);
    EventRecorder ev;
    ASSERT_EQ(ydt_fs_mount(0, 0), 0);
    EXPECT_TRUE(dev->IsZero(10 * 512, 512));
    EXPECT_TRUE(ev.Has("YDT", "delete 10 block data, dir_offset:187"));
}

TEST_F(Mount, ResetForAFormatMountsNothing)
{
    auto parts = Layout({Geometry{}});
    auto dev = Attach(parts);
    ASSERT_EQ(ydt_fs_mount(0, 0), 0);
    // Set to a value other than the default, so that the 10 expected after the reset proves it was
    // put back.
    g_redund[0][0].redund_dir_nums = 3;
    uint32_t stamp = g_ydt_change_stamp;
    EXPECT_EQ(ydt_file_sys_init_new(0), 0);
    EXPECT_EQ(get_pdp(0, 0), nullptr);
    // -1 marks a key block that has not been loaded, which differs from version 0, the value it
    // takes at the mount below.
    EXPECT_EQ(g_part_key_param[0][0].version, -1);
    EXPECT_EQ(g_redund[0][0].redund_dir_nums, 10u);
    EXPECT_NE(g_ydt_change_stamp, stamp);
    // The first mount after it takes the never-loaded key block as version 0.
    ASSERT_EQ(ydt_fs_mount(0, 0), 0);
    EXPECT_EQ(g_part_key_param[0][0].version, 0);
}

}  // namespace
