#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

// Paces a channel's video: each frame is due one period after the last.
class CFpsCtrl
{
public:
    // Millisecond tick source; tests inject their own.
    class Clock
    {
    public:
        virtual ~Clock() = default;
        virtual int64_t Now() = 0;
        // Waits up to ms on cv (lk held) or until woken() is true.
        virtual void WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lk,
                             int64_t ms, const std::function<bool()>& woken) = 0;
        // The monotonic system clock.
        static Clock& System();
    };

    explicit CFpsCtrl(double fps, Clock& clock = Clock::System());

    // due += step; waits while the frame is 2 ms or more ahead of now.
    void Pace(double step);
    void Pace() { Pace(Period()); }
    // New rate: wakes a waiting Pace and restarts the due time from now.
    void SetFps(double fps);
    void Adjust(double d);
    // The due time restarts from now (after a pause or a step wait).
    void Restart();

    // Pulls channel i towards channel 0 by its presentation times (in
    // microseconds) or, without them, by its frame counters.
    void AlignTimes(int64_t time, int64_t refTime, bool backward);
    void AlignCounts(int64_t count, int64_t refCount);

    double Period();
    double Due();

private:
    Clock& m_clock;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    double m_period;
    double m_due = 0;
    bool m_event = false;
};
