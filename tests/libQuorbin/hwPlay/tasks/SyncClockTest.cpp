#include <gtest/gtest.h>

#include "hwPlay/CSyncClock.h"

namespace {

TEST(SyncClockTest, SmallestTimeIsTheClockAndLowestPortWinsATie)
{
    CSyncClock clock;
    EXPECT_EQ(clock.Clock(), CSyncClock::kNoClock);
    EXPECT_EQ(clock.Master(), 0);

    EXPECT_EQ(clock.Post(3, 500), 3);
    EXPECT_EQ(clock.Post(1, 500), 1);
    EXPECT_EQ(clock.Clock(), 500);
    EXPECT_EQ(clock.Post(5, 400), 5);
    EXPECT_EQ(clock.Clock(), 400);
    // A port moving on gives the master to the next smallest.
    EXPECT_EQ(clock.Post(5, 900), 1);
    EXPECT_EQ(clock.Clock(), 500);

    // Times below 1 change nothing.
    EXPECT_EQ(clock.Post(2, 0), 0);
    EXPECT_EQ(clock.Post(2, -7), 0);
    EXPECT_EQ(clock.Clock(), 500);
    EXPECT_EQ(clock.Master(), 1);
}

TEST(SyncClockTest, RemovingPortsRescansAndAnEmptyClockHasMasterZero)
{
    CSyncClock clock;
    clock.Post(7, 100);
    clock.Post(8, 200);
    clock.Post(9, 300);
    clock.Remove(7);
    EXPECT_EQ(clock.Clock(), 200);
    EXPECT_EQ(clock.Master(), 8);
    clock.Remove(42);  // never posted
    EXPECT_EQ(clock.Master(), 8);
    clock.Remove(8);
    clock.Remove(9);
    EXPECT_EQ(clock.Clock(), CSyncClock::kNoClock);
    EXPECT_EQ(clock.Master(), 0);
}

// Ports sent to a new time together: the clock holds until each has drawn
// there or left, and the old times of those not yet there count for
// nothing; a port that has taken the new time up counts again.
TEST(SyncClockTest, PortsMovedTogetherHoldUntilEachHasArrivedOrLeft)
{
    CSyncClock clock;
    clock.Post(0, 100);
    clock.Post(1, 104);
    clock.Post(2, 104);
    EXPECT_FALSE(clock.Holding());
    clock.Await({0, 1, 2});
    EXPECT_TRUE(clock.Holding());
    // All still at their old times.
    EXPECT_EQ(clock.Clock(), CSyncClock::kNoClock);
    clock.Post(1, 105);
    EXPECT_EQ(clock.Clock(), CSyncClock::kNoClock);
    // Port 0 takes the new time up: off the clock, then on at the new time.
    clock.Remove(0);
    clock.Post(0, 90);
    EXPECT_EQ(clock.Clock(), 90);
    EXPECT_TRUE(clock.Holding());
    clock.Arrived(0);
    clock.Arrived(0);  // once is enough
    EXPECT_TRUE(clock.Holding());
    // A port whose time is removed still holds the others until it draws.
    clock.Remove(1);
    EXPECT_TRUE(clock.Holding());
    clock.Arrived(1);
    EXPECT_TRUE(clock.Holding());
    // A port that stops is waited for no more.
    clock.Leave(2);
    EXPECT_FALSE(clock.Holding());
    EXPECT_EQ(clock.Clock(), 90);
    // An empty move holds nothing.
    clock.Await({});
    EXPECT_FALSE(clock.Holding());
}

}  // namespace
