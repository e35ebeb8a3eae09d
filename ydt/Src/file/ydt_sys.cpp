/*
 * Supplies a tick cut to 32 bits and a sleep.
 */
#include "file/ydt_sys.h"

#include <cerrno>
#include <ctime>

#include "platform/Clock.h"

uint32_t ydt_tick_ms(void)
{
    return static_cast<uint32_t>(MonotonicMs());
}

void ydt_sleep_ms(uint32_t ms)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ms / 1000);
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // After a signal, ts holds the time left to sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
}
