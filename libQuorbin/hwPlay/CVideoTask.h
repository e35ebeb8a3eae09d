// The video stage of one port: decodes the port's video packets, draws the
// pictures through the port's renderer and paces them by the frame rate and
// speed level, the audio clock or the sync clock. Serves pause, single-frame
// steps, device-loss recovery, colour settings and picture capture.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "hwPlay/CThread.h"
#include "hwPlay/Decode/CVideoDecode.h"
#include "hwPlay/MediaParams.h"
#include "hwPlay/PacketQueue.h"
#include "hwPlay/PlayPacer.h"
#include "hwPlay/StageWake.h"

struct AVFrame;
class CSyncClock;
class CVideoRender;

class CVideoTask : public CThread {
public:
    // Makes the renderer for a render type; CreateVideoRender unless replaced.
    using RenderFactory = std::function<CVideoRender*(uint32_t renderType)>;

    // Stream index of video packets.
    static constexpr int kVideoStream = 1;
    // The audio clock counts only while it keeps coming: after this long
    // without a new value (scaled up at slow speed levels) it is stale and
    // the pictures follow their own pacing.
    static constexpr uint32_t kAudioClockStaleMs = 1000;
    // A sound further ahead of the picture than this (seconds) is of
    // another place (read on past a gap or while stepping): the pictures
    // keep their own pace rather than rush after it.
    static constexpr int64_t kSoundAheadLimit = 3;
    // Synchronised play: a port shows a picture of a later second only
    // while the sync clock is within this many seconds of it.
    static constexpr int64_t kSyncWindow = 1;
    // Synchronised play: once the port's input has ended, this long
    // without a packet shows the pictures the decoder holds back.
    static constexpr uint32_t kHeldPicturesMs = 1000;
    // Free play skipping to a key picture keeps at most this many packets
    // for a step; a longer group is skipped for good.
    static constexpr size_t kMostSkipped = 300;
    // Seconds before a "show from" time whose pictures are decoded unseen.
    static constexpr int64_t kShowFromSpan = 60;
    // Whether a packet stamped stamp lies in that span before from (0: no
    // show-from time).
    static bool BeforeShowFrom(int64_t stamp, int64_t from)
    {
        return from != 0 && stamp != AV_NOPTS_VALUE && stamp < from && from - stamp <= kShowFromSpan;
    }
    // Longest sleep of a held stage that nothing asks to draw again.
    static constexpr uint32_t kHeldNapMs = 60000;

    CVideoTask();
    ~CVideoTask() override;

    // Stops Main, clears the modes, the audio clock and the queue.
    void Stop() override;
    // data: an AVPacket*; a video packet is queued (a new reference).
    void Do(void* data) override;

    // Before Start.
    bool SetParams(const VideoParams& params);
    void SetSpeedLevel(int level);
    void SetAudioClock(int64_t time);
    // Paused or stepping, a stage with nothing shown yet shows its first
    // picture.
    void SetPause(bool on);
    // Turns frame stepping on or off; on also asks for one step.
    void SetFrameStep(bool on);
    void SetSyncToClock(bool on);
    // The port's input has ended (no more files to read), or goes on.
    void SetInputEnded(bool ended);
    bool InputEnded() const { return m_inputEnded.load(); }
    // Pictures stamped before this time (seconds, 0 = none) are decoded but
    // not shown, so that play starts at a time between key pictures. The
    // first picture shown clears it.
    void SetShowFrom(int64_t stamp);
    // Drops the queued packets and flushes the decoder (a reposition); the
    // audio clock starts over.
    void Clear();
    // The shown picture's time; 0 when stopped or nothing is shown.
    int64_t GetPlayTime();
    // The packet index (pts) of the picture drawn last; -1 when nothing is
    // shown. Takes no lock: the demux stage asks it for every frame.
    int64_t ShownPicture();
    // The time of the last new picture drawn (GetPlayTime may already have
    // the next one, decoded and not yet drawn); 0 when stopped or none.
    int64_t DrawnTime();
    size_t QueuedPackets() { return m_queue.Size(); }
    // The stage waited for input and none came, and holds no picture back.
    // Cleared by new input and by Clear.
    bool RanDry() const { return m_ranDry.load(); }
    // Pictures dropped to keep play on time.
    uint64_t DroppedPictures() const { return m_dropped.load(); }

