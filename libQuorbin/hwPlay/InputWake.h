// The wake-up of a port's slowed-input sleep, reached without the port's
// lock: a stop, reset or reposition of the port ends the sleep of the input
// call that holds the lock instead of waiting it out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class CInputWake {
public:
    // Taken before an input call; a Wake after it ends that call's sleep.
    uint32_t Epoch() const { return m_epoch.load(); }
    // Ends the sleeps of input calls that took their epoch before it.
    void Wake();
    // Between Hold and Release every sleep ends at once (a stop or reset
    // waiting for the port's lock).
    void Hold();
    void Release();
    // Sleeps up to ms, less when woken since epoch, held, or stop is set.
    // False when cut short.
    bool Nap(uint32_t ms, uint32_t epoch, const std::atomic<bool>& stop);
    // Counts the times the port made room for input it had refused.
    uint32_t Room() const { return m_room.load(); }
    // The port took input or cleared a queue after refusing input.
    void RoomMade();
    // Waits, with no time limit, until room was made since room was taken
    // or a Wake came since epoch. False when woken by a Wake.
    bool WaitForRoom(uint32_t epoch, uint32_t room);
    // Input calls asleep now (for tests).
    int Sleepers() const { return m_sleepers.load(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::atomic<uint32_t> m_epoch{0};
    std::atomic<uint32_t> m_room{0};
    std::atomic<int> m_held{0};
    std::atomic<int> m_sleepers{0};
};

// Holds a port's input wake for the life of a scope.
class CInputWakeHold {
public:
    explicit CInputWakeHold(CInputWake& wake) : m_wake(wake) { m_wake.Hold(); }
    ~CInputWakeHold() { m_wake.Release(); }
    CInputWakeHold(const CInputWakeHold&) = delete;
    CInputWakeHold& operator=(const CInputWakeHold&) = delete;

private:
    CInputWake& m_wake;
};
