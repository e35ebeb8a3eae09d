// Frame queues: ring placement, video gating, clearing, blocking and the
// producer/consumer hand-over under load.
#include "CABuffer2.h"
#include "CVBuffer2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

FrameDesc Frame(int type, std::vector<uint8_t>& bytes, uint32_t time = 0)
{
    FrameDesc f;
    f.data = bytes.data();
    f.len = static_cast<uint32_t>(bytes.size());
    f.type = type;
    f.time = time;
    return f;
}

// Puts a frame of n bytes filled with v.
bool PutBytes(CBuffer& q, size_t n, uint8_t v, int type = 0x100)
{
    std::vector<uint8_t> bytes(n, v);
    FrameDesc f = Frame(type, bytes);
    return q.Put(f);
}

TEST(FrameQueue, FramesWrapAroundAndAreRefusedWhereTheyDoNotFit)
{
    CABuffer2 q;
    ASSERT_TRUE(q.Reserve(100, 40, false));
    EXPECT_TRUE(PutBytes(q, 40, 1));
    EXPECT_TRUE(PutBytes(q, 40, 2));
    // 20 bytes remain at the end; the start is taken by the oldest frame.
    std::vector<uint8_t> big(30, 3);
    FrameDesc f = Frame(0x100, big);
    EXPECT_FALSE(q.Put(f));
    EXPECT_EQ(f.len, 0u);  // refused, not truncated
    EXPECT_EQ(q.QueuedFrames(), 2u);

    FrameDesc out;
    ASSERT_TRUE(q.Get(out));
    EXPECT_EQ(out.data[0], 1);
    // The frame handed out still holds its bytes while it is decoded.
    EXPECT_FALSE(PutBytes(q, 30, 3));
    EXPECT_EQ(q.QueuedBytes(), 80u);
    q.Release();
    EXPECT_EQ(q.QueuedBytes(), 40u);
    // Now the start is free: the frame wraps.
    EXPECT_TRUE(PutBytes(q, 30, 3));
    // Between the newest (at 0..30) and the oldest (40..80) only 10 bytes.
    EXPECT_FALSE(PutBytes(q, 11, 4));
    EXPECT_TRUE(PutBytes(q, 10, 4));

    const uint8_t expected[] = {2, 3, 4};
    for (uint8_t v : expected) {
        ASSERT_TRUE(q.Get(out));
        EXPECT_EQ(out.data[0], v);
        EXPECT_EQ(out.data[out.len - 1], v);
    }
    EXPECT_FALSE(q.Get(out));
    EXPECT_EQ(q.QueuedBytes(), 0u);
}

TEST(FrameQueue, WriteSpaceNeverOverlapsQueuedFrames)
{
    CABuffer2 q;
    ASSERT_TRUE(q.Reserve(100, 30, false));
    FrameDesc space;
    q.GetWriteSpace(space);
    EXPECT_EQ(space.len, 100u);
    ASSERT_TRUE(PutBytes(q, 50, 1));
    ASSERT_TRUE(PutBytes(q, 30, 2));
    // Fewer than maxFrame bytes at the end: the start, which is taken.
    q.GetWriteSpace(space);
    EXPECT_EQ(space.len, 0u);
    FrameDesc out;
    q.Get(out);
    q.Release();
    q.GetWriteSpace(space);
    EXPECT_EQ(space.len, 50u);
    // The producer gathers in place and queues what it gathered.
    std::memset(space.data, 7, 20);
    space.len = 20;
    space.type = 0x100;
    EXPECT_TRUE(q.Put(space));
    q.Get(out);
    q.Get(out);
    EXPECT_EQ(out.data[0], 7);
    EXPECT_EQ(out.len, 20u);
}

TEST(VideoQueue, GatingByFrameType)
{
    // state before, frame type, queued, state after
    struct Case
    {
        int before;
        int type;
        bool queued;
        int after;
    } cases[] = {
        {-1, 17, false, -1}, {0, 17, true, 1},   {2, 17, true, 3},   {-1, 18, false, -1},
        {0, 18, false, 0},   {1, 18, true, 1},   {-1, 20, false, -1}, {0, 20, true, 0},
        {-1, 21, false, -1}, {0, 21, true, 0},   {-1, 1, true, -1},  {-1, 7, true, -1},
        {1, 0, false, 1},
    };
    for (const Case& c : cases) {
        CVBuffer2 q;
        ASSERT_TRUE(q.Reserve(1000, 100, false));
        q.SetKeyState(c.before);
        std::vector<uint8_t> bytes(10, 5);
        FrameDesc f = Frame(c.type, bytes);
        EXPECT_EQ(q.Put(f), c.queued) << "state " << c.before << " type " << c.type;
        EXPECT_EQ(q.KeyState(), c.after) << "state " << c.before << " type " << c.type;
        EXPECT_EQ(q.QueuedFrames(), c.queued ? 1u : 0u);
    }
}

