/*
 * Checks the packed date and time word: how its fields are laid out and ordered, how it turns into
 * seconds since 2000-01-01 and back, and how it is read from the clock. The tests build words with
 * ydt_time_make and compare them as plain integers, which works because the year sits in the top
 * bits and the seconds in the lowest. The word 0 stands for no time. The last test replaces the
 * shared wall clock and takes its replacement out before it checks the results.
 */
#include <gtest/gtest.h>

#include "file/ydt_time.h"
#include "platform/Clock.h"
#include "support/DebugCapture.h"

namespace {

TEST(YdtTime, FieldsPackIntoTheirBits)
{
    ydt_time t = ydt_time_make(2025, 6, 15, 12, 30, 45);
    // The year is kept as an offset from 2000 in bits 26 to 31, so six bits reach 2063. Month,
    // day, hour, minute and second follow with 4, 5, 5, 6 and 6 bits.
    EXPECT_EQ(t, (25u << 26) | (6u << 22) | (15u << 17) | (12u << 12) | (30u << 6) | 45u);
    EXPECT_EQ(YDT_TIME_YEAR(t), 25u);
    EXPECT_EQ(YDT_TIME_MON(t), 6u);
    EXPECT_EQ(YDT_TIME_DAY(t), 15u);
    EXPECT_EQ(YDT_TIME_HOUR(t), 12u);
    EXPECT_EQ(YDT_TIME_MIN(t), 30u);
    EXPECT_EQ(YDT_TIME_SEC(t), 45u);
    ydt_time z = t;
    ydt_time_clear(&z);
    EXPECT_EQ(z, 0u);
    EXPECT_EQ(ydt_time_is_zero(z), 1);
    EXPECT_EQ(ydt_time_is_zero(t), 0);
}

TEST(YdtTime, CompareIsUnsignedAcross2032)
{
    // Offset 32 sets bit 31, so a signed comparison would put 2032 before 2031.
    ydt_time a = ydt_time_make(2032, 1, 1, 0, 0, 0);
    ydt_time b = ydt_time_make(2031, 12, 31, 23, 59, 59);
    EXPECT_EQ(ydt_time_compare(a, b), 1);
    EXPECT_EQ(ydt_time_compare(b, a), -1);
    EXPECT_EQ(ydt_time_compare(a, a), 0);
    // Both ends belong to the range; one second outside gives -1 below and 1 above.
    EXPECT_EQ(ydt_time_in_range(b, b, a), 0);
    EXPECT_EQ(ydt_time_in_range(a, b, a), 0);
    EXPECT_EQ(ydt_time_in_range(b - 1, b, a), -1);
    EXPECT_EQ(ydt_time_in_range(a + 1, b, a), 1);
}

TEST(YdtTime, LeapYearsOfTheOffset)
{
    EXPECT_EQ(ydt_is_leap_year(0), 1);
    EXPECT_EQ(ydt_is_leap_year(4), 1);
    EXPECT_EQ(ydt_is_leap_year(1), 0);
    EXPECT_EQ(ydt_is_leap_year(63), 0);
}

TEST(YdtTime, DayNumbersAndSeconds)
{
    // Day 0 is 2000-01-01. 1 March 2000 is 31 + 29 = 60, and 2004 starts after 366 + 3 * 365 =
    // 1461 days.
    struct Case {
        ydt_time t;
        uint32_t days;
    } cases[] = {
        {ydt_time_make(2000, 1, 1, 0, 0, 0), 0},
        {ydt_time_make(2000, 3, 1, 0, 0, 0), 60},
        {ydt_time_make(2001, 1, 1, 0, 0, 0), 366},
        {ydt_time_make(2004, 1, 1, 0, 0, 0), 1461},
        // Month 0 and day 0 count as 1; day 31 of a 30-day month runs on.
        {ydt_time_make(2001, 0, 0, 0, 0, 0), 366},
        {ydt_time_make(2001, 4, 31, 0, 0, 0), ydt_time_day_number(ydt_time_make(2001, 5, 1, 0, 0, 0))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ydt_time_day_number(c.t), c.days) << std::hex << c.t;
    // 9297 whole days * 86400 + 45045 s of the day = 803305845.
    EXPECT_EQ(ydt_time_to_seconds(ydt_time_make(2025, 6, 15, 12, 30, 45)), 803305845);
    EXPECT_EQ(ydt_time_to_seconds(ydt_time_make(2063, 12, 31, 23, 59, 59)), 2019686399);
}

TEST(YdtTime, FromSecondsEdges)
{
    EXPECT_EQ(ydt_time_from_seconds(0), ydt_time_make(2000, 1, 1, 0, 0, 0));
    EXPECT_EQ(ydt_time_from_seconds(803305845), ydt_time_make(2025, 6, 15, 12, 30, 45));
    // Days count from 0, so 59 is 29 February, and 365 is still in the leap year 2000.
    EXPECT_EQ(ydt_time_from_seconds(59 * 86400), ydt_time_make(2000, 2, 29, 0, 0, 0));
    EXPECT_EQ(ydt_time_from_seconds(365 * 86400), ydt_time_make(2000, 12, 31, 0, 0, 0));
    EXPECT_EQ(ydt_time_from_seconds(731 * 86400), ydt_time_make(2002, 1, 1, 0, 0, 0));
    EXPECT_EQ(ydt_time_from_seconds(-1), 0u);
}

TEST(YdtTime, RoundTripOverTheWholeRange)
{
    ydt_time first = ydt_time_make(2000, 1, 1, 0, 0, 0);
    ydt_time last = ydt_time_make(2063, 12, 31, 23, 59, 59);
    int32_t s0 = ydt_time_to_seconds(first);
    int32_t s1 = ydt_time_to_seconds(last);
    ydt_time prev = 0;
    int days = 0;
    for (int32_t day = s0; day <= s1; day += 86400, ++days) {
        // The first two seconds of the day, the last one before noon and the last of the day.
        for (int32_t tod : {0, 1, 43199, 86399}) {
            ydt_time t = ydt_time_from_seconds(day + tod);
            ASSERT_NE(t, 0u);
            ASSERT_GT(t, prev);
            ASSERT_GE(YDT_TIME_MON(t), 1u);
            ASSERT_LE(YDT_TIME_MON(t), 12u);
            ASSERT_GE(YDT_TIME_DAY(t), 1u);
            ASSERT_EQ(ydt_time_to_seconds(t), day + tod);
            ASSERT_EQ(ydt_time_from_seconds(ydt_time_to_seconds(t)), t);
            prev = t;
        }
    }
    // 64 * 365 days plus 16 leap days.
    EXPECT_EQ(days, 23376);
    EXPECT_EQ(prev, last);
}

TEST(YdtTime, AddAndDiff)
{
    ydt_time t = ydt_time_make(2024, 2, 28, 23, 59, 30);
    EXPECT_EQ(ydt_time_add_seconds(t, 31), ydt_time_make(2024, 2, 29, 0, 0, 1));
    EXPECT_EQ(ydt_time_add_seconds(t, -86400), ydt_time_make(2024, 2, 27, 23, 59, 30));
    EXPECT_EQ(ydt_time_diff(t, t), 0);
    EXPECT_LT(ydt_time_diff(t, ydt_time_add_seconds(t, 5)), 0);
    EXPECT_EQ(ydt_time_diff(ydt_time_add_seconds(t, 5), t), 5);
    // Past the last representable second the year offset wraps to 2000.
    ydt_time last = ydt_time_make(2063, 12, 31, 23, 59, 59);
    EXPECT_EQ(ydt_time_add_seconds(last, 1), ydt_time_make(2000, 1, 1, 0, 0, 0));
}

std::time_t FixedClock()
{
    return 1750000000;  // 2025-06-15 15:06:40 UTC
}

TEST(YdtTime, NowCalendarAndPrint)
{
    SetWallClock(&FixedClock);
    ydt_time now = 0;
    ydt_time_now(&now);
    SetWallClock(nullptr);
    EXPECT_EQ(now, ydt_time_make(2025, 6, 15, 15, 6, 40));  // tests run with TZ=UTC
    EXPECT_EQ(ydt_time_to_calendar(&now), 1750000000);
    ydt_time zero = 0;
    EXPECT_EQ(ydt_time_to_calendar(&zero), 0);

    DebugCapture cap;
    ydt_time_print(now);
    EXPECT_EQ(cap.Text(), "YDT: 2025-06-15 15:06:40\n");
}

}  // namespace
