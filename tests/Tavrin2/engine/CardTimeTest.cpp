/*
 * Checks the conversions between time counts and the six-byte card time, both as UTC and as local
 * time. ZoneGuard switches the process's time zone for the length of a scope, and the local-time
 * tests rely on it. Fields builds a card time from plain numbers, and Utc turns such numbers into
 * the count a test expects. The environment and the C library's zone data are shared by the whole
 * process, so tests that change the zone must not run in parallel threads.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "CardTime.h"

namespace {

// Sets TZ for one test and puts the old zone back.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone)
    {
        // The old value is copied into a string, since the pointer from getenv may become invalid
        // once setenv runs.
        if (const char* old = std::getenv("TZ"))
            m_old = old, m_had = true;
        setenv("TZ", zone, 1);
        // The C library takes up a changed TZ here; localtime_r is not required to look at it by
        // itself.
        tzset();
    }
    ~ZoneGuard()
    {
        // The flag tells a variable that was unset from one that was empty, so each is put back as
        // it was.
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};

// The year is stored as an offset from 1800, so 2026 becomes 226 and 2055 becomes 255, the largest
// a byte holds. Nothing is checked here, which lets tests build impossible dates such as month 13.
CardTime Fields(int year, int month, int day, int hour, int minute, int second)
{
    return CardTime{static_cast<uint8_t>(year - 1800), static_cast<uint8_t>(month), static_cast<uint8_t>(day),
                    static_cast<uint8_t>(hour), static_cast<uint8_t>(minute), static_cast<uint8_t>(second)};
}

int64_t Utc(int year, int month, int day, int hour, int minute, int second)
{
    return CardTimeAsUtc(Fields(year, month, day, hour, minute, second));
}

TEST(CardTime, BreaksDownAsUtcPast2038)
{
    ZoneGuard zone("Asia/Kolkata");  // the breakdown never looks at the zone
    // The counts 2147483647 and 2147483648 lie on either side of the signed 32-bit limit, and
    // 2713910399 is the last second the year byte can express.
    struct Case {
        int64_t t;
        CardTime ct;
    } cases[] = {
        {0, Fields(1970, 1, 1, 0, 0, 0)},
        {1777593600, Fields(2026, 5, 1, 0, 0, 0)},
        {2147483647, Fields(2038, 1, 19, 3, 14, 7)},
        {2147483648, Fields(2038, 1, 19, 3, 14, 8)},
        {2240524800 + 86399, Fields(2040, 12, 31, 23, 59, 59)},
        {2713910399, Fields(2055, 12, 31, 23, 59, 59)},
    };
    for (const Case& c : cases) {
        CardTime got{};
        ASSERT_TRUE(TimeToCardTime(c.t, &got)) << c.t;
        EXPECT_EQ(std::memcmp(&got, &c.ct, sizeof got), 0) << c.t;
        EXPECT_EQ(CardTimeAsUtc(got), c.t);
    }
    CardTime got{};
    EXPECT_FALSE(TimeToCardTime(2713910400, &got));  // 2056 does not fit the year byte
    // A refused time must leave the year untouched.
    EXPECT_EQ(got.year, 0);
}

TEST(CardTime, InvalidFieldsGiveMinusOne)
{
    // 2026 is not a leap year while 2028 is, so the same day and month fail here and pass in the
    // last check. No zone is set, because only the comparison with -1 matters.
    EXPECT_EQ(CardTimeToTime(Fields(2026, 2, 29, 0, 0, 0)), -1);
    EXPECT_EQ(CardTimeToTime(Fields(2026, 13, 1, 0, 0, 0)), -1);
    EXPECT_EQ(CardTimeToTime(Fields(2026, 1, 0, 0, 0, 0)), -1);
    EXPECT_EQ(CardTimeToTime(Fields(2026, 1, 1, 24, 0, 0)), -1);
    EXPECT_NE(CardTimeToTime(Fields(2028, 2, 29, 0, 0, 0)), -1);
}

// CardTimeToTime reads the fields as this computer's local time, also
// across daylight-saving changes.
TEST(CardTime, LocalTimeUnderSeveralZones)
{
    // In the Berlin gap 02:30 is read with the winter offset of one hour and gives 01:30 UTC, the
    // moment clocks show as 03:30. In autumn the first 02:30 still has two hours, giving 00:30
    // UTC. Lord Howe goes back by only half an hour, so 01:45 comes twice, and the first, at
    // +11:00, is 14:45 UTC on the day before.
    struct Case {
        const char* zone;
        CardTime ct;
        int64_t utc;  // expected result
    } cases[] = {
        {"UTC", Fields(2026, 7, 1, 12, 0, 0), Utc(2026, 7, 1, 12, 0, 0)},
        {"Asia/Kolkata", Fields(2026, 7, 1, 12, 0, 0), Utc(2026, 7, 1, 6, 30, 0)},
        {"America/New_York", Fields(2026, 1, 15, 8, 0, 0), Utc(2026, 1, 15, 13, 0, 0)},
        {"America/New_York", Fields(2026, 7, 15, 8, 0, 0), Utc(2026, 7, 15, 12, 0, 0)},
        {"Europe/Berlin", Fields(2040, 7, 1, 12, 0, 0), Utc(2040, 7, 1, 10, 0, 0)},
        // Spring forward 2026-03-29 02:00 -> 03:00: a time in the gap counts
        // with the offset before it.
        {"Europe/Berlin", Fields(2026, 3, 29, 1, 59, 59), Utc(2026, 3, 29, 0, 59, 59)},
        {"Europe/Berlin", Fields(2026, 3, 29, 2, 30, 0), Utc(2026, 3, 29, 1, 30, 0)},
        {"Europe/Berlin", Fields(2026, 3, 29, 3, 0, 0), Utc(2026, 3, 29, 1, 0, 0)},
        // Fall back 2026-10-25 03:00 -> 02:00: 02:30 comes twice, the first counts.
        {"Europe/Berlin", Fields(2026, 10, 25, 2, 30, 0), Utc(2026, 10, 25, 0, 30, 0)},
        {"Europe/Berlin", Fields(2026, 10, 25, 3, 30, 0), Utc(2026, 10, 25, 2, 30, 0)},
        {"Australia/Lord_Howe", Fields(2026, 4, 5, 1, 45, 0), Utc(2026, 4, 4, 14, 45, 0)},
    };
    for (const Case& c : cases) {
        // Made anew in each pass, so the previous zone is restored before the next case starts.
        ZoneGuard zone(c.zone);
        SCOPED_TRACE(c.zone);
        EXPECT_EQ(CardTimeToTime(c.ct), c.utc) << int(c.ct.month) << "-" << int(c.ct.day) << " " << int(c.ct.hour)
                                               << ":" << int(c.ct.minute);
    }
}

// Every wall time of a changeover day maps to a time value that shows the
// same fields again, except in the gap.
TEST(CardTime, RoundTripThroughLocalTimeOnChangeDays)
{
    ZoneGuard zone("America/New_York");
    // March 8 is the spring change and November 1 the autumn one. Steps of 599 seconds, one short
    // of ten minutes, make the seconds vary along with the minutes.
    for (int day : {8, 1}) {
        int month = day == 8 ? 3 : 11;
        for (int s = 0; s < 86400; s += 599) {
            CardTime ct = Fields(2026, month, day, s / 3600, s / 60 % 60, s % 60);
            int64_t t = CardTimeToTime(ct);
            time_t tt = static_cast<time_t>(t);
            struct tm tm {};
            ASSERT_NE(localtime_r(&tt, &tm), nullptr);
            // Clocks jump from 02:00 to 03:00, so a time in that hour cannot be shown again. The
            // repeated hour in November needs no exception, as both passes show the same fields.
            bool gap = month == 3 && ct.hour == 2;
            if (!gap) {
                EXPECT_EQ(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec, s) << month << "/" << day << " " << s;
            }
        }
    }
}

}  // namespace
