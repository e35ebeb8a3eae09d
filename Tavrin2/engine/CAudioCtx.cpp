/*
 * Plays one channel's sound on a thread of its own. Loop asks FillBlock for blocks of fixed size;
 * FillBlock takes frames from the queue, decodes them into m_pcm and copies from there, and m_out
 * plays the block or, without a device, keeps time by the clock. Leftover PCM, decoder state and a
 * kept frame carry over from one block to the next without a lock, so other threads may change
 * them only while this thread is not running.
 */
#include "CAudioCtx.h"

#include "DecodeAudio.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

CAudioCtx::CAudioCtx(std::atomic<int>& playClock, CFpsCtrl::Clock& clock)
    : m_playClock(playClock), m_clock(clock), m_out(clock)
{
    ResetDecoder();
}

CAudioCtx::~CAudioCtx()
{
    Stop(10000);
}

void CAudioCtx::ResetDecoder()
{
    m_code = '3';
    m_g726.Reset(G726Bits(m_code));
    m_pcm.clear();
    m_pcmPos = 0;
    m_hasKept = false;
    m_kept = FrameDesc();
}

void CAudioCtx::BindQueue(int channel, CABuffer2* queue)
{
    m_channel = channel;
    m_queue = queue;
    m_held = false;
    ResetDecoder();
}

bool CAudioCtx::StartChannel(int channel, CABuffer2* queue, bool audioOn, const std::string& device)
{
    if (!audioOn)
        return true;
    // The running thread uses the queue and decoder fields without a lock, so it has to end before
    // BindQueue replaces them.
    if (IsRunning())
        Stop(10000);
    BindQueue(channel, queue);
    m_out.Init(device);  // without a device the sink paces by the clock
    return Start();
}

bool CAudioCtx::Start()
{
    if (IsRunning() || !m_queue)
        return false;
    // Set before the thread exists: Loop would otherwise read false in its first Wait and end at
    // once.
    m_run = true;
    try {
        m_thread = std::thread(&CAudioCtx::Loop, this);
    } catch (const std::system_error&) {
        m_run = false;
        return false;
    }
    return true;
}

void CAudioCtx::Stop(int /*ms*/)
{
    {
        // Changing the flag under the mutex keeps Wait from testing it and then sleeping past the
        // notification.
        std::lock_guard<std::mutex> g(m_waitMutex);
        m_run = false;
        m_waitCv.notify_all();
    }
    m_out.Cancel();
    if (m_thread.joinable())
        m_thread.join();
    m_out.Stop();
    if (m_hasKept && m_queue)
        m_queue->Release();
    ResetDecoder();
}

bool CAudioCtx::Wait(unsigned ms)
{
    std::unique_lock<std::mutex> lk(m_waitMutex);
    if (m_run)
        m_clock.WaitFor(m_waitCv, lk, ms, [this] { return !m_run; });
    return m_run;
}

void CAudioCtx::FillBlock(uint8_t* block)
{
    size_t pos = 0;
    while (pos < kBlockBytes && !m_held) {
        if (m_pcmPos < m_pcm.size()) {
            const size_t n = std::min(kBlockBytes - pos, m_pcm.size() - m_pcmPos);
            std::memcpy(block + pos, m_pcm.data() + m_pcmPos, n);
            pos += n;
            m_pcmPos += n;
            continue;
        }
        FrameDesc f;
        if (m_hasKept) {
            f = m_kept;
            m_hasKept = false;
        } else if (!m_queue || !m_queue->Get(f)) {
            break;
        }
        if (m_channel == 0) {
            m_playClock = static_cast<int>(f.time);
        } else {
            const int64_t d = int64_t(m_playClock.load()) - int64_t(f.time);
            // With the play clock at 100, frames of time 98 to 101 are played now, 102 to 105 are
            // kept, and the rest are dropped. Both breaks leave the remainder of the block silent.
            if (d > 2 || d < -5) {
                m_queue->Release();  // too late or too early: dropped
                break;
            }
            if (d < -1) {
                m_kept = f;  // not yet: played by a later block
                m_hasKept = true;
                break;
            }
        }
        if (f.code != m_code) {
            m_code = f.code;
            if (const int bits = G726Bits(m_code))
                m_g726.Reset(bits);
        }
        // Eight bytes out for each byte in covers 2-bit codes: four samples of 16 bits per byte.
        m_pcm.resize(size_t(f.len) * 8);
        size_t produced = 0;
        size_t used = 0;
        while (used < f.len) {
            size_t room = m_pcm.size() - produced;
            const size_t n = DecodeAudio(m_pcm.data() + produced, &room, f.data + used, f.len - used,
                                         m_code, m_g726, 0);
            produced += room;
            if (n == 0)
                break;
            used += n;
        }
        m_pcm.resize(produced & ~size_t(1));
        m_pcmPos = 0;
        m_queue->Release();
    }
    std::memset(block + pos, 0, kBlockBytes - pos);
}

void CAudioCtx::Loop()
{
    // Named so that top, perf and the benchmark can tell the sound threads.
    char name[16];
    std::snprintf(name, sizeof name, "t2audio%d", m_channel);
    pthread_setname_np(pthread_self(), name);
    if (!Wait(200))
        return;
    m_out.Stop();
    uint8_t block[kBlockBytes];
    while (m_run) {
        FillBlock(block);
        if (!m_out.Write(block, kBlockBytes))
            m_out.Close();  // the device failed: go on at the clock's pace
        ++m_blocks;
    }
}
