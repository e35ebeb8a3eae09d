/*
 * Checks worker threads, the packet queue, sleeps, the thread and event wrappers and the periodic
 * timer by running them on real threads. Small stages override Main to forward data, to stop
 * themselves or to delete themselves, so each way a worker can end gets its own test. Data enters
 * a stage through Do, waits in a locked list, and leaves through Output from the worker. Results
 * are mostly polled with short sleeps under a retry limit, so a worker that never delivers usually
 * shows up as a failed expectation. The timer tests share a locked probe between the callback and
 * the test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
}

#include "hwPlay/CSuperTimer.h"
#include "hwPlay/CThread.h"
#include "hwPlay/OSThreadForH264Play.h"
#include "hwPlay/PacketQueue.h"
#include "hwPlay/PreciseSleep.h"
#include "hwPlay/StageEvent.h"
#include "platform/Clock.h"

namespace {

// A stage that forwards every input to the next stage from its own worker.
class ForwardStage : public CThread {
public:
    // Stopping belongs in this destructor: the worker runs Main on m_inputs and m_event, which are
    // already destroyed by the time the base destructor runs.
    ~ForwardStage() override { Stop(); }
    void Do(void* data) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_inputs.push_back(data);
        m_event.NotifyOne();
    }
    void SignalStop() override
    {
        // The stop request goes first, then the wake-up. In the other order the worker could wake,
        // find IsStopping() still false and go back to waiting with no further signal.
        CThread::SignalStop();
        m_event.NotifyAll();
    }
    std::vector<void*> Inputs()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_inputs;
    }
    std::atomic<int> forwarded{0};

protected:
    void Main() override
    {
        // Inputs are never removed, so done marks how far the list has been forwarded. One wake-up
        // may cover several inputs: if Do runs twice before the worker wakes, the batch holds 2
        // items and done goes from 0 to 2, although the event fired once.
        size_t done = 0;
        while (!IsStopping()) {
            m_event.Wait();
            std::vector<void*> batch = Inputs();
            for (; done < batch.size(); ++done) {
                // Runs on a copy with m_mutex released, so callers of Do are not held up while the
                // next stage takes the data.
                Output(batch[done]);
                ++forwarded;
            }
        }
    }

private:
    std::mutex m_mutex;
    std::vector<void*> m_inputs;
    StageEvent m_event;
};

// A stage whose Main stops and joins itself.
class SelfStoppingStage : public CThread {
public:
    ~SelfStoppingStage() override { Stop(); }
    std::atomic<bool> returned{false};

protected:
    void Main() override
    {
        Stop();  // must not join itself
        returned = true;
    }
};

// A stage that deletes itself from its own worker, then signals done.
class SelfDeletingStage : public CThread {
public:
    explicit SelfDeletingStage(std::atomic<bool>* done) : m_done(done) {}
    ~SelfDeletingStage() override { Stop(); }

protected:
    void Main() override
    {
        // The pointer is copied to the stack because m_done is gone once the object is deleted;
        // after that, no member may be touched.
        std::atomic<bool>* done = m_done;
        delete this;  // a joinable worker here would end the process
        done->store(true);
    }

private:
    std::atomic<bool>* m_done;
};

TEST(CThreadTest, ChainForwardsToNextStageAndStopsWithJoin)
{
    ForwardStage first, second;
    first.SetNext(&second);
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(first.Start());
    EXPECT_FALSE(first.Start()) << "a running worker must be joined before a new start";

    int a = 1, b = 2;
    first.Do(&a);
    first.Do(&b);
    // Gives up after 500 rounds of 2 ms, about a second, so a lost input fails the comparison
    // below instead of hanging.
    for (int i = 0; i < 500 && second.Inputs().size() < 2; ++i)
        PreciseSleep(2);
    EXPECT_EQ(second.Inputs(), (std::vector<void*>{&a, &b}));

    first.Stop();
    second.Stop();
    EXPECT_TRUE(first.IsStopping());
    // Joined: a new start works and stops again.
    ASSERT_TRUE(first.Start());
    // The stop flag stays set after Stop and is cleared by the next Start; otherwise Main would
    // leave its loop at once.
    EXPECT_FALSE(first.IsStopping());
    first.Stop();
}

TEST(CThreadTest, OutputWithoutNextStageDropsData)
{
    ForwardStage last;
    ASSERT_TRUE(last.Start());
    int a = 1;
    last.Do(&a);
    for (int i = 0; i < 500 && last.forwarded < 1; ++i)
        PreciseSleep(2);
    EXPECT_EQ(last.forwarded, 1);
    last.Stop();
}

TEST(CThreadTest, StopFromOwnWorkerDoesNotDeadlock)
{
    SelfStoppingStage stage;
    ASSERT_TRUE(stage.Start());
    for (int i = 0; i < 500 && !stage.returned; ++i)
        PreciseSleep(2);
    EXPECT_TRUE(stage.returned);
    // The Stop inside Main could not join its own thread, so the join is done from here before the
    // stage is started again.
    stage.Join();
    EXPECT_TRUE(stage.Start());
}

TEST(CThreadTest, DeletedFromItsOwnWorkerDetaches)
{
    std::atomic<bool> done{false};
    auto* stage = new SelfDeletingStage(&done);
    ASSERT_TRUE(stage->Start());
    for (int i = 0; i < 500 && !done; ++i)
        PreciseSleep(2);
    EXPECT_TRUE(done);
    PreciseSleep(20);  // the detached worker ends
}

TEST(StageEventTest, WaitConsumesSignalAndWaitForTimesOut)
{
    StageEvent ev;
    EXPECT_FALSE(ev.WaitFor(5));
    ev.NotifyOne();
    EXPECT_TRUE(ev.WaitFor(0));
    EXPECT_FALSE(ev.WaitFor(5)) << "the event resets itself on wake-up";

    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        ev.Wait();
        woke = true;
    });
    // This may run before the waiter reaches Wait. The test still ends because a signal is kept
    // until a wait consumes it.
    ev.NotifyAll();
    waiter.join();
    EXPECT_TRUE(woke);
}

TEST(PacketQueueTest, PushReferencesCallerKeepsPacketClearFrees)
{
    PacketQueue q;
    EXPECT_EQ(q.Pop(), nullptr);
    EXPECT_FALSE(q.Push(nullptr));

    AVPacket* pkt = av_packet_alloc();
    ASSERT_EQ(av_new_packet(pkt, 16), 0);
    for (int i = 0; i < 16; ++i)
        pkt->data[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(q.Push(pkt));
    pkt->data[0] = 0xAA;  // shared data: a reference, not a copy
    av_packet_free(&pkt);
    // A packet without data still counts as an entry, which is why the size below is 2.
    ASSERT_TRUE(q.Push(pkt = av_packet_alloc()));  // empty packet
    av_packet_free(&pkt);
    EXPECT_EQ(q.Size(), 2u);

    AVPacket* front = q.Pop();
    ASSERT_NE(front, nullptr);
    ASSERT_EQ(front->size, 16);
    EXPECT_EQ(front->data[0], 0xAA);
    EXPECT_EQ(front->data[15], 15);
    av_packet_free(&front);
    EXPECT_EQ(q.Size(), 1u);
    q.Clear();
    EXPECT_EQ(q.Size(), 0u);

    // Not reference-counted data is copied.
    uint8_t raw[4] = {1, 2, 3, 4};
    // With no buffer reference in the packet, the queue cannot share ownership of raw, which is
    // the case that forces a copy.
    AVPacket plain{};
    plain.data = raw;
    plain.size = 4;
    ASSERT_TRUE(q.Push(&plain));
    raw[0] = 9;
    front = q.Pop();
    EXPECT_EQ(front->data[0], 1);
    av_packet_free(&front);
}

TEST(PacketQueueTest, ConcurrentPushAndPop)
{
    PacketQueue q;
    AVPacket* pkt = av_packet_alloc();
    ASSERT_EQ(av_new_packet(pkt, 8), 0);
    std::thread producer([&] {
        // The same packet is pushed 200 times, and each entry holds its own reference. Freeing a
        // popped packet drops just that one, so pkt must stay alive until the producer is joined.
        for (int i = 0; i < 200; ++i)
            q.Push(pkt);
    });
    int popped = 0;
    while (popped < 200) {
        if (AVPacket* p = q.Pop()) {
            ++popped;
            av_packet_free(&p);
        }
    }
    producer.join();
    av_packet_free(&pkt);
    EXPECT_EQ(q.Size(), 0u);
}

TEST(PreciseSleepTest, SleepsAtLeastTheTime)
{
    uint64_t start = MonotonicMs();
    PreciseSleep(30);
    EXPECT_GE(MonotonicMs() - start, 30u);
    start = MonotonicMs();
    PreciseSleep(0);
    EXPECT_LT(MonotonicMs() - start, 1000u) << "a zero sleep returns";
}

uint32_t SleepRoutine(void* ctx)
{
    auto* release = static_cast<std::atomic<bool>*>(ctx);
    while (!*release)
        PreciseSleep(1);
    return 7;
}

TEST(OSThreadTest, WaitTimesOutThenReturnsWhenRoutineEnds)
{
    COSThreadForH264Play t;
    EXPECT_EQ(t.Wait(0), kOSWaitFailed);
    std::atomic<bool> release{false};
    uint32_t id = 0;
    ASSERT_EQ(t.Create(64 * 1024, &SleepRoutine, &release, 0, &id), 0);
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(t.IsValid());
    EXPECT_FALSE(t.IsCurrent());
    EXPECT_EQ(t.Create(0, &SleepRoutine, &release, 0, nullptr), -1) << "one thread per wrapper";
    EXPECT_EQ(t.Wait(10), kOSWaitTimeout);
    release = true;
    EXPECT_EQ(t.Wait(kOSWaitInfinite), kOSWaitObject0);
    // A finished thread keeps reporting its end on repeated waits, until Close.
    EXPECT_EQ(t.Wait(0), kOSWaitObject0);
    t.Close();
    EXPECT_FALSE(t.IsValid());
    EXPECT_EQ(t.Create(0, nullptr, nullptr, 0, nullptr), -1);
}

TEST(OSThreadTest, EventManualAndAutoReset)
{
    COSEventForH264Play ev;
    EXPECT_FALSE(ev.Set());
    EXPECT_EQ(ev.Wait(0), kOSWaitFailed);

    ASSERT_EQ(ev.Create(true, true), 0);
    EXPECT_EQ(ev.Wait(0), kOSWaitObject0);
    EXPECT_EQ(ev.Wait(0), kOSWaitObject0) << "manual reset stays set";
    EXPECT_TRUE(ev.Reset());
    EXPECT_EQ(ev.Wait(5), kOSWaitTimeout);

    // Unlike the thread wrapper, an event can be created again over an existing one, here with
    // auto reset and initially unset.
    ASSERT_EQ(ev.Create(false, false), 0);
    std::thread setter([&] { ev.Set(); });
    EXPECT_EQ(ev.Wait(kOSWaitInfinite), kOSWaitObject0);
    setter.join();
    EXPECT_EQ(ev.Wait(0), kOSWaitTimeout) << "auto reset clears on wake-up";
}

// The mutex guards calls only. The callback reads timer and stopAfter without it, so they are
// written only while no timer loop is running.
struct TimerProbe {
    std::mutex mutex;
    std::vector<uint64_t> calls;
    CSuperTimer* timer = nullptr;
    size_t stopAfter = 0;
};

void RecordCall(void* ctx)
{
    auto* probe = static_cast<TimerProbe*>(ctx);
    size_t n;
    {
        std::lock_guard<std::mutex> guard(probe->mutex);
        probe->calls.push_back(MonotonicMs());
        n = probe->calls.size();
    }
    // Uses the count taken under the lock, with the lock already released. A stopAfter of 0 means
    // the callback never stops the timer.
    if (probe->stopAfter && n == probe->stopAfter)
        probe->timer->Stop();
}

size_t CallCount(TimerProbe& probe)
{
    std::lock_guard<std::mutex> guard(probe.mutex);
    return probe.calls.size();
}

TEST(CSuperTimerTest, CallsBackOncePerPeriod)
{
    TimerProbe probe;
    CSuperTimer timer(0, 40, &RecordCall, &probe);
    ASSERT_TRUE(timer.Start());
    EXPECT_FALSE(timer.Start());
    while (CallCount(probe) < 4)
        PreciseSleep(5);
    timer.Stop();
    EXPECT_FALSE(timer.IsRunning());
    {
        std::lock_guard<std::mutex> guard(probe.mutex);
        for (size_t i = 1; i < probe.calls.size(); ++i)
            EXPECT_GE(probe.calls[i] - probe.calls[i - 1], 40u);
    }

    // A stop in the middle of a long period does not wait it out.
    TimerProbe slowProbe;
    CSuperTimer slow(6, 0, &RecordCall, &slowProbe);
    ASSERT_TRUE(slow.Start());
    // Waits for the first call so that the stop lands inside the long period that follows it.
    while (CallCount(slowProbe) < 1)
        PreciseSleep(5);
    const uint64_t stopAt = MonotonicMs();
    slow.Stop();
    EXPECT_LT(MonotonicMs() - stopAt, 3000u) << "stop wakes the wait";
    EXPECT_EQ(CallCount(slowProbe), 1u);
}

TEST(CSuperTimerTest, StopFromOwnCallbackEndsLoopWithoutSelfJoin)
{
    TimerProbe probe;
    CSuperTimer timer;
    probe.timer = &timer;
    probe.stopAfter = 5;
    timer.Init(0, 0, &RecordCall, &probe);  // back to back
    ASSERT_TRUE(timer.Start());
    for (int i = 0; i < 1000 && timer.IsRunning(); ++i)
        PreciseSleep(2);
    EXPECT_FALSE(timer.IsRunning());
    timer.Stop();  // joins the finished loop
    EXPECT_EQ(CallCount(probe), 5u);

    // Restart after a stop from the callback.
    probe.stopAfter = 7;
    // The recorded calls are not cleared, so counting resumes at 5 and the callback stops the
    // timer on the 7th, after two more calls.
    ASSERT_TRUE(timer.Start());
    for (int i = 0; i < 1000 && timer.IsRunning(); ++i)
        PreciseSleep(2);
    timer.Stop();
    EXPECT_EQ(CallCount(probe), 7u);
}

TEST(CSuperTimerTest, NeverStartedAndNullContext)
{
    CSuperTimer idle;
    uint64_t start = MonotonicMs();
    idle.Stop();
    EXPECT_LT(MonotonicMs() - start, 1000u) << "nothing to wait for";

    std::atomic<int> calls{0};
    static std::atomic<int>* s_calls = nullptr;
    s_calls = &calls;
    // The context is null and a capturing lambda does not convert to a plain function pointer, so
    // the counter is reached through a static pointer.
    CSuperTimer timer(0, 1, [](void*) { ++*s_calls; }, nullptr);
    ASSERT_TRUE(timer.Start());
    // Leaves room for many 1 ms periods, so a count of zero shows skipped calls and not a timer
    // that had no time to fire.
    PreciseSleep(20);
    timer.Stop();
    EXPECT_EQ(calls, 0) << "a null context skips the call";
}

} // namespace
