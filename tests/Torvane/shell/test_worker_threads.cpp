// The processor and memory sampler and the function thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <thread>

#include "CMyThread.h"
#include "SystemInfo.h"

namespace {

TEST(SystemInfoFigures, ShareOfProcessAndIdleTime)
{
    // Each Times lists idle time first and process time second. The expected percent is the growth
    // in process time divided by the growth in both together: in the first row 1e6 / (3e6 + 1e6) =
    // 25.
    struct Case {
        SystemInfo::Times first, second;
        double percent;
    } cases[] = {
        {{0, 0}, {3e6, 1e6}, 25.0},   // one of four processors busy
        {{5, 5}, {5, 5}, 0.0},        // no time passed: no division by zero
        {{10, 0}, {10, 2e6}, 100.0},  // no idle time at all
        {{0, 0}, {1e6, 0}, 0.0},      // idle program
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(SystemInfo::cpuPercent(c.first, c.second), c.percent);
}

TEST(SystemInfoFigures, BusyThreadShowsAndMemoryIsRead)
{
    std::atomic<bool> stop{false};
    std::thread spin([&] {
        // volatile obliges the compiler to keep the additions, so the thread really burns
        // processor time.
        volatile unsigned long x = 0;
        while (!stop)
            x = x + 1;
    });
    const SystemInfo::Times first = SystemInfo::readTimes();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const SystemInfo::Times second = SystemInfo::readTimes();
    // The flag must be set before join(), which would otherwise wait forever. The expectations
    // come after the join, so no failed check can leave the thread running.
    stop = true;
    spin.join();
    // hardware_concurrency() may return 0 when the count is unknown; max() keeps the division
    // below valid.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    EXPECT_GT(second.processUs, first.processUs);
    // One spinning thread takes about 100 / cores percent, and a third of that is enough here:
    // with 8 cores, 12.5 is expected and about 4.2 passes.
    EXPECT_GT(SystemInfo::cpuPercent(first, second), 100.0 / cores / 3);
    EXPECT_GT(SystemInfo::privateBytes(), 1024ull * 1024);
}

// Both ends stop it at once: the owner's quit() and its destruction.
TEST(SystemInfoThread, ReportsAndStopsOnQuitOrWhenDestroyed)
{
    for (const bool byQuit : {true, false}) {
        auto* sampler = new SystemInfo();
        sampler->setPeriods(50, 20);
        std::atomic<int> reports{0};
        // The sampler object belongs to the test's thread, which runs no event loop here, so a
        // queued call would never arrive. The direct connection runs the lambda in the emitting
        // thread, hence the atomic counter.
        QObject::connect(sampler, &SystemInfo::UpdateSystemInfo, sampler,
                         [&](double cpu, unsigned long long bytes) {
                             EXPECT_GE(cpu, 0.0);
                             EXPECT_LE(cpu, 100.0);
                             EXPECT_GT(bytes, 0ull);
                             ++reports;
                         }, Qt::DirectConnection);
        sampler->start();
        QElapsedTimer timer;
        timer.start();
        while (reports < 2 && timer.elapsed() < 5000)
            QThread::msleep(10);
        EXPECT_GE(reports.load(), 2);
        // The clock restarts here so that the final limit covers stopping and deletion, not the
        // wait for reports.
        timer.restart();
        if (byQuit) {
            sampler->quit();
            EXPECT_TRUE(sampler->wait(2000)) << "quit() left the sampler running";
        }
        delete sampler;  // interrupts and joins
        EXPECT_LT(timer.elapsed(), 2000) << (byQuit ? "quit" : "destroy");
    }
}

// Ended before its loop starts, it still ends.
TEST(SystemInfoThread, QuitRightAfterStartEnds)
{
    SystemInfo sampler;
    sampler.start();
    sampler.quit();
    EXPECT_TRUE(sampler.wait(2000));
}

TEST(FunctionThread, RunsItsFunctionOnceOrNothing)
{
    // Static storage lets the lambda reach the variable without a capture.
    static std::atomic<intptr_t> got{0};
    CMyThread empty;
    empty.start();
    EXPECT_TRUE(empty.wait(2000));

    CMyThread thread;
    thread.setFunction([](intptr_t arg) -> intptr_t { got = arg; return 0; }, 42);
    thread.start();
    EXPECT_TRUE(thread.wait(2000));
    EXPECT_EQ(got.load(), 42);
}

TEST(FunctionThread, DestroyedWhileRunningWaitsInsteadOfAborting)
{
    static std::atomic<bool> finished{false};
    {
        // The inner scope ends while the function still sleeps. Destroying a running QThread
        // aborts the program, so the destructor has to wait first.
        CMyThread thread;
        thread.setFunction([](intptr_t) -> intptr_t {
            CMyThread::sleepMs(100);
            finished = true;
            return 0;
        }, 0);
        thread.start();
    }
    // Read after the destructor has returned, so it is true only if that destructor waited out the
    // 100 ms.
    EXPECT_TRUE(finished.load());
}

}  // namespace
