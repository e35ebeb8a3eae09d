// The children of a benchmark and the cost of its own process.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"

extern char** environ;

namespace {
// A steady clock, so changes to the system time do not disturb the intervals.
double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double PeakMemoryMiB()
{
    std::ifstream in("/proc/self/status");
    // The value is in kB: "VmHWM: 20480 kB" gives 20. strtod skips the blanks and stops at the
    // unit.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return -1;
}

void ResetPeakMemory()
{
    // On Linux, writing 5 resets the peak to the current resident size. The temporary stream is
    // flushed and closed at the end of the statement.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Starts every command before waiting for the first, so the children overlap. One that fails to
// start clears ok, but the others are still waited for and counted.
ChildRun RunChildren(const std::vector<std::vector<std::string>>& commands, bool quiet)
{
    ChildRun run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const double t0 = Now();
    std::vector<pid_t> pids;
    for (const std::vector<std::string>& command : commands) {
        std::vector<char*> argv;
        // The pointers borrow the strings in commands, which outlive the spawn call.
        for (const std::string& a : command)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (!command.empty() &&
            posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
            pids.push_back(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    // Empty commands and failed starts add no pid, so a shortfall shows here.
    run.ok = pids.size() == commands.size();
    for (pid_t pid : pids) {
        int status = 0;
        rusage ru{};
        // wait4 also returns the resource use of this one child. Waiting in start order does not
        // affect the wall time, which is taken after the last wait.
        if (wait4(pid, &status, 0, &ru) != pid) {
            run.ok = false;
            continue;
        }
        // A child ended by a signal has not exited normally and counts as failed.
        run.ok = run.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        run.cpu += double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                   double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
    }
    run.wall = Now() - t0;
    return run;
}

ChildRun RunChild(const std::vector<std::string>& command, bool quiet)
{
    return RunChildren({command}, quiet);
}

bool OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "";
    // For "/usr/bin:/bin" the start goes 0, 9, 14 and the loop ends, as 14 is past the length of
    // 13.
    for (size_t from = 0; from <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', from), dirs.size());
        const std::string file = dirs.substr(from, end - from) + "/" + program;
        // Empty entries in the list are skipped.
        if (end > from && access(file.c_str(), X_OK) == 0)
            return true;
        from = end + 1;
    }
    return false;
}
