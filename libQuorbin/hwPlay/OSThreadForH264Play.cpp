/*
 * Wraps a pthread and a condition-variable event behind waits that return status codes. Create
 * hands the new thread its own reference to a shared state. Entry runs the routine and then marks
 * that state done, which is what a timed Wait watches before it joins. Events keep a flag under a
 * mutex, so a Set that comes before the Wait is not lost. Create must succeed before the other
 * calls have an effect.
 */
#include "hwPlay/OSThreadForH264Play.h"

#include <limits.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

struct COSThreadForH264Play::State {
    std::mutex mutex;
    std::condition_variable cond;
    bool done = false;
    OSThreadRoutine routine = nullptr;
    void* context = nullptr;
};

namespace {
std::atomic<uint32_t> g_nextThreadId{1};
// The state of the wrapper whose routine runs on this thread.
thread_local const void* t_ownState = nullptr;
std::atomic<OSThreadStarter> g_starter{nullptr};

template <class Pred>
uint32_t WaitOn(std::mutex& mutex, std::condition_variable& cond, uint32_t ms, Pred pred)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (ms == kOSWaitInfinite) {
        cond.wait(lock, pred);
        return kOSWaitObject0;
    }
    return cond.wait_for(lock, std::chrono::milliseconds(ms), pred) ? kOSWaitObject0
                                                                      : kOSWaitTimeout;
}
} // namespace

void SetOSThreadStarter(OSThreadStarter starter)
{
    g_starter = starter;
}

COSThreadForH264Play::~COSThreadForH264Play()
{
    Close();
}

void* COSThreadForH264Play::Entry(void* arg)
{
    // The thread holds its own reference so that a detached thread never
    // touches freed state.
    std::shared_ptr<State> state(*static_cast<std::shared_ptr<State>*>(arg));
    delete static_cast<std::shared_ptr<State>*>(arg);
    t_ownState = state.get();
    state->routine(state->context);
    std::lock_guard<std::mutex> guard(state->mutex);
    // Set under the mutex so that a waiter cannot miss it between testing the flag and going to
    // sleep.
    state->done = true;
    state->cond.notify_all();
    return nullptr;
}

int COSThreadForH264Play::Create(uint32_t stackSize, OSThreadRoutine routine, void* context,
                                 uint32_t /*flags*/, uint32_t* threadId)
{
    // A finished thread still counts as held, even after Wait has joined it; Close must come
    // before the next Create.
    if (m_valid || !routine)
        return -1;
    auto state = std::make_shared<State>();
    state->routine = routine;
    state->context = context;

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return -1;
    if (stackSize != 0) {
        // pthread_attr_setstacksize refuses sizes below the minimum, so a request of 1 byte is
        // raised to it.
        size_t size = stackSize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stackSize;
        pthread_attr_setstacksize(&attr, size);
    }
    // A heap copy of the reference outlives this call; Entry deletes it once it has taken its own.
    auto* arg = new (std::nothrow) std::shared_ptr<State>(state);
    // Set before the thread starts, so that it may read them.
    m_state = state;
    m_valid = true;
    m_joined = false;
    const OSThreadStarter starter = g_starter.load();
    int rc = arg ? (starter ? starter : &pthread_create)(&m_handle, &attr, &Entry, arg) : -1;
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread started, so Entry will not free the argument. Dropping the state and the valid
        // flag lets Create be tried again.
        delete arg;
        m_state.reset();
        m_valid = false;
        return -1;
    }
    if (threadId)
        *threadId = g_nextThreadId.fetch_add(1);
    return 0;
}

bool COSThreadForH264Play::IsCurrent() const
{
    // The state's address identifies the thread, as Entry stores it in a thread-local before
    // calling the routine.
    return m_valid && !m_joined && t_ownState == m_state.get();
}

uint32_t COSThreadForH264Play::Wait(uint32_t ms)
{
    if (!m_valid || IsCurrent())
        return kOSWaitFailed;
    if (m_joined)
        return kOSWaitObject0;
    State& s = *m_state;
    uint32_t rc = WaitOn(s.mutex, s.cond, ms, [&s] { return s.done; });
    if (rc == kOSWaitObject0) {
        // The routine has already returned here, so the join waits only for the last steps of
        // Entry. A second join would be undefined, hence m_joined.
        pthread_join(m_handle, nullptr);
        m_joined = true;
    }
    return rc;
}

void COSThreadForH264Play::Close()
{
    if (!m_valid)
        return;
    if (!m_joined) {
        // A thread cannot join itself. Detached, it runs on with the reference held by Entry after
        // m_state is dropped.
        if (IsCurrent())
            pthread_detach(m_handle);
        else
            pthread_join(m_handle, nullptr);
    }
    m_state.reset();
    m_valid = false;
    m_joined = false;
}

struct COSEventForH264Play::State {
    std::mutex mutex;
    std::condition_variable cond;
    bool manualReset = false;
    bool set = false;
};

COSEventForH264Play::COSEventForH264Play() = default;

COSEventForH264Play::~COSEventForH264Play()
{
    Close();
}

int COSEventForH264Play::Create(bool manualReset, bool initiallySet)
{
    Close();
    m_state.reset(new (std::nothrow) State);
    if (!m_state)
        return -1;
    m_state->manualReset = manualReset;
    m_state->set = initiallySet;
    m_valid = true;
    return 0;
}

bool COSEventForH264Play::Set()
{
    if (!m_valid)
        return false;
    std::lock_guard<std::mutex> guard(m_state->mutex);
    m_state->set = true;
    // A manual-reset event stays set for every waiter, while an auto-reset one can let only one
    // through.
    if (m_state->manualReset)
        m_state->cond.notify_all();
    else
        m_state->cond.notify_one();
    return true;
}

bool COSEventForH264Play::Reset()
{
    if (!m_valid)
        return false;
    std::lock_guard<std::mutex> guard(m_state->mutex);
    m_state->set = false;
    return true;
}

uint32_t COSEventForH264Play::Wait(uint32_t ms)
{
    if (!m_valid)
        return kOSWaitFailed;
    State& s = *m_state;
    std::unique_lock<std::mutex> lock(s.mutex);
    bool signalled;
    if (ms == kOSWaitInfinite) {
        s.cond.wait(lock, [&s] { return s.set; });
        signalled = true;
    } else {
        signalled = s.cond.wait_for(lock, std::chrono::milliseconds(ms), [&s] { return s.set; });
    }
    if (!signalled)
        return kOSWaitTimeout;
    // Cleared under the lock that saw it set, so one Set releases one Wait; two Sets before a Wait
    // count as one.
    if (!s.manualReset)
        s.set = false;
    return kOSWaitObject0;
}

void COSEventForH264Play::Close()
{
    m_state.reset();
    m_valid = false;
}
