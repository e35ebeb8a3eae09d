/*
 * Packs calendar fields into one word, takes them apart again and does arithmetic on them through
 * a count of seconds since the start of 2000. Adding and subtracting go through
 * ydt_time_to_seconds, and ydt_time_from_seconds turns a count back into fields. Both directions
 * rest on the same table of days for a common year and correct it for 29 February. The value 0
 * serves as "no time" and is also the result of failed conversions.
 */
#include "file/ydt_time.h"

#include <ctime>

#include "file/ydt_print.h"
#include "platform/Clock.h"

namespace {

// Days before each month in a common year.
const uint32_t kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

ydt_time pack(uint32_t year_off, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
              uint32_t second)
{
    // Each field is masked so that a value out of range cannot spill into its neighbours.
    return ((year_off & 0x3Fu) << 26) | ((month & 0x0Fu) << 22) | ((day & 0x1Fu) << 17) |
           ((hour & 0x1Fu) << 12) | ((minute & 0x3Fu) << 6) | (second & 0x3Fu);
}

}  // namespace

ydt_time ydt_time_make(int year, int month, int day, int hour, int minute, int second)
{
    return pack(static_cast<uint32_t>(year - 2000), static_cast<uint32_t>(month),
                static_cast<uint32_t>(day), static_cast<uint32_t>(hour),
                static_cast<uint32_t>(minute), static_cast<uint32_t>(second));
}

void ydt_time_clear(ydt_time* t)
{
    if (t != nullptr)
        *t = 0;
}

int ydt_time_is_zero(ydt_time t)
{
    return t == 0 ? 1 : 0;
}

int ydt_time_compare(ydt_time a, ydt_time b)
{
    if (a == b)
        return 0;
    return a > b ? 1 : -1;
}

int ydt_time_in_range(ydt_time t, ydt_time lo, ydt_time hi)
{
    if (ydt_time_compare(t, lo) < 0)
        return -1;
    if (ydt_time_compare(t, hi) > 0)
        return 1;
    return 0;
}

int ydt_is_leap_year(uint32_t year_offset)
{
    // The offset can stand in for the full year because 2000 is a multiple of 400.
    return ((year_offset % 4 == 0 && year_offset % 100 != 0) || year_offset % 400 == 0) ? 1 : 0;
}

uint32_t ydt_time_day_number(ydt_time t)
{
    uint32_t y = YDT_TIME_YEAR(t);
    uint32_t month = YDT_TIME_MON(t);
    uint32_t day = YDT_TIME_DAY(t);
    if (month == 0)
        month = 1;
    // The four month bits can hold up to 15, which would index past the table.
    if (month > 12)
        month = 12;
    if (day == 0)
        day = 1;
    // y / 4 + 1 counts the leap days through year y, so January and February of a leap year give
    // one back. 2000-03-01 yields 1 + 59 = 60, and 2000-01-01 yields 1 - 1 = 0.
    uint32_t days = y * 365 + y / 4 + 1 + kDaysBefore[month - 1] + (day - 1);
    if (ydt_is_leap_year(y) && month < 3)
        days -= 1;
    return days;
}

int32_t ydt_time_to_seconds(ydt_time t)
{
    // At most 23,375 days plus 31:63:63, well below 2^31.
    int64_t s = ((static_cast<int64_t>(ydt_time_day_number(t)) * 24 + YDT_TIME_HOUR(t)) * 60 +
                 YDT_TIME_MIN(t)) * 60 + YDT_TIME_SEC(t);
    return static_cast<int32_t>(s);
}

