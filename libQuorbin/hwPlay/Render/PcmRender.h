// PCM output on ALSA, with a clock-paced sink in place of a missing device.
#pragma once

#include <alsa/asoundlib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "hwPlay/Render/AudioRender.h"
#include "hwPlay/Render/ClockPacer.h"

// Scales every sample (16-bit little-endian signed, or 8-bit unsigned) by
// percent / 100, truncated and clamped.
void ScalePcmVolume(uint8_t* data, size_t length, int bits, int percent);

// PCM output on an ALSA device. When no device opens, when it disappears
// while playing, or when it takes data faster than it can play (ALSA's
// "null" device), writes are paced by the clock at the stream's rate, so
// that the audio clock neither stalls nor runs ahead.
class CPcmRender : public CAudioRender {
public:
    // clock: where writes without a device (or ahead of it) wait; the
    // monotonic clock when null. It must outlive the renderer.
    explicit CPcmRender(const char* device = "default", CClockPacer::Clock* clock = nullptr);
    ~CPcmRender() override;

    int Init(int channels, int sampleRate, int bits) override;
    int Close() override;
    // 0 when the device took the data; -1 when there is no device (the
    // write was still paced by the clock) or the output is not open.
    int Write(const void* data, uint32_t length, uint32_t reserved, uint32_t sampleRate,
              uint32_t bits) override;
    bool SetVolume(int percent) override;
    void SetRate(float factor) override;

    int Volume() const { return m_volume.load(); }
    bool HasDevice();
    // The rate the device runs at (0 without a device).
    unsigned DeviceRate();

    // How far a device may run ahead of the clock before writes wait.
    static constexpr int kDeviceLeadMs = 200;

private:
    bool OpenDevice();   // under m_lock
    void CloseDevice();  // under m_lock
    double EffectiveRate() const { return m_sampleRate * static_cast<double>(m_factor); }

    std::string m_deviceName;
    std::mutex m_lock;
    snd_pcm_t* m_pcm = nullptr;
    bool m_open = false;
    bool m_playing = false;
    int m_channels = 0;
    int m_sampleRate = 0;
    int m_bits = 0;
    int m_blockAlign = 0;
    float m_factor = 1.0f;
    unsigned m_deviceRate = 0;
    uint64_t m_retryAtUs = 0;
    std::atomic<int> m_volume{100};
    CClockPacer m_pacer;
    std::vector<uint8_t> m_scratch;
};
