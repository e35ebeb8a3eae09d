/*
 * Samples processor share and private memory on a thread of its own by reading files under /proc.
 * The thread takes a first reading, waits the sample period, reports the share between the two
 * readings through a signal, pauses, and begins again. Readings that fail count as zero.
 */
#include "SystemInfo.h"

#include <unistd.h>

#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {
double TicksToUs(unsigned long long ticks)
{
    // The tick rate is asked for once. At 100 ticks a second, 250 ticks are 2,500,000
    // microseconds.
    static const long hz = sysconf(_SC_CLK_TCK);
    return hz > 0 ? static_cast<double>(ticks) * 1e6 / static_cast<double>(hz) : 0.0;
}

// Idle + iowait of the "cpu" line of /proc/stat.
double IdleUs()
{
    std::ifstream in("/proc/stat");
    std::string label;
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0;
    if (!(in >> label >> user >> nice >> system >> idle >> iowait) || label != "cpu")
        return 0.0;
    return TicksToUs(idle + iowait);
}

// utime + stime of /proc/self/stat (fields 14 and 15).
double ProcessUs()
{
    std::ifstream in("/proc/self/stat");
    std::string line;
    if (!std::getline(in, line))
        return 0.0;
    const size_t close = line.rfind(')');  // the command name may hold blanks
    if (close == std::string::npos)
        return 0.0;
    // Skipping the bracket and the blank after it makes the first field read number 3, which is
    // why the loop counts from 3.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::strtoull(field.c_str(), nullptr, 10);
        else if (i == 15)
            stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    return TicksToUs(utime + stime);
}
}  // namespace

SystemInfo::SystemInfo() = default;

SystemInfo::~SystemInfo()
{
    // The thread must have ended before the members it reads are destroyed, hence the wait.
    requestInterruption();
    quit();
    wait();
}

// The thread reads these fields without a lock, so set them before start().
void SystemInfo::setPeriods(int sampleMs, int pauseMs)
{
    m_sampleMs = sampleMs;
    m_pauseMs = pauseMs;
}

SystemInfo::Times SystemInfo::readTimes()
{
    Times t;
    t.idleUs = IdleUs();
    t.processUs = ProcessUs();
    return t;
}

double SystemInfo::cpuPercent(const Times& first, const Times& second)
{
    // If idle time grows by 3,000,000 and process time by 1,000,000, the share is 25 percent.
    const double all = (second.idleUs + second.processUs) - (first.idleUs + first.processUs);
    const double idle = second.idleUs - first.idleUs;
    if (!(all > 0.0))
        return 0.0;
    const double percent = (all - idle) / all * 100.0;
    // An idle counter that steps backwards would otherwise give more than 100.
    return percent < 0.0 ? 0.0 : (percent > 100.0 ? 100.0 : percent);
}

unsigned long long SystemInfo::privateBytes()
{
    std::ifstream in("/proc/self/smaps_rollup");
    std::string key;
    unsigned long long kb = 0, total = 0;
    std::string unit;
    while (in >> key) {
        if (key == "Private_Clean:" || key == "Private_Dirty:") {
            if (in >> kb >> unit)
                total += kb;
        } else {
            // Drops the rest of a line that is not wanted, the address header included.
            in.ignore(1 << 20, '\n');
        }
    }
    return total * 1024;
}

void SystemInfo::run()
{
    // Timers in this thread's own event loop, so that quit() ends it too.
    Times first = readTimes();
    bool sampling = true;
    QTimer step;
    step.setSingleShot(true);
    // The timer is the context object because it lives in this thread; the SystemInfo object
    // belongs to the thread that created it. With both periods at 1000 ms a report comes about
    // every two seconds.
    connect(&step, &QTimer::timeout, &step, [&] {
        if (sampling) {
            emit UpdateSystemInfo(cpuPercent(first, readTimes()), privateBytes());
            step.start(m_pauseMs);
        } else {
            first = readTimes();
            step.start(m_sampleMs);
        }
        sampling = !sampling;
    });
    QTimer watch;
    // The event loop does not look at interruption requests itself, so they are polled and turned
    // into quit().
    connect(&watch, &QTimer::timeout, &watch, [this] {
        if (isInterruptionRequested())
            quit();
    });
    watch.start(20);
    step.start(m_sampleMs);
    exec();
}
