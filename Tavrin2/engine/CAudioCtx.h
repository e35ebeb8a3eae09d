#pragma once

#include "CABuffer2.h"
#include "CAlsaSoundCtx.h"
#include "CFpsCtrl.h"
#include "G726State.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A channel's audio thread: takes frames from the channel's audio queue,
// decodes them to 16-bit PCM at 8000 Hz mono and plays them in 1000-byte
// blocks. Channel 0 sets the play clock to the time of every frame it
// plays; the other channels follow that clock.
class CAudioCtx
{
public:
    static constexpr size_t kBlockBytes = CAlsaSoundCtx::kPeriodBytes;

    explicit CAudioCtx(std::atomic<int>& playClock, CFpsCtrl::Clock& clock = CFpsCtrl::Clock::System());
    virtual ~CAudioCtx();
    CAudioCtx(const CAudioCtx&) = delete;
    CAudioCtx& operator=(const CAudioCtx&) = delete;

    virtual bool Start();
    // Ends the thread (always joined: it never blocks longer than a period)
    // and drops what the device still holds.
    virtual void Stop(int ms);
    // Sleeps up to ms; false when the thread is asked to stop.
    virtual bool Wait(unsigned ms);
    // With audio off for the channel: true, nothing started.
    virtual bool StartChannel(int channel, CABuffer2* queue, bool audioOn,
                              const std::string& device = "default");

    // Set by the channel's video thread around its frame-step wait.
    void SetHeld(bool held) { m_held = held; }
    bool Held() const { return m_held; }
    void SetVolume(int volume) { m_out.SetVolume(volume); }
    int Volume() const { return m_out.Volume(); }
    int Channel() const { return m_channel; }
    bool IsRunning() const { return m_thread.joinable(); }
    bool HasDevice() const { return m_out.HasDevice(); }
    uint64_t BlocksPlayed() const { return m_blocks.load(); }

    // Fills one block from the queue; whatever no frame fills is silence.
    // Called by the thread; tests call it directly on a stopped context.
    void FillBlock(uint8_t* block);
    void BindQueue(int channel, CABuffer2* queue);

private:
    void Loop();
    void ResetDecoder();

    std::atomic<int>& m_playClock;
    CFpsCtrl::Clock& m_clock;
    CAlsaSoundCtx m_out;
    CABuffer2* m_queue = nullptr;
    int m_channel = -1;
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_run{false};
    std::atomic<uint64_t> m_blocks{0};
    std::thread m_thread;
    std::mutex m_waitMutex;
    std::condition_variable m_waitCv;

    G726State m_g726;
    uint8_t m_code = '3';
    std::vector<uint8_t> m_pcm;  // decoded frame not yet played
    size_t m_pcmPos = 0;
    FrameDesc m_kept;  // a frame kept for a later block (still held in the queue)
    bool m_hasKept = false;
};
