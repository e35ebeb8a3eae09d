/*
 * Checks the packing of record times and the arithmetic on their broken-down form. Times are
 * compared mostly through ydt_datetime_diff, which gives the first minus the second in seconds,
 * while ydt_datetime_add writes its result to a second struct and returns 0 or -1. The arithmetic
 * tables run again under several values of TZ, which belongs to the whole process, so ZoneScope
 * has to put it back before other tests run.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "RecordStream.h"
#include "storage/ydt_datetime.h"

using readertest::DT;

namespace {

// Sets TZ for one scope and puts the old value back.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
    {
        // Copied into a string before setenv, which may invalidate the pointer from getenv.
        if (const char* old = std::getenv("TZ")) {
            m_had = true;
            m_old = old;
        }
        setenv("TZ", zone, 1);
        // The C library keeps the zone it has parsed; tzset makes it read TZ again, here and after
        // the restore.
        tzset();
    }
    ~ZoneScope()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Tells an unset TZ from one set to an empty string, so the destructor can unset it in the
    // first case.
    bool m_had = false;
    std::string m_old;
};

TEST(RecordDateTime, PackAndUnpack)
{
    ydt_time packed = 0;
    const ydt_datetime t = DT(2026, 3, 14, 8, 5, 9);
    ydt_time_pack(&packed, &t);
    EXPECT_EQ(packed, ydt_time_make(2026, 3, 14, 8, 5, 9));
    ydt_datetime back{};
    // Filled with junk to show that unpacking clears the zero words; ydt_datetime_add, tested
    // below, leaves them alone.
    back.zero1 = back.zero2 = 77;
    ydt_time_unpack(&back, packed);
    EXPECT_EQ(ydt_datetime_diff(&back, &t), 0);
    EXPECT_EQ(back.zero1, 0u);
    EXPECT_EQ(back.zero2, 0u);

    // Only six bits of the year are kept.
    const ydt_datetime far = DT(2070, 1, 2, 3, 4, 5);
    // The year is kept as an offset from 2000: 2070 gives 70, and 70 modulo 64 is 6, hence 2006.
    ydt_time_pack(&packed, &far);
    ydt_time_unpack(&back, packed);
    EXPECT_EQ(back.year, 2006u);
    EXPECT_EQ(back.month, 1u);
    EXPECT_EQ(back.second, 5u);

    // A packed zero gives month 0 and day 0, which is no calendar date. The fields are unsigned,
    // so a sum of 0 shows that each is 0.
    ydt_time_unpack(&back, 0);
    EXPECT_EQ(back.year, 2000u);
    EXPECT_EQ(back.month + back.day + back.hour + back.minute + back.second, 0u);
}

// Record times carry no zone: the same answers in UTC and in a zone with
// daylight saving, also over the night the clocks change.
TEST(RecordDateTime, ArithmeticIgnoresTheMachinesZone)
{
    for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York"}) {
        SCOPED_TRACE(zone);
        // Destroyed at the end of each pass, so the old zone is back before the next one is set.
        ZoneScope scope(zone);
        // diff is a minus b. From 1:00 to 4:00 on 29 March is 10800 seconds here, although only
        // two hours pass in Berlin that night; on 25 October it would be four.
        struct Case {
            ydt_datetime a, b;
            int64_t diff;
        } cases[] = {
            {DT(2026, 3, 14, 10, 30, 0), DT(2026, 3, 14, 9, 0, 0), 5400},
            {DT(2026, 3, 14, 9, 0, 0), DT(2026, 3, 14, 10, 30, 0), -5400},
            {DT(2026, 3, 29, 4, 0, 0), DT(2026, 3, 29, 1, 0, 0), 10800},    // clocks go forward
            {DT(2026, 10, 25, 4, 0, 0), DT(2026, 10, 25, 1, 0, 0), 10800},  // and back
            {DT(2026, 7, 1, 0, 0, 0), DT(2026, 6, 30, 23, 59, 59), 1},
            {DT(2028, 3, 1, 0, 0, 0), DT(2028, 2, 28, 0, 0, 0), 2 * 86400},  // leap year
        };
        for (const Case& c : cases)
            EXPECT_EQ(ydt_datetime_diff(&c.a, &c.b), c.diff);

        // 2:30 on 29 March does not exist in Berlin. Arithmetic through local time would move it
        // even when adding 0 seconds.
        struct Add {
            ydt_datetime in;
            int64_t seconds;
            ydt_datetime out;
        } adds[] = {
            {DT(2026, 3, 15, 0, 0, 1), -2, DT(2026, 3, 14, 23, 59, 59)},
            {DT(2026, 7, 15, 12, 0, 0), -2, DT(2026, 7, 15, 11, 59, 58)},  // summer time
            {DT(2026, 3, 29, 2, 30, 0), 0, DT(2026, 3, 29, 2, 30, 0)},    // no such local hour
            {DT(2026, 10, 25, 2, 59, 59), 1, DT(2026, 10, 25, 3, 0, 0)},
            {DT(2026, 12, 31, 23, 59, 59), 1, DT(2027, 1, 1, 0, 0, 0)},
        };
        for (const Add& a : adds) {
            ydt_datetime out{};
            out.zero1 = 9;
            ASSERT_EQ(ydt_datetime_add(&a.in, &out, a.seconds), 0);
            EXPECT_EQ(ydt_datetime_diff(&out, &a.out), 0)
                << out.year << "-" << out.month << "-" << out.day << " " << out.hour << ":"
                << out.minute << ":" << out.second;
            // Compared as a plain field too, so an hour's shift shows without relying on
            // ydt_datetime_diff.
            EXPECT_EQ(out.hour, a.out.hour);
            EXPECT_EQ(out.zero1, 9u);  // zero words untouched
        }
    }
}

TEST(RecordDateTime, AddRefusesTimesOutOfRange)
{
    const ydt_datetime epoch = DT(1970, 1, 1, 0, 0, 0);
    // Holds a recognisable date, so a refused add that still wrote its result would show.
    ydt_datetime out = DT(2001, 2, 3, 4, 5, 6);
    EXPECT_EQ(ydt_datetime_add(&epoch, &out, -1), -1);
    EXPECT_EQ(out.year, 2001u);  // left as it was
    // The limit is inclusive: 1970-01-01 00:00:00 itself is a valid result, one second earlier is
    // not.
    EXPECT_EQ(ydt_datetime_add(&epoch, &out, 0), 0);
    EXPECT_EQ(out.year, 1970u);
}

}  // namespace