    void SetColor(int brightness, int contrast, int saturation, int hue);
    // Leaves the outputs unchanged without a renderer.
    void GetColor(int* brightness, int* contrast, int* saturation, int* hue);
    bool SetOsdFont(uint32_t height, uint32_t weight);
    // The device status the stage saw last; 0 without a renderer.
    int CheckDeviceStatus();
    // Writes the shown picture to path: type 0 BMP, 1 JPEG, 2 PNG (others
    // BMP). True only when the file was written.
    bool Snapshot(const char* path, uint32_t type);

    // Acts on a device status of the renderer (1 lost, 2 ready to reset).
    // Runs on the stage's thread: the renderer's status callback and the
    // lost-device poll call it.
    void ResetDevice(int status);

    // Whether decoding runs on the hardware path (as Init left it).
    bool IsHardware() const { return m_hardware.load(); }
    bool IsDeviceLost() const { return m_deviceLost.load(); }

    // For tests: the renderer maker and the sync clock to follow.
    void SetRenderFactory(RenderFactory factory);
    void SetSyncClock(CSyncClock* clock);
    // Called on the stage's thread (or the clearing or stopping one, with
    // no lock of the stage held) when its queue has made room or the stage
    // has ended: what feeds it waits for this. Before Start.
    void SetRoomCallback(std::function<void()> callback) { m_roomCallback = std::move(callback); }
    // Called on the stage's thread after a new picture's time became the
    // drawn time. Before Start.
    void SetDrawnCallback(std::function<void()> callback) { m_drawnCallback = std::move(callback); }
    // Asked on the stage's thread once its input has ended: true when no
    // packet is still on its way to the stage. Before Start.
    void SetDrainedCallback(std::function<bool()> callback) { m_drainedCallback = std::move(callback); }

protected:
    void Main() override;

private:
    // A held picture is drawn again at once (colour, font or speed changed).
    void AskRedraw();
    // A pause, step, speed change or reposition: see CPlayClock::EventTime.
    void MarkEvent(CPlayClock::Event event);
    // On Main's thread: a picture is shown and pause or frame step holds it.
    bool Held() const;
    // A pause or frame step came while a new picture waited for its time.
    bool HoldAsked() const { return m_paused.load() || m_frameStep.load(); }
    // The new picture is kept undrawn in slot (m_pending or m_hidden) and
    // the shown one stays current.
    void Keep(AVFrame* slot);
    // Makes the picture kept in slot the current one; false when none, or
    // when it belongs to the position before a Clear.
    bool TakeKept(AVFrame* slot);
    static void DeviceStatusThunk(void* target, int status);
    void RoomMade();

    bool Setup(const VideoParams& params);
    void Teardown();
    // Draws a kept frame under the frame lock, then acts on a device status
    // the renderer reported while drawing.
    void Draw(AVFrame* frame);
    int64_t CurrentTime();
    // The audio clock, or 0 when there is none or it went stale.
    int64_t FreshAudioClock();
    bool WaitForSyncClock(uint32_t frameRate, uint32_t frameMs);
    // port: the sync clock's port to post the drawn time to, -1 none.
    // A picture whose wait a pause or frame step ends is kept, not drawn.
    void ShowNewPicture(uint32_t frameRate, uint32_t frameMs, int port);
    // After a new picture is drawn: its time becomes the drawn time (and
    // the port's time on the sync clock); a hidden older one is forgotten.
    void Drawn(int port);
    // The pacing sleep after a new picture: until ms after the previous
    // picture's due time, so that the time spent decoding and drawing does
    // not slow the play down.
    void PaceNap(uint32_t ms);
    // When a drop begins: the pictures the decoder held back.
    void ShowHeldPictures(int port);
    // A picture just decoded: shown, or kept back (before the time asked,
    // paused, behind the other ports).
    void ShowDecoded(uint32_t frameRate, uint32_t frameMs, int port);
    // The input has ended and nothing more is on its way.
    bool InputDone();
    // At the input's end the decoder gives out the pictures it holds back,
    // one a pass, each shown in its turn as any other; then it starts
    // afresh, at a key picture.
    bool BeginDrain();
    void DrainOne(uint32_t frameRate, uint32_t frameMs, int port);
    void EndDrain();
    // Free play far behind the play clock skips to the next key picture;
    // the packets skipped are kept so that a step or the input's end can
    // still decode them in order.
    void BeginFreeSkip();
    void EndFreeSkip(bool replay);
    bool SaveSnapPic(AVFrame* frame);

