#include "hwPlay/CSyncClock.h"

void CSyncClock::Rescan(int startPort)
{
    int64_t smallest = kNoClock;
    int master = startPort;
    // Ascending port order: the lowest port wins a tie.
    for (const auto& [port, time] : m_times) {
        if (time < smallest) {
            smallest = time;
            master = port;
        }
    }
    m_clock.store(smallest, std::memory_order_release);
    m_master.store(master, std::memory_order_release);
}

int CSyncClock::Post(int port, int64_t time)
{
    if (time < 1)
        return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    m_times[port] = time;
    Rescan(-1);
    return m_master.load(std::memory_order_relaxed);
}

void CSyncClock::Remove(int port)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_times.erase(port);
    Rescan(0);
}

CSyncClock& SyncClock()
{
    static CSyncClock clock;
    return clock;
}
