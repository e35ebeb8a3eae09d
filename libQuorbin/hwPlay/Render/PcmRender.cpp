/*
 * Plays PCM through ALSA and keeps writes to the stream's rate even without a device. Init fixes
 * the format and tries the device; Write then scales a copy of the samples, hands it to the device
 * if one is open, and waits on the pacer. A failed open or a lost device sets the time from which
 * a later Write tries again. The lock guards the device and the format, while the volume is atomic
 * and needs none.
 */
#include "hwPlay/Render/PcmRender.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <cstdarg>
#include <cstdio>

#include "api/HwPlayLog.h"
#include "platform/DebugOutput.h"

namespace {
// 200 ms as 200000 us: both the latency asked of ALSA and the lead Write grants an open device, so
// one that is merely filling its buffer is not held to the clock.
constexpr unsigned kLatencyUs = CPcmRender::kDeviceLeadMs * 1000u;
constexpr uint64_t kReopenIntervalUs = 3000000;

// ALSA's own messages go to the debug output, not to the program's stderr.
void AlsaMessage(const char* file, int line, const char* function, int, const char* fmt, ...)
{
    char text[512];
    int n = std::snprintf(text, sizeof text, "ALSA %s:%d (%s) ", file ? file : "", line,
                          function ? function : "");
    // snprintf returns the length it wanted, which can exceed the buffer; falling back to 0 keeps
    // the offset and remaining size below valid and gives up the prefix.
    if (n < 0 || n >= static_cast<int>(sizeof text))
        n = 0;
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text + n, sizeof text - static_cast<size_t>(n), fmt, args);
    va_end(args);
    DebugOutput(text);
}

void QuietAlsa()
{
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&AlsaMessage); });
}
}  // namespace

void ScalePcmVolume(uint8_t* data, size_t length, int bits, int percent)
{
    if (percent == 100 || !data)
        return;
    percent = std::max(percent, 0);
    if (bits == 16) {
        for (size_t i = 0; i + 1 < length; i += 2) {
            const int16_t s = static_cast<int16_t>(data[i] | (data[i + 1] << 8));
            // At 200 percent, 20000 becomes 40000 and is held at 32767; at 50 percent, -3 becomes
            // -1 because the division truncates towards zero.
            const int v = std::clamp(s * percent / 100, -32768, 32767);
            data[i] = static_cast<uint8_t>(v & 0xFF);
            data[i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
        }
    } else if (bits == 8) {
        // Silence is 128 in unsigned samples, so the distance from it is scaled: 28 at 50 percent
        // gives -50 + 128 = 78.
        for (size_t i = 0; i < length; ++i)
            data[i] = static_cast<uint8_t>(std::clamp((data[i] - 128) * percent / 100 + 128, 0, 255));
    }
}

CPcmRender::CPcmRender(const char* device, CClockPacer::Clock* clock)
    : m_deviceName(device ? device : "default"), m_pacer(clock)
{
    QuietAlsa();
}

CPcmRender::~CPcmRender()
{
    Close();
}

bool CPcmRender::OpenDevice()
{
    // Speed is changed by running the device at another rate: 8000 Hz at factor 1.5 opens at 12000
    // Hz.
    const unsigned rate = std::max(1u, static_cast<unsigned>(EffectiveRate() + 0.5));
    snd_pcm_t* pcm = nullptr;
    // Non-blocking for the open alone, so that a busy device fails at once instead of holding up a
    // caller that has m_lock.
    int err = snd_pcm_open(&pcm, m_deviceName.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) {
        HwPlayWriteLog(2, "CPcmRender::Init", "Audio device %s open failed: %s",
                       m_deviceName.c_str(), snd_strerror(err));
        return false;
    }
    // Blocking writes pace the audio task.
    snd_pcm_nonblock(pcm, 0);
    const snd_pcm_format_t format = m_bits == 16 ? SND_PCM_FORMAT_S16_LE : SND_PCM_FORMAT_U8;
    err = snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED,
                             static_cast<unsigned>(m_channels), rate, 1, kLatencyUs);
    if (err < 0) {
        HwPlayWriteLog(2, "CPcmRender::Init", "Audio device %s refused %u Hz: %s",
                       m_deviceName.c_str(), rate, snd_strerror(err));
        snd_pcm_close(pcm);
        return false;
    }
    m_pcm = pcm;
    m_deviceRate = rate;
    m_playing = true;
    return true;
}

void CPcmRender::CloseDevice()
{
    if (m_pcm) {
        // Discards what is still queued; draining would make the close wait until it had played.
        snd_pcm_drop(m_pcm);
        snd_pcm_close(m_pcm);
    }
    m_pcm = nullptr;
    m_deviceRate = 0;
    m_playing = false;
}

