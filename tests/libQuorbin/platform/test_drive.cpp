/*
 * Checks how CDrive turns sector reads and writes into transfers on a MemDevice, which logs its
 * accesses, counts misaligned ones and can be told to fail a byte range. The first two tests seed
 * the device through Poke, go through CDrive, and then judge the outcome by the device's logs and
 * by Peek. The third provokes failures and reads the cause through OsError, which is state outside
 * the drive and so is cleared before a new cause is expected.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "api/LibraryState.h"
#include "platform/Drive.h"
#include "support/MemDevice.h"

namespace {

// Steps by 7 modulo 256, so the values repeat after 256 bytes. Two seeds give bytes that differ at
// every index: in the first test old and new data are 98 apart at each device offset, so a byte
// from the wrong source can't match by chance.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

TEST(Drive, OneSectorWriteOnA4096DeviceIsReadModifyWrite)
{
    // The drive counts in 512-byte sectors even on this device. Sector 1 is bytes 512 to 1023,
    // inside the first 4096-byte block, so the block has to be read, patched and written back
    // whole.
    auto dev = MemDevice::Make(1 << 20, 4096, 4096);
    std::vector<uint8_t> before = Pattern(4096, 1);
    dev->Poke(0, before.data(), before.size());
    CDrive drive(dev);
    std::vector<uint8_t> data = Pattern(512, 99);
    ASSERT_EQ(drive.WriteSectors(1, 1, data.data()), 0);
    EXPECT_EQ(dev->misaligned, 0u);
    ASSERT_EQ(dev->readLog.size(), 1u);
    EXPECT_EQ(dev->readLog[0].offset, 0u);
    EXPECT_EQ(dev->readLog[0].length, 4096u);
    ASSERT_EQ(dev->writeLog.size(), 1u);
    EXPECT_EQ(dev->writeLog[0].offset, 0u);
    EXPECT_EQ(dev->writeLog[0].length, 4096u);
    std::vector<uint8_t> after(4096);
    dev->Peek(0, after.data(), after.size());
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 512, before.begin()));
    EXPECT_TRUE(std::equal(after.begin() + 512, after.begin() + 1024, data.begin()));
    EXPECT_TRUE(std::equal(after.begin() + 1024, after.end(), before.begin() + 1024));
}

TEST(Drive, TransfersStraddlingPhysicalSectors)
{
    auto dev = MemDevice::Make(1 << 20, 512, 4096);
    std::vector<uint8_t> content = Pattern(3 * 4096, 5);
    dev->Poke(0, content.data(), content.size());
    CDrive drive(dev);
    // Logical sectors 7 and 8 lie in physical sectors 0 and 1.
    std::vector<uint8_t> buf(1024);
    ASSERT_EQ(drive.ReadSectors(7, 2, buf.data()), 0);
    // Sectors 7 and 8 are bytes 3584 to 4607; widened to 4096-byte boundaries that is 0 to 8191.
    EXPECT_EQ(dev->readLog.back().offset, 0u);
    EXPECT_EQ(dev->readLog.back().length, 8192u);
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), content.begin() + 7 * 512));

    // A write from the middle of sector 0 to the middle of sector 2 reads
    // only the two partly covered sectors.
    dev->ResetCounts();
    // Twelve sectors from sector 6 are bytes 3072 to 9215: the end of physical sector 0, the whole
    // of 1 and the start of 2.
    std::vector<uint8_t> data = Pattern(6144, 200);
    ASSERT_EQ(drive.WriteSectors(6, 12, data.data()), 0);
    EXPECT_EQ(dev->misaligned, 0u);
    EXPECT_EQ(dev->reads, 2u);
    ASSERT_EQ(dev->writes, 1u);
    // The two patched ends and the fully covered middle go out as a single write.
    EXPECT_EQ(dev->writeLog[0].length, 3u * 4096);
    std::vector<uint8_t> after(3 * 4096);
    dev->Peek(0, after.data(), after.size());
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 3072, content.begin()));
    EXPECT_TRUE(std::equal(after.begin() + 3072, after.begin() + 3072 + data.size(), data.begin()));
    EXPECT_TRUE(std::equal(after.begin() + 9216, after.end(), content.begin() + 9216));

    // An aligned whole-sector write is not read first.
    dev->ResetCounts();
    // Sectors 8 to 15 are bytes 4096 to 8191, exactly one physical sector, so there is nothing to
    // preserve.
    std::vector<uint8_t> whole(4096, 0xAB);
    ASSERT_EQ(drive.WriteSectors(8, 8, whole.data()), 0);
    EXPECT_EQ(dev->reads, 0u);
}

TEST(Drive, FailuresKeepTheOsError)
{
    auto dev = MemDevice::Make(64 * 512, 512, 4096);
    CDrive drive(dev);
    std::vector<uint8_t> buf(512);
    SetOsError(0);
    // Sector 9 starts at byte 4608, inside the failing range.
    dev->FailReads(4096, 8192, EIO);
    EXPECT_EQ(drive.ReadSectors(9, 1, buf.data()), -1);
    EXPECT_EQ(OsError(), EIO);
    // The read of a read-modify-write fails the write and writes nothing.
    EXPECT_EQ(drive.WriteSectors(9, 1, buf.data()), -1);
    EXPECT_EQ(dev->writes, 0u);
    dev->ClearFaults();
    // A short transfer is a failure.
    dev->FailWrites(0, 4096, EIO, true);
    // Cleared so that the EIO below must come from the write and can't be left over from the
    // failed reads.
    SetOsError(0);
    EXPECT_EQ(drive.WriteSectors(0, 8, std::vector<uint8_t>(4096).data()), -1);
    EXPECT_EQ(OsError(), EIO);
    dev->ClearFaults();
    // Past the end of the device.
    EXPECT_EQ(drive.ReadSectors(63, 2, std::vector<uint8_t>(1024).data()), -1);
    // The device has 64 sectors, so 63 is the last and a second one lies outside.
    EXPECT_EQ(OsError(), ENOSPC);
    // Sector 2^56 - 1 times 512 wraps in 64 bits to 2^64 - 512, and one more sector wraps the end
    // to 0. A check on the wrapped end would let this through.
    EXPECT_EQ(drive.ReadSectors(UINT64_MAX / 256, 1, buf.data()), -1);
    dev->FailFlush(EROFS);
    EXPECT_EQ(drive.Flush(), -1);
    EXPECT_EQ(OsError(), EROFS);
    SetOsError(0);
}

}  // namespace
