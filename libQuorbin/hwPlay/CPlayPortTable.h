// The engine's 100 ports: one CPlay and one lock per port, the settings a
// port is opened with, the port that owns the sound, and the AVI
// converter. Every port operation checks the number, takes that port's lock
// and forwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Quorbin.h"
#include "hwPlay/CPlay.h"
#include "hwPlay/Render/RenderParams.h"

class CSyncClock;

// The record-to-AVI conversion the table runs, one at a time.
class CAviConvertJob {
public:
    virtual ~CAviConvertJob() = default;
    virtual bool Init(const char* source, const char* target, DiskExtractProgress progress,
                      void* user) = 0;
    // Starts the conversion thread.
    virtual bool Start() = 0;
    // Waits for the conversion thread.
    virtual void Join() = 0;
};

class CPlayPortTable {
public:
    static constexpr int kPorts = 100;

    using AviJobFactory = std::function<CAviConvertJob*()>;

    CPlayPortTable();
    // Stops and joins every port, then the converter.
    ~CPlayPortTable();
    CPlayPortTable(const CPlayPortTable&) = delete;
    CPlayPortTable& operator=(const CPlayPortTable&) = delete;

    bool Open(int port, void* window, int inputMode, uint32_t inputCapacity);
    bool Start(int port);
    bool Stop(int port);
    bool InputFrame(int port, const H264_PARSER_FRAME* frame);
    bool InputData(int port, const uint8_t* data, uint32_t length);
    // With the epoch of InputEpoch taken before the caller looked for its
    // own stop or reposition: a WakeInput since then ends the slowed
    // input's sleep.
    bool InputFrame(int port, const H264_PARSER_FRAME* frame, uint32_t wakeEpoch);
    uint32_t InputEpoch(int port);
    // Ends the slowed input's sleep of the port's input calls begun before
    // it, without the port's lock. Stop, Reset and Open end it themselves.
    void WakeInput(int port);
    // Taken before an input call that may be refused; WaitForInputRoom
    // then sleeps until the port makes room since, or a WakeInput since
    // epoch.
    uint32_t InputRoom(int port);
    void WaitForInputRoom(int port, uint32_t epoch, uint32_t room);
    bool Reset(int port, int kind);
    // The ports are about to be sent to a new position together: see
    // CSyncClock::Await.
    void AwaitPositions(const std::vector<int>& ports);
    void NotAwaited(int port);
    bool Pause(int port, bool on);
    bool FrameStep(int port, bool on);
    // The port's input has ended.
    bool EndInput(int port);
    // After EndInput: the port has shown every picture it was given; true
    // for a bad or closed port.
    bool PlayedOut(int port);
    // Pictures of the port stamped before stamp are decoded, not shown.
    bool SetShowFrom(int port, int64_t stamp);
    bool Slower(int port);
    bool Faster(int port);
    int64_t GetPlayTime(int port);
    int64_t GetMasterPlayTime();
    bool CapturePic(int port, const char* path, int type);
    bool StartRecord(int port, const char* path);
    bool StopRecord(int port);
    bool IsRecording(int port);
    bool OpenSound(int port);
    bool CloseSound(int port);
    bool SetVolume(int port, int volume);
    bool GetColor(int port, int* brightness, int* contrast, int* saturation, int* hue);
    bool SetColor(int port, int brightness, int contrast, int saturation, int hue);
    bool SetDrawCallback(int port, VideoDrawCallback callback, void* user);
    bool SetInfoCallback(int port, PlayInfoCallback callback, void* user);
    void SetSyncFlag(int port, bool on);
    void SetRenderType(int type);
    void SetHwDecode(int port, bool on);
    bool SetPortValues(int port, int a, int b);
    bool SetPlayMode(int port, bool synchronised);
    int GetMasterPort();
    bool ConvertToAvi(const char* source, const char* target, int unused,
                      DiskExtractProgress progress, void* user);

    int SoundPort() const { return m_soundPort.load(); }
    // The description a port was opened with; false for a bad or empty port.
    bool PortInfo(int port, MediaInfo* out);

    // The maker of the AVI conversion; without one ConvertToAvi fails.
    void SetAviJobFactory(AviJobFactory factory);
    // For tests: renderer makers and the sync clock given to every port
    // opened afterwards.
    void SetRenderFactories(CVideoTask::RenderFactory video, CAudioTask::RenderFactory audio);
    void SetSyncClock(CSyncClock* clock);
    // For tests: the slowed input's sleep of ports opened afterwards, and
    // the input calls asleep in it now.
    void SetSlowedInputMs(uint32_t ms) { m_slowedInputMs = ms; }
    int InputSleepers(int port) { return Valid(port) ? m_inputWake[port].Sleepers() : 0; }
    // For tests: the port refuses input until it makes room.
    bool InputBlocked(int port);

private:
    static bool Valid(int port) { return port >= 0 && port < kPorts; }
    // Runs fn on the port's CPlay under the port's lock; false for a bad
    // or empty port.
    template <typename Fn>
    bool Guarded(int port, Fn fn);

    std::unique_ptr<CPlay> m_ports[kPorts];
    std::mutex m_locks[kPorts];
    CInputWake m_inputWake[kPorts];
    std::atomic<uint32_t> m_slowedInputMs{0};  // 0: the port's own
    std::atomic<int> m_soundPort{-1};
    std::mutex m_converterLock;
    std::unique_ptr<CAviConvertJob> m_converter;
    AviJobFactory m_aviFactory;
    int m_fontHeight[kPorts];
    int m_fontWeight[kPorts];
    std::atomic<VideoDrawCallback> m_drawCallback[kPorts];
    std::atomic<void*> m_drawUser[kPorts];
    bool m_hwDecode[kPorts] = {};
    bool m_syncPlay[kPorts] = {};
    std::atomic<int> m_renderType{1};

    std::mutex m_factoryLock;
    CVideoTask::RenderFactory m_videoFactory;
    CAudioTask::RenderFactory m_audioFactory;
    std::atomic<CSyncClock*> m_syncClock;
};

// The library's one port table.
CPlayPortTable& PlayPortTable();
