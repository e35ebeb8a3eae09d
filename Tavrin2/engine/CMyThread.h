#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// Base of the engine's worker threads: a run flag and a loop.
class CMyThread
{
public:
    virtual ~CMyThread();
    // Sets the run flag and starts the loop; false when it cannot start.
    virtual bool Start();
    // Clears the run flag and joins the thread (the loop checks the flag
    // between steps; ms is not a give-up point: objects the loop uses stay
    // alive until it has ended).
    virtual void Stop(int ms);
    // Sleeps up to ms; false when the run flag is cleared.
    bool Wait(unsigned ms);
    bool Running() const { return m_run.load(); }
    bool Joinable() const { return m_thread.joinable(); }

protected:
    virtual void Loop() = 0;
    // Wakes Wait early (a request for the loop).
    void Wake();

private:
    std::thread m_thread;
    std::atomic<bool> m_run{false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
};
