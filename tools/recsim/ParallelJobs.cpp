/*
 * Hands out job numbers from one shared atomic counter to a set of worker threads, the calling
 * thread among them. The workers are joined before the function returns, so the lambda's
 * references to the local variables stay valid.
 */
#include "ParallelJobs.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

bool RunParallelJobs(size_t count, int threads,
                     const std::function<bool(size_t index, std::string* why)>& job,
                     std::string* error)
{
    std::atomic<size_t> next{0};
    std::mutex m;
    std::string firstError;
    auto work = [&]() {
        for (;;) {
            const size_t i = next.fetch_add(1);
            if (i >= count)
                return;
            std::string e;
            if (!job(i, &e)) {
                std::lock_guard<std::mutex> lock(m);
                if (firstError.empty())
                    firstError = e;
                // With the counter at count no number is left to hand out; jobs already running
                // still finish.
                next = count;
                return;
            }
        }
    };
    const size_t n = std::min<size_t>(static_cast<size_t>(std::max(1, threads)), count);
    std::vector<std::thread> pool;
    for (size_t i = 1; i < n; ++i)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
    if (!firstError.empty()) {
        *error = firstError;
        return false;
    }
    return true;
}
