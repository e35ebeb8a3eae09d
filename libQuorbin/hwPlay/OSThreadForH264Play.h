// Thin thread and event wrappers used by the channel player and the info
// timer. A thread is never killed: its owner asks the routine to return and
// then waits for it.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <memory>

constexpr uint32_t kOSWaitInfinite = 0xFFFFFFFFu;
constexpr uint32_t kOSWaitObject0 = 0;
constexpr uint32_t kOSWaitTimeout = 258;
constexpr uint32_t kOSWaitFailed = 0xFFFFFFFFu;

using OSThreadRoutine = uint32_t (*)(void* context);

// What starts the threads of COSThreadForH264Play::Create (pthread_create's
// signature). Test seam: nullptr restores pthread_create.
using OSThreadStarter = int (*)(pthread_t* thread, const pthread_attr_t* attr,
                                void* (*entry)(void*), void* arg);
void SetOSThreadStarter(OSThreadStarter starter);

class COSThreadForH264Play {
public:
    COSThreadForH264Play() = default;
    // Closes (and so waits for) the thread.
    virtual ~COSThreadForH264Play();
    COSThreadForH264Play(const COSThreadForH264Play&) = delete;
    COSThreadForH264Play& operator=(const COSThreadForH264Play&) = delete;

    // Starts routine(context) on a new thread; stackSize 0 takes the default.
    // The creation flags have no meaning here. 0, or -1 when no thread could
    // be created or one is still held.
    int Create(uint32_t stackSize, OSThreadRoutine routine, void* context,
               uint32_t flags, uint32_t* threadId);
    // kOSWaitObject0 once the routine has returned (the thread is then
    // joined), kOSWaitTimeout after ms, kOSWaitFailed without a thread or
    // when called on the thread itself.
    uint32_t Wait(uint32_t ms);
    // Waits for the routine to return and releases the thread. On the thread
    // itself the thread is detached instead.
    void Close();

    bool IsValid() const { return m_valid; }
    // True when the caller runs on this thread.
    bool IsCurrent() const;

private:
    struct State;
    static void* Entry(void* arg);

    std::shared_ptr<State> m_state;
    pthread_t m_handle{};
    bool m_valid = false;
    bool m_joined = false;
};

class COSEventForH264Play {
public:
    COSEventForH264Play();
    virtual ~COSEventForH264Play();
    COSEventForH264Play(const COSEventForH264Play&) = delete;
    COSEventForH264Play& operator=(const COSEventForH264Play&) = delete;

    // 0, or -1 when out of memory. A second Create replaces the event.
    int Create(bool manualReset, bool initiallySet);
    bool Set();
    bool Reset();
    // As COSThreadForH264Play::Wait; an auto-reset event clears on wake-up.
    uint32_t Wait(uint32_t ms);
    void Close();
    bool IsValid() const { return m_valid; }

private:
    struct State;
    std::unique_ptr<State> m_state;
    bool m_valid = false;
};