    CVideoDecode m_decoder;
    CVideoRender* m_render = nullptr;  // owned by Main; m_renderLock for others
    std::mutex m_renderLock;
    PacketQueue m_queue;
    AVFrame* m_current = nullptr;
    AVFrame* m_previous = nullptr;
    // Decoded and not yet drawn (m_frameLock): held back by a pause, shown
    // first on continue or step; and the newest picture decoded behind the
    // other ports, shown when the stage is held or steps.
    AVFrame* m_pending = nullptr;
    AVFrame* m_hidden = nullptr;
    std::mutex m_frameLock;

    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_frameStep{false};
    std::atomic<bool> m_stepRequest{false};
    std::atomic<bool> m_syncToClock{false};
    std::atomic<bool> m_hardware{false};
    std::atomic<bool> m_deviceLost{false};
    std::atomic<bool> m_waitKeyFrame{false};
    std::atomic<bool> m_inputEnded{false};
    std::atomic<bool> m_ranDry{false};
    std::atomic<int64_t> m_showFrom{0};
    std::atomic<bool> m_redraw{false};  // a held picture is to be drawn again
    std::atomic<bool> m_windowAsks{false};  // the renderer saw the window lose it
    std::atomic<bool> m_repositioned{false};  // Clear was called
    std::atomic<uint64_t> m_clears{0};  // Clear calls so far
    uint64_t m_poppedAt = 0;  // m_clears when the last packet was taken; Main only
    uint64_t m_pendingAt = 0, m_hiddenAt = 0;  // the same for the kept pictures; Main only
    std::atomic<int> m_speedLevel{0};
    std::atomic<int> m_lastStatus{0};
    std::atomic<int> m_pendingStatus{-1};
    // Steady time (us) of the last pause, continue, step, speed change or
    // reposition: the free-running count joins the play clock again.
    std::atomic<int64_t> m_eventUs{0};
    std::atomic<uint64_t> m_events{0};  // events so far: each makes the count rejoin
    std::atomic<int64_t> m_audioClock{0};
    std::atomic<int64_t> m_audioClockAtMs{0};
    CPlayPacer m_pacer;  // Main only
    CStreamPacer m_streamPacer;  // free-running play; Main only
    int m_held = 0;      // packets sent whose pictures the decoder holds; Main only
    AVPacket* m_droppedKey = nullptr;  // the newest key picture dropped since one was sent; Main only
    bool m_draining = false;             // see BeginDrain; Main only
    uint64_t m_drainAt = 0;              // m_clears when it began; Main only
    bool m_freeSkip = false;             // see BeginFreeSkip; Main only
    uint64_t m_freeSkipAt = 0;           // m_clears when it began; Main only
    std::deque<AVPacket*> m_skipped;     // packets skipped since; Main only
    std::deque<AVPacket*> m_replay;      // skipped packets to decode after all; Main only
    // The packet a skip ended on, and m_clears then: the pictures of the
    // packets before it came out of the decoder late. Main only.
    int64_t m_skipEnd = -1;
    uint64_t m_skipEndAt = 0;
    std::atomic<uint64_t> m_dropped{0};
    std::atomic<int64_t> m_drawnTime{0};
    std::atomic<int64_t> m_shownIndex{-1};  // see ShownPicture

    int m_color[4] = {0, 0, 0, 0};  // the colour last set; m_renderLock
    bool m_colorSet = false;

    std::mutex m_snapLock;  // one capture at a time
    std::string m_snapPath;
    uint32_t m_snapType = 0;

    VideoParams m_params;
    RenderFactory m_renderFactory;
    std::function<void()> m_roomCallback;
    std::function<void()> m_drawnCallback;
    std::function<bool()> m_drainedCallback;
    CSyncClock* m_syncClock;
    CStageWake m_wake;
};
