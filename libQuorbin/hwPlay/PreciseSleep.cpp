/*
 * Turns the delay into an absolute monotonic deadline, so a sleep resumed after a signal still
 * ends on time.
 */
#include "hwPlay/PreciseSleep.h"

#include <cerrno>
#include <ctime>

void PreciseSleep(uint32_t ms)
{
    timespec due{};
    if (clock_gettime(CLOCK_MONOTONIC, &due) != 0)
        return;
    due.tv_sec += ms / 1000;
    due.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // tv_nsec has to stay below one second, or the sleep is refused with EINVAL.
    if (due.tv_nsec >= 1000000000L) {
        due.tv_sec += 1;
        due.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
}
