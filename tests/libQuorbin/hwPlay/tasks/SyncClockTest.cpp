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

}  // namespace
