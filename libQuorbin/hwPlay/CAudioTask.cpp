/*
 * Decodes queued audio packets on the stage's own thread and writes the samples to the output, or
 * sleeps for a frame's length when they are not to be heard. Other threads steer it through
 * atomics and the m_modes counter, which Main reads before it looks at the modes, so that no
 * change is slept through. m_renderLock guards the output against the setters, and m_clockLock
 * with m_generation keeps a time from before a Clear from being reported after it. The parameters,
 * the output factory and the clock are to be set before Start.
 */
#include "hwPlay/CAudioTask.h"

#include <algorithm>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include "api/HwPlayLog.h"
#include "hwPlay/CSyncClock.h"
#include "hwPlay/Render/AudioRender.h"

CAudioTask::CAudioTask() : m_frame(av_frame_alloc()), m_syncClock(&SyncClock())
{
    m_stop.store(true);  // not running until started
}

CAudioTask::~CAudioTask()
{
    Stop();
    av_frame_free(&m_frame);
}

// The stop flag is set before anything is woken, so that a woken thread sees it and leaves. Sound,
// speed level and clock sync keep their values for the next start; pause and hold do not.
void CAudioTask::Stop()
{
    SignalStop();
    m_queue.Clear();
    m_wake.WakeAll();
    RoomMade();
    Join();
    // Modes set before the next start hold in it.
    m_paused = false;
    m_hold = false;
    m_holdTime = 0;
}

void CAudioTask::Do(void* data)
{
    const AVPacket* pkt = static_cast<const AVPacket*>(data);
    if (!pkt || pkt->stream_index != kAudioStream)
        return;
    if (m_queue.Push(pkt))
        m_wake.WakeOne();
}

bool CAudioTask::SetParams(const AudioParams& params)
{
    // Main copies these when it starts, so a later change does not reach the loop, apart from
    // syncToClock, which has an atomic of its own.
    m_params = params;
    m_syncToClock = params.syncToClock;
    return true;
}

void CAudioTask::SetSound(bool on)
{
    m_sound = on;
}

void CAudioTask::SetPause(bool on)
{
    m_paused = on;
    ModeChanged();
}

void CAudioTask::SetHold(bool on, int64_t time)
{
    // The time goes in before the flag, so a stage that sees the hold also sees the time it
    // belongs to.
    m_holdTime = time;
    m_hold = on;
    ModeChanged();
}

void CAudioTask::ModeChanged()
{
    // The count moves before the wake-up takes the wake's lock: a stage
    // about to sleep on the old count sees the new one.
    m_modes.fetch_add(1, std::memory_order_release);
    m_wake.WakeAll();
}

void CAudioTask::RoomMade()
{
    if (m_roomCallback)
        m_roomCallback();
}

void CAudioTask::SetSpeedLevel(int level)
{
    level = std::clamp(level, -5, 5);
    // Stored before the lock is taken: Setup reads the level under the same lock, so a new output
    // either starts with this level or is already there for SetRate below.
    m_speedLevel = level;
    std::lock_guard<std::mutex> guard(m_renderLock);
    if (m_render)
        m_render->SetRate(static_cast<float>(SpeedFactor(level)));
}

void CAudioTask::SetSyncToClock(bool on)
{
    m_syncToClock = on;
    ModeChanged();
}

// The value is not kept here, so it has to be set again once a new start has opened its output.
bool CAudioTask::SetVolume(int percent)
{
    std::lock_guard<std::mutex> guard(m_renderLock);
    return m_render && m_render->SetVolume(percent);
}

void CAudioTask::Clear()
{
    m_queue.Clear();
    m_decoder.Flush();
    {
        std::lock_guard<std::mutex> guard(m_clockLock);
        // A frame that read the old generation can no longer report. The 0 is sent under the same
        // lock, so that frame's time cannot arrive after it.
        ++m_generation;
        if (!IsStopping() && m_params.timeCallback)
            m_params.timeCallback(0);
    }
    ModeChanged();
    RoomMade();
}

void CAudioTask::SetRenderFactory(RenderFactory factory)
{
    m_renderFactory = std::move(factory);
}

void CAudioTask::SetSyncClock(CSyncClock* clock)
{
    m_syncClock = clock ? clock : &SyncClock();
}

bool CAudioTask::Setup(const AudioParams& params)
{
    if (!m_decoder.Init(params.codecId, params.sampleRate, params.channels)) {
        HwPlayWriteLog(2, "CAudioTask::Main", "Audio decoder init failed, nPort: %d", params.port);
        return false;
    }
    CAudioRender* render = m_renderFactory ? m_renderFactory(0) : CreateAudioRender(0);
    if (!render) {
        HwPlayWriteLog(2, "CAudioTask::Main", "Audio render create failed, nPort: %d", params.port);
        return false;
    }
    std::lock_guard<std::mutex> guard(m_renderLock);
    delete m_render;  // one left from an earlier run
    // The output is stored before it is opened, so that Teardown closes and deletes it even when
    // InitAudioRender fails.
    m_render = render;
    if (!InitAudioRender(m_render, static_cast<int>(params.channels),
                         static_cast<int>(params.sampleRate),
                         static_cast<int>(params.bitsPerSample))) {
        HwPlayWriteLog(2, "CAudioTask::Main", "Audio render init failed, nPort: %d", params.port);
        return false;
    }
    m_render->SetRate(static_cast<float>(SpeedFactor(m_speedLevel)));
    return true;
}

