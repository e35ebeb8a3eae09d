/*
 * Lets control calls cut short an input call's wait through counters checked under one mutex and
 * condition variable. The caller reads Epoch or Room before it tries its input and passes the
 * value in. A change made before the wait begins therefore still ends it at once.
 */
#include "hwPlay/InputWake.h"

#include <chrono>

void CInputWake::Wake()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_epoch.fetch_add(1);
    m_cond.notify_all();
}

void CInputWake::Hold()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_held.fetch_add(1);
    m_cond.notify_all();
}

void CInputWake::Release()
{
    // Needs no notify: a lower hold count cannot make a sleeper's condition true.
    m_held.fetch_sub(1);
}

bool CInputWake::Nap(uint32_t ms, uint32_t epoch, const std::atomic<bool>& stop)
{
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_sleepers.fetch_add(1);
    const bool cut = m_cond.wait_until(lock, due, [&] {
        return stop.load() || m_held.load() > 0 || m_epoch.load() != epoch;
    });
    m_sleepers.fetch_sub(1);
    return !cut;
}

void CInputWake::RoomMade()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_room.fetch_add(1);
    m_cond.notify_all();
}

bool CInputWake::WaitForRoom(uint32_t epoch, uint32_t room)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cond.wait(lock, [&] { return m_epoch.load() != epoch || m_room.load() != room; });
    return m_epoch.load() == epoch;
}
