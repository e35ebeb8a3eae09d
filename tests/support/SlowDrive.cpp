/*
 * Puts its own pread and pread64 in front of the C library's and delays the calls that read one
 * chosen file. A SlowDrive notes the file's device and inode when it is built, and start copies
 * them into the globals that the read functions check. Since those globals are shared, a second
 * SlowDrive that starts replaces the first, and stop on either ends the delay.
 */
#include "SlowDrive.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// One slowed file at a time; none while g_on is false.
std::atomic<bool> g_on{false};
std::atomic<unsigned long> g_dev{0};
std::atomic<unsigned long> g_ino{0};
std::atomic<long> g_perReadMs{0};
std::atomic<long> g_reads{0};
std::mutex g_mutex;
std::condition_variable g_stopped;

// Compares device and inode, so the file is recognised through any descriptor, whatever path
// opened it.
bool slowed(int fd)
{
    if (!g_on.load())
        return false;
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_dev == g_dev.load() && st.st_ino == g_ino.load();
}

void wait()
{
    g_reads.fetch_add(1);
    std::unique_lock<std::mutex> lock(g_mutex);
    // Waits the full delay unless stop clears g_on, which ends the wait early.
    g_stopped.wait_for(lock, std::chrono::milliseconds(g_perReadMs.load()),
                       [] { return !g_on.load(); });
}

template <typename F>
F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The program's reads, seen before the C library's (or a sanitizer's) own.
extern "C" ssize_t pread(int fd, void* buf, size_t count, off_t offset)
{
    using Fn = ssize_t (*)(int, void*, size_t, off_t);
    // RTLD_NEXT finds the next definition after this one; a plain call to pread here would
    // recurse.
    static const Fn real = next<Fn>("pread");
    if (slowed(fd))
        wait();
    return real(fd, buf, count, offset);
}

extern "C" ssize_t pread64(int fd, void* buf, size_t count, off64_t offset)
{
    using Fn = ssize_t (*)(int, void*, size_t, off64_t);
    static const Fn real = next<Fn>("pread64");
    if (slowed(fd))
        wait();
    return real(fd, buf, count, offset);
}

SlowDrive::SlowDrive(const std::string& path, std::chrono::milliseconds perRead)
    : m_perRead(perRead)
{
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        m_dev = st.st_dev;
        m_ino = st.st_ino;
    }
}

SlowDrive::~SlowDrive()
{
    stop();
}

void SlowDrive::start()
{
    g_dev = m_dev;
    g_ino = m_ino;
    g_perReadMs = long(m_perRead.count());
    g_reads = 0;
    // Switched on last, so a read that sees g_on set also finds the new file and delay in place.
    g_on = true;
}

void SlowDrive::stop()
{
    {
        // Changing g_on under the mutex keeps a reader from checking it, missing the notify and
        // then sleeping out its whole delay.
        std::lock_guard<std::mutex> lock(g_mutex);
        g_on = false;
    }
    g_stopped.notify_all();
}

long SlowDrive::slowedReads() const
{
    return g_reads.load();
}
