#include "hwPlay/CThread.h"

#include <system_error>

namespace {
// The stage whose Main runs on this thread.
thread_local const CThread* t_ownStage = nullptr;
}

CThread::~CThread()
{
    CThread::SignalStop();
    CThread::Join();
    // Deleted by its own worker: that thread cannot join itself and ends
    // on its own once Main returns.
    if (m_thread.joinable())
        m_thread.detach();
}

bool CThread::Start()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_thread.joinable())
        return false;
    m_stop.store(false, std::memory_order_release);
    try {
        m_thread = std::thread([this] {
            // Start holds the lock until m_thread is set: Main may then
            // stop, join or delete its own stage.
            { std::lock_guard<std::mutex> started(m_lock); }
            t_ownStage = this;
            Main();
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CThread::SignalStop()
{
    m_stop.store(true, std::memory_order_release);
}

void CThread::Stop()
{
    SignalStop();
    Join();
}

void CThread::Join()
{
    if (t_ownStage == this || !m_thread.joinable())
        return;
    m_thread.join();
}

void CThread::Do(void*)
{
}

void CThread::Output(void* data)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_next)
        m_next->Do(data);
}

void CThread::SetNext(CThread* next)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_next = next;
}
