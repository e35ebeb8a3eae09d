/*
 * Checks how directory items are read and written on an in-memory disk. MountOne puts up a disk
 * with one partition; a test then plants items straight on the device and reads them through the
 * core, or sets them through the core and looks at the device. A sector cache lies between the
 * two, so a cached sector changed on the device needs ydt_buffer_init before it is read again, and
 * unsynced changes need sync_dev before the device shows them. The last test fakes the wall clock
 * instead.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "YdtSmallDisk.h"
#include "disk/ydt_buffer.h"
#include "file/ydt_dir.h"
#include "file/ydt_ud_area.h"
#include "platform/Clock.h"
#include "support/DebugCapture.h"

using namespace smalldisk;
using ydtimage::Chain;

namespace {

class DirItems : public SmallDiskTest {
protected:
    // The ASSERT macros need a void function, so a failed mount is only recorded here and the
    // returned pointer may be null. A second call replaces parts and dev.
    ydt_driver* MountOne(Geometry g = Geometry{})
    {
        parts = Layout({g});
        dev = Attach(parts);
        EXPECT_EQ(ydt_fs_mount(0, 0), 0);
        return get_pdp(0, 0);
    }
    std::vector<Part> parts;
    std::shared_ptr<MemDevice> dev;
};

TEST_F(DirItems, AddressingAndRange)
{
    ydt_driver* pdp = MountOne();
    ASSERT_NE(pdp, nullptr);
    ydt_dir_item it{};
    it.dir_flag = YDT_DIR_FIRST;
    it.start_time = T(1, 2, 3);
    // With the trailing 1 the item is on the device when the call returns, so the raw sector can
    // be read without a sync. Items take 32 bytes: 17 * 32 = 544 = 512 + 32, and the flag is byte
    // 1 of the item, hence s[33].
    ASSERT_EQ(set_dir_item_info(pdp, 17, &it, 1), 0);
    // Cluster 17: second sector of the dir area, byte 32.
    std::vector<uint8_t> s = dev->Sector512(parts[0].g.dirOffset + 1);
    EXPECT_EQ(s[33], YDT_DIR_FIRST);
    ydt_time t = 0;
    ASSERT_EQ(get_dir_item_time(pdp, 17, &t), 0);
    EXPECT_EQ(t, T(1, 2, 3));

    const uint32_t total = pdp->total_cluster;
    ydt_dir_item out{};
    // The upper limit is inclusive: total_cluster, 2048 here, is still accepted and 2049 is the
    // first number refused.
    EXPECT_EQ(get_dir_item_info(pdp, total, &out), 0);
    DebugCapture cap;
    out.alarm = 0x77;
    EXPECT_EQ(get_dir_item_info(pdp, total + 1, &out), 5);
    EXPECT_EQ(out.alarm, 0x77);  // untouched
    EXPECT_TRUE(cap.Contains("GET_DIR_ITEM(0 2049 get_dir_item_info) failed!!!!!!!!!!!!"));
    // The largest 32-bit number must be refused too; a range check that added one to it would wrap
    // to 0 and let it pass.
    EXPECT_EQ(set_dir_file_alrm(pdp, 0xFFFFFFFFu, 1, 1), 5);
    ydt_ext_dir_item ext;
    EXPECT_EQ(GET_EXT_DIR_ITEM(pdp, total + 1, &ext), 5);
    EXPECT_TRUE(cap.Contains("GET_EXT_DIR_ITEM(0 2049) failed!!!!!!!!!!!!"));

    // An unreadable dir sector: 4, reported as a directory failure.
    ydt_buffer_init();
    // Cluster 40 lies in directory sector 40 / 16 = 2. The buffers are reset first so that the
    // read has to reach the failing device.
    dev->FailReads((parts[0].g.dirOffset + 2) * 512ull, (parts[0].g.dirOffset + 3) * 512ull);
    EXPECT_EQ(get_dir_item_info(pdp, 40, &out), 4);
}

TEST_F(DirItems, FileLengthAndSearchItem)
{
    ydt_dir_item first{};
    first.item_num = 3;
    first.sectors_used = 100;
    // 3 * 4096 + 100 = 12388 sectors of half a KB each.
    EXPECT_EQ(ydt_dir_length_kb(&first, 4096), 6194u);

    ydt_driver* pdp = MountOne();
    ydtimage::PutChain(*dev, parts[0], Chain{40, 4, 9, T(8, 0, 0)});
    ydt_dir_item it = ydtimage::GetItem(*dev, parts[0], 40);
    it.alarm = 2;
    it.repeat_no = 4;
    // The byte is 0x35: its low three bits give 5, bits 3 and 4 give 2, and bit 5 must not leak
    // into either field.
    it.type_bits = 0x20 | 0x10 | 5;  // locked, writer field 2, cmprType 5
    it.stream_type = 0x13;
    ydtimage::PutItem(*dev, parts[0], 40, it);
    ydt_ext_dir_item ext;
    make_ext_dir_item(&ext, 'P', 'Q');
    ASSERT_EQ(SET_EXT_DIR_ITEM(pdp, 40, &ext, 1), 0);
    // The number 35 comes back below as bit 3 of the 32-bit mask, 32 less than what was stored.
    ASSERT_EQ(set_dir_ext_alrm(pdp, 40, 35, 1), 0);

    ydt_file_info_v2 v2{};
    ASSERT_EQ(fill_file_info_v2(pdp, 40, &v2), 0);
    EXPECT_EQ(v2.channel, 9);
    EXPECT_EQ(v2.alarm, 2);
    EXPECT_EQ(v2.av, 1);
    EXPECT_EQ(v2.repeat_no, 4);
    EXPECT_EQ(v2.cmprType, 5);
    EXPECT_EQ(v2.type_stream, 0x13);
    EXPECT_EQ(v2.start_time, T(8, 0, 0));
    EXPECT_EQ(v2.end_time, T(8, 4, 0));
    // Three full clusters of 8 sectors and 5 in the last make 29 sectors; the odd half KB is
    // dropped, giving 14.
    EXPECT_EQ(v2.length_kb, (3u * 8 + 5) / 2);
    EXPECT_EQ(v2.first_cluster, 40u);
    EXPECT_EQ(v2.ext_ch[0], 'P');
    EXPECT_EQ(v2.ext_ch[1], 'Q');
    EXPECT_EQ(v2.writer_field, 2);
    EXPECT_EQ(v2.event_mask, 1u << 3);

    // Without an ext dir area: '?' and 0, the mask left as it was.
    Geometry g;
    g.extDir = false;
    // The first disk has to go before MountOne attaches another one as disk 0. The framework runs
    // TearDown again at the end, so it must bear being called twice.
    TearDown();
    pdp = MountOne(g);
    ydtimage::PutChain(*dev, parts[0], Chain{40, 4, 9, T(8, 0, 0)});
    v2 = ydt_file_info_v2{};
    v2.event_mask = 0xABCD;
    ASSERT_EQ(fill_file_info_v2(pdp, 40, &v2), 0);
    EXPECT_EQ(v2.ext_ch[0], '?');
    EXPECT_EQ(v2.ext_ch[1], 0);
    EXPECT_EQ(v2.event_mask, 0xABCDu);
    EXPECT_EQ(GET_EXT_DIR_ITEM(pdp, 40, &ext), 2);
}

TEST_F(DirItems, FileInfoCarriesItsUserData)
{
    ydt_driver* pdp = MountOne();
    ydtimage::PutChain(*dev, parts[0], Chain{40, 2, 3, T(8, 0, 0)});
    uint8_t card[12] = {0x21, 0x43, 0x65, 0, 0, 0, 0, 0, 0, 0, 7, 0};
    uint32_t index = 0;
    ASSERT_EQ(ud_add_item(pdp, 40, card, &index), 0);
    ydt_dir_item it = ydtimage::GetItem(*dev, parts[0], 40);
    it.alarm = 1;
    // In a first item the up link holds the user-data index, since no cluster of the file comes
    // before it.
    it.up_cluster_no = index;
    ydtimage::PutItem(*dev, parts[0], 40, it);
    ydt_buffer_init();
    ydt_file_info fi{};
    ASSERT_EQ(fill_file_info(pdp, 40, &fi), 0);
    EXPECT_EQ(fi.channel, 3);
    EXPECT_EQ(fi.first_cluster, 40u);
    EXPECT_EQ(fi.up_cluster, index);
    EXPECT_EQ(fi.length_kb, (8u + 5) / 2);
    EXPECT_EQ(std::memcmp(fi.user_data, card, 11), 0);
    // A user-data index that belongs to another file leaves the field.
    it.up_cluster_no = index + 1;
    ydtimage::PutItem(*dev, parts[0], 40, it);
    ydt_buffer_init();
    ydt_file_info other{};
    ASSERT_EQ(fill_file_info(pdp, 40, &other), 0);
    EXPECT_EQ(other.user_data[0], 0);
}

TEST_F(DirItems, EndOfClusterIsReadWithoutChangingAnything)
{
    ydt_driver* pdp = MountOne();
    ydt_dir_item it{};
    it.dir_flag = YDT_DIR_FIRST;
    it.down_cluster_no = YDT_DOWN_OPEN;
    it.start_time = it.end_time = T(9, 0, 0);
    ydtimage::PutItem(*dev, parts[0], 50, it);
    ydt_time t = 0;
    ASSERT_EQ(get_dir_item_time1(pdp, 50, &t), 0);
    // Start and end are equal, so the cluster counts as one second long. The added second is only
    // returned: the checks below find no dirty buffer and the old end time.
    EXPECT_EQ(t, T(9, 0, 1));
    EXPECT_EQ(ydt_buffer_dirty_count(0), 0);
    ydt_dir_item again{};
    ASSERT_EQ(get_dir_item_info(pdp, 50, &again), 0);
    EXPECT_EQ(again.end_time, T(9, 0, 0));
    // A down link: the next cluster's start.
    ydtimage::PutChain(*dev, parts[0], Chain{60, 3, 0, T(7, 0, 0)});
    // Item 50 was read from directory sector 3, which also holds items 60 to 62, so the cached
    // copy is now stale.
    ydt_buffer_init();
    // A first item's end time is that of the whole file, 7:03 here, so the end of its own cluster
    // has to come from the start of cluster 61.
    ASSERT_EQ(get_dir_item_time1(pdp, 60, &t), 0);
    EXPECT_EQ(t, T(7, 1, 0));
    ASSERT_EQ(get_dir_item_time1(pdp, 62, &t), 0);
    EXPECT_EQ(t, T(7, 3, 0));
    // A down link out of range falls back on the item's own end.
    it.down_cluster_no = 0x7FFFFFFF;
    it.end_time = T(9, 5, 0);
    // Item 70 is in directory sector 4, which nothing above has read, so no buffer reset is
    // needed.
    ydtimage::PutItem(*dev, parts[0], 70, it);
    ASSERT_EQ(get_dir_item_time1(pdp, 70, &t), 0);
    EXPECT_EQ(t, T(9, 5, 0));
}

TEST_F(DirItems, SettersMarkTheirSectorDirty)
{
    ydt_driver* pdp = MountOne();
    ydtimage::PutChain(*dev, parts[0], Chain{40, 2, 0, T(8, 0, 0)});
    dev->ResetCounts();
    // Same sector, no sync: changed and dirty, not yet written.
    ASSERT_EQ(set_dir_item_down_clus(pdp, 41, 42, 1), 0);
    // Items 41 and 42 share directory sector 2, so the link stays in the cache although the last
    // argument is 1. Item 48 is in sector 3, and the same argument then writes the link at once.
    EXPECT_EQ(ydt_buffer_dirty_count(0), 1);
    EXPECT_EQ(dev->writes, 0u);
    ASSERT_EQ(sync_dev(0), 0);
    EXPECT_EQ(ydtimage::GetItem(*dev, parts[0], 41).down_cluster_no, 42u);
    // Another sector with sync: written at once.
    ASSERT_EQ(set_dir_item_down_clus(pdp, 42, 48, 1), 0);
    EXPECT_EQ(ydtimage::GetItem(*dev, parts[0], 42).down_cluster_no, 48u);
    EXPECT_EQ(ydt_buffer_dirty_count(0), 0);
    // The chain setters.
    ASSERT_EQ(set_dir_first_item(pdp, 40, 6, 1, T(8, 9, 0), 0), 0);
    ASSERT_EQ(set_dir_last_item(pdp, 41, 6, T(8, 9, 0), 0), 0);
    ASSERT_EQ(set_dir_item_up_clus(pdp, 41, 40, 0), 0);
    ASSERT_EQ(set_dir_file_alrm(pdp, 40, 3, 0), 0);
    ASSERT_EQ(sync_dev(0), 0);
    ydt_dir_item a = ydtimage::GetItem(*dev, parts[0], 40);
    ydt_dir_item b = ydtimage::GetItem(*dev, parts[0], 41);
    EXPECT_EQ(a.item_num, 1);
    EXPECT_EQ(a.sectors_used, 6);
    EXPECT_EQ(a.end_time, T(8, 9, 0));
    EXPECT_EQ(a.alarm, 3);
    EXPECT_EQ(b.down_cluster_no, 0u);
    EXPECT_EQ(b.up_cluster_no, 40u);
    ASSERT_EQ(set_dir_last_item1(pdp, 42, 1), 0);
    EXPECT_EQ(ydtimage::GetItem(*dev, parts[0], 42).down_cluster_no, 0u);
}

ydt_time g_clock_now;
// The clock is handed over as a function without arguments, so the time it reports sits in a
// global that the test can move.
std::time_t FakeClock()
{
    return static_cast<std::time_t>(ydt_time_to_calendar(&g_clock_now));
}

TEST_F(DirItems, FreshItemsCountFilesOfTheSameSecond)
{
    SetWallClock(&FakeClock);
    g_clock_now = T(12, 0, 0);
    ydt_dir_item a, b, c, d;
    make_dir_item(&a, 5, 1, 2, 1, YDT_DIR_FIRST, 0, 100, 0, 7, 1, 3);
    make_dir_item(&b, 6, 1, 0, 1, YDT_DIR_FIRST, 0, 101, 0, 7, 1, 3);
    make_dir_item(&c, 6, 1, 0, 1, YDT_DIR_CONT, 101, 101, 1, 7, 1, 3);
    g_clock_now = T(12, 0, 1);
    make_dir_item(&d, 6, 1, 0, 1, YDT_DIR_FIRST, 0, 102, 0, 7, 1, 3);
    SetWallClock(nullptr);
    // Only the difference is checked, so the test holds whatever second the counter saw last. A
    // continuation item takes its file's number instead of counting up, and a new second starts
    // again at 0.
    EXPECT_EQ(b.repeat_no, a.repeat_no + 1);
    EXPECT_EQ(c.repeat_no, b.repeat_no);
    EXPECT_EQ(d.repeat_no, 0);
    EXPECT_EQ(a.start_time, T(12, 0, 0));
    EXPECT_EQ(a.end_time, T(12, 0, 0));
    EXPECT_EQ(a.down_cluster_no, YDT_DOWN_OPEN);
    EXPECT_EQ(a.chan_av, (5 << 2) | 1);
    EXPECT_EQ(a.type_bits, (1 << 3) | 3);
    EXPECT_EQ(a.first_cluster_no, 100u);
    EXPECT_EQ(a.sectors_used, 0);
}

}  // namespace
