// One thread that watches the X connections of drawing threads asleep on a
// held picture: a connection's wake is called once, from that thread, when
// something comes to be read on it (an event, or the connection breaking).
// Only the socket is polled; the connection's owner reads it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class CX11Watch {
public:
    static CX11Watch& Get();

    // Calls wake once when fd has something to read; the id to Cancel, 0
    // when the connection cannot be watched.
    uint64_t Arm(int fd, std::function<void()> wake);
    // Once this returns, the wake of id is neither running nor called.
    void Cancel(uint64_t id);

private:
    CX11Watch();
    void Main();
    void Signal();

    struct Entry {
        uint64_t id;
        int fd;
        std::function<void()> wake;
    };
    std::mutex m_lock;
    std::vector<Entry> m_entries;
    uint64_t m_next = 1;
    int m_event = -1;  // eventfd: the set changed
    bool m_started = false;
};
