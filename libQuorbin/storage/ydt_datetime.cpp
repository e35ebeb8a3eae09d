/*
 * Converts record times between a packed word and separate fields, and does arithmetic through a
 * count of calendar seconds. Differences and offsets both start from ydt_datetime_seconds;
 * gmtime_r, which applies no zone either, turns a sum back into fields.
 */
#include "storage/ydt_datetime.h"

#include <ctime>

void ydt_time_pack(ydt_time* out, const ydt_datetime* in)
{
    const uint32_t year = (in->year - 2000u) << 26;
    *out = year | ((in->month & 0x0Fu) << 22) | ((in->day & 0x1Fu) << 17) |
           ((in->hour & 0x1Fu) << 12) | ((in->minute & 0x3Fu) << 6) | (in->second & 0x3Fu);
}

void ydt_time_unpack(ydt_datetime* out, ydt_time in)
{
    out->year = YDT_TIME_YEAR(in) + 2000u;
    out->month = YDT_TIME_MON(in);
    out->day = YDT_TIME_DAY(in);
    out->zero1 = 0;
    out->hour = YDT_TIME_HOUR(in);
    out->minute = YDT_TIME_MIN(in);
    out->second = YDT_TIME_SEC(in);
    out->zero2 = 0;
}

int64_t ydt_datetime_seconds(const ydt_datetime* t)
{
    // Days from the civil date (proleptic Gregorian), no time zone involved.
    int64_t y = static_cast<int64_t>(t->year);
    int64_t m = static_cast<int64_t>(t->month);
    // Normalise the month first so that month 0 or 13 behave as timegm's.
    y += (m - 1) >= 0 ? (m - 1) / 12 : -((12 - m) / 12);
    // Month 13 has become month 1 of the next year, month 0 month 12 of the year before.
    m = ((m - 1) % 12 + 12) % 12 + 1;
    // Years are counted from March, so a leap day falls at the end and the month offsets stay
    // fixed.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 era is 4 and doe 135080: 584388 + 135080 - 719468 gives day 0. The day is
    // added unchecked, so day 0 means the last day of the previous month.
    const int64_t days = era * 146097 + doe - 719468 + static_cast<int64_t>(t->day) - 1;
    return days * 86400 + static_cast<int64_t>(t->hour) * 3600 +
           static_cast<int64_t>(t->minute) * 60 + static_cast<int64_t>(t->second);
}

int64_t ydt_datetime_diff(const ydt_datetime* a, const ydt_datetime* b)
{
    return ydt_datetime_seconds(a) - ydt_datetime_seconds(b);
}

int ydt_datetime_add(const ydt_datetime* in, ydt_datetime* out, int64_t seconds)
{
    const int64_t t = ydt_datetime_seconds(in) + seconds;
    // 1970-01-01 to 9999-12-31 23:59:59.
    if (t < 0 || t > 253402300799LL)
        return -1;
    const time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    if (gmtime_r(&tt, &tm) == nullptr)
        return -1;
    // The sum is complete before out is written, so in and out may be the same object.
    out->year = static_cast<uint32_t>(tm.tm_year + 1900);
    out->month = static_cast<uint32_t>(tm.tm_mon + 1);
    out->day = static_cast<uint32_t>(tm.tm_mday);
    out->hour = static_cast<uint32_t>(tm.tm_hour);
    out->minute = static_cast<uint32_t>(tm.tm_min);
    out->second = static_cast<uint32_t>(tm.tm_sec);
    return 0;
}
