/*
 * Turns the card's byte-sized date fields into 64-bit second counts and back. The UTC direction
 * uses its own day arithmetic, while the local direction asks localtime_r. CardTimeToTime starts
 * from the UTC reading, subtracts offsets found near it and accepts a candidate when localtime_r
 * gives the same fields back. The shown-time functions add or subtract a zone given by the caller
 * and so do not depend on this computer's zone.
 */
#include "CardTime.h"

#include <cstring>
#include <ctime>

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // January and February count as the end of the previous year, which puts the leap day last and
    // keeps it out of the month formula.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 -
    // 719468 gives 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool FieldsValid(const CardTime& ct)
{
    static const uint8_t days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (ct.month < 1 || ct.month > 12 || ct.day < 1 || ct.day > days[ct.month - 1])
        return false;
    int y = 1800 + ct.year;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The table allows 29 days in February, so common years are sorted out here: year byte 100 is
    // 1900, which has no 29 February.
    if (ct.month == 2 && ct.day == 29 && !leap)
        return false;
    return ct.hour < 24 && ct.minute < 60 && ct.second < 60;
}

bool SameFields(int64_t t, const CardTime& ct)
{
    time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    if (localtime_r(&tt, &tm) == nullptr)
        return false;
    return tm.tm_year + 1900 == 1800 + ct.year && tm.tm_mon + 1 == ct.month && tm.tm_mday == ct.day &&
           tm.tm_hour == ct.hour && tm.tm_min == ct.minute && tm.tm_sec == ct.second;
}

}  // namespace

int64_t LocalOffsetAt(int64_t t)
{
    time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    if (localtime_r(&tt, &tm) == nullptr)
        return 0;
    return tm.tm_gmtoff;
}

int64_t CardTimeAsUtc(const CardTime& ct)
{
    if (!FieldsValid(ct))
        return -1;
    int64_t days = DaysFromCivil(1800 + ct.year, ct.month, ct.day);
    return days * 86400 + ct.hour * 3600 + ct.minute * 60 + ct.second;
}

int64_t CardTimeToTime(const CardTime& ct)
{
    if (!FieldsValid(ct))
        return -1;
    int64_t u = CardTimeAsUtc(ct);
    // The offsets in force a day either side cover any single transition.
    int64_t before = LocalOffsetAt(u - 86400);
    int64_t after = LocalOffsetAt(u + 86400);
    // If the offset falls from 7200 to 3600, a clock time met twice matches under both, and the
    // smaller count is its first occurrence.
    int64_t a = u - before, b = u - after;
    bool okA = SameFields(a, ct), okB = SameFields(b, ct);
    if (okA && okB)
        return a < b ? a : b;
    if (okB)
        return b;
    if (okA)
        return a;
    // Two changes close together can leave both outer offsets wrong, so the offset at the
    // estimated moment itself is tried too.
    int64_t own = u - LocalOffsetAt(u - LocalOffsetAt(u));
    if (SameFields(own, ct))
        return own;
    return a;  // in a gap: the offset before it
}

bool TimeToCardTime(int64_t t, CardTime* ct)
{
    // Clearing first means that both failure returns leave ct zeroed.
    std::memset(ct, 0, sizeof *ct);
    time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    if (gmtime_r(&tt, &tm) == nullptr)
        return false;
    int year = tm.tm_year + 1900;
    if (year < 1800 || year > 1800 + 255)
        return false;
    ct->year = static_cast<uint8_t>(year - 1800);
    ct->month = static_cast<uint8_t>(tm.tm_mon + 1);
    ct->day = static_cast<uint8_t>(tm.tm_mday);
    ct->hour = static_cast<uint8_t>(tm.tm_hour);
    ct->minute = static_cast<uint8_t>(tm.tm_min);
    ct->second = static_cast<uint8_t>(tm.tm_sec);
    return true;
}

int64_t ShownTimeOf(int64_t cardTime, int64_t zone)
{
    return cardTime + zone;
}

int64_t CardTimeOfShown(int64_t shown, int64_t zone)
{
    return shown - zone;
}

bool FormatShownTime(int64_t cardTime, int64_t zone, const char* format, char* out, size_t n)
{
    if (n == 0)
        return false;
    out[0] = 0;
    const time_t t = static_cast<time_t>(ShownTimeOf(cardTime, zone));
    struct tm tm {};
    if (gmtime_r(&t, &tm) == nullptr)
        return false;
    // strftime returns 0 when the text does not fit, and also when it is empty, so an empty format
    // gives false.
    return std::strftime(out, n, format, &tm) > 0;
}
