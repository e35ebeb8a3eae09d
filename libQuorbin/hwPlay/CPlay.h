// One engine port: the demux stage, the video and audio stages and the two
// feeder threads that move packets from the port's queues into the stages
// while they have room. Its own thread posts the port's play time to the
// sync clock. Reached only through the port table, under the port's lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "hwPlay/CAudioTask.h"
#include "hwPlay/CDemuxTask.h"
#include "hwPlay/CThread.h"
#include "hwPlay/CVideoTask.h"
#include "hwPlay/InputWake.h"
#include "hwPlay/MediaParams.h"
#include "hwPlay/StageWake.h"

struct AVPacket;
class CSyncClock;

// (port, the info frame's time stamp, info text, length, user). The demux
// stage runs ahead of the pictures shown: the stamp tells which second the
// text belongs to.
using PlayInfoCallback = void (*)(int port, int timeStamp, const char* info, int length,
                                  void* user);

class CPlay : public CThread {
public:
    static constexpr int kVideoLimit = 32;
    static constexpr int kVideoLimitRaised = 64;
    static constexpr int kAudioLimit = 16;
    static constexpr int kAudioLimitRaised = 32;
    // While stepping: the sound read ahead of the shown picture is kept up
    // to this many packets. The video queue's limit bounds the reading: at
    // a few pictures a second it holds many seconds, and the sound of those
    // seconds must all stay, or play after the steps finds its sound seconds
    // ahead of the pictures.
    static constexpr int kAudioHeldLimit = 4096;
    static constexpr int kStageLimit = 3;
    static constexpr uint32_t kPostMs = 500;
    // Longest sleep of the time posting while paused.
    static constexpr uint32_t kQuietNapMs = 60000;
    // Ticks with nothing to play and no new time before the port leaves
    // the sync clock.
    static constexpr int kEndTicks = 2;
    // Longest wait for the next old picture to leave the queues before a
    // video restart.
    static constexpr int kDrainMs = 2000;

    explicit CPlay(uint32_t port);
    ~CPlay() override;

    bool Init(const MediaInfo& info);
    bool Start() override;
    void Stop() override;
    // data: an AVPacket* from the demux stage.
    void Do(void* data) override;

    bool InputFrame(const H264_PARSER_FRAME* frame);
    bool InputData(const uint8_t* data, uint32_t length);
    // The same, with the input wake's epoch taken by the caller before it
    // looked for a stop or reposition: a wake since then ends the slowed
    // input's sleep.
    bool InputFrame(const H264_PARSER_FRAME* frame, uint32_t wakeEpoch);
    bool InputData(const uint8_t* data, uint32_t length, uint32_t wakeEpoch);
    // No more input comes (until the next input or reset): what the video
    // decoder holds back is shown.
    void EndInput();
    // Since the input ended, every picture fed is shown (or the video stage
    // is down): nothing is left to play.
    bool PlayedOut();
    // Pictures stamped before this time (seconds, 0 = none) are decoded
    // unseen and their sound is not played; a reset forgets it.
    void SetShowFrom(int64_t stamp);

    void SetPlayMode(bool synchronised);
    int64_t GetPlayTime();
    bool SetFrameStep(bool on);
    bool SetPause(bool on);
    bool Slower();
    bool Faster();
    bool Snapshot(const char* path);
    bool StartRecord(const char* path);
    // False when the clip holds nothing (no file is left) or a write failed.
    bool StopRecord();
    bool IsRecording() const { return m_demux.IsRecording(); }
    bool SetVolume(int volume);
    bool SoundOn();
    bool SoundOff();
    bool Reset(int kind);
    bool SetInfoCallback(PlayInfoCallback callback, void* user);
    void GetColor(int* brightness, int* contrast, int* saturation, int* hue);
    void SetColor(int brightness, int contrast, int saturation, int hue);

    // Picture format of a capture path: 1 JPEG, 2 PNG, else 0 (BMP).
    static uint32_t SnapshotFormat(const char* path);

    // State for the table and for tests.
    MediaInfo Info();
    int SpeedLevel() const { return m_speedLevel.load(); }
    int StageLimit() const { return m_stageLimit.load(); }
    int VideoLimit() const { return m_videoLimit.load(); }
    int AudioLimit() const { return m_audioLimit.load(); }
    int VideoCount() const { return m_videoCount.load(); }
    int AudioCount() const { return m_audioCount.load(); }
    // Input is held back while either queue is full, and slowed while
    // either fills. A sound queue held for frame stepping never holds input
    // back: it keeps its newest packets only.
    bool InputBlocked() const { return m_blocked[0].load() || m_blocked[1].load(); }
    bool InputSlowed() const { return m_slowed[0].load() || m_slowed[1].load(); }
    // A stage that was started but has ended on its own (no renderer, no
    // decoder): its packets are dropped.
    bool VideoFailed() const { return m_videoStarted.load() && m_video.IsStopping(); }
    // Not started, stopped, or its video stage died; a stage waiting for the
    // first key picture is not down.
    bool VideoDown() const { return IsStopping() || VideoFailed(); }
    // How long an input call sleeps while a queue is filling.
    uint32_t SlowedNapMs() const;
    bool AudioFailed() const { return m_audioStarted.load() && m_audio.IsStopping(); }

