#include "hwPlay/Render/ClockPacer.h"

#include <cerrno>
#include <ctime>

uint64_t CClockPacer::NowUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void CClockPacer::SleepUntil(uint64_t untilUs)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(untilUs / 1000000u);
    ts.tv_nsec = static_cast<long>((untilUs % 1000000u) * 1000u);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

uint64_t CClockPacer::Add(uint64_t durationUs, uint64_t leadUs)
{
    const uint64_t now = NowUs();
    if (m_dueUs < now)
        m_dueUs = now;
    m_dueUs += durationUs;
    return m_dueUs > leadUs ? m_dueUs - leadUs : 0;
}
