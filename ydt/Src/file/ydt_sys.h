// The core's system shim beside ydt_time_now: the millisecond tick and a sleep.
#pragma once

#include <cstdint>

// Milliseconds of the monotonic clock, wrapping at 32 bits.
uint32_t ydt_tick_ms(void);
void ydt_sleep_ms(uint32_t ms);