TEST(VideoQueue, FailedPutsCloseTheGateAndKeyFramesCountDownOnGet)
{
    CVBuffer2 q;
    ASSERT_TRUE(q.Reserve(100, 60, false));
    q.SetKeyState(0);
    ASSERT_TRUE(PutBytes(q, 60, 1, 17));
    ASSERT_TRUE(PutBytes(q, 30, 2, 17));
    EXPECT_EQ(q.KeyState(), 2);
    EXPECT_FALSE(PutBytes(q, 30, 3, 18));  // no room
    EXPECT_EQ(q.KeyState(), 0);
    EXPECT_FALSE(PutBytes(q, 5, 3, 18));  // gate closed now
    q.SetKeyState(2);
    FrameDesc out;
    ASSERT_TRUE(q.Get(out));
    EXPECT_EQ(q.KeyState(), 1);
    ASSERT_TRUE(q.Get(out));
    EXPECT_EQ(q.KeyState(), 1);  // never below 1 by Get
}

TEST(VideoQueue, ClearKeepsTheOldestFrameAndWaitsForAKeyFrame)
{
    CVBuffer2 q;
    ASSERT_TRUE(q.Reserve(1000, 100, false));
    FrameDesc space;
    q.GetWriteSpace(space);
    EXPECT_EQ(q.KeyState(), -1);
    q.SetKeyState(0);
    ASSERT_TRUE(PutBytes(q, 10, 1, 17));
    ASSERT_TRUE(PutBytes(q, 20, 2, 18));
    ASSERT_TRUE(PutBytes(q, 30, 3, 18));
    q.Clear();
    EXPECT_EQ(q.QueuedFrames(), 1u);
    EXPECT_EQ(q.QueuedBytes(), 10u);
    EXPECT_EQ(q.KeyState(), 0);

    EXPECT_FALSE(PutBytes(q, 20, 4, 18));
    EXPECT_TRUE(PutBytes(q, 20, 5, 17));
    EXPECT_TRUE(PutBytes(q, 20, 6, 18));
    const uint8_t expected[] = {1, 5, 6};
    for (uint8_t v : expected) {
        FrameDesc out;
        ASSERT_TRUE(q.Get(out));
        EXPECT_EQ(out.data[0], v);
    }

    // A waiting queue stays waiting; the backward hand-over opens it.
    q.GetWriteSpace(space);
    q.Clear();
    EXPECT_EQ(q.KeyState(), -1);
    q.OpenGate();
    EXPECT_EQ(q.KeyState(), 0);

    CABuffer2 a;
    ASSERT_TRUE(a.Reserve(100, 10, false));
    a.Clear();
    EXPECT_EQ(a.QueuedBytes(), 0u);
}

TEST(VideoQueue, AFullQueueBlocksTheProducerUntilAGetOrAWake)
{
    CVBuffer2 q;
    ASSERT_TRUE(q.Reserve(1 << 16, 64, true));
    q.SetKeyState(0);
    ASSERT_TRUE(PutBytes(q, 8, 0, 17));
    for (int i = 1; i < CVBuffer2::kSlotLimit - 1; ++i)
        ASSERT_TRUE(PutBytes(q, 8, 0, 18));

    std::atomic<int> returned{0};
    std::thread producer([&] {
        PutBytes(q, 8, 1, 18);  // the 192nd frame: blocks
        returned = 1;
        PutBytes(q, 8, 2, 18);  // blocks again until the wake
        returned = 2;
    });
    while (q.QueuedFrames() < size_t(CVBuffer2::kSlotLimit))
        std::this_thread::yield();
    FrameDesc out;
    ASSERT_TRUE(q.Get(out));  // wakes the producer
    while (returned.load() < 1)
        std::this_thread::yield();
    while (q.QueuedFrames() < size_t(CVBuffer2::kSlotLimit))
        std::this_thread::yield();
    q.Wake();
    producer.join();
    EXPECT_EQ(returned.load(), 2);
    EXPECT_EQ(q.QueuedFrames(), size_t(CVBuffer2::kSlotLimit));
}

// One producer and one consumer at full speed: every frame arrives whole
// and in order, and no frame's bytes change while the consumer reads them.
template <class Queue> void RunUnderLoad(Queue& q, int type, size_t ring, size_t maxFrame)
{
    ASSERT_TRUE(q.Reserve(ring, maxFrame, true));
    constexpr uint32_t kFrames = 20000;
    std::thread producer([&] {
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < kFrames; ++i) {
            bytes.assign(1 + (i * 7919) % maxFrame, uint8_t(i));
            FrameDesc f = Frame(type, bytes, i);
            while (!q.Put(f)) {
                // no room: retry once the consumer has taken a frame
                std::this_thread::yield();
                f = Frame(type, bytes, i);
            }
        }
    });
    uint32_t next = 0;
    while (next < kFrames) {
        FrameDesc f;
        if (!q.Get(f)) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(f.time, next);
        ASSERT_EQ(f.len, 1 + (next * 7919) % maxFrame);
        std::this_thread::yield();
        for (uint32_t k = 0; k < f.len; ++k)
            ASSERT_EQ(f.data[k], uint8_t(next)) << "frame " << next;
        ++next;
    }
    q.Release();
    producer.join();
    EXPECT_EQ(q.QueuedBytes(), 0u);
}

TEST(FrameQueueLoad, AudioQueue)
{
    CABuffer2 q;
    RunUnderLoad(q, 0x100, 4096, 512);
}

TEST(FrameQueueLoad, VideoQueue)
{
    CVBuffer2 q;
    q.SetKeyState(0);
    RunUnderLoad(q, 20, 8192, 1024);
}

} // namespace
