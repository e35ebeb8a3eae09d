/*
 * Drives the callbacks and bookkeeping around disk access with injected faults and a fake clock.
 * The tests register plain function hooks that bump file-level counters or collect codes, then
 * read or format a bare device and look at what was called and recorded. The counters outlive a
 * test, so they are cleared before use, and the fixture resets the clock, the core and the devices
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "disk/ydt_buffer.h"
#include "disk/ydt_driver.h"
#include "disk/ydt_format.h"
#include "disk/ydt_io_hooks.h"
#include "platform/Clock.h"
#include "storage/IdePort.h"
#include "support/DebugCapture.h"
#include "support/YdtFixture.h"

using namespace ydtfixture;

namespace {

// Counted in 512-byte sectors: 8388608 * 512 bytes is 4 GiB, so a size in bytes needs the extra
// factor.
constexpr uint64_t k4GiB = 8388608;

class IoHooks : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetMonotonicClock(nullptr);
        ResetCore();
        ide_close_all();
    }
};

// In milliseconds, as the one-minute limit below shows. Time stands still until a test moves it.
uint64_t g_now = 1000;
uint64_t FakeTicks()
{
    return g_now;
}

int g_wakes = 0;
int g_reports = 0;
int Wake(int)
{
    return ++g_wakes;
}
int Report(uint32_t, int, const uint32_t*)
{
    return ++g_reports;
}
std::vector<int> g_errors;
int ErrorReport(int disk, int code)
{
    g_errors.push_back(disk * 10000 + code);
    return 0;
}

TEST_F(IoHooks, WakeHookAfterHalfTheIdleLimit)
{
    SetMonotonicClock(&FakeTicks);
    auto dev = AttachBare(16 << 20);
    ydt_io_callbacks cb{};
    cb.wake = &Wake;
    cb.idle_report = &Report;
    ydt_register_io_callbacks(&cb);
    ydt_set_disk_standby(0, 1);  // one minute
    g_wakes = g_reports = 0;
    std::vector<uint8_t> buf(512);
    g_now = 100000;
    ASSERT_EQ(bread_multi(0, 1, 40, buf.data()), 0);  // no tick yet: wakes
    EXPECT_EQ(g_wakes, 1);
    g_now += 29000;
    // Half of the one-minute limit is 30000, so a gap of 29000 brings no wake and the next one of
    // 31000 does.
    ASSERT_EQ(bread_multi(0, 1, 40, buf.data()), 0);
    EXPECT_EQ(g_wakes, 1);
    g_now += 31000;
    ASSERT_EQ(bread_multi(0, 1, 40, buf.data()), 0);
    EXPECT_EQ(g_wakes, 2);
    EXPECT_EQ(g_reports, 2);
    // Never idle: no calls.
    ydt_set_disk_standby(0, 0);
    // Changing the limit makes the next access count as a first one: it wakes although no time has
    // passed.
    ASSERT_EQ(bread_multi(0, 1, 40, buf.data()), 0);
    g_now += 10000000;
    ASSERT_EQ(bread_multi(0, 1, 40, buf.data()), 0);
    EXPECT_EQ(g_wakes, 3);  // the first access after the change only
}

TEST_F(IoHooks, ErrorInTheSystemAreaMarksTheDriverFailed)
{
    auto dev = AttachBare(k4GiB * 512);
    ASSERT_EQ(ydt_format_disk(0), 0);
    ydt_driver& drv = g_driver[0];
    ydt_pdp_block_get(dev->Sector512(24).data(), &drv);
    // With the partition at sector 0, disk and partition sectors are the same numbers.
    drv.start = 0;
    EventRecorder events;
    DebugCapture cap;
    // A data cluster beyond the reserved ones: warned, not failed.
    uint64_t data = 1096704;
    ydt_disk_io_error(0, data + 100 * 4096, 2);
    EXPECT_TRUE(cap.Contains("disk access io error : disk 0"));
    EXPECT_EQ(drv.err_code, 0u);
    // Past the data area.
    ydt_disk_io_error(0, data + 1780ull * 4096, 1);
    EXPECT_TRUE(cap.Contains("disk access parameter error : disk 0"));
    EXPECT_EQ(drv.err_code, 0u);
    // A reserved cluster: the partition is failed.
    dev->FailReads((data + 5) * 512, (data + 6) * 512, EIO);
    // Sector 5 of cluster 0, which is reserved; 1096704 + 5 is the 1096709 in the event.
    EXPECT_EQ(bread(0, data + 5), nullptr);
    EXPECT_TRUE(events.Has("StorageDeviceError", "Read, /dev/sd0a, 1096709"));
    EXPECT_EQ(drv.err_code, static_cast<uint32_t>(YDT_ERR_FAILED));
    EXPECT_EQ(g_disk_read_err_mask, 1u);
    EXPECT_EQ(g_bad_disk_mask, 1u);
    EXPECT_EQ(g_disk_last_bad_sector[0], data + 5);
}

TEST_F(IoHooks, FailedParameterReadsReachTheErrorReport)
{
    auto dev = AttachBare(k4GiB * 512);
    ydt_io_callbacks cb{};
    cb.error_report = &ErrorReport;
    ydt_register_io_callbacks(&cb);
    g_errors.clear();
    dev->FailReads(20 * 512, 21 * 512, EIO);
    EXPECT_EQ(ydt_format_disk(0), 4);
    ASSERT_FALSE(g_errors.empty());
    EXPECT_EQ(g_errors.back(), 5);
    // With the read fault still in place the next format would stop at sector 20 again and never
    // reach the write.
    dev->ClearFaults();
    g_errors.clear();
    dev->FailWrites(1034 * 512, 1035 * 512, EIO);  // the key block copy
    EXPECT_EQ(ydt_format_disk(0), 4);
    ASSERT_FALSE(g_errors.empty());
    EXPECT_EQ(g_errors.back(), 6);
}

TEST_F(IoHooks, RebuiltKeyBlockKeepsTheAreaBase)
{
    auto dev = AttachBare(k4GiB * 512);
    struct Case {
        int32_t version;
        uint32_t magic;
        uint64_t expectBase;
    } cases[] = {{1, YDT_MAGIC, 256}, {0, YDT_MAGIC, 0}, {4, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // The previous round left its rebuilt block in g_part_key_param, so the core is reset
        // before a new base is planted.
        ResetCore();
        ydt_key_param& k = g_part_key_param[0][0];
        k.area_base = 256;
        k.version = c.version;
        k.magic = c.magic;
        ydt_pdivp d{};
        ASSERT_EQ(ydt_init_key_param(0, 0, 0, k4GiB, 1, &d), 1);
        EXPECT_EQ(g_part_key_param[0][0].area_base, c.expectBase);
        // The directory moves with the base: 10240 + 256 = 10496 when it is kept.
        EXPECT_EQ(d.dir_offset, 10240u + c.expectBase);
        std::vector<uint8_t> s = dev->Sector512(10);
        uint64_t base;
        std::memcpy(&base, s.data() + 496, 8);
        EXPECT_EQ(base, c.expectBase);
        EXPECT_EQ(dev->Sector512(1034), s);
    }
    // Without reset nothing is written.
    dev->ResetCounts();
    ydt_pdivp d{};
    EXPECT_EQ(ydt_init_key_param(0, 0, 0, k4GiB, 0, &d), 0);
    EXPECT_EQ(dev->writes, 0u);
}

}  // namespace
