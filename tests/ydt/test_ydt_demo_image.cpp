// The recorder simulator's demo image seen through the search and the
// handles: every file of its manifest is found on its day and channel, in
// time order, and reads back as the bytes of its clusters. Skipped when the
// build made no demo image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "disk/ydt_buffer.h"
#include "disk/ydt_driver.h"
#include "disk/ydt_fs_init.h"
#include "file/ydt_file.h"
#include "file/ydt_search.h"
#include "platform/FileBlockDevice.h"
#include "storage/IdePort.h"
#include "support/ReadOnlyDevice.h"

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
// Selects the real tests; without the library a placeholder of the same name reports a skip.
#define HAVE_JSON 1
#endif

namespace {

#ifdef HAVE_JSON

using nlohmann::json;

using ReadOnly = ReadOnlyDevice;

// Packs a "YYYY-MM-DD HH:MM:SS" text into the file system's time; a text that does not yield all
// six numbers gives 0.
ydt_time Packed(const std::string& t)
{
    int y, mo, d, h, mi, s;
    if (std::sscanf(t.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6)
        return 0;
    return ydt_time_make(y, mo, d, h, mi, s);
}

// Mounts the demo image through a read-only wrapper and keeps the manifest beside it as the
// expected answer. A skip in SetUp still runs TearDown, so dev stays null until the image and
// manifest are open.
class DemoImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* bin = std::getenv("QUORBIN_BINARY_DIR");
        if (bin == nullptr)
            GTEST_SKIP() << "QUORBIN_BINARY_DIR is not set";
        const std::string dir = std::string(bin) + "/demo/";
        std::ifstream in(dir + "demo.json");
        auto file = CFileBlockDevice::Open(dir + "demo.img");
        if (!in || file == nullptr)
            GTEST_SKIP() << "no demo image in " << dir;
        manifest = json::parse(in);
        dev = std::make_shared<ReadOnly>(file);
        ASSERT_EQ(ide_init_devices({dev}, true), 1);
        // The capacity override is global; clearing it before the mount makes the image's own size
        // count.
        std::memset(g_disk_cap_override, 0, sizeof g_disk_cap_override);
        int n = 0;
        ASSERT_EQ(ydt_file_sys_init(&n, 0), 0);
    }
    void TearDown() override
    {
        if (dev != nullptr) {
            // Mounting, searching and reading must not try to write to the image, and each handle
            // opened by the test must have been closed.
            EXPECT_EQ(dev->writes, 0);
            EXPECT_EQ(ydt_handles_in_use(), 0);
            ydt_file_sys_init_new(0);
            ide_close_all();
        }
    }
    json manifest;
    std::shared_ptr<ReadOnly> dev;
};