ydt_time ydt_time_from_seconds(int32_t seconds)
{
    if (seconds < 0)
        return 0;
    int32_t d = seconds / 86400;
    int32_t r = seconds % 86400;
    uint32_t year = 0;
    // Day 366 loses the leap day and then 365, leaving day 0 of 2001. Exactly 365 is left to the
    // branch below, since it is 31 December in a leap year but 1 January after a common one.
    while (d > 365) {
        if (ydt_is_leap_year(year))
            d -= 1;
        // INT32_MAX seconds reach into 2068, so the six-bit year can wrap to 0.
        year = (year + 1) & 0x3Fu;
        d -= 365;
    }
    uint32_t month = 1;
    uint32_t day;
    if (d == 365) {
        if (ydt_is_leap_year(year)) {
            month = 12;
            day = 31;
        } else {
            year = (year + 1) & 0x3Fu;
            day = 1;
        }
    } else {
        bool feb29 = false;
        while (month <= 11) {
            // From March on, a leap year runs one day ahead of the table. Day 59 is 29 February
            // itself; day 60 becomes 59 and comes out as 1 March.
            if (month == 3 && ydt_is_leap_year(year)) {
                if (d == 59) {
                    month = 2;
                    feb29 = true;
                    break;
                }
                d -= 1;
            }
            if (static_cast<uint32_t>(d) < kDaysBefore[month])
                break;
            month++;
        }
        day = feb29 ? 29 : static_cast<uint32_t>(d) - kDaysBefore[month - 1] + 1;
    }
    uint32_t hour = static_cast<uint32_t>(r / 3600);
    r %= 3600;
    return pack(year, month, day, hour, static_cast<uint32_t>(r / 60), static_cast<uint32_t>(r % 60));
}

int32_t ydt_time_diff(ydt_time a, ydt_time b)
{
    return ydt_time_to_seconds(a) - ydt_time_to_seconds(b);
}

ydt_time ydt_time_add_seconds(ydt_time t, int32_t n)
{
    // Summed in 64 bits so that the range test sees the true value. A t of 0 counts as the start
    // of 2000.
    int64_t s = static_cast<int64_t>(ydt_time_to_seconds(t)) + n;
    if (s < 0 || s > INT32_MAX)
        return 0;
    return ydt_time_from_seconds(static_cast<int32_t>(s));
}

void ydt_time_now(ydt_time* t)
{
    if (t == nullptr)
        return;
    std::tm tm{};
    if (!LocalTime(WallClockNow(), &tm)) {
        *t = 0;
        return;
    }
    *t = pack(static_cast<uint32_t>(tm.tm_year + 1900 - 2000), static_cast<uint32_t>(tm.tm_mon + 1),
              static_cast<uint32_t>(tm.tm_mday), static_cast<uint32_t>(tm.tm_hour),
              static_cast<uint32_t>(tm.tm_min), static_cast<uint32_t>(tm.tm_sec));
}

int64_t ydt_time_to_calendar(const ydt_time* t)
{
    if (t == nullptr || *t == 0)
        return 0;
    std::tm tm{};
    tm.tm_sec = static_cast<int>(YDT_TIME_SEC(*t));
    tm.tm_min = static_cast<int>(YDT_TIME_MIN(*t));
    tm.tm_hour = static_cast<int>(YDT_TIME_HOUR(*t));
    tm.tm_mday = static_cast<int>(YDT_TIME_DAY(*t));
    tm.tm_mon = static_cast<int>(YDT_TIME_MON(*t)) - 1;
    tm.tm_year = static_cast<int>(YDT_TIME_YEAR(*t)) + 100;
    // A negative value leaves it to mktime to find out whether daylight saving time applies.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

void ydt_time_print(ydt_time t)
{
    ydt_dprint("YDT: %04d-%02d-%02d %02d:%02d:%02d\n", static_cast<int>(YDT_TIME_YEAR(t)) + 2000,
               static_cast<int>(YDT_TIME_MON(t)), static_cast<int>(YDT_TIME_DAY(t)),
               static_cast<int>(YDT_TIME_HOUR(t)), static_cast<int>(YDT_TIME_MIN(t)),
               static_cast<int>(YDT_TIME_SEC(t)));
}
