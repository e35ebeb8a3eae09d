/*
 * Answers the time from a replaceable function when one is installed, else from the system. The
 * two function pointers are atomic, so a clock can be swapped while other threads read it.
 */
#include "platform/Clock.h"

#include <atomic>

namespace {
std::atomic<WallClockFn> g_wallClock{nullptr};
std::atomic<MonotonicClockFn> g_monoClock{nullptr};
}

std::time_t WallClockNow()
{
    // Loaded once, so a reset between the test and the call cannot lead to a call through null.
    WallClockFn fn = g_wallClock.load(std::memory_order_acquire);
    return fn != nullptr ? fn() : std::time(nullptr);
}

uint64_t MonotonicMs()
{
    MonotonicClockFn fn = g_monoClock.load(std::memory_order_acquire);
    if (fn != nullptr)
        return fn();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Part milliseconds are cut off: 5 s and 250999999 ns give 5250.
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void SetWallClock(WallClockFn fn)
{
    g_wallClock.store(fn, std::memory_order_release);
}

bool LocalTime(std::time_t t, std::tm* out)
{
    return localtime_r(&t, out) != nullptr;
}

void SetMonotonicClock(MonotonicClockFn fn)
{
    g_monoClock.store(fn, std::memory_order_release);
}
