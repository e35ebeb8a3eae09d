/*
 * One detached thread sleeps in poll on an eventfd and on the descriptor of each armed entry. Arm
 * and Cancel change the entries under m_lock, then signal the eventfd so that the thread rebuilds
 * its poll set. Results are matched to entries by id, as the list may change while poll runs
 * without the lock.
 */
#include "platform/X11Watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

CX11Watch& CX11Watch::Get()
{
    // Never destroyed: its thread waits for the whole process.
    static CX11Watch* watch = new CX11Watch;
    return *watch;
}

CX11Watch::CX11Watch() : m_event(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void CX11Watch::Signal()
{
    const uint64_t one = 1;
    // The write can be refused when the counter is full, but the eventfd is readable then anyway.
    [[maybe_unused]] const ssize_t n = write(m_event, &one, sizeof one);
}

uint64_t CX11Watch::Arm(int fd, std::function<void()> wake)
{
    if (fd < 0 || m_event < 0 || !wake)
        return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_started) {
        std::thread([this] { Main(); }).detach();
        m_started = true;
    }
    const uint64_t id = m_next++;
    m_entries.push_back({id, fd, std::move(wake)});
    Signal();
    return id;
}

void CX11Watch::Cancel(uint64_t id)
{
    if (id == 0)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [id](const Entry& e) { return e.id == id; });
    if (it == m_entries.end())
        return;  // already woken
    m_entries.erase(it);
    Signal();  // no longer polled: its owner reads the connection again
}

void CX11Watch::Main()
{
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    for (;;) {
        // Slot 0 is the eventfd, so the entry of ids[i] sits at fds[i + 1].
        fds.assign(1, pollfd{m_event, POLLIN, 0});
        ids.clear();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (const Entry& e : m_entries) {
                fds.push_back(pollfd{e.fd, POLLIN, 0});
                ids.push_back(e.id);
            }
        }
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents != 0) {
            uint64_t count = 0;
            // Reading resets the counter; left alone, it would make every later poll return at
            // once.
            [[maybe_unused]] const ssize_t n = read(m_event, &count, sizeof count);
        }
        // Held while wakes run, so a wake must not call Arm or Cancel: this mutex is not
        // recursive.
        std::lock_guard<std::mutex> guard(m_lock);
        for (size_t i = 0; i < ids.size(); ++i) {
            if (fds[i + 1].revents == 0)
                continue;
            const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                         [&](const Entry& e) { return e.id == ids[i]; });
            if (it == m_entries.end())
                continue;
            // Under the lock: Cancel waits for a wake under way.
            it->wake();
            m_entries.erase(it);
        }
    }
}