int CPcmRender::Init(int channels, int sampleRate, int bits)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A second Init keeps the current format, even if other values are passed; Close has to come
    // first.
    if (m_open)
        return 0;
    if (channels < 1 || channels > 8 || sampleRate < 1000 || sampleRate > 192000 ||
        (bits != 8 && bits != 16)) {
        HwPlayWriteLog(2, "CPcmRender::Init", "Audio format refused: %d channels, %d Hz, %d bits",
                       channels, sampleRate, bits);
        return -1;
    }
    m_channels = channels;
    m_sampleRate = sampleRate;
    m_bits = bits;
    m_blockAlign = channels * bits / 8;
    m_pacer.Reset();
    m_open = true;
    if (!OpenDevice()) {
        // Sound is lost but play goes on, paced by the clock.
        m_retryAtUs = m_pacer.Now() + kReopenIntervalUs;
    }
    return 0;
}

int CPcmRender::Close()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_open)
        return -2;
    CloseDevice();
    m_open = false;
    m_pacer.Reset();
    return 0;
}

bool CPcmRender::SetVolume(int percent)
{
    m_volume = std::max(percent, 0);
    return true;
}

void CPcmRender::SetRate(float factor)
{
    // Written as a negated test so that NaN is refused along with zero and negative factors.
    if (!(factor > 0.0f))
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_factor = factor;
    // While closed, the factor is only stored; the next Init opens the device with it.
    if (!m_open)
        return;
    CloseDevice();
    if (!OpenDevice()) {
        HwPlayWriteLog(2, "CPcmRender::SetRate", "Audio device reopen at rate x%g failed",
                       static_cast<double>(factor));
        m_retryAtUs = m_pacer.Now() + kReopenIntervalUs;
    }
}

bool CPcmRender::HasDevice()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pcm != nullptr;
}

unsigned CPcmRender::DeviceRate()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_deviceRate;
}

int CPcmRender::Write(const void* data, uint32_t length, uint32_t, uint32_t, uint32_t)
{
    uint64_t waitUntil = 0;
    int result = -1;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_open || !data)
            return -1;
        // A trailing partial block is ignored: 10 bytes of 16-bit stereo make 2 frames, or 8
        // bytes.
        const size_t frames = length / static_cast<uint32_t>(m_blockAlign);
        if (frames == 0)
            return 0;
        const size_t bytes = frames * static_cast<size_t>(m_blockAlign);
        m_scratch.resize(std::max(m_scratch.size(), bytes));
        std::memcpy(m_scratch.data(), data, bytes);
        ScalePcmVolume(m_scratch.data(), bytes, m_bits, m_volume.load());

        if (!m_pcm && m_pacer.Now() >= m_retryAtUs && !OpenDevice())
            m_retryAtUs = m_pacer.Now() + kReopenIntervalUs;

        if (m_pcm) {
            if (!m_playing) {
                snd_pcm_prepare(m_pcm);
                m_playing = true;
            }
            const uint8_t* p = m_scratch.data();
            snd_pcm_uframes_t left = frames;
            int retries = 0;
            while (left > 0) {
                snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, p, left);
                if (n < 0) {
                    // Under-run or suspend: recover and try again; anything
                    // else (the device went away) ends the device.
                    const int err = snd_pcm_recover(m_pcm, static_cast<int>(n), 1);
                    // The count runs over the whole Write, so the fourth error ends the device
                    // even if each recovery succeeded.
                    if (err < 0 || ++retries > 3) {
                        HwPlayWriteLog(2, "CPcmRender::Write", "Audio device lost: %s",
                                       snd_strerror(static_cast<int>(n)));
                        CloseDevice();
                        m_retryAtUs = m_pacer.Now() + kReopenIntervalUs;
                        break;
                    }
                    continue;
                }
                p += static_cast<size_t>(n) * m_blockAlign;
                left -= static_cast<snd_pcm_uframes_t>(n);
            }
            if (m_pcm)
                result = 0;
        }
        // 160 frames at 8000 Hz last 20000 us, or 10000 us at factor 2. Lost data counts too, so
        // the schedule moves on as if it had played.
        const uint64_t durationUs =
            static_cast<uint64_t>(static_cast<double>(frames) * 1e6 / EffectiveRate());
        // A device that blocks never lets the schedule get this far ahead; one
        // that does not (or none) is held to the clock.
        waitUntil = m_pacer.Add(durationUs, m_pcm ? kLatencyUs : 0);
    }
    // Sleeps after m_lock is released, so that Close and SetRate need not wait for it.
    m_pacer.WaitUntil(waitUntil);
    return result;
}
