/*
 * Puts stage threads to sleep on one condition variable, while the state they wait for, a stop
 * flag and a packet queue, belongs to the caller. That state must change before the wake call, or
 * the sleeper tests it too early and sleeps on.
 */
#include "hwPlay/StageWake.h"

#include <algorithm>
#include <chrono>
#include <cmath>

extern "C" {
#include <libavutil/frame.h>
}

#include "hwPlay/PacketQueue.h"

bool CStageWake::Nap(uint32_t ms, const std::atomic<bool>& stop)
{
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lock(m_mutex);
    // A packet's wake-up is not for the sleep: only the stop ends it early.
    return !m_cond.wait_until(lock, due, [&] { return stop.load(std::memory_order_acquire); });
}

void CStageWake::WaitForInput(PacketQueue& queue, const std::atomic<bool>& stop)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cond.wait(lock, [&] { return stop.load(std::memory_order_acquire) || queue.Size() > 0; });
}

bool CStageWake::WaitForInput(PacketQueue& queue, const std::atomic<bool>& stop, uint32_t ms)
{
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lock(m_mutex);
    // True for a stop as well as for a packet, so the result alone does not prove that the queue
    // holds one.
    return m_cond.wait_until(lock, due, [&] {
        return stop.load(std::memory_order_acquire) || queue.Size() > 0;
    });
}

void CStageWake::WakeOne()
{
    // Taking the lock keeps the notify from falling between a waiter's test and its sleep, where
    // it would be lost.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_cond.notify_one();
}

void CStageWake::WakeAll()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_cond.notify_all();
}

int64_t FrameTimeStamp(const AVFrame* frame)
{
    // A result of 0 can mean no frame, no stamp at all, or a real stamp of 0.
    if (!frame)
        return 0;
    if (frame->pkt_dts != AV_NOPTS_VALUE)
        return frame->pkt_dts;
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
        return frame->best_effort_timestamp;
    return frame->pts != AV_NOPTS_VALUE ? frame->pts : 0;
}

double SpeedFactor(int level)
{
    // Level 3 gives 8, -2 gives 0.25, and 9 is held to 5 and gives 32.
    return std::ldexp(1.0, std::clamp(level, -5, 5));
}
