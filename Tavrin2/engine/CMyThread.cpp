/*
 * Runs a derived class's Loop on one thread, with a run flag that Stop clears and Wait watches
 * while it sleeps.
 */
#include "CMyThread.h"

#include <chrono>
#include <system_error>

CMyThread::~CMyThread()
{
    // a derived class stops its thread in its own destructor
}

bool CMyThread::Start()
{
    if (m_thread.joinable())
        return false;
    m_run.store(true);
    try {
        m_thread = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
        m_run.store(false);
        return false;
    }
    return true;
}

void CMyThread::Stop(int /*ms*/)
{
    {
        // Clearing the flag under the mutex keeps Wait from testing it just before the change and
        // then sleeping through the notification.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_run.store(false);
    }
    m_cv.notify_all();
    // A loop that stops itself cannot join itself; the thread then stays joinable, and Start
    // refuses until another thread has called Stop.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void CMyThread::Wake()
{
    { std::lock_guard<std::mutex> lock(m_mutex); }
    m_cv.notify_all();
}

bool CMyThread::Wait(unsigned ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_run.load(); });
    return m_run.load();
}
