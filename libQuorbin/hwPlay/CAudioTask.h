// The audio stage of one port: decodes the port's audio packets and plays
// them through the PCM output. With sound off it still decodes and paces,
// so that its time callback (the port's audio clock) keeps the video in
// step.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "hwPlay/CThread.h"
#include "hwPlay/Decode/CAudioDecode.h"
#include "hwPlay/MediaParams.h"
#include "hwPlay/PacketQueue.h"
#include "hwPlay/StageWake.h"

struct AVFrame;
class CAudioRender;
class CSyncClock;

class CAudioTask : public CThread {
public:
    // Makes the sound output; CreateAudioRender unless replaced.
    using RenderFactory = std::function<CAudioRender*(int type)>;

    // Stream index of audio packets.
    static constexpr int kAudioStream = 2;
    // The pause before the first frame has told its length.
    static constexpr uint32_t kDefaultFrameMs = 20;
    // A paused or held stage sleeps until a mode changes; this only bounds
    // the sleep.
    static constexpr uint32_t kHeldNapMs = 60000;

    CAudioTask();
    ~CAudioTask() override;

    void Stop() override;
    // data: an AVPacket*; an audio packet is queued (a new reference).
    void Do(void* data) override;

    // Before Start.
    bool SetParams(const AudioParams& params);
    void SetSound(bool on);
    void SetPause(bool on);
    // Holds the sound at the video's time while the video steps frames.
    void SetHold(bool on, int64_t time);
    void SetSpeedLevel(int level);
    void SetSyncToClock(bool on);
    // The output's volume in percent; false without an output.
    bool SetVolume(int percent);
    // Drops the queued packets and flushes the decoder (a reposition). The
    // frame being played no longer reports its time; the clock reads 0
    // until the next frame.
    void Clear();
    size_t QueuedPackets() { return m_queue.Size(); }

    // For tests: the output maker and the sync clock to follow.
    void SetRenderFactory(RenderFactory factory);
    void SetSyncClock(CSyncClock* clock);
    // Called on the stage's thread (or the clearing or stopping one, with
    // no lock of the stage held) when its queue has made room or the stage
    // has ended: what feeds it waits for this. Before Start.
    void SetRoomCallback(std::function<void()> callback) { m_roomCallback = std::move(callback); }

protected:
    void Main() override;

private:
    bool Setup(const AudioParams& params);
    void Teardown(const AudioParams& params);
    // Plays (or with sound off paces) the decoded frame.
    void Play(const AudioParams& params);
    // Reports time through the time callback unless a Clear came since
    // generation was read.
    void ReportTime(const AudioParams& params, int64_t time, uint64_t generation);
    // A mode changed: a stage held by its pause or hold looks again.
    void ModeChanged();
    void RoomMade();

    CAudioDecode m_decoder;
    PacketQueue m_queue;
    AVFrame* m_frame = nullptr;
    CAudioRender* m_render = nullptr;  // owned by Main; m_renderLock for others
    std::mutex m_renderLock;
    std::atomic<bool> m_sound{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_hold{false};
    std::atomic<int64_t> m_holdTime{0};
    std::atomic<int> m_speedLevel{0};
    std::atomic<bool> m_syncToClock{false};
    AudioParams m_params;

    std::mutex m_clockLock;  // a Clear against the time report of a frame
    std::atomic<uint64_t> m_generation{0};
    bool m_formatWarned = false;

    RenderFactory m_renderFactory;
    std::function<void()> m_roomCallback;
    CSyncClock* m_syncClock;
    // Counts pause, hold, sync and clear changes: a held stage sleeps
    // until it moves.
    std::atomic<uint32_t> m_modes{0};
    CStageWake m_wake;
};
