#pragma once

#include "CFpsCtrl.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

typedef struct _snd_pcm snd_pcm_t;

// Sound output of one channel: 16-bit PCM, 8000 Hz mono, written in
// 1000-byte periods to an ALSA device. When no device opens, a sink that
// takes each period at the pace of the clock stands in for it.
class CAlsaSoundCtx
{
public:
    static constexpr size_t kPeriodBytes = 1000;
    static constexpr int kRate = 8000;

    explicit CAlsaSoundCtx(CFpsCtrl::Clock& clock = CFpsCtrl::Clock::System());
    ~CAlsaSoundCtx();
    CAlsaSoundCtx(const CAlsaSoundCtx&) = delete;
    CAlsaSoundCtx& operator=(const CAlsaSoundCtx&) = delete;

    // Opens the device (kept when already open); false when it cannot be
    // opened, in which case Write paces by the clock.
    bool Init(const std::string& device = "default");
    bool HasDevice() const { return m_pcm != nullptr; }
    void Close();

    // Volume in hundredths of a decibel, at most 0: gain 10^(v/2000).
    void SetVolume(int volume);
    int Volume() const { return m_volume.load(); }
    static double Gain(int volume);

    // Plays one period: blocks while the device's buffer is full, then
    // until the period is due by the clock and the device's delay (a device
    // that takes every period at once is paced like the missing one).
    // False when the device failed (the period is still paced).
    bool Write(const uint8_t* data, size_t len);
    // Ends a Write waiting on the clock (from another thread).
    void Cancel();
    // Drops what is buffered and restarts the pacing.
    void Stop();

private:
    // Waits until the period is due on the clock, less heldMs the device
    // still has to play.
    bool WritePaced(size_t len, double heldMs);

    CFpsCtrl::Clock& m_clock;
    snd_pcm_t* m_pcm = nullptr;
    std::atomic<int> m_volume{0};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_cancel = false;
    double m_due = -1;  // ms at which all periods written have played
};
