// The record worker's Qt-free core: one-slot queue, answers after the
// pending state clears, hand-over of whole values, checks of file records.
#include "CDiskRecordThreadQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Tests tell requests apart by argument and text, which they read back from Worker::ran.
DiskRecordRequest request(int command, int argument = 0, const char* text = "")
{
    DiskRecordRequest r;
    r.command = command;
    r.argument = argument;
    r.text = text;
    return r;
}

// Runs serve() on its own thread; the test's run function gates it.
struct Worker {
    CDiskRecordThreadQueue queue;
    std::thread thread;
    // Guards ran, gateOpen and inside, which the test and the worker thread share.
    std::mutex lock;
    // Serves both directions, the worker reporting entry and the test opening the gate, hence
    // notify_all rather than notify_one.
    std::condition_variable wake;
    // Filled on entry, before the gate, so a request held there is already listed.
    std::vector<DiskRecordRequest> ran;
    bool gateOpen = true;
    bool inside = false;
    // Read on the worker thread, so it is assigned before start().
    std::function<void(DiskRecordAnswers&)> answer;

    void start()
    {
        // Started on the caller's thread, so a post right after start() is accepted even if the
        // new thread has not reached serve() yet.
        queue.start();
        thread = std::thread([this] {
            queue.serve([this](const DiskRecordRequest& r, DiskRecordAnswers& answers) {
                std::unique_lock<std::mutex> guard(lock);
                ran.push_back(r);
                inside = true;
                wake.notify_all();
                // Waiting releases the lock, which lets the test call setGate() or waitInside()
                // while the request is held.
                wake.wait(guard, [this] { return gateOpen; });
                inside = false;
                // This call only collects callbacks while the lock is held. The queue runs them
                // after this function has returned and released it.
                if (answer)
                    answer(answers);
            });
        });
    }
    // Needs a closed gate. With the gate open, inside turns true and false again under one hold of
    // the lock, so a waiter would never see it.
    void waitInside()
    {
        std::unique_lock<std::mutex> guard(lock);
        wake.wait(guard, [this] { return inside; });
    }
    void setGate(bool open)
    {
        std::lock_guard<std::mutex> guard(lock);
        gateOpen = open;
        wake.notify_all();
    }
    // Idle means that the pending state has cleared; callbacks of the last request may still be
    // running then.
    void waitIdle()
    {
        while (queue.isBusy())
            std::this_thread::yield();
    }
    ~Worker()
    {
        // The gate opens first, since a request held there would keep serve() from returning and
        // the join would wait forever. joinable() covers a worker that was never started or was
        // already joined by its test.
        setGate(true);
        queue.stop();
        if (thread.joinable())
            thread.join();
    }
};

} // namespace

TEST(DiskRecordThreadQueue, RefusesPostsWhilePendingAndNeverOverwrites)
{
    Worker w;
    EXPECT_FALSE(w.queue.post(request(5))) << "a stopped queue takes nothing";
    EXPECT_FALSE(w.queue.isBusy());
    w.setGate(false);
    w.start();
    ASSERT_TRUE(w.queue.post(request(8, 1, "first")));
    EXPECT_TRUE(w.queue.isBusy());
    w.waitInside();
    // Running, not yet ended: still busy, and a second post is refused at once.
    EXPECT_TRUE(w.queue.isBusy());
    EXPECT_FALSE(w.queue.post(request(0, 2, "second")));
    // The refused post must leave the record of the running command alone, so this stays 8 and
    // does not become 0.
    EXPECT_EQ(w.queue.lastCommand(), 8);
    w.setGate(true);
    w.waitIdle();
    ASSERT_TRUE(w.queue.post(request(4, 3, "third")));
    w.waitIdle();
    std::lock_guard<std::mutex> guard(w.lock);
    // Two runs for three posts made after the start: the refused "second" was not kept for later.
    ASSERT_EQ(w.ran.size(), 2u);
    EXPECT_EQ(w.ran[0].text, "first");
    EXPECT_EQ(w.ran[0].argument, 1);
    EXPECT_EQ(w.ran[1].text, "third");
}

