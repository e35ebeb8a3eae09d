/*
 * Keeps a running due time to which Add appends each piece of output, and from it tells the writer
 * when to go on. Add and WaitUntil go through the Clock interface, so a substituted clock governs
 * both, while the static functions use the system's monotonic clock directly.
 */
#include "hwPlay/Render/ClockPacer.h"

#include <cerrno>
#include <ctime>

namespace {
class MonotonicClock : public CClockPacer::Clock {
public:
    uint64_t NowUs() override { return CClockPacer::NowUs(); }
    void SleepUntil(uint64_t untilUs) override { CClockPacer::SleepUntil(untilUs); }
};
}  // namespace

CClockPacer::Clock& CClockPacer::Monotonic()
{
    static MonotonicClock clock;
    return clock;
}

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

void CClockPacer::WaitUntil(uint64_t untilUs)
{
    if (untilUs > m_clock->NowUs())
        m_clock->SleepUntil(untilUs);
}

uint64_t CClockPacer::Add(uint64_t durationUs, uint64_t leadUs)
{
    const uint64_t now = m_clock->NowUs();
    if (m_dueUs < now)
        m_dueUs = now;
    m_dueUs += durationUs;
    // With now at 1000, nothing due, 40000 added and a lead of 10000, m_dueUs becomes 41000 and
    // the answer 31000. The test keeps the unsigned subtraction from wrapping.
    return m_dueUs > leadUs ? m_dueUs - leadUs : 0;
}
