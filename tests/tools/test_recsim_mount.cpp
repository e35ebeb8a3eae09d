// Simulator images seen through the file-system core: they mount, and the
// core's item, index and user-data readers give the manifest's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "RecsimRun.h"
#include "disk/ydt_buffer.h"
#include "disk/ydt_driver.h"
#include "disk/ydt_fs_init.h"
#include "disk/ydt_layout.h"
#include "disk/ydt_rings.h"
#include "file/ydt_dir.h"
#include "file/ydt_index.h"
#include "file/ydt_search.h"
#include "file/ydt_time_chart.h"
#include "file/ydt_ud_area.h"
#include "platform/FileBlockDevice.h"
#include "storage/IdePort.h"

using nlohmann::json;

namespace {

// Turns a manifest time such as "2025-12-31 10:00:00" into the core's packed time, so that both
// sides compare as plain integers. The day search test also sorts by this value, so it relies on a
// later time giving a larger number.
uint32_t Packed(const std::string& t)
{
    int y, mo, d, h, mi, s;
    EXPECT_EQ(std::sscanf(t.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s), 6) << t;
    return ydt_time_make(y, mo, d, h, mi, s);
}

// Attaches the run's image as disk 0 and starts the file system on it.
int StartUp(const recsimtest::Run& r, int* drivers)
{
    // An image that does not open, or a device count other than the one passed in, gives -1. The
    // callers expect 0, so they stop before any partition is looked up.
    auto dev = CFileBlockDevice::Open(r.Image());
    if (dev == nullptr || ide_init_devices({dev}, true) != 1)
        return -1;
    // On return, drivers holds the number of partitions mounted: 1 for the tiny image, 2 for a
    // scenario with two partitions.
    return ydt_file_sys_init(drivers, 0);
}

// Scope guard that takes the core down again. The core keeps its state in globals such as
// g_work_driver, so a mounted image would otherwise reach into the next test. Declare it before
// StartUp: the destructor then also runs when a failed ASSERT leaves the test early.
struct CoreClosed {
    ~CoreClosed()
    {
        // Buffers are written back first, while the device is still open; closing the ports has to
        // come last.
        sync_all();
        ydt_file_sys_init_new(0);
        ide_close_all();
    }
};

// Every file of the manifest as the core's readers see it.
void CheckThroughCore(const recsimtest::Run& r)
{
    // The manifest goes on listing files whose clusters were reused in a wrapped ring; these are
    // skipped. A failed ASSERT in this loop leaves just this helper, so the remaining files go
    // unchecked while the calling test carries on.
    for (const json& f : r.manifest["files"]) {
        if (f["overwritten"].get<bool>())
            continue;
        SCOPED_TRACE(f["id"].get<int>());
        ydt_driver* pdp = get_pdp(0, f["partition"].get<int>());
        ASSERT_NE(pdp, nullptr);
        uint32_t first = f["first_cluster"].get<uint32_t>();
        ydt_file_info_v2 v2{};
        ASSERT_EQ(fill_file_info_v2(pdp, first, &v2), 0);
        EXPECT_EQ(v2.channel, f["channel"].get<int>());
        EXPECT_EQ(v2.alarm, f["kind"].get<int>());
        EXPECT_EQ(v2.av, f["av"].get<int>());
        EXPECT_EQ(v2.repeat_no, f["repeat_no"].get<int>());
        EXPECT_EQ(v2.part_no, f["partition"].get<int>());
        EXPECT_EQ(v2.start_time, Packed(f["start"]));
        EXPECT_EQ(v2.end_time, Packed(f["item_end"]));
        EXPECT_EQ(v2.length_kb, f["length_kb"].get<uint32_t>());
        EXPECT_EQ(v2.first_cluster, first);
        // The user data the file points at, through the user-data ring.
        ydt_file_info info{};
        // The older info structure is read as well, because the card digits are taken from its
        // user_data.
        ASSERT_EQ(fill_file_info(pdp, first, &info), 0);
        // An index of 0 means the file has no user data to compare.
        if (f["ud_index"].get<uint32_t>() != 0) {
            std::string card = f["card"];
            for (int d = 0; d < 20; ++d) {
                // Two digits share a byte, the earlier one in the low half: a card starting "12"
                // is stored as 0x21 in byte 0. Twenty digits therefore take ten bytes.
                int nibble = d % 2 == 0 ? info.user_data[d / 2] & 15 : info.user_data[d / 2] >> 4;
                EXPECT_EQ(nibble, card[static_cast<size_t>(d)] - '0');
            }
        }
        // The index walks the file's clusters in order.
        std::vector<uint32_t> clusters = f["clusters"].get<std::vector<uint32_t>>();
        // The walk continues from the cluster the core returned, not from the manifest's, so it
        // tests the chain as a reader would follow it. The loop starts at 1 because the first
        // cluster is the starting point; a file of one cluster skips it.
        uint32_t at = first;
        for (size_t k = 1; k < clusters.size(); ++k) {
            uint32_t next = 0;
            ASSERT_EQ(ydt_index_search(pdp, 9, at, 0, &next, 255), 0) << at;
            EXPECT_EQ(next, clusters[k]);
            at = next;
        }
        uint32_t beyond = 0;
        // After the last cluster the search has to fail, or the file would run on into another
        // one. A file that ends at the partition's current cluster is exempt from this check.
        if (at != pdp->current_cluster) {
            EXPECT_NE(ydt_index_search(pdp, 9, at, 0, &beyond, 255), 0);
        }
        // The next file start of the channel from the first cluster is another file.
        ydt_dir_item item{};
        // Reads the item of the file's last cluster: a down cluster of 0 ends the chain, and the
        // item still names the file's first cluster. In a file of one cluster, first and last are
        // the same item.
        ASSERT_EQ(get_dir_item_info(pdp, clusters.back(), &item), 0);
        EXPECT_EQ(item.down_cluster_no, 0u);
        EXPECT_EQ(item.first_cluster_no, first);
    }
}

}  // namespace

