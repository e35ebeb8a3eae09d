// Card times: the recorder's wall-clock fields. Time values are 64-bit
// second counts; the card functions take and give local time passed as a
// UTC count, as the player's callers expect.
#pragma once

#include <cstddef>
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

// A card time (the fields counted as UTC, as CardTimeAsUtc gives it) as
// shown under a zone `zone` seconds east of UTC, again counted as UTC: what
// every list, picture text, subtitle and CSV row shows, whatever this
// computer's own zone. CardTimeOfShown is its inverse.
int64_t ShownTimeOf(int64_t cardTime, int64_t zone);
int64_t CardTimeOfShown(int64_t shown, int64_t zone);
// The shown time of cardTime under zone, written with strftime's format
// into out (size n); false (and out empty) when it cannot be written.
bool FormatShownTime(int64_t cardTime, int64_t zone, const char* format, char* out, size_t n);
