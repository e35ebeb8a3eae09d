// The recorder simulator's demo image and backup folder through the reader:
// every record file reads back byte-exactly and positions by time on the
// entry point before the time. Skipped when the build made no demo image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Corsane.h"
#include "disk/ydt_buffer.h"
#include "disk/ydt_driver.h"
#include "disk/ydt_fs_init.h"
#include "file/ydt_file.h"
#include "platform/FileBlockDevice.h"
#include "storage/FSFileEx.h"
#include "storage/IdePort.h"
#include "support/ReadOnlyDevice.h"

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
// Chooses between the real fixture and a test of the same name that just skips.
#define HAVE_JSON 1
#endif

namespace {

#ifdef HAVE_JSON

using nlohmann::json;

using ReadOnly = ReadOnlyDevice;

// Takes text such as 2026-03-14 08:05:09. Fields that the text doesn't supply stay zero.
ydt_datetime Parse(const std::string& t)
{
    ydt_datetime d{};
    std::sscanf(t.c_str(), "%u-%u-%u %u:%u:%u", &d.year, &d.month, &d.day, &d.hour, &d.minute, &d.second);
    return d;
}

// Reads until a piece comes back short. 120000 bytes arrive as 50000, 50000 and 20000; a length
// that is a multiple of 50000 takes one more read, which returns 0.
std::vector<uint8_t> ReadAll(CFSFileEx& r)
{
    std::vector<uint8_t> all, piece(50000);
    for (;;) {
        const uint32_t n = r.Read(piece.data(), static_cast<uint32_t>(piece.size()));
        all.insert(all.end(), piece.begin(), piece.begin() + n);
        if (n < piece.size())
            return all;
    }
}

// The time of the first frame at the reader's position, which must be an
// entry point.
bool EntryPointAt(CFSFileEx& r, ydt_datetime* when)
{
    H264_PARSER_HANDLE p = H264_PARSER_Create(0);
    std::vector<uint8_t> buf(262144);
    // This moves the reader on by up to 256 KiB, so a caller that needs the old position has to
    // seek again.
    const uint32_t n = r.Read(buf.data(), static_cast<uint32_t>(buf.size()));
    H264_PARSER_InputData(p, buf.data(), n);
    const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(p);
    // Offset 0 means that the frame begins exactly where the reader stood. A frame found further
    // on would mean that the seek landed between entry points.
    const bool ok = f != nullptr && f->streamOffset == 0 && f->type == 1 && f->subtype == 0;
    // The fields are copied out before the parser is destroyed; on failure *when is left as it
    // was.
    if (ok)
        *when = ydt_datetime{f->year, f->month, f->day, 0, f->hour, f->minute, f->second, 0};
    H264_PARSER_Destroy(p);
    return ok;
}

// Mounts the demo image as the single disk for each test and checks afterwards that neither the
// mount nor the readers wrote to it or left a handle open. The manifest supplies the expected
// values.
class DemoReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* bin = std::getenv("QUORBIN_BINARY_DIR");
        if (bin == nullptr)
            GTEST_SKIP() << "QUORBIN_BINARY_DIR is not set";
        dir = std::string(bin) + "/demo/";
        std::ifstream in(dir + "demo.json");
        auto file = CFileBlockDevice::Open(dir + "demo.img");
        if (!in || file == nullptr)
            GTEST_SKIP() << "no demo image in " << dir;
        manifest = json::parse(in);
        dev = std::make_shared<ReadOnly>(file);
        ASSERT_EQ(ide_init_devices({dev}, true), 1);
        // The overrides are global, so they are cleared before the file system is mounted, in case
        // another test in the process set some.
        std::memset(g_disk_cap_override, 0, sizeof g_disk_cap_override);
        int n = 0;
        ASSERT_EQ(ydt_file_sys_init(&n, 0), 0);
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp skipped. dev is then still null and there is nothing
        // mounted to check or close.
        if (dev != nullptr) {
            EXPECT_EQ(dev->writes, 0);
            // Counted before the file system is initialised again and the disks are closed, while
            // the mount used by the test still stands.
            EXPECT_EQ(ydt_handles_in_use(), 0);
            ydt_file_sys_init_new(0);
            ide_close_all();
        }
    }
    std::string dir;
    json manifest;
    std::shared_ptr<ReadOnly> dev;
};

