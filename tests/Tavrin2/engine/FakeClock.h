#pragma once

#include "CFpsCtrl.h"

#include <atomic>
#include <mutex>
#include <vector>

// A clock whose waits take no time: each wait moves the clock on by its
// length (unless already woken) and is recorded.
class FakeClock : public CFpsCtrl::Clock
{
public:
    int64_t Now() override { return m_now.load(); }
    void WaitFor(std::condition_variable&, std::unique_lock<std::mutex>&, int64_t ms,
                 const std::function<bool()>& woken) override
    {
        if (woken())
            return;
        m_now += ms;
        std::lock_guard<std::mutex> g(m_mutex);
        m_waits.push_back(ms);
    }
    void Advance(int64_t ms) { m_now += ms; }
    std::vector<int64_t> TakeWaits()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        std::vector<int64_t> w;
        w.swap(m_waits);
        return w;
    }

private:
    std::atomic<int64_t> m_now{1000};
    std::mutex m_mutex;
    std::vector<int64_t> m_waits;
};

// A clock that stands still: a wait ends only when it is woken.
class FrozenClock : public CFpsCtrl::Clock
{
public:
    int64_t Now() override { return 1000; }
    void WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, int64_t,
                 const std::function<bool()>& woken) override
    {
        m_waiting = true;
        cv.wait(lk, woken);
    }
    bool Waiting() const { return m_waiting.load(); }

private:
    std::atomic<bool> m_waiting{false};
};
