// The clock that synchronised play follows: every playing port posts its
// play time, and the smallest time is the clock; its port is the master.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>

class CSyncClock {
public:
    static constexpr int64_t kNoClock = std::numeric_limits<int64_t>::max();

    // Records the port's time and answers the master port. A time below 1
    // changes nothing and answers 0.
    int Post(int port, int64_t time);
    // Forgets the port. With no port left the clock is kNoClock and the
    // master 0.
    void Remove(int port);
    // The smallest posted time; kNoClock while nothing is posted.
    int64_t Clock() const { return m_clock.load(std::memory_order_acquire); }
    int Master() const { return m_master.load(std::memory_order_acquire); }

private:
    void Rescan(int startPort);  // under m_lock

    std::mutex m_lock;
    std::map<int, int64_t> m_times;
    std::atomic<int64_t> m_clock{kNoClock};
    std::atomic<int> m_master{0};
};

// The library's one sync clock.
CSyncClock& SyncClock();
