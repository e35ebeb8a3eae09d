/*
 * Checks limits, cuts and clock handling in the settings, print and tick helpers. They keep their
 * state in globals, so a test that installs a clock or an event sink removes it again before it
 * ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "file/ydt_print.h"
#include "file/ydt_settings.h"
#include "file/ydt_sys.h"
#include "platform/Clock.h"
#include "support/DebugCapture.h"

namespace {

TEST(YdtSettings, PackIntervalIgnoresShortValuesAndDoesNotOverflow)
{
    uint64_t before = g_pack_interval_ms;
    ydt_set_pack_interval(59);
    EXPECT_EQ(g_pack_interval_ms, before);
    ydt_set_pack_interval(60);
    EXPECT_EQ(g_pack_interval_ms, 60000u);
    ydt_set_pack_interval(86400);
    EXPECT_EQ(g_pack_interval_ms, 86400000u);
    ydt_set_pack_interval(5000000);  // * 1000 does not fit 32 bits
    EXPECT_EQ(g_pack_interval_ms, 5000000000ull);
    // The interval outlives the test, so it is left at an hour rather than at the huge value
    // above.
    ydt_set_pack_interval(3600);
}

TEST(YdtSettings, SearchAgeLimitIsStored)
{
    EXPECT_EQ(ydt_set_search_age_limit(7200), 0);
    EXPECT_EQ(g_search_age_limit, 7200);
    ydt_set_search_age_limit(0);
    EXPECT_EQ(g_search_age_limit, 0);
}

std::string g_tag;
std::string g_text;
int g_calls = 0;
void Sink(const char* tag, const char* text)
{
    g_tag = tag;
    g_text = text;
    ++g_calls;
}

TEST(YdtSettings, EventLogCutsTextAndNeedsASink)
{
    g_calls = 0;
    // This relies on no sink being installed yet, which is why the test ends by removing its own.
    EXPECT_EQ(ydt_event_log("YDT", "%d", 1), 0);  // no sink: dropped
    EXPECT_EQ(g_calls, 0);
    EXPECT_EQ(ydt_set_event_sink(&Sink), &Sink);
    std::string hundred(100, 'x');
    ydt_event_log("StorageDeviceError", "%s", hundred.c_str());
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_tag, "StorageDeviceError");
    EXPECT_EQ(g_text, std::string(67, 'x'));
    ydt_event_log("DiskOver", "%d", 3);
    EXPECT_EQ(g_text, "3");
    ydt_set_event_sink(nullptr);
}

std::time_t FixedClock()
{
    return 1750000000;  // 2025-06-15 15:06:40 UTC
}

TEST(YdtPrint, WarningPrefixOncePerLine)
{
    SetWallClock(&FixedClock);
    DebugCapture cap;
    FSWarn("a");
    // The call before left its line open, so this text continues it without a prefix. The 2 counts
    // the characters of the text alone.
    EXPECT_EQ(FSWarn("b\n"), 2);
    FSError("disk %d\n", 3);
    SetWallClock(nullptr);
    EXPECT_EQ(cap.Text(),
              "2025-06-15 15:06:40|FSWarn ab\n"
              "2025-06-15 15:06:40|FSError disk 3\n");
}

TEST(YdtPrint, DebugPrintCutsAt2047AndQuietPrintsNothing)
{
    DebugCapture cap;
    std::string big(3000, 'y');
    ydt_dprint("%s", big.c_str());
    EXPECT_EQ(cap.Text().size(), 2047u);
    cap.Clear();
    EXPECT_EQ(ydt_qprint("total_cluster:%d Sectors\n", 5), 0);
    ydt_dprint(nullptr);
    EXPECT_TRUE(cap.Text().empty());
}

uint64_t BigTicks()
{
    return (1ull << 32) + 5;
}

TEST(YdtSys, TickFollowsTheMonotonicClockAndWraps)
{
    SetMonotonicClock(&BigTicks);
    EXPECT_EQ(MonotonicMs(), (1ull << 32) + 5);
    // The tick keeps the low 32 bits, so 2^32 + 5 becomes 5.
    EXPECT_EQ(ydt_tick_ms(), 5u);
    SetMonotonicClock(nullptr);
    uint32_t before = ydt_tick_ms();
    ydt_sleep_ms(20);
    // Unsigned subtraction gives the right difference even if the tick wraps during the sleep.
    EXPECT_GE(ydt_tick_ms() - before, 20u);
}

}  // namespace
