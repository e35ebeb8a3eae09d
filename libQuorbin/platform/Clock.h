// Clocks of the library. The wall clock can be replaced by tests so that
// anything named or stamped after the current time is reproducible.
#pragma once

#include <cstdint>
#include <ctime>

// Seconds since the epoch (time()), or the injected clock's answer.
std::time_t WallClockNow();

// Milliseconds of CLOCK_MONOTONIC (or the injected tick source); never
// goes back.
uint64_t MonotonicMs();

using MonotonicClockFn = uint64_t (*)();
// Replaces the millisecond tick source; null restores CLOCK_MONOTONIC.
void SetMonotonicClock(MonotonicClockFn fn);

using WallClockFn = std::time_t (*)();
// Replaces the wall clock; null restores the real one.
void SetWallClock(WallClockFn fn);

// localtime_r of t; false when the conversion fails.
bool LocalTime(std::time_t t, std::tm* out);
