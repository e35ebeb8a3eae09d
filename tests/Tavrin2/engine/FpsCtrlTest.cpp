// Frame pacing and channel alignment on an injected clock.
#include "CFpsCtrl.h"
#include "FakeClock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(FpsCtrl, PacesOnePeriodAfterTheLastFrame)
{
    FakeClock clock;
    CFpsCtrl fps(25, clock);
    EXPECT_DOUBLE_EQ(fps.Period(), 40.0);
    fps.SetFps(25);  // due restarts from now
    fps.Pace();
    fps.Pace();
    EXPECT_EQ(clock.TakeWaits(), (std::vector<int64_t>{40, 40}));

    // A late frame is not waited for; the due time catches up.
    clock.Advance(100);
    fps.Pace();
    fps.Pace();
    EXPECT_TRUE(clock.TakeWaits().empty());
    fps.Pace();
    EXPECT_EQ(clock.TakeWaits(), (std::vector<int64_t>{20}));

    // Less than 2 ms ahead: no wait.
    clock.Advance(39);
    fps.Pace();
    EXPECT_TRUE(clock.TakeWaits().empty());

    // Adjust moves the due time.
    fps.SetFps(10);
    fps.Adjust(25);
    fps.Pace();
    EXPECT_EQ(clock.TakeWaits(), (std::vector<int64_t>{125}));
}

TEST(FpsCtrl, ANewRateWakesAWaitingPace)
{
    FrozenClock clock;
    CFpsCtrl fps(0.001, clock);  // a frame every 1000 s
    fps.SetFps(0.001);
    std::thread video([&] { fps.Pace(); });
    while (!clock.Waiting())
        std::this_thread::yield();
    fps.SetFps(30);
    video.join();
    EXPECT_NEAR(fps.Period(), 33.333, 0.001);
    EXPECT_DOUBLE_EQ(fps.Due(), 1000.0);
}

TEST(FpsCtrl, ChannelAlignment)
{
    struct Case
    {
        int64_t time, refTime;  // presentation times, microseconds
        bool backward;
        double moved;
    } byTime[] = {
        {1'400'000, 1'000'000, false, 100},  {1'000'000, 1'400'000, false, -100},
        {1'400'000, 1'000'000, true, -100},  {1'000'000, 6'000'000, false, -1250},
        {1'000'000, 6'000'001, false, 0},    {9'000'000, 1'000'000, false, 0},
    };
    for (const Case& c : byTime) {
        FakeClock clock;
        CFpsCtrl fps(25, clock);
        fps.SetFps(25);
        fps.AlignTimes(c.time, c.refTime, c.backward);
        EXPECT_DOUBLE_EQ(fps.Due() - 1000, c.moved) << c.time << " " << c.refTime;
    }

    struct CountCase
    {
        int64_t count, refCount;
        double moved;
    } byCount[] = {{13, 10, 15}, {10, 15, -25}, {16, 10, 0}, {4, 10, 0}, {10, 10, 0}};
    for (const CountCase& c : byCount) {
        FakeClock clock;
        CFpsCtrl fps(25, clock);
        fps.SetFps(25);
        fps.AlignCounts(c.count, c.refCount);
        EXPECT_DOUBLE_EQ(fps.Due() - 1000, c.moved) << c.count << " " << c.refCount;
    }
}

} // namespace
