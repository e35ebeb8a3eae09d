#pragma once

#include "CFpsCtrl.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// Where a channel's sound goes: 16-bit mono frames at 8000 Hz.
class SoundDevice
{
public:
    virtual ~SoundDevice() = default;
    // Writes count frames, blocking while the device's buffer is full;
    // false when the device failed.
    virtual bool Write(const int16_t* frames, size_t count) = 0;
    // Frames written and not yet played; false when the device cannot tell.
    virtual bool Delay(long* frames) = 0;
    // Drops what the device still holds and makes it ready to play again.
    virtual void Drop() = 0;
};

// Sound output of one channel: 16-bit PCM, 8000 Hz mono, written in
// 1000-byte periods to an ALSA device. When no device opens, a sink that
// takes each period at the pace of the clock stands in for it.
class CAlsaSoundCtx
{
public:
    static constexpr size_t kPeriodBytes = 1000;
    static constexpr int kRate = 8000;
    // What a device that tells its delay is kept holding: after a period
    // is written the writer waits while the device holds more than this,
    // so that a device whose clock runs apart from the system's neither
    // drains nor fills up.
    static constexpr double kLeadMs = 3 * kPeriodBytes * 1000.0 / (2 * kRate);

    explicit CAlsaSoundCtx(CFpsCtrl::Clock& clock = CFpsCtrl::Clock::System());
    ~CAlsaSoundCtx();
    CAlsaSoundCtx(const CAlsaSoundCtx&) = delete;
    CAlsaSoundCtx& operator=(const CAlsaSoundCtx&) = delete;

    // Opens the ALSA device (kept when one is already open); false when it
    // cannot be opened, in which case Write paces by the clock.
    bool Init(const std::string& device = "default");
    // Plays to a device of the caller's instead (a sink of a test).
    void Init(std::unique_ptr<SoundDevice> device);
    bool HasDevice() const { return m_device != nullptr; }
    void Close();

    // Volume in hundredths of a decibel, at most 0: gain 10^(v/2000).
    void SetVolume(int volume);
    int Volume() const { return m_volume.load(); }
    static double Gain(int volume);

    // Plays one period: blocks while the device's buffer is full, then
    // paced by the device's own fill where it tells its delay (it is kept
    // about kLeadMs ahead), by the clock where it takes every period at
    // once or there is none. False when the device failed (the period is
    // still paced).
    bool Write(const uint8_t* data, size_t len);
    // Ends a Write waiting on the clock (from another thread).
    void Cancel();
    // Drops what is buffered and restarts the pacing.
    void Stop();

private:
    // Waits until the period is due on the clock.
    bool WritePaced(size_t len);
    // Waits for ms on the clock unless cancelled.
    void WaitMs(double ms);

    CFpsCtrl::Clock& m_clock;
    std::unique_ptr<SoundDevice> m_device;
    std::atomic<int> m_volume{0};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_cancel = false;
    double m_due = -1;  // ms at which all periods written have played
};
