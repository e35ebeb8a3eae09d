/*
 * Plays PCM and holds the writing thread to real time. Write scales a copy of the samples, hands
 * it to the device and then waits, either by what the device still holds or by the due time
 * WritePaced keeps. Both waits end in WaitMs, which Cancel can break off. m_mutex guards m_due and
 * m_cancel but not m_device, so Init and Close must not overlap a Write.
 */
#include "CAlsaSoundCtx.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// An ALSA playback device in blocking mode.
class AlsaDevice : public SoundDevice
{
public:
    explicit AlsaDevice(snd_pcm_t* pcm) : m_pcm(pcm) {}
    ~AlsaDevice() override
    {
        // Dropping discards what is still queued, so closing does not wait for it to play.
        snd_pcm_drop(m_pcm);
        snd_pcm_close(m_pcm);
    }
    bool Write(const int16_t* frames, size_t count) override
    {
        size_t done = 0;
        while (done < count) {
            const snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, frames + done, count - done);
            if (n < 0) {
                // Recovery handles an underrun or a suspend. done has not moved, so the same
                // frames are tried again.
                if (snd_pcm_recover(m_pcm, static_cast<int>(n), 1) < 0)
                    return false;
                continue;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }
    bool Delay(long* frames) override
    {
        snd_pcm_sframes_t held = 0;
        if (snd_pcm_delay(m_pcm, &held) < 0)
            return false;
        *frames = static_cast<long>(held);
        return true;
    }
    void Drop() override
    {
        // A dropped stream accepts no frames until it is prepared again.
        snd_pcm_drop(m_pcm);
        snd_pcm_prepare(m_pcm);
    }

private:
    snd_pcm_t* m_pcm;
};

}  // namespace

CAlsaSoundCtx::CAlsaSoundCtx(CFpsCtrl::Clock& clock) : m_clock(clock) {}

CAlsaSoundCtx::~CAlsaSoundCtx()
{
    Close();
}

bool CAlsaSoundCtx::Init(const std::string& device)
{
    if (m_device)
        return true;
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return false;
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    // ALSA counts in frames, here two bytes each: 500 frames, or 62.5 ms.
    snd_pcm_uframes_t period = kPeriodBytes / 2;
    snd_pcm_uframes_t buffer = 32000 / 2;  // two seconds
    unsigned rate = kRate;
    int dir = 0;
    const bool ok = snd_pcm_hw_params_any(pcm, hw) >= 0 &&
                    snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
                    snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE) >= 0 &&
                    snd_pcm_hw_params_set_channels(pcm, hw, 1) >= 0 &&
                    snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, &dir) >= 0 &&
                    snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir) >= 0 &&
                    snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer) >= 0 &&
                    snd_pcm_hw_params(pcm, hw) >= 0 && snd_pcm_prepare(pcm) >= 0;
    if (!ok) {
        // No AlsaDevice owns the handle yet, so it is closed by hand.
        snd_pcm_close(pcm);
        return false;
    }
    m_device = std::make_unique<AlsaDevice>(pcm);
    return true;
}

void CAlsaSoundCtx::Init(std::unique_ptr<SoundDevice> device)
{
    m_device = std::move(device);
}

void CAlsaSoundCtx::Close()
{
    m_device.reset();
}

// -2000 gives 0.1 and -600 about 0.5; values above 0 count as 0.
double CAlsaSoundCtx::Gain(int volume)
{
    return std::pow(10.0, std::min(volume, 0) / 2000.0);
}

void CAlsaSoundCtx::SetVolume(int volume)
{
    // At -10000 the gain is 0.00001, which rounds even a full-scale sample to 0.
    m_volume = std::clamp(volume, -10000, 0);
}

bool CAlsaSoundCtx::Write(const uint8_t* data, size_t len)
{
    if (!m_device)
        return WritePaced(len);

    // The copy leaves the caller's data unchanged and needs no alignment of it; an odd last byte
    // is dropped.
    std::vector<int16_t> samples(len / 2);
    std::memcpy(samples.data(), data, samples.size() * 2);
    // Read once, so that a change from another thread cannot split a period.
    const int volume = m_volume.load();
    if (volume < 0) {
        const double gain = Gain(volume);
        for (int16_t& s : samples)
            s = static_cast<int16_t>(std::lround(s * gain));
    }
    if (!m_device->Write(samples.data(), samples.size())) {
        // The wait keeps a caller from racing through its data when the device fails.
        WritePaced(len);
        return false;
    }
    // A device that tells what it still holds paces the writer by its own
    // clock; one that takes every period at once (ALSA's "null", a network
    // sink) holds nothing, and the system clock paces it like the missing one.
    long held = 0;
    if (!m_device->Delay(&held) || held <= 0)
        return WritePaced(len);
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_due = -1;  // the clock starts anew should the device stop telling
    }
    // kLeadMs is 187.5, so 2000 frames held, 250 ms, give a wait of 62 ms.
    WaitMs(double(held) * 1000.0 / kRate - kLeadMs);
    return true;
}

bool CAlsaSoundCtx::WritePaced(size_t len)
{
    double ahead = 0;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        const double now = static_cast<double>(m_clock.Now());
        // After more than a second's lag the clock restarts; otherwise the periods that follow
        // would be let through in a burst to catch up.
        if (m_due < 0 || m_due < now - 1000)
            m_due = now;  // start, or restart after a stall
        // 1000 bytes add 62.5 ms. The fraction stays in m_due, so the rounding down in WaitMs does
        // not build up.
        m_due += static_cast<double>(len) * 1000.0 / (2.0 * kRate);
        ahead = m_due - now;
    }
    // WaitMs takes m_mutex itself, so the block above must have released it.
    WaitMs(ahead);
    return true;
}

void CAlsaSoundCtx::WaitMs(double ms)
{
    std::unique_lock<std::mutex> lk(m_mutex);
    if (ms >= 1 && !m_cancel)
        m_clock.WaitFor(m_cv, lk, static_cast<int64_t>(ms), [this] { return m_cancel; });
}

void CAlsaSoundCtx::Cancel()
{
    std::lock_guard<std::mutex> g(m_mutex);
    // The flag stays set until Stop, so later writes do not wait either. Setting it under the lock
    // keeps a thread about to sleep from missing it.
    m_cancel = true;
    m_cv.notify_all();
}

// Call this after the writer has left Write: clearing m_cancel sooner could hide the cancel from a
// thread still waking up.
void CAlsaSoundCtx::Stop()
{
    if (m_device)
        m_device->Drop();
    std::lock_guard<std::mutex> g(m_mutex);
    m_cancel = false;
    m_due = -1;
}
