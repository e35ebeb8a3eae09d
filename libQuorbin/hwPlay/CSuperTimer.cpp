/*
 * Repeats a callback on a thread of its own while the running flag is set, sleeping between rounds
 * on a condition variable. A thread-local pointer marks that thread, so that a call from inside
 * the callback never joins itself.
 */
#include "hwPlay/CSuperTimer.h"

#include <chrono>

namespace {
// The timer whose loop runs on this thread.
thread_local const CSuperTimer* t_ownTimer = nullptr;
}

CSuperTimer::CSuperTimer(uint32_t seconds, uint32_t milliseconds, Callback callback,
                         void* context)
    : m_seconds(seconds), m_milliseconds(milliseconds), m_callback(callback), m_context(context)
{
}

CSuperTimer::~CSuperTimer()
{
    Stop();
}

// May be called during a run: a wait in progress keeps its old due time.
void CSuperTimer::Init(uint32_t seconds, uint32_t milliseconds, Callback callback, void* context)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_seconds = seconds;
    m_milliseconds = milliseconds;
    m_callback = callback;
    m_context = context;
}

bool CSuperTimer::Start()
{
    if (t_ownTimer == this || IsRunning())
        return false;
    m_thread.Close();  // a loop stopped from its own callback
    // Set before the thread exists, since the loop tests it first and would otherwise end at once.
    m_running.store(true, std::memory_order_release);
    if (m_thread.Create(0, &Loop, this, 0, nullptr) != 0) {
        m_running.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

void CSuperTimer::Stop()
{
    {
        // Under the lock the flag cannot change between the loop's test and its sleep, which would
        // lose the wake-up.
        std::lock_guard<std::mutex> guard(m_lock);
        m_running.store(false, std::memory_order_release);
        m_wake.notify_all();
    }
    if (t_ownTimer == this)
        return;
    m_thread.Close();
}

uint32_t CSuperTimer::Loop(void* self)
{
    auto* timer = static_cast<CSuperTimer*>(self);
    t_ownTimer = timer;
    while (timer->IsRunning()) {
        Callback callback;
        void* context;
        uint64_t periodMs;
        {
            // Copied so that the callback runs unlocked and may itself call Init or Stop.
            std::lock_guard<std::mutex> guard(timer->m_lock);
            callback = timer->m_callback;
            context = timer->m_context;
        }
        if (callback && context)
            callback(context);
        std::unique_lock<std::mutex> lock(timer->m_lock);
        // Widened first: 5,000,000 seconds give 5,000,000,000 ms, more than 32 bits hold.
        periodMs = uint64_t(timer->m_seconds) * 1000u + timer->m_milliseconds;
        auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(periodMs);
        timer->m_wake.wait_until(lock, due, [timer] { return !timer->IsRunning(); });
    }
    return 0;
}
