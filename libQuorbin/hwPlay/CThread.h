// A pipeline stage: one worker thread running Main, an atomic stop flag and
// a link to the downstream stage that receives its output.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

class CThread {
public:
    CThread() = default;
    // Stops and joins a worker still running. A derived stage stops itself
    // in its own destructor, since Main must not outlive the derived part.
    // Deleted from its own Main, the worker is detached instead (Main must
    // then touch nothing of the stage after the delete).
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Clears the stop flag and launches Main on a new worker. False when the
    // previous worker has not been joined yet or no thread can be created.
    virtual bool Start();
    // Asks Main to return; does not wait.
    virtual void SignalStop();
    // SignalStop then Join.
    virtual void Stop();
    // Waits for the worker. Called on the worker itself it returns at once
    // (the thread cannot join itself); another thread joins it later.
    virtual void Join();
    // One unit of input from the upstream stage; the base drops it.
    virtual void Do(void* data);
    // Hands data to the next stage's Do, under this stage's lock.
    virtual void Output(void* data);

    void SetNext(CThread* next);
    bool IsStopping() const { return m_stop.load(std::memory_order_acquire); }

protected:
    virtual void Main() = 0;

    std::atomic<bool> m_stop{false};

private:
    std::thread m_thread;
    std::mutex m_lock;
    CThread* m_next = nullptr;
};