TEST_F(DemoImage, EveryFileIsFoundOnItsDayAndReadsBack)
{
    ydt_driver* pdp = get_pdp(0, 0);
    ASSERT_NE(pdp, nullptr);
    const uint32_t spc = pdp->sec_per_clus;
    const int channels = manifest["channels"].get<int>();
    int checked = 0;
    for (const json& day : manifest["days"]) {
        const ydt_time t1 = Packed(day.get<std::string>() + " 00:00:00");
        const ydt_time t2 = Packed(day.get<std::string>() + " 23:59:59");
        SCOPED_TRACE(day.get<std::string>());
        bool recorded = false;  // a file the day test takes
        for (int ch = 0; ch < channels; ++ch) {
            SCOPED_TRACE(ch);
            // The manifest's files overlapping the day on the channel, as the
            // search admits them.
            std::vector<const json*> want;
            for (const json& f : manifest["files"]) {
                const ydt_time s = Packed(f["start"]), e = Packed(f["item_end"]);
                // The bounds are strict: a file that ends exactly at 00:00:00 or starts at
                // 23:59:59 does not belong to the day. Recordings of two seconds or less are left
                // out, but entries with av 0 are exempt from that, since they may have no
                // duration.
                if (f["overwritten"].get<bool>() || f["channel"].get<int>() != ch ||
                    f["partition"].get<int>() != 0 || e <= t1 || s >= t2 ||
                    f["length_kb"].get<uint32_t>() == 0 ||
                    (f["av"].get<int>() != 0 && ydt_time_diff(e, s) <= 2))
                    continue;
                want.push_back(&f);
                const int32_t secs = ydt_time_diff(e, s);
                // The day test is narrower than the search: it needs a recording of 3 to 7200
                // seconds and at least 257 KB. A day can therefore have search results and still
                // count as not recorded.
                recorded = recorded || (f["av"].get<int>() != 0 && secs >= 3 && secs < 7201 &&
                                        f["length_kb"].get<uint32_t>() >= 257);
            }
            // Results are compared by position, so the expected list must be in time order; the
            // stable sort keeps files with equal starts in manifest order.
            std::stable_sort(want.begin(), want.end(), [](const json* a, const json* b) {
                return Packed((*a)["start"]) < Packed((*b)["start"]);
            });
            std::vector<ydt_file_info_v2> found(200);
            // On entry count is the room in found, on return the number of files.
            uint32_t count = static_cast<uint32_t>(found.size());
            ydt_search_files(static_cast<uint8_t>(ch), t1, t2, &count, found.data(), 0xFFFFFFFFu, 0,
                             51, 2);
            // Must stop the test on a mismatch, because the loop indexes want by the search's
            // count.
            ASSERT_EQ(count, want.size());
            for (uint32_t i = 0; i < count; ++i) {
                const json& f = *want[i];
                const ydt_file_info_v2& r = found[i];
                EXPECT_EQ(r.first_cluster, f["first_cluster"].get<uint32_t>());
                EXPECT_EQ(r.start_time, Packed(f["start"]));
                EXPECT_EQ(r.length_kb, f["length_kb"].get<uint32_t>());
                // The file through a handle against the bytes of its clusters.
                const uint64_t bytes = f["bytes"].get<uint64_t>();
                // Handles read whole sectors, so the length is rounded up: 1000 bytes need (1000 +
                // 511) / 512 = 2 sectors.
                const uint32_t sectors = static_cast<uint32_t>((bytes + 511) / 512);
                std::vector<uint8_t> got(static_cast<size_t>(sectors) * 512);
                FILEHANDLE h = nullptr;
                ASSERT_EQ(ydt_file_open(&h, 0, 0), 0);
                // Only the first cluster is given; the read has to follow the chain from there by
                // itself, which the manifest's cluster list then checks.
                ASSERT_EQ(ydt_file_goto_clus(h, 0, 0, r.first_cluster), 0);
                ASSERT_EQ(ydt_file_read(h, got.data(), sectors), 0);
                EXPECT_EQ(ydt_file_close(h), 0);
                std::vector<uint8_t> raw;
                for (uint32_t c : f["clusters"].get<std::vector<uint32_t>>()) {
                    std::vector<uint8_t> one(static_cast<size_t>(spc) * 512);
                    // Adds up sectors, then converts to bytes. With start 0, data offset 1000 and
                    // 128 sectors per cluster, cluster 3 is at sector 1384, byte 708608. The cast
                    // keeps the product in 64 bits on large disks.
                    const uint64_t at = (pdp->start + pdp->data_offset + static_cast<uint64_t>(c) * spc) * 512;
                    ASSERT_EQ(dev->Read(at, one.data(), one.size()), static_cast<int64_t>(one.size()));
                    raw.insert(raw.end(), one.begin(), one.end());
                }
                ASSERT_GE(raw.size(), bytes);
                // Only the file's own bytes are compared, because the two buffers are rounded up
                // differently, to a sector and to a cluster.
                EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<ptrdiff_t>(bytes), raw.begin()));
                ++checked;
            }
        }
        // The day test answers 0 when it finds a recording and 6 when it finds none.
        EXPECT_EQ(ydt_find_first_file(64, t1, t2, 0xFFFFFFFFu, 35), recorded ? 0 : 6);
    }
    // Without this, a manifest with no usable files would pass without checking anything.
    EXPECT_GT(checked, 0);
    // Days around the recording hold nothing.
    const ydt_time first = Packed(manifest["days"].front().get<std::string>() + " 00:00:00");
    const ydt_time last = Packed(manifest["days"].back().get<std::string>() + " 23:59:59");
    // The windows are the full days on either side: the first ends one second before the
    // recording's first midnight, the second starts one second after its last 23:59:59.
    EXPECT_EQ(ydt_find_first_file(64, ydt_time_add_seconds(first, -86400), ydt_time_add_seconds(first, -1),
                                  0xFFFFFFFFu, 35),
              6);
    EXPECT_EQ(ydt_find_first_file(64, ydt_time_add_seconds(last, 1), ydt_time_add_seconds(last, 86400),
                                  0xFFFFFFFFu, 35),
              6);
}

#else

TEST(DemoImage, EveryFileIsFoundOnItsDayAndReadsBack)
{
    GTEST_SKIP() << "built without nlohmann/json.hpp";
}

#endif

}  // namespace
