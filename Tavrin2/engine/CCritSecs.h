#pragma once

#include <mutex>

// A critical section: one non-recursive lock. Usable with std::lock_guard.
class CCritSecs
{
public:
    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }

    void lock() { Enter(); }
    void unlock() { Leave(); }

private:
    std::mutex m_mutex;
};
