/*
 * Keeps a wake-up as a flag under a mutex, so a signal given before the wait begins still ends it.
 * Signals that come before one wait merge, since that wait clears the flag.
 */
#include "hwPlay/StageEvent.h"

#include <chrono>

void StageEvent::NotifyAll()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_signalled = true;
    m_cond.notify_all();
}

void StageEvent::NotifyOne()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_signalled = true;
    m_cond.notify_one();
}

void StageEvent::Wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cond.wait(lock, [this] { return m_signalled; });
    m_signalled = false;
}

bool StageEvent::WaitFor(uint32_t ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_cond.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_signalled; }))
        return false;
    m_signalled = false;
    return true;
}
