// A self-resetting wake-up event between stage threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class StageEvent {
public:
    // Signals and wakes every waiter.
    void NotifyAll();
    // Signals and wakes one waiter.
    void NotifyOne();
    // Waits until signalled, then clears the signal.
    void Wait();
    // As Wait, for at most ms milliseconds; false on time-out.
    bool WaitFor(uint32_t ms);

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_signalled = false;
};