TEST(RecsimMount, TinyImageMountsCleanlyAndItsFilesReadBack)
{
    const recsimtest::Run& r = recsimtest::TinyRun();
    ASSERT_TRUE(r.ok) << r.error;
    CoreClosed closed;
    int drivers = 0;
    ASSERT_EQ(StartUp(r, &drivers), 0);
    EXPECT_EQ(drivers, 1);
    ydt_driver* pdp = get_pdp(0, 0);
    ASSERT_NE(pdp, nullptr);
    const json& part = r.manifest["disk"]["partitions"][0];
    EXPECT_EQ(pdp->current_cluster, part["current_cluster"].get<uint32_t>());
    EXPECT_EQ(pdp->status, static_cast<uint32_t>(YDT_STATUS_CLEAN));
    // The work driver must be the very object get_pdp returns, not a copy with equal fields.
    EXPECT_EQ(g_work_driver[0], pdp);
    // One run without collisions: the newest segment ends at the write head.
    EXPECT_EQ(ydt_chart_collisions(pdp), 0u);
    CheckThroughCore(r);
    // Checked after the readers have run, so it covers both the mount and the reading: neither may
    // leave a buffer waiting to be written.
    EXPECT_EQ(ydt_buffer_dirty_count(0), 0);
}

// Record files of a few seconds: their items end when the recorder closed
// them, so a file of three seconds spans three and the day search takes it.
TEST(RecsimMount, DaySearchFindsShortRecordFilesAndPictures)
{
    const recsimtest::Run& r = recsimtest::TinyRun();
    ASSERT_TRUE(r.ok) << r.error;
    const int seconds = recsimtest::Tiny().fileSeconds;
    // The lengths expected below rest on this value, so a change to the tiny scenario stops the
    // test here.
    ASSERT_EQ(seconds, 3);
    CoreClosed closed;
    int drivers = 0;
    ASSERT_EQ(StartUp(r, &drivers), 0);
    const std::string day = r.manifest["days"][0];
    // The range covers the whole first day, from its first second to its last.
    const ydt_time t1 = Packed(day + " 00:00:00"), t2 = Packed(day + " 23:59:59");
    for (int ch = 0; ch < r.manifest["channels"].get<int>(); ++ch) {
        SCOPED_TRACE(ch);
        // Holds pointers into the manifest, which stays unchanged for the whole test.
        std::vector<const json*> want;
        for (const json& f : r.manifest["files"])
            if (f["channel"].get<int>() == ch && !f["overwritten"].get<bool>())
                want.push_back(&f);
        // Files with equal start times keep their manifest order, and the search is expected to
        // return them in that order too.
        std::stable_sort(want.begin(), want.end(), [](const json* a, const json* b) {
            return Packed((*a)["start"]) < Packed((*b)["start"]);
        });
        int videos = 0;
        for (const json* f : want)
            videos += (*f)["av"].get<int>() != 0 ? 1 : 0;
        ASSERT_GE(videos, 2);
        std::vector<ydt_file_info_v2> found(16);
        // count goes in as the room in found, here 16, and comes back as the number of hits. It
        // has to be set again before the second search.
        uint32_t count = static_cast<uint32_t>(found.size());
        EXPECT_EQ(ydt_search_files(static_cast<uint8_t>(ch), t1, t2, &count, found.data(),
                                   0xFFFFFFFFu, 0, 51, 2),
                  0);
        // Must be an ASSERT, since the loop below uses count to index want.
        ASSERT_EQ(count, want.size());
        for (uint32_t i = 0; i < count; ++i) {
            const json& f = *want[i];
            const ydt_file_info_v2& got = found[i];
            EXPECT_EQ(got.first_cluster, f["first_cluster"].get<uint32_t>());
            EXPECT_EQ(got.av, f["av"].get<int>());
            EXPECT_EQ(got.start_time, Packed(f["start"]));
            EXPECT_EQ(got.end_time, Packed(f["item_end"]));
            // Entries without audio or video are pictures and take no time; a record file from
            // 10:00:00 ends at 10:00:03.
            EXPECT_EQ(ydt_time_diff(got.end_time, got.start_time), got.av != 0 ? seconds : 0);
        }
        // Backward, newest first.
        count = static_cast<uint32_t>(found.size());
        // Passing the later time first asks for the reverse order. With five hits, found[0] must
        // be want[4] and found[4] must be want[0].
        EXPECT_EQ(ydt_search_files(static_cast<uint8_t>(ch), t2, t1, &count, found.data(),
                                   0xFFFFFFFFu, 0, 51, 2),
                  0);
        ASSERT_EQ(count, want.size());
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(found[i].first_cluster, (*want[count - 1 - i])["first_cluster"].get<uint32_t>());
    }
}

