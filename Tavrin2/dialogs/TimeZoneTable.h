// The time zones the player offers: offsets of whole and quarter hours,
// gathered in groups by their hour value. Row 0 is the computer's own zone.
#pragma once

#include <array>
#include <cstdint>

constexpr int kTimeZoneRows = 41;
constexpr int kTimeZoneGroups = 26;

struct TimeZoneRow {
    int32_t offset;   // seconds east of UTC
    int32_t hours;
    int32_t quarters;
    int32_t group;
    const char* label;
};

struct TimeZoneTable {
    std::array<TimeZoneRow, kTimeZoneRows> rows;
    std::array<int32_t, kTimeZoneGroups> groupHours;     // the group's hour value
    std::array<int32_t, kTimeZoneGroups> groupFirstRow;  // -1 for a group no row has
};

// The group of a zone of h hours.
int TimeZoneGroup(int hours);
// The table with row 0 from the computer's offset (seconds east of UTC).
TimeZoneTable BuildTimeZoneTable(int32_t localOffset);
// The first row from 1 on whose offset + 43200 is value; 0 when none.
int FindTimeZoneIndex(const TimeZoneTable& t, int64_t value);
// The hour value of a group in seconds; 0 for a group out of range or
// without rows.
int ZoneGroupOffset(const TimeZoneTable& t, uint32_t group);
