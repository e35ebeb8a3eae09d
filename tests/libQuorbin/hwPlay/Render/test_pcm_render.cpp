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

double ElapsedMs(uint64_t startUs)
{
    return (CClockPacer::NowUs() - startUs) / 1000.0;
}

// Writes chunks of 16-bit mono audio adding up to totalMs of play at the
// renderer's current speed; answers the wall time the writes took.
double WriteFor(CPcmRender& pcm, double speed, double totalMs, int chunks, int* results = nullptr)
{
    const double samplesPerMs = kRate * speed / 1000.0;
    const int samples = static_cast<int>(std::lround(totalMs * samplesPerMs / chunks));
    std::vector<int16_t> data(static_cast<size_t>(std::max(samples, 1)), 1000);
    const uint64_t start = CClockPacer::NowUs();
    for (int i = 0; i < chunks; ++i) {
        const int r = pcm.Write(data.data(), static_cast<uint32_t>(data.size() * 2), 0, kRate, 16);
        if (results)
            *results = r;
    }
    return ElapsedMs(start);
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
    CPcmRender pcm("null");
    ASSERT_EQ(pcm.Init(1, kRate, 16), 0);
    ASSERT_TRUE(pcm.HasDevice()) << "ALSA null device did not open";
    EXPECT_EQ(pcm.DeviceRate(), static_cast<unsigned>(kRate));
    int result = 99;
    const double ms = WriteFor(pcm, 1.0, 600, 15, &result);
    EXPECT_EQ(result, 0);
    EXPECT_GE(ms, 600 - CPcmRender::kDeviceLeadMs - 45);
    EXPECT_LE(ms, 2 * (600 - CPcmRender::kDeviceLeadMs)) << "not held twice as long";
    pcm.Close();
}

// A device whose writes fail (here a file output on a full disk, as when a
// USB headset is pulled) is dropped; play goes on, paced by the clock.
TEST(PcmRender, DeviceFailingMidPlayFallsBackToTheClock)
{
    CPcmRender pcm("file:'/dev/full',raw");
    ASSERT_EQ(pcm.Init(1, kRate, 16), 0);
    ASSERT_TRUE(pcm.HasDevice());
    int result = 0;
    const double ms = WriteFor(pcm, 1.0, 300, 10, &result);
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(pcm.HasDevice());
    EXPECT_GE(ms, 300 - 30 - 5);  // every chunk but the first waits its length
    EXPECT_LE(ms, 2 * 300);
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
    CPcmRender pcm("quorbin_no_such_device");
    ASSERT_EQ(pcm.Init(1, kRate, 16), 0);
    EXPECT_FALSE(pcm.HasDevice());
    for (int level = -5; level <= 5; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        const double speed = std::ldexp(1.0, level);
        pcm.SetRate(static_cast<float>(speed));
        // Let the schedule of the previous level run out.
        CClockPacer::SleepUntil(CClockPacer::NowUs() + 5000);
        int result = 0;
        const double ms = WriteFor(pcm, speed, 100, 5, &result);
        EXPECT_EQ(result, -1);  // nothing played
        EXPECT_GE(ms, 95.0);
        EXPECT_LE(ms, 200.0);
    }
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
    WriteFor(pcm, 2.0, 600, 20);
    stop = true;
    control.join();
    EXPECT_GE(pcm.Volume(), 0);
    EXPECT_EQ(pcm.Close(), 0);
}
}  // namespace