TEST(DiskRecordThreadQueue, AnswersRunAfterThePendingStateClears)
{
    Worker w;
    std::atomic<int> acceptedFromAnswer{0};
    std::atomic<int> busyInAnswer{0};
    // The first request's callback posts command 8. When that one's callback runs, the counter is
    // already 1, so it posts nothing and the chain ends at two runs.
    w.answer = [&](DiskRecordAnswers& answers) {
        answers.push_back([&] {
            if (w.queue.isBusy())
                ++busyInAnswer;
            // A receiver that posts at once meets an idle worker.
            if (acceptedFromAnswer.load() == 0 && w.queue.post(request(8)))
                ++acceptedFromAnswer;
        });
    };
    w.start();
    ASSERT_TRUE(w.queue.post(request(5)));
    // waitIdle() alone would not do: the queue is idle for a moment between the first request and
    // the post from its callback, and the wait could end in that gap.
    while (true) {
        {
            std::lock_guard<std::mutex> guard(w.lock);
            if (w.ran.size() == 2)
                break;
        }
        std::this_thread::yield();
    }
    w.waitIdle();
    EXPECT_EQ(busyInAnswer.load(), 0);
    EXPECT_EQ(acceptedFromAnswer.load(), 1);
}

TEST(DiskRecordThreadQueue, StopEndsTheLoopAndDropsWhatIsLeft)
{
    Worker w;
    w.setGate(false);
    w.start();
    ASSERT_TRUE(w.queue.post(request(1)));
    w.waitInside();
    // The gate is still closed, so stop() has to return without waiting for the running request;
    // otherwise the test would hang here.
    w.queue.stop();
    EXPECT_TRUE(w.queue.stopped());
    EXPECT_FALSE(w.queue.post(request(2)));
    w.setGate(true);
    // Joining shows that serve() returned after stop(). The destructor then finds nothing left to
    // join.
    w.thread.join();
    EXPECT_FALSE(w.queue.isBusy());
}

TEST(DiskRecordThreadQueue, StormRunsEveryAcceptedPostOnce)
{
    Worker w;
    w.start();
    constexpr int kThreads = 4;
    constexpr int kPostsEach = 500;
    std::mutex acceptedLock;
    std::vector<int> accepted;
    std::atomic<int> refused{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPostsEach; ++i) {
                // Ids are unique across the threads: thread 3 at i = 499 gives 1999, the last of
                // 2000.
                const int id = t * kPostsEach + i;
                // The accepted id is recorded under a lock taken before the
                // post, so that accepted and ran share one order.
                for (;;) {
                    std::lock_guard<std::mutex> guard(acceptedLock);
                    // The command stays within 0 to 8, and the full id travels in the argument,
                    // where the final comparison reads it.
                    if (w.queue.post(request(id % 9, id))) {
                        accepted.push_back(id);
                        break;
                    }
                    ++refused;
                }
                std::this_thread::yield();
            }
        });
    }
    for (auto& p : posters)
        p.join();
    // Every post has been accepted by now, but the last one may still be running.
    w.waitIdle();
    std::lock_guard<std::mutex> guard(w.lock);
    ASSERT_EQ(w.ran.size(), accepted.size());
    ASSERT_EQ(accepted.size(), static_cast<size_t>(kThreads * kPostsEach));
    for (size_t i = 0; i < accepted.size(); ++i)
        ASSERT_EQ(w.ran[i].argument, accepted[i]) << "at " << i;
    std::set<int> unique(accepted.begin(), accepted.end());
    EXPECT_EQ(unique.size(), accepted.size());
}

