#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "hwPlay/Render/AudioRender.h"
#include "hwPlay/Render/ClockPacer.h"
#include "hwPlay/Render/PcmRender.h"

namespace {
constexpr int kRate = 8000;

// A clock that moves only when slept on; it keeps every wait it was asked for.
class FakePaceClock : public CClockPacer::Clock {
public:
    uint64_t NowUs() override { return m_now; }
    void SleepUntil(uint64_t untilUs) override
    {
        waits.push_back(untilUs - m_now);
        m_now = untilUs;
    }
    void Advance(uint64_t us) { m_now += us; }

    std::vector<uint64_t> waits;

private:
    uint64_t m_now = 1000000000;
};

// Writes chunks of 16-bit mono audio adding up to totalMs of play at the
// renderer's current speed; answers the time the writes took on clock.
uint64_t WriteFor(CPcmRender& pcm, CClockPacer::Clock& clock, double speed, double totalMs,
                  int chunks, int* results = nullptr)
{
    const double samplesPerMs = kRate * speed / 1000.0;
    const int samples = static_cast<int>(std::lround(totalMs * samplesPerMs / chunks));
    std::vector<int16_t> data(static_cast<size_t>(std::max(samples, 1)), 1000);
    const uint64_t start = clock.NowUs();
    for (int i = 0; i < chunks; ++i) {
        const int r = pcm.Write(data.data(), static_cast<uint32_t>(data.size() * 2), 0, kRate, 16);
        if (results)
            *results = r;
    }
    return clock.NowUs() - start;
}

TEST(PcmVolume, ScalesSamplesTruncatedAndClamped)
{
    struct Case {
        int percent;
        int16_t in, out;
    };
    const Case cases[] = {
        {100, 12345, 12345}, {50, 1001, 500},     {50, -1001, -500},  {0, 32767, 0},
        {200, 20000, 32767}, {200, -20000, -32768}, {-10, 3000, 0},   {375, 100, 375},
    };
    for (const Case& c : cases) {
        uint8_t bytes[2] = {static_cast<uint8_t>(c.in & 0xFF),
                            static_cast<uint8_t>((static_cast<uint16_t>(c.in) >> 8) & 0xFF)};
        ScalePcmVolume(bytes, 2, 16, c.percent);
        EXPECT_EQ(static_cast<int16_t>(bytes[0] | (bytes[1] << 8)), c.out) << c.percent << "% of " << c.in;
    }
    uint8_t u8[3] = {128, 228, 0};
    ScalePcmVolume(u8, 3, 8, 50);
    EXPECT_EQ(u8[0], 128);
    EXPECT_EQ(u8[1], 178);
    EXPECT_EQ(u8[2], 64);
}

TEST(PcmRender, RefusesBadFormatsAndUseBeforeInit)
{
    CPcmRender pcm("null");
    int16_t sample = 0;
    EXPECT_EQ(pcm.Write(&sample, 2, 0, kRate, 16), -1);
    EXPECT_EQ(pcm.Init(0, kRate, 16), -1);
    EXPECT_EQ(pcm.Init(1, 0, 16), -1);
    EXPECT_EQ(pcm.Init(1, kRate, 24), -1);
    EXPECT_EQ(pcm.Init(99, kRate, 16), -1);
    EXPECT_EQ(pcm.Close(), -2);
    ASSERT_EQ(pcm.Init(1, kRate, 16), 0);
    EXPECT_EQ(pcm.Init(2, 44100, 16), 0);  // already open: unchanged
    EXPECT_EQ(pcm.Write(nullptr, 2, 0, kRate, 16), -1);
    EXPECT_EQ(pcm.Write(&sample, 1, 0, kRate, 16), 0);  // less than one sample
    EXPECT_EQ(pcm.Close(), 0);
    EXPECT_EQ(pcm.Close(), -2);
}

TEST(PcmRender, FactoryGivesAPcmOutput)
{
    std::unique_ptr<CAudioRender> render(CreateAudioRender(0));
    EXPECT_NE(dynamic_cast<CPcmRender*>(render.get()), nullptr);
    std::unique_ptr<CAudioRender> other(CreateAudioRender(7));
    EXPECT_NE(dynamic_cast<CPcmRender*>(other.get()), nullptr);
    EXPECT_FALSE(InitAudioRender(nullptr, 1, kRate, 16));
    EXPECT_FALSE(InitAudioRender(render.get(), 1, kRate, 12));
}

// ALSA's "null" device takes everything at once; the writes must still keep
// to the stream's rate, at most the device's lead ahead of the clock.
TEST(PcmRender, NullDeviceIsHeldToTheStreamRate)
{
    FakePaceClock clock;
    CPcmRender pcm("null", &clock);
    ASSERT_EQ(pcm.Init(1, kRate, 16), 0);
    ASSERT_TRUE(pcm.HasDevice()) << "ALSA null device did not open";
    EXPECT_EQ(pcm.DeviceRate(), static_cast<unsigned>(kRate));
    int result = 99;
    // 15 chunks of 40 ms: the first 200 ms run ahead, each later one waits its length.
    EXPECT_EQ(WriteFor(pcm, clock, 1.0, 600, 15, &result),
              (600u - CPcmRender::kDeviceLeadMs) * 1000u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(clock.waits, std::vector<uint64_t>(10, 40000));
    pcm.Close();
}

// A device whose writes fail (here a file output on a full disk, as when a
// USB headset is pulled) is dropped; play goes on, paced by the clock.
TEST(PcmRender, DeviceFailingMidPlayFallsBackToTheClock)
{
    FakePaceClock clock;
    CPcmRender pcm("file:'/dev/full',raw", &clock);
    ASSERT_EQ(pcm.Init(1, kRate, 16), 0);
    ASSERT_TRUE(pcm.HasDevice());
    int result = 0;
    // Whatever the device buffered before it failed, the 300 ms of audio end
    // 300 ms on; after the failure every chunk waits its length.
    EXPECT_EQ(WriteFor(pcm, clock, 1.0, 300, 10, &result), 300000u);
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(pcm.HasDevice());
    ASSERT_FALSE(clock.waits.empty());
    EXPECT_EQ(clock.waits.back(), 30000u);
}

TEST(PcmRender, SpeedLevelReopensTheDeviceAtTheScaledRate)
{
    CPcmRender pcm("null");
    ASSERT_EQ(pcm.Init(1, kRate, 16), 0);
    ASSERT_TRUE(pcm.HasDevice());
    pcm.SetRate(2.0f);
    EXPECT_EQ(pcm.DeviceRate(), 16000u);
    pcm.SetRate(0.5f);
    EXPECT_EQ(pcm.DeviceRate(), 4000u);
    pcm.SetRate(0.0f);  // ignored
    pcm.SetRate(-1.0f);
    EXPECT_EQ(pcm.DeviceRate(), 4000u);
    EXPECT_TRUE(pcm.HasDevice());
}

// Without a device every write waits until its audio would have played, at
// the rate of each speed level.
TEST(PcmRender, ClockSinkPacesAtEachSpeedLevel)
{
    FakePaceClock clock;
    CPcmRender pcm("quorbin_no_such_device", &clock);
    ASSERT_EQ(pcm.Init(1, kRate, 16), 0);
    EXPECT_FALSE(pcm.HasDevice());
    for (int level = -5; level <= 5; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        const double speed = std::ldexp(1.0, level);
        pcm.SetRate(static_cast<float>(speed));
        clock.Advance(5000);  // a gap: the schedule restarts from now
        clock.waits.clear();
        int result = 0;
        // 5 chunks of 20 ms of play at this speed.
        EXPECT_EQ(WriteFor(pcm, clock, speed, 100, 5, &result), 100000u);
        EXPECT_EQ(result, -1);  // nothing played
        EXPECT_EQ(clock.waits, std::vector<uint64_t>(5, 20000));
    }
}

// The monotonic clock really waits: a sink without a device takes about as
// long as its audio plays (lower bound only; the upper one is the fake
// clock's to check).
TEST(PcmRender, ClockSinkWaitsOnTheMonotonicClock)
{
    CPcmRender pcm("quorbin_no_such_device");
    ASSERT_EQ(pcm.Init(1, kRate, 16), 0);
    const uint64_t us = WriteFor(pcm, CClockPacer::Monotonic(), 1.0, 100, 5);
    EXPECT_GE(us, 100000u);
}

TEST(PcmRender, VolumeChangesWhileWritingFromAnotherThread)
{
    CPcmRender pcm("null");
    ASSERT_EQ(pcm.Init(1, kRate, 16), 0);
    std::atomic<bool> stop{false};
    std::thread control([&] {
        int v = 0;
        while (!stop) {
            pcm.SetVolume(v);
            pcm.SetRate(v % 2 ? 2.0f : 1.0f);
            v = (v + 25) % 400;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    WriteFor(pcm, CClockPacer::Monotonic(), 2.0, 600, 20);
    stop = true;
    control.join();
    EXPECT_GE(pcm.Volume(), 0);
    EXPECT_EQ(pcm.Close(), 0);
}
}  // namespace
