// A periodic timer on its own thread: calls callback(context), then waits
// for the period counted from the callback's end. Stop wakes the wait.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "hwPlay/OSThreadForH264Play.h"

class CSuperTimer {
public:
    using Callback = void (*)(void* context);

    CSuperTimer() = default;
    CSuperTimer(uint32_t seconds, uint32_t milliseconds, Callback callback, void* context);
    // Stops the timer. A callback may stop its timer but must not delete it.
    virtual ~CSuperTimer();
    CSuperTimer(const CSuperTimer&) = delete;
    CSuperTimer& operator=(const CSuperTimer&) = delete;

    void Init(uint32_t seconds, uint32_t milliseconds, Callback callback, void* context);
    // False when already running, when called from the timer's own callback
    // or when no thread can be created.
    bool Start();
    // Clears the running flag and waits for the timer's thread. From the
    // timer's own callback it only clears the flag: the loop ends when the
    // callback returns, and the thread is joined by the next Start or Stop
    // from another thread, or by the destructor.
    void Stop();
    bool IsRunning() const { return m_running.load(std::memory_order_acquire); }

private:
    static uint32_t Loop(void* self);

    COSThreadForH264Play m_thread;
    uint32_t m_seconds = 0;
    uint32_t m_milliseconds = 0;
    std::atomic<bool> m_running{false};
    Callback m_callback = nullptr;
    void* m_context = nullptr;
    std::mutex m_lock;  // guards the four settings and the wake-up
    std::condition_variable m_wake;
};