TEST(RecsimMount, UncleanStopIsRepairedIntoTheManifestsFiles)
{
    // Two partitions need two days of recording, so days and partitions are raised together.
    CScenario s = recsimtest::Tiny();
    s.days = 2;
    s.diskMiB = 2048;
    s.partitions = 2;
    // The image is left as if recording had stopped without closing, so the clean status expected
    // below has to come from the mount itself.
    s.clean = false;
    s.collision = true;
    s.midnight = true;
    s.backup = false;
    recsimtest::Run r = recsimtest::RunScenario(s);
    ASSERT_TRUE(r.ok) << r.error;
    CoreClosed closed;
    int drivers = 0;
    ASSERT_EQ(StartUp(r, &drivers), 0);
    EXPECT_EQ(drivers, 2);
    ydt_driver* p0 = get_pdp(0, 0);
    ydt_driver* p1 = get_pdp(0, 1);
    ASSERT_NE(p0, nullptr);
    ASSERT_NE(p1, nullptr);
    // The partition being written heads the ring; the mount closed it.
    EXPECT_EQ(g_work_driver[0], p1);
    EXPECT_EQ(p1->status, static_cast<uint32_t>(YDT_STATUS_CLEAN));
    const json& parts = r.manifest["disk"]["partitions"];
    EXPECT_EQ(p1->current_cluster, parts[1]["current_cluster"].get<uint32_t>());
    // The one clock collision must turn up in three places that agree: the driver's count, the
    // cluster stored with it, and the time chart's own count.
    EXPECT_EQ(p1->collision_count, 1u);
    EXPECT_EQ(p1->collision[0], parts[1]["collisions"][0].get<uint32_t>());
    EXPECT_EQ(ydt_chart_collisions(p1), 1u);
    CheckThroughCore(r);
}