// Runs on the stage's thread at the end of a run and after a failed Setup, so it must cope with an
// output that was never made. Deleting under the lock means that SetVolume and SetSpeedLevel find
// either a live output or null.
void CAudioTask::Teardown(const AudioParams& params)
{
    if (params.timeCallback)
        params.timeCallback(0);
    {
        std::lock_guard<std::mutex> guard(m_renderLock);
        if (m_render) {
            m_render->Close();
            delete m_render;
            m_render = nullptr;
        }
    }
    av_frame_unref(m_frame);
    m_decoder.Close();
}

// The callback runs with m_clockLock held, so it must not call Clear, which takes the same lock.
void CAudioTask::ReportTime(const AudioParams& params, int64_t time, uint64_t generation)
{
    std::lock_guard<std::mutex> guard(m_clockLock);
    if (generation == m_generation && params.timeCallback)
        params.timeCallback(time);
}

// Mono passes even in a planar format, since one plane is the same as packed samples. For 1024
// stereo samples of 16 bits the checks want 2 * 8 = 16 bits and at least 4096 bytes in the first
// plane.
void CAudioTask::Play(const AudioParams& params)
{
    const AVSampleFormat format = static_cast<AVSampleFormat>(m_frame->format);
    const int bytes = av_get_bytes_per_sample(format);
    const int channels = m_frame->ch_layout.nb_channels;
    const int64_t samples = m_frame->nb_samples;
    // The output takes packed samples of the width it was opened with.
    const bool playable = bytes * 8 == static_cast<int>(params.bitsPerSample) &&
                          channels == static_cast<int>(params.channels) && samples > 0 &&
                          (channels == 1 || !av_sample_fmt_is_planar(format)) &&
                          samples * bytes * channels <= m_frame->linesize[0];
    if (!playable && !m_formatWarned) {
        HwPlayWriteLog(2, "CAudioTask::Main", "Audio frame format not playable, nPort: %d",
                       params.port);
        m_formatWarned = true;
    }
    if (m_sound && playable) {
        // The lock is held through the write, so the output stays alive; SetVolume and
        // SetSpeedLevel wait that long.
        std::lock_guard<std::mutex> guard(m_renderLock);
        if (m_render) {
            // Blocks while the output is full: the sound paces the stage.
            m_render->Write(m_frame->data[0], static_cast<uint32_t>(samples * bytes * channels), 0,
                            params.sampleRate, params.bitsPerSample);
            return;
        }
    }
    const int rate = m_frame->sample_rate > 0 ? m_frame->sample_rate : 1;
    const uint32_t frameMs = static_cast<uint32_t>(m_frame->nb_samples * 1000LL / rate);
    // Stands in for the time the sound would take: 160 samples at 8000 Hz are 20 ms, or 10 ms at a
    // speed factor of 2.
    m_wake.Nap(static_cast<uint32_t>(frameMs / SpeedFactor(m_speedLevel)), m_stop);
}

void CAudioTask::Main()
{
    const AudioParams params = m_params;
    m_formatWarned = false;
    if (!m_frame || !Setup(params)) {
        SignalStop();
        Teardown(params);
        RoomMade();
        return;
    }
    uint32_t frameMs = 0;
    int64_t frameTime = 0;
    while (!IsStopping()) {
        const uint32_t napMs = frameMs ? frameMs : kDefaultFrameMs;
        // Read before the modes are tested: a change that comes after this line makes modeMoved
        // true and ends the nap at once.
        const uint32_t modes = m_modes.load(std::memory_order_acquire);
        const auto modeMoved = [&] { return m_modes.load(std::memory_order_acquire) != modes; };
        // Paused or held: nothing moves until a mode does (or the stop).
        if (m_paused || (m_hold && frameTime >= m_holdTime - 1)) {
            // A hold does not stop the sound short of its time: with a hold at 1000, frames go on
            // until one stamped 999 or later has been played.
            m_wake.NapUntil(kHeldNapMs, m_stop, modeMoved);
            continue;
        }
        // The sync clock tells nobody when it moves: it is looked at once a
        // frame's length.
        if (m_syncToClock && m_syncClock->Clock() <= frameTime - 10) {
            // With the last frame at 1000 the stage waits while the clock is at 990 or less, and
            // goes on from 991.
            m_wake.NapUntil(napMs, m_stop, modeMoved);
            continue;
        }
        AVPacket* pkt = m_queue.Pop();
        if (!pkt) {
            m_wake.WaitForInput(m_queue, m_stop);
            continue;
        }
        RoomMade();
        // Taken before decoding, so a Clear during the decode or the blocking write makes
        // ReportTime drop this frame's time.
        const uint64_t generation = m_generation;
        const bool sent = m_decoder.Send(pkt);
        av_packet_free(&pkt);
        if (!sent)
            continue;
        av_frame_unref(m_frame);
        if (!m_decoder.Recv(m_frame)) {
            av_frame_unref(m_frame);
            continue;
        }
        if (m_frame->sample_rate > 0)
            frameMs = static_cast<uint32_t>(m_frame->nb_samples * 1000LL / m_frame->sample_rate);
        frameTime = FrameTimeStamp(m_frame);
        Play(params);
        ReportTime(params, frameTime, generation);
    }
    Teardown(params);
    RoomMade();
}
