// The clock that synchronised play follows: every playing port posts its
// play time, and the smallest time is the clock; its port is the master.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <vector>

class CSyncClock {
public:
    static constexpr int64_t kNoClock = std::numeric_limits<int64_t>::max();

    // Records the port's time and answers the master port. A time below 1
    // changes nothing and answers 0.
    int Post(int port, int64_t time);
    // Forgets the port's time. With no port left the clock is kNoClock and
    // the master 0.
    void Remove(int port);
    // The same for a port that stops or ends: nobody waits for it (Await).
    void Leave(int port);
    // The smallest posted time; kNoClock while nothing is posted.
    int64_t Clock() const { return m_clock.load(std::memory_order_acquire); }
    int Master() const { return m_master.load(std::memory_order_acquire); }

    // Ports sent to a new position together take it up one by one, each on
    // its own thread. Until each has drawn there (Arrived) or left, the
    // clock holds, so that those that got there first do not run ahead (for
    // at most kHoldMs); until it takes the new position up (its time is
    // removed), the old time it posts is left out.
    static constexpr int64_t kHoldMs = 5000;
    void Await(const std::vector<int>& ports);
    void Arrived(int port);
    bool Holding() const;

private:
    void Rescan(int startPort);  // under m_lock
    void EndHoldIfDone();        // under m_lock

    std::mutex m_lock;
    std::map<int, int64_t> m_times;
    std::atomic<int64_t> m_clock{kNoClock};
    std::atomic<int> m_master{0};
    std::set<int> m_awaited;                // under m_lock
    std::set<int> m_moving;                 // under m_lock
    std::atomic<int64_t> m_holdUntilMs{0};  // steady ms; 0 when not holding
};

// The library's one sync clock.
CSyncClock& SyncClock();
