// Card times: the recorder's wall-clock fields. Time values are 64-bit
// second counts; the card functions take and give local time passed as a
// UTC count, as the player's callers expect.
#pragma once

#include <cstdint>

#include "CardRecords.h"

// The fields as local time of this computer (what mktime gives). A time in
// a daylight-saving gap counts with the offset in force before the gap; a
// time met twice counts as its first occurrence. -1 for invalid fields.
int64_t CardTimeToTime(const CardTime& ct);
// t broken down as UTC; false (and ct zeroed) outside the years 1800..2055
// that the year byte holds.
bool TimeToCardTime(int64_t t, CardTime* ct);
// The fields read as UTC (the inverse of TimeToCardTime); -1 when invalid.
int64_t CardTimeAsUtc(const CardTime& ct);
// Seconds east of UTC in force at time t on this computer.
int64_t LocalOffsetAt(int64_t t);
