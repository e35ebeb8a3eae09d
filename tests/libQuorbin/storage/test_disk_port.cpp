/*
 * Checks how the drive layer finds the recording area on a disk, moves sectors inside it, wipes it
 * and lets go of its drives. A typical test writes a layout onto an in-memory device, passes it to
 * ide_init_devices and then addresses it by its index in the resulting table. Positions and sizes
 * are counted in 512-byte sectors, whatever the logical sector size of the device. The table is
 * global to the process, so each scan has to replace what the one before left. The last test goes
 * through ide_init with real image files instead.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "api/LibraryState.h"
#include "storage/IdePort.h"
#include "support/DiskLayouts.h"
#include "support/MemDevice.h"

namespace fs = std::filesystem;
using namespace disklayouts;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

class DiskPort : public ::testing::Test {
protected:
    // Runs even after a failed ASSERT has left the test early, so the global table doesn't keep a
    // drive into the next test.
    void TearDown() override { ide_close_all(); }
};

struct LayoutCase {
    const char* name;
    uint32_t logical;
    int kind;  // 0 bare, 1 MBR, 2 GPT
    // Start and capacity are in 512-byte sectors even for 4096-byte disks: there a start at
    // logical sector 2048 becomes 2048 * 8 = 16384.
    uint64_t areaStart;
    uint64_t capacity;
};

TEST_F(DiskPort, LayoutTestFindsTheAreaInEveryLayout)
{
    const uint64_t size = 64 * kMiB;  // 131072 sectors of 512 bytes
    const LayoutCase cases[] = {
        {"bare 512", 512, 0, 0, 131072},
        {"bare 4096", 4096, 0, 0, 131072},
        {"mbr 512", 512, 1, 2048, 100000},
        {"mbr 4096", 4096, 1, 2048 * 8, 10000 * 8},
        {"gpt 512", 512, 2, 34, 100000},
        {"gpt 4096", 4096, 2, 6 * 8, 10000 * 8},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto dev = MemDevice::Make(size, c.logical, c.logical);
        // WriteMbr takes a start and a count but WriteGpt a first and a last sector, both
        // included. An area of 100000 sectors from 34 therefore ends at 100033.
        if (c.kind == 0)
            WriteBare(*dev);
        else if (c.kind == 1)
            WriteMbr(*dev, 0, 2048, c.logical == 512 ? 100000 : 10000, 0x83);
        else
            WriteGpt(*dev, kYdtType, c.logical == 512 ? 34 : 6,
                     (c.logical == 512 ? 34 + 100000 : 6 + 10000) - 1, kLinuxDataType);
        ASSERT_EQ(ide_init_devices({dev}, true), 1);
        EXPECT_EQ(ide_area_start(0), c.areaStart);
        EXPECT_EQ(ide_capacity(0), c.capacity);
        EXPECT_EQ(g_ide_info_ydt.ide_num, 1u);
        EXPECT_EQ(g_ide_info_ydt.ide_port, 4u);
        EXPECT_EQ(g_ide_info_ydt.ide_mask, 1u);
        EXPECT_EQ(dev->writes, 0u);  // probing never writes
    }
}

TEST_F(DiskPort, LayoutTestRejects)
{
    // 16 MiB are 32768 sectors of 512 bytes, so the GPT area that starts at 40000 lies wholly past
    // the end.
    const uint64_t size = 16 * kMiB;
    struct Neg {
        const char* name;
        void (*make)(MemDevice&);
    } cases[] = {
        {"empty disk", [](MemDevice&) {}},
        {"no signature, other text", [](MemDevice& d) { d.Poke(0, "NTFS", 4); }},
        {"signature and YDT text, no YDT entry",
         [](MemDevice& d) {
             // The text at the start of the sector counts only on a disk without the signature.
             // Here the signature is present, so the entries decide, and neither has the type
             // wanted.
             WriteMbr(d, 0x83, 2048, 1000, 0);
             d.Poke(0, "YDT", 3);
         }},
        {"gpt first entry of another type",
         [](MemDevice& d) { WriteGpt(d, kLinuxDataType, 34, 1000, kYdtType); }},
        {"gpt area past the disk", [](MemDevice& d) { WriteGpt(d, kYdtType, 40000, 50000, nullptr); }},
        {"gpt area at sector 0", [](MemDevice& d) { WriteGpt(d, kYdtType, 0, 1000, nullptr); }},
        {"mbr first entry typed", [](MemDevice& d) { WriteMbr(d, 0x83, 2048, 1000, 0x83); }},
        {"mbr no second type", [](MemDevice& d) { WriteMbr(d, 0, 2048, 1000, 0); }},
        {"mbr zero count", [](MemDevice& d) { WriteMbr(d, 0, 2048, 0, 0x83); }},
        {"mbr zero start", [](MemDevice& d) { WriteMbr(d, 0, 0, 1000, 0x83); }},
    };
    for (const Neg& c : cases) {
        SCOPED_TRACE(c.name);
        auto dev = MemDevice::Make(size);
        c.make(*dev);
        EXPECT_EQ(ide_init_devices({dev}, true), 0);
        EXPECT_EQ(ide_capacity(0), 0u);
    }
}

TEST_F(DiskPort, NoDrivesLeavesAnEmptyRecord)
{
    EXPECT_EQ(ide_init_devices({}, true), 0);
    ide_info_ydt expect{};
    // Even with no drive found, this kind of scan sets the port to 4; every other byte of the
    // record has to be zero.
    expect.ide_port = 4;
    EXPECT_EQ(std::memcmp(&g_ide_info_ydt, &expect, sizeof expect), 0);
}

TEST_F(DiskPort, KeepsAtMostSixteenDrives)
{
    std::vector<std::shared_ptr<CBlockDevice>> devs;
    for (int i = 0; i < 20; ++i) {
        auto d = MemDevice::Make(kMiB);
        WriteBare(*d);
        devs.push_back(d);
    }
    EXPECT_EQ(ide_init_devices(devs, true), IDE_MAX_DISK);
    EXPECT_EQ(g_ide_info_ydt.ide_num, static_cast<uint32_t>(IDE_MAX_DISK));
    // The index just past the last slot has to answer 0 and not read beyond the table.
    EXPECT_EQ(ide_capacity(IDE_MAX_DISK), 0u);
}

TEST_F(DiskPort, PlainScanSetsItsOwnAreaAndSectorSize)
{
    // The first scan leaves an area start of 16384 for drive 0. The plain scan below has to
    // replace it with 0, or its transfers would land in the wrong place.
    auto ydt = MemDevice::Make(2048 * kMiB, 4096, 4096);
    WriteMbr(*ydt, 0, 2048, 10000, 0x83);
    ASSERT_EQ(ide_init_devices({ydt}, true), 1);
    ASSERT_EQ(ide_area_start(0), 2048u * 8);
    // The plain scan passes over the 512 MiB device, so the 2048 MiB one becomes drive 0 although
    // it comes second in the list.
    auto small = MemDevice::Make(512 * kMiB);
    auto big = MemDevice::Make(2048 * kMiB, 512, 4096);
    EXPECT_EQ(ide_init_devices({small, big}, false), 1);
    EXPECT_EQ(g_ide_info_ydt.ide_port, 0u);
    EXPECT_EQ(ide_area_start(0), 0u);
    EXPECT_EQ(ide_sector_size(0), 4096u);
    // 2048 MiB at 2048 sectors per MiB: the capacity stays in 512-byte units while the sector size
    // reported is the physical 4096.
    EXPECT_EQ(ide_capacity(0), 2048u * 2048);
    std::vector<uint8_t> s(512, 0x11);
    ASSERT_EQ(ide_write_sectors(0, 1, 3, s.data()), 0);
    EXPECT_EQ(big->Sector512(3), s);
}

TEST_F(DiskPort, TransfersAreRelativeToTheAreaAndStayInside)
{
    // 4096-byte logical sectors, area of 1000 logical sectors at LBA 256.
    auto dev = MemDevice::Make(16 * kMiB, 4096, 4096);
    WriteMbr(*dev, 0, 256, 1000, 0x0B);
    ASSERT_EQ(ide_init_devices({dev}, true), 1);
    const uint64_t start = 256 * 8, cap = 8000;
    ASSERT_EQ(ide_capacity(0), cap);
    std::vector<uint8_t> one(512, 0xC3);
    ASSERT_EQ(ide_write_sectors(0, 1, 1, one.data()), 0);
    // One 512-byte sector is an eighth of this device's logical sector. The write therefore has to
    // go out as a whole block, with the other seven sectors kept as they were.
    EXPECT_EQ(dev->misaligned, 0u);
    EXPECT_EQ(dev->Sector512(start + 1), one);
    EXPECT_TRUE(dev->IsZero(start * 512, 512));
    std::vector<uint8_t> back(512);
    ASSERT_EQ(ide_read_sectors(0, 1, 1, back.data()), 0);
    EXPECT_EQ(back, one);
    // The last sector of the area is reachable, the next is not.
    ASSERT_EQ(ide_write_sectors(0, 1, cap - 1, one.data()), 0);
    SetOsError(0);
    dev->ResetCounts();
    EXPECT_EQ(ide_write_sectors(0, 1, cap, one.data()), -1);
    // Starts on the last valid sector but runs one past the end. The request is refused as a
    // whole, not cut short.
    EXPECT_EQ(ide_write_sectors(0, 2, cap - 1, std::vector<uint8_t>(1024).data()), -1);
    // Adding the count of 1 to this start wraps round to 0, so a bounds check on the plain sum
    // would let it through.
    EXPECT_EQ(ide_read_sectors(0, 1, UINT64_MAX, back.data()), -1);
    EXPECT_EQ(OsError(), EINVAL);
    // The counters were reset just before, so this shows that the refused writes never reached the
    // device.
    EXPECT_EQ(dev->writes, 0u);
    EXPECT_EQ(ide_read_sectors(5, 1, 0, back.data()), -1);
    EXPECT_EQ(OsError(), ENODEV);
    // A device error is kept as the OS error.
    dev->FailReads(0, 16 * kMiB, EIO);
    EXPECT_EQ(ide_read_sectors(0, 1, 0, back.data()), -1);
    EXPECT_EQ(OsError(), EIO);
    SetOsError(0);
}

TEST_F(DiskPort, WipeZeroesTheEntriesAndSectorZero)
{
    for (uint32_t logical : {512u, 4096u}) {
        SCOPED_TRACE(logical);
        auto dev = MemDevice::Make(16 * kMiB, logical, logical);
        WriteMbr(*dev, 0, 256, 1000, 0x83);
        std::vector<uint8_t> ones(512, 0xFF);
        uint64_t scale = logical / 512;
        dev->PokeSector512(256 * scale, ones);
        dev->PokeSector512((256 + 1000) * scale, ones);
        // A control sector. On the 4096-byte disk it shares a logical block with sector 0, so the
        // wipe has to keep it while clearing its neighbour.
        dev->PokeSector512(1, ones);
        ASSERT_EQ(ide_init_devices({dev}, true), 1);
        ASSERT_TRUE(ide_wipe_disk(0));
        EXPECT_TRUE(dev->IsZero(0, 512));
        EXPECT_TRUE(dev->IsZero(256 * scale * 512, 512));
        EXPECT_TRUE(dev->IsZero((256 + 1000) * scale * 512, 512));
        EXPECT_EQ(dev->Sector512(1), ones);
        EXPECT_EQ(dev->misaligned, 0u);
    }
}

TEST_F(DiskPort, WipeWithoutSignatureTouchesOnlySectorZero)
{
    auto dev = MemDevice::Make(16 * kMiB);
    WriteBare(*dev);
    uint8_t junk[8] = {0, 1, 0, 0, 0x10, 0, 0, 0};  // would read as LBA 0x1000 at 470
    dev->Poke(466, junk, sizeof junk);
    ASSERT_EQ(ide_init_devices({dev}, true), 1);
    ASSERT_TRUE(ide_wipe_disk(0));
    // A single write, at offset 0: without the signature the bytes at 466 must not be followed as
    // a partition entry.
    ASSERT_EQ(dev->writeLog.size(), 1u);
    EXPECT_EQ(dev->writeLog[0].offset, 0u);
    EXPECT_TRUE(dev->IsZero(0, 512));
}

TEST_F(DiskPort, FailedWriteFailsTheWipe)
{
    auto dev = MemDevice::Make(16 * kMiB);
    WriteMbr(*dev, 0, 256, 1000, 0x83);
    ASSERT_EQ(ide_init_devices({dev}, true), 1);
    // Only the sector right behind the first area fails, number 1256, so the error strikes in the
    // middle of the wipe.
    dev->FailWrites((256 + 1000) * 512, (256 + 1001) * 512, EIO);
    SetOsError(0);
    EXPECT_FALSE(ide_wipe_disk(0));
    EXPECT_EQ(OsError(), EIO);
    // Sector 0 is wiped last. After a failure its signature and entries are still there, so the
    // disk can be scanned and wiped again.
    EXPECT_FALSE(dev->IsZero(510, 2));  // stopped before sector 0
    dev->ClearFaults();
    // The writes succeed now; a failed flush alone must make the wipe report failure.
    dev->FailFlush(EIO);
    EXPECT_FALSE(ide_wipe_disk(0));
    SetOsError(0);
}

// The iterator's own descriptor is counted too, so only the difference between two calls means
// anything.
int OpenDescriptors()
{
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

TEST_F(DiskPort, ScanOfImageFilesLeaksNoDescriptor)
{
    fs::path ydt = fs::temp_directory_path() / ("port_ydt_" + std::to_string(getpid()) + ".img");
    fs::path other = fs::temp_directory_path() / ("port_other_" + std::to_string(getpid()) + ".img");
    for (const fs::path& p : {ydt, other}) {
        int fd = open(p.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 8 * kMiB), 0);
        if (p == ydt) {
            // Seven bytes: the six characters and the terminating zero.
            ASSERT_EQ(pwrite(fd, "YDT0.4", 7, 0), 7);
        }
        close(fd);
    }
    // Copied into a string, because the setenv below may invalidate the pointer that getenv
    // returned.
    std::string saved = std::getenv("QUORBIN_DRIVES") != nullptr ? std::getenv("QUORBIN_DRIVES") : "";
    setenv("QUORBIN_DRIVES", (other.string() + ":" + ydt.string() + ":/nonexistent").c_str(), 1);
    int before = OpenDescriptors();
    // Repeated so that a leak would add up. Each scan also has to close the drive kept by the one
    // before, which leaves one extra descriptor, not five.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ide_init(true), 1);
    EXPECT_EQ(OpenDescriptors(), before + 1);  // the one drive kept
    EXPECT_EQ(ide_capacity(0), 8 * kMiB / 512);
    ide_close_all();
    EXPECT_EQ(OpenDescriptors(), before);
    setenv("QUORBIN_DRIVES", saved.c_str(), 1);
    fs::remove(ydt);
    fs::remove(other);
}

}  // namespace
