#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "CABuffer2.h"
#include "CFpsCtrl.h"
#include "CAudioCtx.h"
#include "CRecordCtx.h"
#include "CSourceBoxCtx.h"
#include "CVBuffer2.h"
#include "CVideoCtx.h"
#include "ClassifySource.h"
#include "DvxNotify.h"

// The player engine: plays or exports up to four channels of one card or
// backup. Driven through the DvxCtrl_ functions; reports through the
// notify interface of channel 0.
class CDvxCtrl
{
public:
    static constexpr int kChannels = 4;
    static constexpr size_t kVideoQueueBytes = 8 << 20;
    static constexpr size_t kVideoFrameBytes = 256 << 10;
    static constexpr size_t kAudioQueueBytes = 512 << 10;
    static constexpr size_t kAudioFrameBytes = 16 << 10;

    CDvxCtrl();
    virtual ~CDvxCtrl();
    CDvxCtrl(const CDvxCtrl&) = delete;
    CDvxCtrl& operator=(const CDvxCtrl&) = delete;

    int Open(const std::string& source);
    bool Play(const CardBlock* record, int event);
    bool ExportRange(const std::string& path, const CardBlock* record, int event, int64_t start, int64_t end);
    bool ExportRecords(const std::string& path, const CardBlock* const* records, size_t count);
    void Stop();
    void SetSpeed(int speed);
    void SetPause(bool on) { m_pause.store(on); }
    // A seek asked for: any turning round not yet served is dropped.
    void SetSeekTime(int seconds);
    // The reader's view of the speed and the pending seek, taken together:
    // a turn's seek is seen with the direction it turns to, never apart.
    // False while a turning round is not fixed on every channel yet (the
    // reader waits: where it turns is not known).
    bool PlayState(int* speed, int* seek);
    int GetPlayTime(int channel);
    int GetCurrentTime(int channel);
    int UpdateStats(int step);
    void SetVolume(int volume, int channel);

    // The sound device of the channels' audio threads ("default").
    void SetAudioDevice(const std::string& device) { m_audioDevice = device; }

    // Display settings; they reach the channels' renderers now and at
    // every later start.
    struct Crop
    {
        int left = 0, top = 0, right = 0, bottom = 0;
    };
    void SetCrop(int channel, const Crop& crop);
    Crop GetCrop(int channel);
    // Display offset added to frame times (pictures and exports).
    void SetTimeZone(int seconds);
    int TimeZone() const { return m_timeZone.load(); }
    // Speed unit 0..2 (others are refused), temperature unit 0 Celsius,
    // anything else Fahrenheit.
    bool SetEdrUnits(int speedUnit, int temperatureUnit);
    // Start point and colour of the EDR text and its font; the text is
    // drawn from now on.
    bool SetEdrFont(int x, int y, uint32_t colour, int height, const std::string& face);
    void SetOsdTime(bool on, uint32_t colour);
    void ResetChannels();
    // A snapshot of every channel's next drawn picture; false when the
    // base path is empty or its folders cannot be made.
    bool Snapshot(bool jpeg, uint32_t colour, const std::string& base,
                  const std::array<std::string, 3>* captions = nullptr);
    CVideoCtx::EdrStyle Edr();
    CVideoCtx::OsdInfo Osd();

    // Channel alignment: channel 0's presentation time (or frame count)
    // is the reference; the other channels' frame-rate controllers move
    // towards it. Called on the channel's thread before it paces its
    // next frame; pts 0 means unknown.
    void Align(int channel, int64_t pts, int64_t count, bool backward);
    // The frame-rate controllers' clock; only while idle (tests).
    void SetClock(CFpsCtrl::Clock& clock);
    CFpsCtrl& Pacer(int channel) { return *m_fps[size_t(channel)]; }

    const SourceSpec& Spec() const { return m_spec; }
    const std::string& SourcePath() const { return m_source; }
    CSourceBoxCtx& Source() { return m_box; }
    bool Busy() const { return m_busy.load(); }

    // Shared with the threads.
    std::atomic<int> m_speed{1};
    std::atomic<int> m_seek{0};
    std::atomic<bool> m_pause{false};
    std::atomic<int> m_playClock{0};
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_exporting{false};
    std::array<std::atomic<uint64_t>, kChannels> m_bytes{};
    std::array<std::atomic<uint64_t>, kChannels> m_frames{};
    std::array<uint64_t, kChannels> m_lastBytes{};
    std::array<uint64_t, kChannels> m_lastFrames{};

    // Per channel; created on first need, kept until destruction.
    std::array<std::unique_ptr<CVBuffer2>, kChannels> m_video;
    std::array<std::unique_ptr<CABuffer2>, kChannels> m_audio;
    std::array<std::unique_ptr<CVideoCtx>, kChannels> m_decoder;
    std::array<std::unique_ptr<CAudioCtx>, kChannels> m_sound;
    std::array<std::unique_ptr<CRecordCtx>, kChannels> m_export;
    std::array<bool, kChannels> m_audioOn{true, true, true, true};
    std::array<bool, kChannels> m_videoOn{true, true, true, true};
    std::array<bool, kChannels> m_hardware{};
    std::array<bool, kChannels> m_exportAudio{true, true, true, true};
    std::array<int, kChannels> m_volume{};
    // Frames each channel may still show while stepping (speed 11 or -11).
    std::array<std::atomic<int>, kChannels> m_steps{};
    std::array<IDvxVideoOut*, kChannels> m_window{};
    std::atomic<IDvxNotify*> m_notify{nullptr};
    std::array<std::unique_ptr<CFpsCtrl>, kChannels> m_fps;
    std::atomic<int64_t> m_refPts{0};
    std::atomic<int64_t> m_refCount{-1};
    std::string m_outPath;
    bool m_aviOutput = false;
    int64_t m_rangeLength = 0;

    void Post(DvxMessage message);

private:
    bool CreateChannelObjects();
    bool PrepareExport(const std::string& path);
    bool StartExport();
    void StopLocked();
    // The second play turns round at towards speed: from the positions, or
    // from the pictures on show; 0 when no channel shows any.
    int64_t TurnPoint(int speed, bool shown);
    void AfterFrame(int channel, const std::atomic<bool>& stopping);

    void ApplyDisplay(int channel);

    std::string m_source;
    SourceSpec m_spec;
    std::atomic<int> m_timeZone{0};
    std::mutex m_displayMutex;  // the display settings below
    std::array<Crop, kChannels> m_crop{};
    CVideoCtx::EdrStyle m_edr;
    CVideoCtx::OsdInfo m_osd;
    std::string m_audioDevice = "default";
    CSourceBoxCtx m_box;
    std::mutex m_turnMutex;  // speed and seek as one pair (SetSpeed, PlayState)
    bool m_turning = false;  // a turn's seek waits for the channels (m_turnMutex)
    std::mutex m_apiMutex;  // the flat layer's calls, one at a time
};
