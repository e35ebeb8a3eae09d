// Sleep on the monotonic clock with millisecond resolution.
#pragma once

#include <cstdint>

// Sleeps for ms milliseconds; a signal does not shorten the sleep.
void PreciseSleep(uint32_t ms);
