// The wake-up of a video or audio stage: its paced sleeps and its wait for
// input both end at once when the stage is told to stop.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class PacketQueue;

class CStageWake {
public:
    // Sleeps ms milliseconds on the monotonic clock, or less when stop is
    // set and WakeAll is called. False when it ended for the stop.
    bool Nap(uint32_t ms, const std::atomic<bool>& stop);
    // The same, ending also when woken with until() true (a held stage
    // asked to go on). False when it ended for the stop.
    template <class Until>
    bool NapUntil(uint32_t ms, const std::atomic<bool>& stop, Until until)
    {
        const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait_until(lock, due, [&] { return stop.load(std::memory_order_acquire) || until(); });
        return !stop.load(std::memory_order_acquire);
    }
    // Waits until the queue holds a packet or stop is set.
    void WaitForInput(PacketQueue& queue, const std::atomic<bool>& stop);
    // The same for at most ms milliseconds: false when nothing came.
    bool WaitForInput(PacketQueue& queue, const std::atomic<bool>& stop, uint32_t ms);
    // After a push into the queue.
    void WakeOne();
    // After setting the stop flag or what a NapUntil waits for.
    void WakeAll();

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
};

// Time stamp of a decoded frame: the decoding time stamp of its packet,
// which the demux stage takes from the frame record (calendar seconds).
int64_t FrameTimeStamp(const struct AVFrame* frame);

// 2^level for a speed level, the level held to -5..5.
double SpeedFactor(int level);
