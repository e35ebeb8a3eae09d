// The record side's unpacked date and time, its conversions to and from the
// packed ydt_time, and seconds arithmetic on it. Record times carry no time
// zone: differences and offsets are counted as plain calendar seconds, so a
// daylight-saving change of the machine never moves them.
#pragma once

#include <cstdint>

#include "file/ydt_time.h"

struct ydt_datetime {
    uint32_t year;  // four digits
    uint32_t month;
    uint32_t day;
    uint32_t zero1;
    uint32_t hour;
    uint32_t minute;
    uint32_t second;
    uint32_t zero2;
};
static_assert(sizeof(ydt_datetime) == 32, "eight words");

// Packs the fields, each masked to its width; year - 2000 fills the top six
// bits and higher bits fall off.
void ydt_time_pack(ydt_time* out, const ydt_datetime* in);
// Year = field + 2000, the other fields as stored, both zero words 0.
void ydt_time_unpack(ydt_datetime* out, ydt_time in);

// Calendar seconds since 1970-01-01 00:00:00 of the value (fields out of
// range are normalised as timegm does).
int64_t ydt_datetime_seconds(const ydt_datetime* t);
// a - b in seconds.
int64_t ydt_datetime_diff(const ydt_datetime* a, const ydt_datetime* b);
// out = in + seconds (date and time fields; out's zero words are kept).
// 0; -1 when the result falls outside years 1970-9999 (out unchanged).
int ydt_datetime_add(const ydt_datetime* in, ydt_datetime* out, int64_t seconds);
