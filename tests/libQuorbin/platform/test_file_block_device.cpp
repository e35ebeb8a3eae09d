/*
 * Runs CFileBlockDevice over real image files in the temporary directory, both directly and
 * beneath CDrive, and checks the drive list taken from the environment. A failed Open gives null
 * with the cause in OsError, while a refused Read or Write on the device returns the negated errno
 * itself; through CDrive a failure is just -1.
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
#include "platform/Drive.h"
#include "platform/DriveList.h"
#include "platform/FileBlockDevice.h"

namespace fs = std::filesystem;

namespace {

// ftruncate gives the file its length without writing data, so it reads as zeros. The process id
// keeps parallel runs apart, the tag keeps tests of one run apart, and the caller removes the
// file.
fs::path TempImage(const char* tag, uint64_t size)
{
    fs::path p = fs::temp_directory_path() / (std::string(tag) + "_" + std::to_string(getpid()) + ".img");
    int fd = open(p.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    close(fd);
    return p;
}

TEST(FileBlockDevice, ImageFileReadWrite)
{
    // 1 MiB is 2048 sectors of 512 bytes, so the two-sector read at 2047 further down runs one
    // sector over.
    fs::path p = TempImage("fbd", 1 << 20);
    auto dev = CFileBlockDevice::Open(p.string());
    ASSERT_NE(dev, nullptr);
    EXPECT_FALSE(dev->IsBlockDevice());
    EXPECT_EQ(dev->SizeBytes(), 1u << 20);
    EXPECT_EQ(dev->LogicalSectorSize(), 512u);
    CDrive drive(dev);
    std::vector<uint8_t> data(1024, 0x5A);
    ASSERT_EQ(drive.WriteSectors(3, 2, data.data()), 0);
    ASSERT_EQ(drive.Flush(), 0);
    std::vector<uint8_t> back(1024);
    ASSERT_EQ(drive.ReadSectors(3, 2, back.data()), 0);
    EXPECT_EQ(back, data);
    // Offset 1 is not on a sector boundary; the device refuses it instead of rounding.
    EXPECT_EQ(dev->Read(1, back.data(), 512), -EINVAL);
    // Past the end of the file.
    EXPECT_EQ(drive.ReadSectors(2047, 2, back.data()), -1);
    fs::remove(p);
}

TEST(FileBlockDevice, ProbeIsReadOnlyAndWriteNeedsPermission)
{
    fs::path p = TempImage("fbd_ro", 64 * 1024);
    auto dev = CFileBlockDevice::Open(p.string());
    ASSERT_NE(dev, nullptr);
    std::vector<uint8_t> buf(512);
    ASSERT_EQ(dev->Read(0, buf.data(), 512), 512);
    EXPECT_EQ(dev->Flush(), 0);
    // Taken after the open, read and flush, so the comparison covers what closing the device does
    // to the file.
    auto before = fs::last_write_time(p);
    dev.reset();
    EXPECT_EQ(fs::last_write_time(p), before);
    // Root passes file permission checks, so the refusal can be seen only as another user. The
    // open itself still succeeds on a read-only file; the error appears at the write.
    if (geteuid() != 0) {
        fs::permissions(p, fs::perms::owner_read);
        dev = CFileBlockDevice::Open(p.string());
        ASSERT_NE(dev, nullptr);
        EXPECT_EQ(dev->Write(0, buf.data(), 512), -EACCES);
    }
    fs::remove(p);
}

TEST(FileBlockDevice, FourKImageIsRecognisedByItsGptHeader)
{
    fs::path p = TempImage("fbd_4k", 1 << 20);
    {
        // A GPT header lies in logical sector 1, so its signature at byte 4096, not 512, is what
        // marks 4096-byte sectors.
        int fd = open(p.c_str(), O_RDWR);
        ASSERT_EQ(pwrite(fd, "EFI PART", 8, 4096), 8);
        close(fd);
    }
    auto dev = CFileBlockDevice::Open(p.string());
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->LogicalSectorSize(), 4096u);
    EXPECT_EQ(dev->PhysicalSectorSize(), 4096u);
    fs::remove(p);
}

TEST(FileBlockDevice, OpenFailuresKeepErrno)
{
    SetOsError(0);
    EXPECT_EQ(CFileBlockDevice::Open("/nonexistent/disk.img"), nullptr);
    EXPECT_EQ(OsError(), ENOENT);
    EXPECT_EQ(CFileBlockDevice::Open("/dev/null"), nullptr);  // character device
    EXPECT_EQ(OsError(), ENODEV);
    SetOsError(0);
}

TEST(DriveList, ComesFromTheEnvironmentWhenSet)
{
    const char* old = std::getenv("QUORBIN_DRIVES");
    // Copied because a later setenv may invalidate the pointer from getenv. After this, old serves
    // just to tell whether the variable was set.
    std::string saved = old != nullptr ? old : "";
    // Four fields between colons give three paths: the empty one is dropped and the order is kept.
    setenv("QUORBIN_DRIVES", "/a.img::/dev/b:/c", 1);
    EXPECT_EQ(ListDrivePaths(), (std::vector<std::string>{"/a.img", "/dev/b", "/c"}));
    // Set but empty gives an empty list.
    setenv("QUORBIN_DRIVES", "", 1);
    EXPECT_TRUE(ListDrivePaths().empty());
    if (old != nullptr)
        setenv("QUORBIN_DRIVES", saved.c_str(), 1);
    else
        unsetenv("QUORBIN_DRIVES");
}

}  // namespace
