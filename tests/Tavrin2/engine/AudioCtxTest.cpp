// The audio thread's blocks, its play clock, and play-out through ALSA's
// "null" device and through the clock-paced sink.
#include "CAudioCtx.h"
#include "FakeClock.h"
#include "Tavrin2/TeeToFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kBlock = CAudioCtx::kBlockBytes;

void PutPcm(CABuffer2& q, size_t n, uint8_t v, uint32_t time, uint8_t code = '@')
{
    std::vector<uint8_t> bytes(n, v);
    FrameDesc f;
    f.data = bytes.data();
    f.len = uint32_t(n);
    f.type = 0x100;
    f.time = time;
    f.code = code;
    ASSERT_TRUE(q.Put(f));
}

// How a block looks: `played` bytes of v, then silence.
void ExpectBlock(const std::vector<uint8_t>& block, size_t played, uint8_t v)
{
    for (size_t i = 0; i < kBlock; ++i)
        ASSERT_EQ(block[i], i < played ? v : 0) << "byte " << i;
}

struct Fixture
{
    std::atomic<int> playClock{0};
    FakeClock clock;
    CABuffer2 queue;
    CAudioCtx audio{playClock, clock};
    std::vector<uint8_t> block = std::vector<uint8_t>(kBlock, 0x77);

    explicit Fixture(int channel)
    {
        EXPECT_TRUE(queue.Reserve(512 * 1024, 16 * 1024, false));
        audio.BindQueue(channel, &queue);
    }
    void Fill()
    {
        std::fill(block.begin(), block.end(), 0x77);  // stale bytes of an earlier block
        audio.FillBlock(block.data());
    }
};

