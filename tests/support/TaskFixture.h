// Fixtures of the stage tests: a record stream parsed into the packets the
// demux stage makes, a renderer and a sound output that record what they are
// given, and waiting helpers.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hwPlay/Render/PcmRender.h"
#include "hwPlay/Render/VideoRender.h"

struct AVPacket;

constexpr int kTestWidth = 160;
constexpr int kTestHeight = 120;
constexpr int kTestRate = 25;
constexpr int kTestGop = 5;

// 2024-05-01 12:00:00 on the recorder's clock.
uint32_t TestStartStamp();

// The packets of a record stream: H.264 pictures at 25 fps (a key frame
// every 5) and 40 ms G.711 A-law frames, both from start; video frame i and
// audio frame i carry the time stamp start + i / 25. Written with the
// container writer and split by the stream parser; each packet as the demux
// stage makes it (stream index = frame type, decoding time stamp = the
// frame's time stamp, key flag), plus its index in its stream as pts.
struct TestRecord {
    std::vector<AVPacket*> video;
    std::vector<AVPacket*> audio;
    ~TestRecord();
};
// The record stream itself, at width x height, in H.264 or (hevc) H.265;
// videoCount (when given) is the number of pictures the encoder made;
// declaredRate is the frame rate the key frames give (the time stamps keep
// 25 pictures a second whatever it says); a key frame comes every gop
// pictures.
bool WriteTestRecord(int videoFrames, int audioFrames, uint32_t start, std::vector<uint8_t>* out,
                     std::string* why, int width = kTestWidth, int height = kTestHeight,
                     size_t* videoCount = nullptr, bool hevc = false,
                     int declaredRate = kTestRate, int gop = 5);
bool MakeTestRecord(int videoFrames, int audioFrames, uint32_t start, TestRecord* out,
                    std::string* why, int gop = 5);

int64_t NowUs();

// Collects the debug output (where the engine log goes) from any thread.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    bool Contains(const std::string& s);
    std::string Text();
    void Clear();

private:
    static void Sink(const char* text, void* user);
    std::mutex m_lock;
    std::string m_text;
};
// Polls pred every 2 ms until it holds or ms pass; answers pred's last value.
bool WaitUntil(const std::function<bool()>& pred, int ms);

struct DrawRecord {
    int64_t atUs;
    int64_t index;  // the packet's index: which picture
    int64_t time;   // the frame's time stamp
    int width, height;
};

// What a CRecordingRender saw; shared with the test, outliving the renderer.
class RenderLog {
public:
    std::vector<DrawRecord> Draws();
    // Draws whose picture differs from the draw before.
    std::vector<DrawRecord> NewPictures();
    size_t DrawCount();
    int64_t LastIndex();
    // Statuses the renderer reports through the callback on its next draws.
    void ReportOnDraw(int status);

    std::atomic<int> created{0}, initialised{0}, uninitialised{0}, released{0}, createdRes{0},
        resets{0};
    std::atomic<int> checkStatus{0};  // the answer of CheckDeviceStatus
    std::atomic<bool> initResult{true};

private:
    friend class CRecordingRender;
    std::mutex m_lock;
    std::vector<DrawRecord> m_draws;
    std::deque<int> m_statuses;
};

class CRecordingRender : public CVideoRender {
public:
    explicit CRecordingRender(std::shared_ptr<RenderLog> log);
    bool Init(const RenderParams& params) override;
    void Uninit() override;
    bool Render(const AVFrame* frame) override;
    void SetColor(int brightness, int contrast, int saturation, int hue) override;
    void GetColor(int* brightness, int* contrast, int* saturation, int* hue) override;
    bool SetOsdFont(uint32_t height, uint32_t weight) override;
    void ReleaseResources() override;
    bool CreateResources() override;
    bool ResetDevice() override;
    int CheckDeviceStatus() override;

private:
    std::shared_ptr<RenderLog> m_log;
    RenderParams m_params;
    std::mutex m_colorLock;
    int m_color[4] = {50, 50, 50, 50};
};

// What a CRecordingPcm was given.
class SoundLog {
public:
    std::atomic<int> writes{0};
    std::atomic<uint32_t> lastLength{0};
    std::atomic<int> lastFirstSample{0};
    std::atomic<float> lastRate{0.0f};
    std::atomic<int> closes{0};
};

// The clock-paced PCM output (no sound device), recording its input.
class CRecordingPcm : public CPcmRender {
public:
    explicit CRecordingPcm(std::shared_ptr<SoundLog> log);
    int Write(const void* data, uint32_t length, uint32_t reserved, uint32_t sampleRate,
              uint32_t bits) override;
    void SetRate(float factor) override;
    int Close() override;

private:
    std::shared_ptr<SoundLog> m_log;
};
