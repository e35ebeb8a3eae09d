/*
 * Builds the zone table from a constant list and answers lookups on it. The whole hours of a row
 * choose its group, and the first row to land in a group gives that group its hour value, which
 * ZoneGroupOffset turns back into seconds. Row 0 depends on the computer's offset and is placed
 * first, so it claims its group ahead of the fixed rows.
 */
#include "TimeZoneTable.h"

#include <cstddef>

namespace {

// West of Greenwich both numbers are negative so that they add up: -3 and -2 give -10800 - 1800 =
// -12600 seconds, which is -03:30.
struct RowDef {
    int hours, quarters;
    const char* label;
};

// Positions matter, as FindTimeZoneIndex returns them. The numbers of row 0 are not used;
// BuildTimeZoneTable fills them in.
const RowDef kRows[kTimeZoneRows] = {
    {0, 0, "Local System TimeZone"},
    {0, 0, "+00:00 GMT Greenwich Mean Time"},
    {1, 0, "+01:00 CET Central European Time"},
    {2, 0, "+02:00 EET Eastern European Time"},
    {3, 0, "+03:00 EAT East Africa Time"},
    {3, 2, "+03:30 IRST Iran Standard Time"},
    {4, 0, "+04:00 AST Arabian Standard Time"},
    {4, 2, "+04:30 AFT Afghanistan Time"},
    {5, 0, "+05:00 AMST Armenia Summer Time"},
    {5, 2, "+05:30 IST Indian Standard Time"},
    {5, 3, "+05:45 NPT Nepal Time"},
    {6, 0, "+06:00 BST Bangladesh Standard Time"},
    {6, 2, "+06:30 MST Myanmar Standard Time"},
    {7, 0, "+07:00 CXT Christmas Island Time"},
    {8, 0, "+08:00 CST China Standard Time"},
    {9, 0, "+09:00 JST Japan Standard Time"},
    {9, 2, "+09:30 ACST Australian Central Standard Time"},
    {10, 0, "+10:00 AEST Australian Eastern Standard Time"},
    {10, 2, "+10:30 ACDT Australian Central Daylight Time"},
    {11, 0, "+11:00 AEDT Australian Eastern Daylight Time"},
    {11, 2, "+11:30 NFT Norfolk Time"},
    {12, 0, "+12:00 FJT Fiji Time"},
    {12, 3, "+12:45 CHAST Chatham Standard Time"},
    {13, 0, "+13:00 PHOT Phoenix Island Time"},
    {14, 0, "+14:00 LINT Line Islands Time"},
    {-1, 0, "-01:00 CVT Cape Verde Time"},
    {-2, 0, "-02:00 GST South Georgia and the South Sandwich Islands"},
    {-2, -2, "-02:30 NDT Newfoundland Daylight Time"},
    {-3, 0, "-03:00 ART Argentina Time"},
    {-3, -2, "-03:30 NST Newfoundland Standard Time"},
    {-4, 0, "-04:00 AST Atlantic Standard Time"},
    {-4, -2, "-04:30 VET Venezuelan Standard Time"},
    {-5, 0, "-05:00 EST Eastern Standard Time (North America)"},
    {-6, 0, "-06:00 CST Central Standard Time (North America)"},
    {-7, 0, "-07:00 MST Mountain Standard Time (North America)"},
    {-8, 0, "-08:00 PST Pacific Standard Time (North America)"},
    {-9, 0, "-09:00 AKST Alaska Standard Time"},
    {-9, -2, "-09:30 MIT Marquesas Islands Time"},
    {-10, 0, "-10:00 HST Hawaii Standard Time"},
    {-11, 0, "-11:00 SST Samoa Standard Time"},
    {-12, 0, "-12:00 BIT Baker Island Time"},
};

}  // namespace

// Hours 0 down to -12 give groups 1 to 13 and hours 1 to 12 give 14 to 25, so -5 gives 6 and 9
// gives 22. Hours beyond either end join the outermost group: 13 and 14 share 25 with 12. Group 0
// is never given.
int TimeZoneGroup(int h)
{
    if (h > 12)
        return 25;
    if (h > 0)
        return h + 13;
    if (h < -12)
        return 13;
    return 1 - h;
}

TimeZoneTable BuildTimeZoneTable(int32_t localOffset)
{
    TimeZoneTable t{};
    // Zero would read as row 0, so an unclaimed group needs -1.
    t.groupFirstRow.fill(-1);
    for (int i = 0; i < kTimeZoneRows; ++i) {
        TimeZoneRow& r = t.rows[std::size_t(i)];
        r.label = kRows[i].label;
        if (i == 0) {
            r.offset = localOffset;
            r.hours = localOffset / 3600;
            // Division and remainder both round toward zero, so the parts keep the sign of the
            // offset, as in kRows.
            r.quarters = (localOffset % 3600) / 900;
        } else {
            r.hours = kRows[i].hours;
            r.quarters = kRows[i].quarters;
            r.offset = r.hours * 3600 + r.quarters * 900;
        }
        r.group = TimeZoneGroup(r.hours);
        if (t.groupFirstRow[std::size_t(r.group)] < 0) {
            t.groupFirstRow[std::size_t(r.group)] = i;
            t.groupHours[std::size_t(r.group)] = r.hours;
        }
    }
    return t;
}

int FindTimeZoneIndex(const TimeZoneTable& t, int64_t value)
{
    // Row 0 is skipped because its offset can equal that of a fixed row.
    for (int i = 1; i < kTimeZoneRows; ++i)
        if (int64_t(t.rows[std::size_t(i)].offset) + 43200 == value)
            return i;
    return 0;
}

// Quarter hours are lost: the group of +05:30 gives 18000, five hours.
int ZoneGroupOffset(const TimeZoneTable& t, uint32_t group)
{
    if (group >= uint32_t(kTimeZoneGroups) || t.groupFirstRow[group] < 0)
        return 0;
    return t.groupHours[group] * 3600;
}