TEST_F(DemoReader, RecordFilesReadBackAndPositionByTime)
{
    // Count the files that were really compared. Without them the test would pass if the filter
    // below skipped every file.
    int disk = 0, local = 0;
    for (const json& f : manifest["files"]) {
        if (f["overwritten"].get<bool>() || f["av"].get<int>() != 1 || f["open"].get<bool>())
            continue;
        SCOPED_TRACE(f["id"].get<int>());
        const size_t bytes = f["bytes"].get<size_t>();
        const ydt_datetime start = Parse(f["start"]), end = Parse(f["end"]);
        ydt_datetime target{};
        // Halfway through the recording: for 10:00:00 to 10:20:00 the target is 10:10:00.
        ASSERT_EQ(ydt_datetime_add(&start, &target, ydt_datetime_diff(&end, &start) / 2), 0);

        CFSFileEx r;
        ASSERT_TRUE(r.Open(0, f["partition"].get<int>(), f["first_cluster"].get<uint32_t>(), 0));
        const std::vector<uint8_t> onDisk = ReadAll(r);
        // On disk the length comes in whole 512-byte sectors, so up to 511 bytes may follow the
        // recorded data. A file of 1000 bytes reads back as 1024.
        ASSERT_GE(onDisk.size(), bytes);
        ASSERT_LT(onDisk.size(), bytes + 512);
        EXPECT_EQ(r.GetLengthKB(), f["length_kb"].get<uint32_t>());
        ASSERT_TRUE(r.SeekDateTime(target, 1));
        ydt_datetime when{};
        ASSERT_TRUE(EntryPointAt(r, &when));
        // The entry point must lie two or three seconds before the target: for 10:10:00 that is
        // 10:09:57 or 10:09:58.
        EXPECT_GE(ydt_datetime_diff(&when, &target), -3);
        EXPECT_LE(ydt_datetime_diff(&when, &target), -2);
        EXPECT_TRUE(r.Close());
        ++disk;

        if (!f.contains("backup_path"))
            continue;
        const std::string path = dir + manifest["backup"].get<std::string>() + f["backup_path"].get<std::string>();
        CFSFileEx l;
        ASSERT_TRUE(l.OpenPath(path.c_str(), 0)) << path;
        const std::vector<uint8_t> backup = ReadAll(l);
        // A backup is an ordinary file with its exact length, so there is no allowance for padding
        // here.
        ASSERT_EQ(backup.size(), bytes);
        // Runs over the backup's length, which leaves the padding at the end of the disk copy out
        // of the comparison.
        EXPECT_TRUE(std::equal(backup.begin(), backup.end(), onDisk.begin()));
        FSFileDescription d{};
        ASSERT_TRUE(l.GetFileInfo(&d));
        EXPECT_EQ(ydt_datetime_diff(&d.start, &start), 0);
        EXPECT_EQ(ydt_datetime_diff(&d.end, &end), 0);
        ASSERT_TRUE(l.SeekDateTime(target, 1));
        ASSERT_TRUE(EntryPointAt(l, &when));
        EXPECT_GE(ydt_datetime_diff(&when, &target), -3);
        EXPECT_LE(ydt_datetime_diff(&when, &target), -2);
        ++local;
    }
    EXPECT_GT(disk, 0);
    EXPECT_GT(local, 0);
}

#else

// Keeps the suite and test name, so a build without the JSON header reports a skip instead of
// lacking the test.
TEST(DemoReader, RecordFilesReadBackAndPositionByTime)
{
    GTEST_SKIP() << "built without nlohmann/json.hpp";
}

#endif

}  // namespace