    // For tests: the renderer makers and the sync clock. Before Start.
    void SetRenderFactories(CVideoTask::RenderFactory video, CAudioTask::RenderFactory audio);
    void SetSyncClock(CSyncClock* clock);
    // The wake that ends the slowed input's sleep (the port table's, which
    // outlives the port); before Start. Without one the port has its own.
    void SetInputWake(CInputWake* wake) { m_inputWake = wake ? wake : &m_ownInputWake; }
    CInputWake& InputWake() { return *m_inputWake; }
    // For tests: the slowed input's sleep.
    void SetSlowedInputMs(uint32_t ms) { m_slowedInputMs = ms; }

protected:
    void Main() override;

private:
    void VideoFeeder();
    void AudioFeeder();
    // After a change a feeder waits for: room in the stage, its end.
    void WakeAudioFeeder();
    void WakeVideoFeeder();
    // Clears a queue's input block; refused input is woken.
    void Unblock(int queue);
    // A pause, step or reset: the time posting looks again.
    void ClockEvent();
    // A picture was drawn.
    void ClockDrawn();
    void Queue(AVPacket* pkt, bool video);
    // Under m_audioMutex: while stepping holds the audio stage, the sound of
    // the pictures stepped past (older than playTime, the shown picture's
    // stamp, less a second) goes and the queue holds no input back.
    void TrimHeldAudio(int64_t playTime);
    void ReportDeadStage(bool video);
    // The port has drawn at its new position: see CSyncClock::Await.
    void Arrived();
    // Every frame fed has reached the video stage's queue (or was dropped).
    bool UpstreamDrained();
    void DrainVideo();
    void ApplyVideoModes();
    void ApplyAudioModes();
    bool RestartVideo(const VideoParams& params);
    bool RestartAudio(const AudioParams& params);
    void FreeQueues();

    uint32_t m_port;
    CDemuxTask m_demux;
    CVideoTask m_video;
    CAudioTask m_audio;
    std::mutex m_callbackLock;
    PlayInfoCallback m_infoCallback = nullptr;
    void* m_infoUser = nullptr;
    // The coding the video stage was set up for; none until the first key
    // picture gives its size and coding: the stage starts then, set up once.
    static constexpr int kNoCoding = -1;
    std::atomic<int> m_videoCoding{kNoCoding};
    std::atomic<bool> m_counted{false};  // in the count of running ports
    int m_audioCoding = 14;
    std::atomic<int> m_speedLevel{0};
    std::atomic<bool> m_synchronised{false};
    std::mutex m_infoLock;
    MediaInfo m_info;

    std::deque<AVPacket*> m_videoQueue;
    std::deque<AVPacket*> m_audioQueue;
    std::mutex m_videoMutex, m_audioMutex;
    std::condition_variable m_videoCond, m_audioCond;
    std::atomic<bool> m_stopVideoFeeder{true}, m_stopAudioFeeder{true};
    std::thread m_videoFeeder, m_audioFeeder;
    std::atomic<int> m_videoLimit{kVideoLimit}, m_videoCount{0};
    std::atomic<int> m_audioLimit{kAudioLimit}, m_audioCount{0};
    // Per queue: [0] video, [1] audio.
    std::atomic<bool> m_blocked[2]{false, false}, m_slowed[2]{false, false};
    // Pause and frame step as last asked, for a stage started later; while
    // stepping the audio stage is held.
    std::atomic<bool> m_paused{false}, m_stepping{false};
    // Sound stamped before this (seconds, 0 = none) is not played: see SetShowFrom.
    std::atomic<int64_t> m_showFrom{0};
    std::atomic<int> m_stageLimit{kStageLimit};

    std::atomic<bool> m_videoStarted{false}, m_audioStarted{false};
    std::atomic<bool> m_videoFailReported{false}, m_audioFailReported{false};
    bool m_audioFallback = false;  // demux thread only
    CAudioTask::RenderFactory m_audioFactory;
    CSyncClock* m_syncClock;
    CStageWake m_wake;
    // Counts pause, step and reset changes; the posting waits on them
    // while quiet.
    std::atomic<uint32_t> m_clockEvents{0};
    std::atomic<bool> m_clockQuiet{false};
    // Started or repositioned and no picture drawn since: the port's time
    // on the sync clock is the time asked (m_showFrom) once known, not the
    // old position's.
    std::atomic<bool> m_awaitFirst{true};
    CInputWake m_ownInputWake;
    CInputWake* m_inputWake = &m_ownInputWake;
    std::atomic<uint32_t> m_slowedInputMs;
};