TEST(RecsimMount, RescanWithALargerImageInTheSlotMountsAllItsPartitions)
{
    const recsimtest::Run& tiny = recsimtest::TinyRun();
    ASSERT_TRUE(tiny.ok) << tiny.error;
    CScenario s = recsimtest::Tiny();
    s.days = 2;
    s.diskMiB = 2048;
    s.partitions = 2;
    s.backup = false;
    recsimtest::Run large = recsimtest::RunScenario(s);
    ASSERT_TRUE(large.ok) << large.error;

    CoreClosed closed;
    int drivers = 0;
    // Nothing is closed between the two starts, so the second image takes over a slot that is
    // still in use.
    ASSERT_EQ(StartUp(tiny, &drivers), 0);
    EXPECT_EQ(drivers, 1);
    // Another image in slot 0: the capacity kept for the first must not stick.
    ASSERT_EQ(StartUp(large, &drivers), 0);
    EXPECT_EQ(drivers, 2);
    EXPECT_NE(get_pdp(0, 1), nullptr);
}

TEST(RecsimMount, WrappedRingMountsWithItsOlderRun)
{
    // Tiny frames without sound, text or pictures keep each file small, while 4 channels with 200
    // files each give 800 files a day, enough to go round the partition.
    CScenario s = recsimtest::Tiny();
    s.width = 64;
    s.height = 64;
    s.fps = 2;
    s.gop = 6;
    s.qp = 40;
    s.noise = 0;
    s.audio = false;
    s.info = false;
    s.picturesPerDay = 0;
    s.channels = 4;
    s.filesPerDay = 200;
    s.gapSeconds = 1;
    s.diskMiB = 2048;
    s.ring = true;
    s.backup = false;
    recsimtest::Run r = recsimtest::RunScenario(s);
    ASSERT_TRUE(r.ok) << r.error;
    CoreClosed closed;
    int drivers = 0;
    ASSERT_EQ(StartUp(r, &drivers), 0);
    ydt_driver* pdp = get_pdp(0, 0);
    ASSERT_NE(pdp, nullptr);
    const json& part = r.manifest["disk"]["partitions"][0];
    // A set cycle flag says the write head has gone round. The second cluster range then bounds
    // the older run that is still readable, and it must match the manifest's.
    EXPECT_EQ(pdp->cycle_flag, 1);
    EXPECT_EQ(pdp->current_cluster, part["current_cluster"].get<uint32_t>());
    EXPECT_EQ(pdp->start_cluster2, part["start_cluster2"].get<uint32_t>());
    EXPECT_EQ(pdp->end_cluster2, part["end_cluster2"].get<uint32_t>());
    CheckThroughCore(r);
}

TEST(RecsimMount, DemoImageOfTheBuildMountsWithAllItsFiles)
{
    const char* bin = std::getenv("QUORBIN_BINARY_DIR");
    // The run is put together by hand from a finished image and its manifest; no scenario is
    // recorded here.
    recsimtest::Run r;
    r.dir = std::string(bin != nullptr ? bin : ".") + "/demo";
    // Without a demo manifest the test is skipped, not failed. One that is present but malformed
    // makes the parser throw, which does fail it.
    std::ifstream f(r.dir + "/demo.json");
    if (!f)
        GTEST_SKIP() << "no demo image in " << r.dir;
    r.manifest = json::parse(f);
    r.ok = true;
    CoreClosed closed;
    int drivers = 0;
    ASSERT_EQ(StartUp(r, &drivers), 0);
    EXPECT_EQ(drivers, 1);
    EXPECT_EQ(r.manifest["channels"], 4);
    EXPECT_EQ(r.manifest["days"].size(), 2u);
    // Both counts must end above zero, otherwise the comparison with the core would pass without
    // having met an alarm file or a picture.
    int alarms = 0, pictures = 0;
    for (const json& file : r.manifest["files"]) {
        alarms += file["kind"].get<int>() != 0 ? 1 : 0;
        pictures += file["picture"].get<bool>() ? 1 : 0;
        // Each record file is long enough for the first-file search (257 KiB, 3 s).
        if (!file["picture"].get<bool>()) {
            EXPECT_GE(file["length_kb"].get<uint32_t>(), 257u);
        }
    }
    EXPECT_GT(alarms, 0);
    EXPECT_GT(pictures, 0);
    CheckThroughCore(r);
}
