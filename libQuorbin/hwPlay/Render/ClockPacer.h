// Paces a stream by the monotonic clock: tracks when everything handed on
// so far will have played, and tells how long to wait.
#pragma once

#include <cstdint>

class CClockPacer {
public:
    // The time source and the wait; the monotonic clock unless one is
    // handed in (tests use a fake one).
    class Clock {
    public:
        virtual ~Clock() = default;
        virtual uint64_t NowUs() = 0;
        virtual void SleepUntil(uint64_t untilUs) = 0;
    };
    static Clock& Monotonic();

    explicit CClockPacer(Clock* clock = nullptr) : m_clock(clock ? clock : &Monotonic()) {}

    // Adds durationUs of output and answers the monotonic time (µs) until
    // which the writer should wait so that it is at most leadUs ahead of
    // the clock. After a gap (pause, under-run) the schedule restarts from
    // now, so the writer never races to catch up.
    uint64_t Add(uint64_t durationUs, uint64_t leadUs);
    void Reset() { m_dueUs = 0; }

    uint64_t Now() { return m_clock->NowUs(); }
    // Sleeps until untilUs on this pacer's clock (returns at once when due).
    void WaitUntil(uint64_t untilUs);

    static uint64_t NowUs();
    // Sleeps until the monotonic time untilUs.
    static void SleepUntil(uint64_t untilUs);

private:
    Clock* m_clock;
    uint64_t m_dueUs = 0;
};
