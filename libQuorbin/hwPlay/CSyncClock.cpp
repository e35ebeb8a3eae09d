/*
 * Finds the smallest play time posted by the ports and publishes it with its port in atomics,
 * which are read without the lock. Await marks ports as moving and starts a hold; Arrived and
 * Leave unmark them, and the last one awaited ends the hold before its deadline.
 */
#include "hwPlay/CSyncClock.h"

#include <chrono>

namespace {
int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

// With port 1 at 300, port 2 at 300 and port 3 at 500, the clock is 300 and the master 1; while
// port 1 moves, it is 2. With no port counted, startPort becomes the master.
void CSyncClock::Rescan(int startPort)
{
    int64_t smallest = kNoClock;
    int master = startPort;
    // Ascending port order: the lowest port wins a tie.
    for (const auto& [port, time] : m_times) {
        // A port on its way to a new position: its time is of the old one.
        if (m_moving.count(port))
            continue;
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
    // Answers -1 when every port with a time is still moving.
    Rescan(-1);
    return m_master.load(std::memory_order_relaxed);
}

// The port stays awaited, so a hold goes on until Arrived or Leave.
void CSyncClock::Remove(int port)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_times.erase(port);
    m_moving.erase(port);
    Rescan(0);
}

void CSyncClock::Leave(int port)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_times.erase(port);
    m_moving.erase(port);
    m_awaited.erase(port);
    Rescan(0);
    EndHoldIfDone();
}

void CSyncClock::Await(const std::vector<int>& ports)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!Holding())
        m_awaited.clear();  // left by a hold that timed out
    m_awaited.insert(ports.begin(), ports.end());
    m_moving.insert(ports.begin(), ports.end());
    // A further call during a hold restarts the full wait for all ports still awaited.
    if (!m_awaited.empty())
        m_holdUntilMs = NowMs() + kHoldMs;
    Rescan(0);
}

void CSyncClock::Arrived(int port)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_awaited.erase(port) + m_moving.erase(port) == 0)
        return;
    Rescan(0);
    EndHoldIfDone();
}

bool CSyncClock::Holding() const
{
    // Read once, so that both tests see the same deadline.
    const int64_t until = m_holdUntilMs.load();
    return until != 0 && NowMs() < until;
}

void CSyncClock::EndHoldIfDone()
{
    if (m_awaited.empty())
        m_holdUntilMs = 0;
}

CSyncClock& SyncClock()
{
    static CSyncClock clock;
    return clock;
}
