// Paces a stream by the monotonic clock: tracks when everything handed on
// so far will have played, and tells how long to wait.
#pragma once

#include <cstdint>

class CClockPacer {
public:
    // Adds durationUs of output and answers the monotonic time (µs) until
    // which the writer should wait so that it is at most leadUs ahead of
    // the clock. After a gap (pause, under-run) the schedule restarts from
    // now, so the writer never races to catch up.
    uint64_t Add(uint64_t durationUs, uint64_t leadUs);
    void Reset() { m_dueUs = 0; }

    static uint64_t NowUs();
    // Sleeps until the monotonic time untilUs.
    static void SleepUntil(uint64_t untilUs);

private:
    uint64_t m_dueUs = 0;
};
