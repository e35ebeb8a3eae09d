// The time-zone table of the main dialog: offsets, groups and the group
// that a card's zone field names.
#include <gtest/gtest.h>

#include "TimeZoneTable.h"

namespace {

TEST(TimeZoneTable, GroupsByHour)
{
    const int cases[][2] = {{14, 25}, {13, 25}, {12, 25}, {1, 14}, {0, 1}, {-1, 2}, {-12, 13}, {-13, 13}};
    for (const auto& c : cases)
        EXPECT_EQ(TimeZoneGroup(c[0]), c[1]) << c[0];
}

TEST(TimeZoneTable, RowsOffsetsAndGroups)
{
    const TimeZoneTable t = BuildTimeZoneTable(19800);  // +05:30 on this computer
    EXPECT_EQ(t.rows[0].hours, 5);
    EXPECT_EQ(t.rows[0].quarters, 2);
    EXPECT_STREQ(t.rows[0].label, "Local System TimeZone");
    EXPECT_EQ(t.rows[10].offset, 5 * 3600 + 45 * 60);  // Nepal
    EXPECT_EQ(t.rows[29].offset, -(3 * 3600 + 30 * 60));
    EXPECT_EQ(t.rows[22].offset, 12 * 3600 + 45 * 60);

    struct Find {
        int64_t value;
        int row;
    };
    // The first row from 1 on; row 0's own offset is never found.
    const Find finds[] = {{43200, 1}, {43200 + 3600, 2}, {43200 - 9000, 27}, {43200 - 12600, 29}, {43200 + 19800, 9}, {43200 + 60, 0}};
    for (const Find& f : finds)
        EXPECT_EQ(FindTimeZoneIndex(t, f.value), f.row) << f.value;

    // Groups by their first row: row 0 (+5) takes group 18 first.
    EXPECT_EQ(t.groupFirstRow[18], 0);
    EXPECT_EQ(ZoneGroupOffset(t, 18), 5 * 3600);
    EXPECT_EQ(ZoneGroupOffset(t, 1), 0);
    EXPECT_EQ(ZoneGroupOffset(t, 14), 3600);
    EXPECT_EQ(ZoneGroupOffset(t, 9), -8 * 3600);
    EXPECT_EQ(ZoneGroupOffset(t, 13), -12 * 3600);
    EXPECT_EQ(ZoneGroupOffset(t, 25), 12 * 3600);  // +12:00, before +13 and +14
    EXPECT_EQ(ZoneGroupOffset(t, 26), 0);          // out of range
    EXPECT_EQ(ZoneGroupOffset(t, 0xFFFFFFFFu), 0);
}

}  // namespace
