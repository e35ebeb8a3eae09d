/*
 * A running due time in milliseconds, guarded by one mutex, decides when the next frame may go.
 * Pace moves it on by a step and sleeps off what lies ahead of the clock; SetFps and Restart set
 * it to now and wake a sleeper, while Adjust and the two Align functions only shift it, which
 * takes effect from the next Pace.
 */
#include "CFpsCtrl.h"

#include <chrono>
#include <cmath>

namespace {

class SystemClock : public CFpsCtrl::Clock
{
public:
    int64_t Now() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, int64_t ms,
                 const std::function<bool()>& woken) override
    {
        cv.wait_for(lk, std::chrono::milliseconds(ms), woken);
    }
};

double PeriodOf(double fps)
{
    // A rate of zero or less gives period 0, so Pace() adds nothing to the due time.
    return fps > 0 ? 1000.0 / fps : 0.0;
}

} // namespace

CFpsCtrl::Clock& CFpsCtrl::Clock::System()
{
    static SystemClock clock;
    return clock;
}

CFpsCtrl::CFpsCtrl(double fps, Clock& clock) : m_clock(clock), m_period(PeriodOf(fps)) {}

void CFpsCtrl::Pace(double step)
{
    std::unique_lock<std::mutex> lk(m_mutex);
    // A late frame leaves the due time in the past, so the following calls return at once until
    // the steps have caught up with the clock.
    m_due += step;
    const double ahead = m_due - static_cast<double>(m_clock.Now());
    if (ahead >= 2) {
        // Cleared before waiting, or a SetFps or Restart made while nobody slept would end this
        // wait at once.
        m_event = false;
        m_clock.WaitFor(m_cv, lk, static_cast<int64_t>(ahead), [this] { return m_event; });
        m_event = false;
    }
}

void CFpsCtrl::SetFps(double fps)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_period = PeriodOf(fps);
    m_due = static_cast<double>(m_clock.Now());
    m_event = true;
    m_cv.notify_all();
}

void CFpsCtrl::Restart()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_due = static_cast<double>(m_clock.Now());
    m_event = true;
    m_cv.notify_all();
}

void CFpsCtrl::Adjust(double d)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_due += d;
}

void CFpsCtrl::AlignTimes(int64_t time, int64_t refTime, bool backward)
{
    // From microseconds to milliseconds. A channel 40000 ahead gives d = 40 and its next frame is
    // due 10 ms later, or 10 ms earlier when playing backward; a quarter per call makes the
    // approach gradual. Gaps over 5000 ms are left alone.
    const double d = static_cast<double>(time - refTime) / 1000.0;
    if (std::fabs(d) > 5000)
        return;
    Adjust(backward ? -d / 4 : d / 4);
}

void CFpsCtrl::AlignCounts(int64_t count, int64_t refCount)
{
    const int64_t diff = count - refCount;
    if (diff > 5 || diff < -5)
        return;
    // Each frame of lead delays the channel by 5 ms: 3 frames ahead adds 15 ms, 3 behind takes 15
    // off.
    Adjust(5.0 * static_cast<double>(diff));
}

double CFpsCtrl::Period()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_period;
}

double CFpsCtrl::Due()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_due;
}
