// ydt_time: a local calendar date and time to the second, packed into one
// u32 (second bits 0-5, minute 6-11, hour 12-16, day 17-21, month 22-25,
// year - 2000 in 26-31). 0 means "no time". Valid values compare
// chronologically as unsigned integers.
#pragma once

#include <cstdint>

typedef uint32_t ydt_time;

#define YDT_TIME_SEC(t) ((uint32_t)(t) & 0x3Fu)
#define YDT_TIME_MIN(t) (((uint32_t)(t) >> 6) & 0x3Fu)
#define YDT_TIME_HOUR(t) (((uint32_t)(t) >> 12) & 0x1Fu)
#define YDT_TIME_DAY(t) (((uint32_t)(t) >> 17) & 0x1Fu)
#define YDT_TIME_MON(t) (((uint32_t)(t) >> 22) & 0x0Fu)
#define YDT_TIME_YEAR(t) (((uint32_t)(t) >> 26) & 0x3Fu)  // offset from 2000

// Packs the fields, each masked to its width (year is the full year; it
// wraps modulo 64 outside 2000-2063).
ydt_time ydt_time_make(int year, int month, int day, int hour, int minute, int second);

void ydt_time_clear(ydt_time* t);
int ydt_time_is_zero(ydt_time t);
// 0 equal, 1 a later, -1 a earlier (unsigned word comparison).
int ydt_time_compare(ydt_time a, ydt_time b);
// -1 before lo, 1 after hi, 0 inside [lo, hi].
int ydt_time_in_range(ydt_time t, ydt_time lo, ydt_time hi);
int ydt_is_leap_year(uint32_t year_offset);
// Days since 2000-01-01 (month 0 and day 0 count as 1).
uint32_t ydt_time_day_number(ydt_time t);
// Seconds since 2000-01-01 00:00:00.
int32_t ydt_time_to_seconds(ydt_time t);
// Inverse of ydt_time_to_seconds; a negative count gives 0 (no time).
ydt_time ydt_time_from_seconds(int32_t seconds);
int32_t ydt_time_diff(ydt_time a, ydt_time b);
ydt_time ydt_time_add_seconds(ydt_time t, int32_t n);
// The local wall-clock time (injectable through SetWallClock).
void ydt_time_now(ydt_time* t);
// mktime() of the value as local time; 0 for the value 0.
int64_t ydt_time_to_calendar(const ydt_time* t);
// "YDT: yyyy-mm-dd hh:mm:ss" on the debug print.
void ydt_time_print(ydt_time t);