TEST(AudioBlock, EveryShortBlockEndsInSilence)
{
    // Each way a block is left short; the block before it ends loud, so a
    // fill with its last byte or with stale bytes would show.
    enum Way { kHeld, kQueueEmpty, kKeptForLater, kDroppedLate };
    struct Case
    {
        const char* name;
        Way way;
        int channel;
        int clock;
        uint32_t nextTime;
        size_t played;
    } cases[] = {
        {"audio held by the frame step", kHeld, 0, 0, 11, 0},
        {"queue empty", kQueueEmpty, 0, 0, 11, 600},
        {"frame kept for a later block", kKeptForLater, 1, 10, 13, 600},
        {"frame dropped as too late", kDroppedLate, 1, 10, 7, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx(c.channel);
        fx.playClock = c.clock;
        PutPcm(fx.queue, kBlock, 0x22, 10);
        fx.Fill();
        ExpectBlock(fx.block, kBlock, 0x22);

        if (c.way == kHeld) {
            PutPcm(fx.queue, 600, 0x11, c.nextTime);
            fx.audio.SetHeld(true);
        } else {
            PutPcm(fx.queue, 600, 0x11, 10);
            if (c.way != kQueueEmpty)
                PutPcm(fx.queue, 600, 0x33, c.nextTime);
        }
        fx.Fill();
        ExpectBlock(fx.block, c.played, 0x11);

        // What comes after: a held channel plays once released; a kept
        // frame plays once the clock is near; a dropped frame never.
        fx.audio.SetHeld(false);
        fx.playClock = 12;
        fx.Fill();
        if (c.way == kHeld)
            ExpectBlock(fx.block, 600, 0x11);
        else if (c.way == kKeptForLater)
            ExpectBlock(fx.block, 600, 0x33);
        else
            ExpectBlock(fx.block, 0, 0);
    }
}

TEST(AudioBlock, ChannelZeroSetsThePlayClockFromTheFramesItPlays)
{
    Fixture fx(0);
    PutPcm(fx.queue, 400, 1, 100);
    PutPcm(fx.queue, 400, 2, 101);
    PutPcm(fx.queue, 400, 3, 102);
    fx.Fill();
    EXPECT_EQ(fx.playClock.load(), 102);
    EXPECT_EQ(fx.block[0], 1);
    EXPECT_EQ(fx.block[400], 2);
    EXPECT_EQ(fx.block[800], 3);
    // The rest of the last frame opens the next block.
    fx.Fill();
    ExpectBlock(fx.block, 200, 3);
    EXPECT_EQ(fx.queue.QueuedBytes(), 0u);
}

TEST(AudioBlock, DecodesByTheFramesCodeAndRestartsTheDecoderOnAChange)
{
    Fixture fx(0);
    std::vector<uint8_t> adpcm = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    std::vector<uint8_t> mulawZero(4, 0xFF);
    auto put = [&](std::vector<uint8_t>& bytes, uint8_t code) {
        FrameDesc f;
        f.type = 0x100;
        f.data = bytes.data();
        f.len = uint32_t(bytes.size());
        f.code = code;
        ASSERT_TRUE(fx.queue.Put(f));
    };
    put(adpcm, '2');
    put(mulawZero, 'A');
    put(adpcm, '"');  // 32 kbit/s again, but another code byte: a fresh decoder
    put(adpcm, '"');  // the same decoder goes on
    fx.Fill();
    const std::vector<uint8_t> fresh(fx.block.begin(), fx.block.begin() + 32);
    EXPECT_NE(fresh, std::vector<uint8_t>(32, 0));
    EXPECT_EQ(std::vector<uint8_t>(fx.block.begin() + 32, fx.block.begin() + 40), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(std::vector<uint8_t>(fx.block.begin() + 40, fx.block.begin() + 72), fresh);
    EXPECT_NE(std::vector<uint8_t>(fx.block.begin() + 72, fx.block.begin() + 104), fresh);
    EXPECT_EQ(std::vector<uint8_t>(fx.block.begin() + 104, fx.block.end()), std::vector<uint8_t>(kBlock - 104, 0));
}

TEST(AudioOut, VolumeIsAGainOfTenToTheVOver2000)
{
    EXPECT_DOUBLE_EQ(CAlsaSoundCtx::Gain(0), 1.0);
    EXPECT_NEAR(CAlsaSoundCtx::Gain(-2000), 0.1, 1e-12);
    EXPECT_NEAR(CAlsaSoundCtx::Gain(-600), std::pow(10.0, -0.3), 1e-12);
    EXPECT_DOUBLE_EQ(CAlsaSoundCtx::Gain(500), 1.0);
    CAlsaSoundCtx out;
    out.SetVolume(300);
    EXPECT_EQ(out.Volume(), 0);
    out.SetVolume(-20000);
    EXPECT_EQ(out.Volume(), -10000);
}

TEST(AudioOut, WithoutADeviceBlocksAreTakenAtTheClocksPace)
{
    FakeClock clock;
    CAlsaSoundCtx out(clock);
    EXPECT_FALSE(out.Init("no_such_device_for_tavrin2"));
    EXPECT_FALSE(out.HasDevice());
    const std::vector<uint8_t> block(kBlock, 0);
    const int64_t start = clock.Now();
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE(out.Write(block.data(), block.size()));
    // 32 blocks of 1000 bytes are two seconds of sound.
    EXPECT_NEAR(double(clock.Now() - start), 2000.0, 1.0);
}

TEST(AudioOut, ADeviceThatTakesEveryPeriodAtOnceIsPacedByTheClockAndGetsThePcmUnchanged)
{
    struct Case
    {
        const char* name;
        int volume;
    } cases[] = {{"full volume", 0}, {"-6 dB", -600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        TeeToFile sink;
        std::vector<uint8_t> expected;
        {
            CAlsaSoundCtx out(clock);
            ASSERT_TRUE(out.Init(sink.Device()));
            out.SetVolume(c.volume);
            const double gain = CAlsaSoundCtx::Gain(c.volume);
            const int64_t start = clock.Now();
            // Ten seconds of sound: 160 periods of 62.5 ms, a ramp that
            // covers the whole sample range.
            std::vector<uint8_t> block(kBlock);
            for (int i = 0; i < 160; ++i) {
                for (size_t k = 0; k < kBlock / 2; ++k) {
                    const int16_t s = int16_t(uint16_t(i * 997 + k * 131));
                    std::memcpy(&block[2 * k], &s, 2);
                    const int16_t scaled = c.volume < 0 ? int16_t(std::lround(s * gain)) : s;
                    expected.push_back(uint8_t(uint16_t(scaled) & 0xFF));
                    expected.push_back(uint8_t(uint16_t(scaled) >> 8));
                }
                ASSERT_TRUE(out.Write(block.data(), block.size()));
            }
            // Every period waited for its turn; together no longer than the
            // sound plus one period.
            const std::vector<int64_t> waits = clock.TakeWaits();
            EXPECT_GE(waits.size(), 159u);
            for (int64_t w : waits)
                EXPECT_LE(w, 63);
            EXPECT_GE(clock.Now() - start, 10000 - 63);
            EXPECT_LE(clock.Now() - start, 10000 + 63);
        }
        EXPECT_EQ(sink.Bytes(), expected);
    }
}

TEST(AudioOut, AFailedDeviceIsPacedLikeAMissingOne)
{
    FakeClock clock;
    CAlsaSoundCtx out(clock);
    ASSERT_TRUE(out.Init("null"));
    out.Close();
    const std::vector<uint8_t> block(kBlock, 0);
    const int64_t start = clock.Now();
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(out.Write(block.data(), block.size()));
    EXPECT_NEAR(double(clock.Now() - start), 1000.0, 1.0);
}

// A sound device with a clock of its own: it plays rate x 8000 frames per
// second of the test's clock from its first period on, holds two seconds
// and blocks (the clock moves on) while full. Running dry is an underrun.
class DriftingSink : public SoundDevice
{
public:
    DriftingSink(FakeClock& clock, double rate) : m_clock(clock), m_rate(rate) {}
    bool Write(const int16_t*, size_t count) override
    {
        Play();
        while (m_held + double(count) > kCapacity) {
            m_clock.Advance(1);
            Play();
        }
        m_held += double(count);
        m_playing = true;
        return true;
    }
    bool Delay(long* frames) override
    {
        Play();
        *frames = long(m_held);
        return true;
    }
    void Drop() override
    {
        m_held = 0;
        m_playing = false;
    }
    double HeldMs() const { return m_held / 8.0; }
    int Underruns() const { return m_underruns; }

private:
    static constexpr double kCapacity = 16000;
    void Play()
    {
        const int64_t now = m_clock.Now();
        const double played = double(now - m_last) * 8.0 * m_rate;
        m_last = now;
        if (!m_playing)
            return;
        if (played > m_held) {
            ++m_underruns;
            m_held = 0;
        } else {
            m_held -= played;
        }
    }
    FakeClock& m_clock;
    double m_rate;
    int64_t m_last = m_clock.Now();
    double m_held = 0;
    bool m_playing = false;
    int m_underruns = 0;
};

// Ten minutes of sound on devices whose clocks run 1 % fast and 1 % slow:
// the writer follows the device, which neither runs dry nor fills up.
TEST(AudioOut, ADeviceWithAClockOfItsOwnPacesTheWriter)
{
    for (double rate : {1.01, 0.99}) {
        SCOPED_TRACE("device clock x" + std::to_string(rate));
        FakeClock clock;
        auto owned = std::make_unique<DriftingSink>(clock, rate);
        DriftingSink* sink = owned.get();
        CAlsaSoundCtx out(clock);
        out.Init(std::move(owned));
        ASSERT_TRUE(out.HasDevice());
        const std::vector<uint8_t> block(kBlock, 0);
        constexpr int kPeriods = 10 * 60 * 16;  // 62.5 ms each
        const int64_t start = clock.Now();
        double firstMinute = 0, lastMinute = 0;  // most held after a write
        for (int i = 0; i < kPeriods; ++i) {
            ASSERT_TRUE(out.Write(block.data(), block.size()));
            if (i < 60 * 16)
                firstMinute = std::max(firstMinute, sink->HeldMs());
            if (i >= kPeriods - 60 * 16)
                lastMinute = std::max(lastMinute, sink->HeldMs());
        }
        EXPECT_EQ(sink->Underruns(), 0);
        EXPECT_LE(lastMinute, firstMinute + 1);
        // the lead, a period written on top, the waits' whole milliseconds
        EXPECT_LE(lastMinute, CAlsaSoundCtx::kLeadMs + 62.5 + 3);
        // ten minutes of the device's clock
        EXPECT_NEAR(double(clock.Now() - start), 600000.0 / rate, 500.0);
    }
}

// Plays frames on a running audio thread until channel 0's play clock has
// followed them to the last one.
void PlayThrough(CAudioCtx& audio, CABuffer2& queue, std::atomic<int>& playClock, const char* device)
{
    ASSERT_TRUE(queue.Reserve(512 * 1024, 16 * 1024, true));
    ASSERT_TRUE(audio.StartChannel(0, &queue, true, device));
    ASSERT_TRUE(audio.IsRunning());
    constexpr uint32_t kFrames = 150;  // more than the queue's 64 slots
    for (uint32_t t = 1; t <= kFrames; ++t)
        PutPcm(queue, 320, uint8_t(t), t);
    int last = 0;
    while (playClock.load() != int(kFrames)) {
        const int now = playClock.load();
        ASSERT_GE(now, last);  // the clock only moves forward
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    audio.Stop(10000);
    EXPECT_FALSE(audio.IsRunning());
    EXPECT_GE(audio.BlocksPlayed(), kFrames * 320 / kBlock);
}

double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

TEST(AudioThread, PlaysThroughAlsasNullDeviceWithoutSpinning)
{
    std::atomic<int> playClock{0};
    CABuffer2 queue;
    CAudioCtx audio(playClock);
    const double cpu0 = CpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    PlayThrough(audio, queue, playClock, "null");
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = CpuSeconds() - cpu0;
    EXPECT_TRUE(audio.HasDevice());
    // Three seconds of sound: a thread spinning on the device would burn
    // about as much CPU as wall time; a paced one a small part of it.
    EXPECT_LT(cpu, 0.3 * wall) << "cpu " << cpu << " s in " << wall << " s";
}

TEST(AudioThread, PlaysAtTheClocksPaceWithoutADevice)
{
    std::atomic<int> playClock{0};
    FakeClock clock;
    CABuffer2 queue;
    CAudioCtx audio(playClock, clock);
    PlayThrough(audio, queue, playClock, "no_such_device_for_tavrin2");
    EXPECT_FALSE(audio.HasDevice());
}

TEST(AudioThread, AudioOffStartsNothing)
{
    std::atomic<int> playClock{0};
    CABuffer2 queue;
    CAudioCtx audio(playClock);
    EXPECT_TRUE(audio.StartChannel(2, &queue, false));
    EXPECT_FALSE(audio.IsRunning());
    EXPECT_EQ(audio.Channel(), -1);
}

} // namespace