TEST(DiskRecordThreadQueue, HandoverGivesWholeValues)
{
    CDiskRecordHandover<std::vector<int>> lists;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Length and content both follow from n, so a mixture is recognisable: n = 130 gives two
        // elements of 130. Multiples of 64 give an empty list, which the readers skip.
        for (int n = 1; n <= 2000; ++n)
            lists.set(std::vector<int>(static_cast<size_t>(n % 64), n));
        done = true;
    });
    std::vector<std::thread> readers;
    std::atomic<int> torn{0};
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const std::vector<int> copy = lists.get();
                if (!copy.empty() &&
                    (std::any_of(copy.begin(), copy.end(), [&](int v) { return v != copy[0]; }) ||
                     copy.size() != static_cast<size_t>(copy[0] % 64)))
                    ++torn;
            }
        });
    }
    writer.join();
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(torn.load(), 0);
    // The last value must remain after the writer ends: 2000 % 64 is 16 elements.
    EXPECT_EQ(lists.get().size(), static_cast<size_t>(2000 % 64));
}

TEST(DiskRecordThreadQueue, FileRecordsAreCheckedBeforeUse)
{
    // Size, cluster and partition are fixed at non-zero values, so a copied field can be told from
    // one set to 0.
    auto info = [](int av, int kind, int sh, int sm, int ss, int eh, int em, int es) {
        DISK_FILE_INFO i{};
        i.av = av;
        i.kind = kind;
        i.lengthKB = 2048;
        i.startHour = static_cast<uint16_t>(sh);
        i.startMinute = static_cast<uint16_t>(sm);
        i.startSecond = static_cast<uint16_t>(ss);
        i.endHour = static_cast<uint16_t>(eh);
        i.endMinute = static_cast<uint16_t>(em);
        i.endSecond = static_cast<uint16_t>(es);
        i.firstCluster = 77;
        i.disk = 0;
        i.partition = 1;
        return i;
    };
    struct Case {
        const char* name;
        DISK_FILE_INFO info;
        bool local;
        bool ok;
    };
    // Each refused row differs from an accepted one in a single field, so the refusal points at
    // that field. The picture row sits on the upper limits: type 8 and 23:59:59, with start equal
    // to end.
    const Case cases[] = {
        {"video", info(1, 0, 10, 0, 0, 10, 5, 0), false, true},
        {"picture", info(0, 8, 23, 59, 59, 23, 59, 59), false, true},
        {"hour 24", info(1, 0, 24, 0, 0, 10, 5, 0), false, false},
        {"end minute 60", info(1, 0, 10, 0, 0, 10, 60, 0), false, false},
        {"second 60", info(1, 0, 10, 0, 60, 10, 5, 0), false, false},
        {"type 9", info(1, 9, 10, 0, 0, 10, 5, 0), false, false},
        {"type -1", info(1, -1, 10, 0, 0, 10, 5, 0), false, false},
        {"unknown av", info(2, 0, 10, 0, 0, 10, 5, 0), false, false},
        {"local file", info(DISK_FILE_AV_LOCAL, 2, 1, 2, 3, 4, 5, 6), true, true},
        {"local bad hour", info(DISK_FILE_AV_LOCAL, 2, 99, 2, 3, 4, 5, 6), true, false},
    };
    for (const Case& c : cases) {
        RecordFileItem item;
        // No accepted case produces -5, so finding it afterwards proves that a refused record left
        // the item alone.
        item.lengthKB = -5;
        EXPECT_EQ(recordFileItemFromInfo(c.info, c.local, &item), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(item.lengthKB, -5) << c.name << ": untouched";
            continue;
        }
        EXPECT_EQ(item.recordType, c.info.kind) << c.name;
        EXPECT_EQ(item.startHour, c.info.startHour) << c.name;
        EXPECT_EQ(item.endSecond, c.info.endSecond) << c.name;
        // The source record holds 2048 KB and cluster 77 here too, but a local item must not take
        // them over.
        if (c.local) {
            EXPECT_EQ(item.isVideo, 0) << c.name;
            EXPECT_EQ(item.lengthKB, 0) << c.name;
            EXPECT_EQ(item.fileId, 0) << c.name;
        } else {
            EXPECT_EQ(item.isVideo, c.info.av) << c.name;
            EXPECT_EQ(item.lengthKB, 2048) << c.name;
            EXPECT_EQ(item.fileId, 77) << c.name;
            EXPECT_EQ(item.partition, 1) << c.name;
        }
    }
}
