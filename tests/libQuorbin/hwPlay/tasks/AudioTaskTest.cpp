/*
 * Runs the audio decoder and the audio stage against recorded sound and checks the play times the
 * stage reports, since those times act as the clock for the pictures. Packets go in through Do,
 * the stage's own thread decodes and paces them, and each frame's time comes back through the time
 * callback into a locked log that the tests poll. A recording output stands in for the sound card
 * and shares its log with the test. Parameters, sound switch and render factory are set before
 * Start. The last test feeds those reports into a video stage and checks that pictures wait for
 * the sound.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "support/TaskFixture.h"
#include "hwPlay/CAudioTask.h"
#include "hwPlay/CSyncClock.h"
#include "hwPlay/CVideoTask.h"
#include "hwPlay/Decode/CAudioDecode.h"

namespace {

// Each A-law byte expands to one 16-bit sample. For 0x80, undoing the 0x55 mask gives 0xD5:
// positive, segment 5, step 5, so (5 * 16 + 8 + 256) << 4 = 5504. 0xAA and 0x2A give the largest
// magnitude of either sign.
TEST(AudioDecodeTest, DecodesALawToSixteenBitSamples)
{
    CAudioDecode dec;
    ASSERT_TRUE(dec.Init(AV_CODEC_ID_PCM_ALAW, 8000, 1));
    const uint8_t alaw[] = {0xD5, 0x55, 0xAA, 0x2A, 0x80, 0x00};
    const int16_t linear[] = {8, -8, 32256, -32256, 5504, -5504};
    AVPacket* pkt = av_packet_alloc();
    ASSERT_EQ(av_new_packet(pkt, sizeof alaw), 0);
    std::copy(std::begin(alaw), std::end(alaw), pkt->data);
    // The packet's dts has to come out again as the frame's pkt_dts; otherwise a decoded frame
    // could not be matched to its play time.
    pkt->dts = 1234;
    ASSERT_TRUE(dec.Send(pkt));
    av_packet_free(&pkt);
    AVFrame* frame = av_frame_alloc();
    ASSERT_TRUE(dec.Recv(frame));
    EXPECT_EQ(frame->format, AV_SAMPLE_FMT_S16);
    ASSERT_EQ(frame->nb_samples, 6);
    EXPECT_EQ(frame->pkt_dts, 1234);
    const int16_t* samples = reinterpret_cast<const int16_t*>(frame->data[0]);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(samples[i], linear[i]) << "byte " << int(alaw[i]);
    EXPECT_FALSE(dec.Recv(frame)) << "one frame per packet";
    av_frame_free(&frame);
}

// A refused Init must leave the object usable: after five refusals the same decoder still opens,
// and Close brings it back to the state in which Send is refused.
TEST(AudioDecodeTest, RefusesUnknownCodecsAndImpossibleFormats)
{
    LogCapture debug;
    CAudioDecode dec;
    EXPECT_FALSE(dec.Send(nullptr));
    EXPECT_TRUE(debug.Contains("Audio CodecContext Invalid"));
    EXPECT_FALSE(dec.Init(0xFFFFFF, 8000, 1));
    EXPECT_TRUE(debug.Contains("Audio find decoder failed"));
    EXPECT_FALSE(dec.Init(AV_CODEC_ID_H264, 8000, 1)) << "not an audio codec";
    EXPECT_FALSE(dec.Init(AV_CODEC_ID_PCM_ALAW, 0, 1));
    EXPECT_FALSE(dec.Init(AV_CODEC_ID_PCM_ALAW, 8000, 0));
    EXPECT_FALSE(dec.Init(AV_CODEC_ID_PCM_ALAW, 8000, CAudioDecode::kMaxChannels + 1));
    // The log is not cleared between the calls, so this line may come from any of the refusals
    // above. The text must match the logged spelling letter for letter.
    EXPECT_TRUE(debug.Contains("Audio open deocder failed"));
    EXPECT_TRUE(dec.Init(AV_CODEC_ID_PCM_ALAW, 8000, 1));
    dec.Close();
    EXPECT_FALSE(dec.Send(nullptr));
}

// Time callback values, in order.
class TimeLog {
public:
    // Called on the stage's thread while the test reads. Both vectors grow under one lock, so
    // entry i of each belongs to the same report.
    void Add(int64_t t)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_times.push_back(t);
        m_atUs.push_back(NowUs());
    }
    // The median time between two reports: a load spike moves only a few.
    double MedianGapMs()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<int64_t> gaps;
        for (size_t i = 1; i < m_atUs.size(); ++i)
            gaps.push_back(m_atUs[i] - m_atUs[i - 1]);
        if (gaps.empty())
            return -1;
        // Only the middle element has to be in place, so a full sort is not needed. Ten reports
        // give nine gaps and the result is the fifth smallest. With fewer than two reports the
        // answer is -1, which would pass an upper limit, so wait for reports first.
        std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
        return gaps[gaps.size() / 2] / 1000.0;
    }
    // Returns a copy, so a caller can walk it while the stage goes on reporting.
    std::vector<int64_t> Times()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_times;
    }
    // Goes through Times() and takes no lock itself: m_lock is not recursive, and holding it here
    // would deadlock. Last() does the same.
    size_t Count() { return Times().size(); }
    int64_t Last()
    {
        auto t = Times();
        // -1 means nothing was reported yet, which keeps it apart from the 0 that a stop or a
        // clear reports.
        return t.empty() ? -1 : t.back();
    }

private:
    std::mutex m_lock;
    std::vector<int64_t> m_times;
    std::vector<int64_t> m_atUs;  // steady time of each report
};

// The record holds 75 sound frames of 40 ms and no pictures. Times are whole seconds, so frames 0
// to 24 carry T0, 25 to 49 T0 + 1 and 50 to 74 T0 + 2; the tests choose their feed ranges by this.
class AudioTaskTest : public ::testing::Test {
protected:
    // Runs once per suite, so again for the pacing suite derived from this class. A failure here
    // is kept in s_why, and SetUp then fails each test with that reason before its body runs.
    static void SetUpTestSuite()
    {
        s_record = new TestRecord;
        std::string why;
        if (!MakeTestRecord(0, 75, TestStartStamp(), s_record, &why)) {
            delete s_record;
            s_record = nullptr;
            s_why = why;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_record;
        s_record = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(s_record, nullptr) << s_why;
        T0 = TestStartStamp();
        // The local copy lets the factory capture the shared pointer itself rather than the
        // fixture, so the log lives as long as anything that writes to it.
        auto sound = this->sound;
        task.SetRenderFactory([sound](int) { return new CRecordingPcm(sound); });
    }
    // Success only means that the stage was started. A bad codec or a missing output shows up
    // later, as a log line and a stage that is stopping.
    void Start(bool soundOn, uint32_t codec = AV_CODEC_ID_PCM_ALAW, bool sync = false)
    {
        AudioParams p;
        p.port = 4;
        p.codecId = codec;
        p.syncToClock = sync;
        p.timeCallback = [this](int64_t t) { times.Add(t); };
        task.SetParams(p);
        task.SetSound(soundOn);
        ASSERT_TRUE(task.Start());
    }
    // Feeds frames from up to but not including to, cut off at the record's end. The record's own
    // packets are passed, and tests feed the same ones more than once.
    void Feed(size_t from = 0, size_t to = 75)
    {
        for (size_t i = from; i < to && i < s_record->audio.size(); ++i)
            task.Do(s_record->audio[i]);
    }

    static TestRecord* s_record;
    static std::string s_why;
    uint32_t T0 = 0;
    std::shared_ptr<SoundLog> sound = std::make_shared<SoundLog>();
    TimeLog times;
    // Declared last so that it is destroyed first: its time callback writes to times.
    CAudioTask task;
};
TestRecord* AudioTaskTest::s_record = nullptr;
std::string AudioTaskTest::s_why;

struct AudioPaceCase {
    bool soundOn;
    int level;
    double frameMs;  // 40 ms frames at 2^level
};

class AudioPacingTest : public AudioTaskTest,
                        public ::testing::WithParamInterface<AudioPaceCase> {};

TEST_P(AudioPacingTest, ReportsEveryFrameAtTheSoundsPaceAndZeroWhenStopped)
{
    const AudioPaceCase c = GetParam();
    task.SetSpeedLevel(c.level);
    Start(c.soundOn);
    const int64_t start = NowUs();
    Feed(0, 10);
    ASSERT_TRUE(WaitUntil([&] { return times.Count() >= 10; }, 15000));
    const double elapsedMs = (NowUs() - start) / 1000.0;
    // Ten reports span at least nine frame times: 360 ms at level 0, 90 ms at level 2.
    EXPECT_GE(elapsedMs, 9 * c.frameMs) << "paced, not as fast as decoding";
    // The median frame, with room for a loaded machine: a faster level beats
    // the normal pace, the normal pace is not slowed to half.
    EXPECT_LT(times.MedianGapMs(), c.level > 0 ? 0.75 * 40.0 : 2 * c.frameMs) << "the frames' pace";
    for (int64_t t : times.Times())
        EXPECT_EQ(t, static_cast<int64_t>(T0));
    // Checked as soon as the tenth time is in, without another wait, so this relies on a frame
    // being written before its time is reported.
    if (c.soundOn) {
        EXPECT_EQ(sound->writes, 10);
        EXPECT_EQ(sound->lastLength, 640u) << "320 samples of 16 bits";
        EXPECT_EQ(std::abs(sound->lastFirstSample.load()), 32256);
    } else {
        EXPECT_EQ(sound->writes, 0) << "sound off: nothing is played";
    }
    // The rate is 2 to the level, so level 2 gives 4.0. It is expected with sound off too: the
    // output exists then as well, and is closed once below.
    EXPECT_FLOAT_EQ(sound->lastRate, static_cast<float>(1 << c.level));
    task.Stop();
    EXPECT_EQ(times.Last(), 0) << "a stop releases the video from the audio clock";
    EXPECT_EQ(sound->closes, 1);
}

INSTANTIATE_TEST_SUITE_P(SoundAndLevels, AudioPacingTest,
                         ::testing::Values(AudioPaceCase{true, 0, 40.0},
                                           AudioPaceCase{false, 0, 40.0},
                                           AudioPaceCase{true, 2, 10.0},
                                           AudioPaceCase{false, 2, 10.0}),
                         [](const auto& info) {
                             return std::string(info.param.soundOn ? "SoundOn" : "SoundOff") +
                                    "Level" + std::to_string(info.param.level);
                         });

TEST_F(AudioTaskTest, VolumeAndRateReachTheOutputOnlyWhileItExists)
{
    EXPECT_FALSE(task.SetVolume(50));
    Start(true);
    // Start returns before the stage has made its output; a rate above 0 shows that it is there.
    // From then on a new level is checked with no wait, so SetSpeedLevel itself must pass the rate
    // on.
    ASSERT_TRUE(WaitUntil([&] { return sound->lastRate.load() > 0; }, 6000));
    EXPECT_TRUE(task.SetVolume(50));
    task.SetSpeedLevel(1);
    EXPECT_FLOAT_EQ(sound->lastRate, 2.0f);
    task.SetSpeedLevel(-3);
    EXPECT_FLOAT_EQ(sound->lastRate, 0.125f);
    task.Stop();
    EXPECT_FALSE(task.SetVolume(50));
}

TEST_F(AudioTaskTest, PauseAndHoldStopTheClockUntilReleased)
{
    Start(false);
    Feed(0, 50);
    ASSERT_TRUE(WaitUntil([&] { return times.Count() >= 2; }, 6000));
    task.SetPause(true);
    // Longer than one 40 ms frame, so the frame under way can still report before the count is
    // taken. The 200 ms after it would bring about five more reports if the pause did not hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const size_t paused = times.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(times.Count(), paused);
    task.SetPause(false);
    ASSERT_TRUE(WaitUntil([&] { return times.Count() > paused + 2; }, 6000));

    // Held at the video's time T0 + 1: frames stop once they reach T0.
    task.SetHold(true, T0 + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    const size_t held = times.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(times.Count(), held);
    // Held further on, the frames of T0 + 1 are reached and then held too.
    task.SetHold(true, T0 + 2);
    ASSERT_TRUE(WaitUntil([&] { return times.Last() == static_cast<int64_t>(T0 + 1); }, 9000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(times.Last(), static_cast<int64_t>(T0 + 1));
    const size_t heldAgain = times.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(times.Count(), heldAgain);
    task.SetHold(false, 0);
    // Exactly 50: neither the pause nor the holds lost or repeated a frame.
    ASSERT_TRUE(WaitUntil([&] { return times.Count() == 50; }, 9000));
}

TEST_F(AudioTaskTest, ClearEndsTheClockOfTheOldPosition)
{
    Start(true);
    Feed(0, 30);
    ASSERT_TRUE(WaitUntil([&] { return times.Count() >= 3; }, 6000));
    task.Clear();
    EXPECT_EQ(task.QueuedPackets(), 0u);
    // Three frame times, enough for the interrupted frame to end. If it still reported T0, that
    // would follow the clear's 0 and give the old position back to the pictures.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(times.Last(), 0) << "the frame playing during the clear reports no time";
    // Frames from 30 on belong to second T0 + 1, so their time cannot be mistaken for one left
    // from before the clear.
    Feed(30, 35);
    ASSERT_TRUE(WaitUntil([&] { return times.Last() == static_cast<int64_t>(T0 + 1); }, 6000));
}

TEST_F(AudioTaskTest, SyncClockHoldsTheSoundTooFarAhead)
{
    CSyncClock clock;
    // Port 0 has the smallest time and so is the clock. At 20 s ahead of it the sound stops after
    // one frame; with the clock at T0 - 5 all 30 frames pass, though the last five are 6 s ahead.
    clock.Post(0, T0 - 20);
    task.SetSyncClock(&clock);
    Start(false, AV_CODEC_ID_PCM_ALAW, true);
    Feed(0, 30);
    ASSERT_TRUE(WaitUntil([&] { return times.Count() >= 1; }, 6000));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(times.Count(), 1u);
    clock.Post(0, T0 - 5);
    EXPECT_TRUE(WaitUntil([&] { return times.Count() == 30; }, 9000));
    // Leaving synchronised play lets the sound go on whatever the clock.
    clock.Post(0, T0 - 20);
    Feed(30, 40);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(times.Count(), 30u);
    task.SetSyncToClock(false);
    EXPECT_TRUE(WaitUntil([&] { return times.Count() == 40; }, 9000));
}

TEST_F(AudioTaskTest, StartFailuresStopTheStage)
{
    LogCapture debug;
    // Each of the two runs breaks one thing only: first the codec with a good output, then the
    // output with a good codec.
    Start(true, 0xFFFFFF);
    EXPECT_TRUE(WaitUntil([&] { return debug.Contains("Audio decoder init failed, nPort: 4"); }, 6000))
        << debug.Text();
    EXPECT_TRUE(WaitUntil([&] { return task.IsStopping(); }, 6000)) << "the line comes first";
    task.Stop();
    EXPECT_EQ(times.Last(), 0);

    debug.Clear();
    task.SetRenderFactory([](int) { return nullptr; });
    Start(true);
    EXPECT_TRUE(WaitUntil([&] { return debug.Contains("Audio render create failed, nPort: 4"); }, 6000))
        << debug.Text();
    task.Stop();
}

// The two threads change settings in cycles of different lengths, so that many combinations meet a
// playing stage. After the first Feed only the second thread feeds. Stop must then return whatever
// pause, hold or sync setting was made last.
TEST_F(AudioTaskTest, ControlCallsFromOtherThreadsWhilePlaying)
{
    Start(true);
    Feed();
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; !done; ++i) {
            task.SetVolume(i % 150);
            task.SetSound(i % 3 != 0);
            task.SetPause(i % 7 == 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; !done; ++i) {
            task.SetSpeedLevel(i % 3);
            task.SetHold(i % 5 == 0, T0 + 1);
            task.SetSyncToClock(i % 4 == 0);
            if (i % 10 == 9) {
                task.Clear();
                Feed(0, 20);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    done = true;
    for (std::thread& t : threads)
        t.join();
    task.Stop();
    EXPECT_EQ(times.Last(), 0);
    // A stopped stage starts again.
    const size_t before = times.Count();
    // SetParams is not called again, so the stage keeps its parameters and callback. Nothing here
    // lifts a pause or hold the threads may have left set, so the five reports depend on a stop or
    // start dropping them.
    ASSERT_TRUE(task.Start());
    task.SetSpeedLevel(2);
    Feed(0, 5);
    EXPECT_TRUE(WaitUntil([&] { return times.Count() >= before + 5; }, 9000));
}

// The audio stage's clock drives the video stage, as the port wires them.
class LipSyncTest : public ::testing::TestWithParam<int> {};

TEST_P(LipSyncTest, PicturesFollowTheSoundAndGoOnWhenItStops)
{
    // 125 frames are 5 s of sound, as long as the pictures. 25 frames end after 1 s, so the later
    // pictures come only if the video stage stops waiting for a clock that is no longer renewed.
    const int audioFrames = GetParam();
    TestRecord record;
    std::string why;
    ASSERT_TRUE(MakeTestRecord(125, audioFrames, TestStartStamp(), &record, &why)) << why;
    const int64_t T0 = TestStartStamp();

    auto renderLog = std::make_shared<RenderLog>();
    auto sound = std::make_shared<SoundLog>();
    // Declared before the audio stage and so destroyed after it: the audio callback holds a
    // reference to it, and audio.Stop() below still reports through that callback.
    CVideoTask video;
    CAudioTask audio;
    video.SetRenderFactory([renderLog](uint32_t) { return new CRecordingRender(renderLog); });
    audio.SetRenderFactory([sound](int) { return new CRecordingPcm(sound); });
    VideoParams vp;
    vp.decode.width = kTestWidth;
    vp.decode.height = kTestHeight;
    video.SetParams(vp);
    AudioParams ap;
    ap.timeCallback = [&video](int64_t t) { video.SetAudioClock(t); };
    audio.SetParams(ap);
    audio.SetSound(true);
    video.SetSpeedLevel(3);  // pictures alone would run 8 times too fast

    const int64_t start = NowUs();
    ASSERT_TRUE(audio.Start());
    ASSERT_TRUE(video.Start());
    // Sound goes in before the pictures, because pictures without a sound time would run at their
    // own speed.
    for (AVPacket* p : record.audio)
        audio.Do(p);
    for (AVPacket* p : record.video)
        video.Do(p);
    // The decoder keeps its last few pictures until more packets come.
    ASSERT_TRUE(WaitUntil([&] { return renderLog->LastIndex() >= 110; }, 24000))
        << "pictures froze at " << renderLog->LastIndex();
    int64_t firstOfSecond4 = -1;
    for (const DrawRecord& d : renderLog->NewPictures()) {
        // At 25 pictures a second this is picture 100. Paced at level 3 alone, 5 ms each, it would
        // show after about 500 ms, so the 1700 ms below can only come from waiting for the sound.
        if (d.time >= T0 + 4) {
            firstOfSecond4 = d.atUs;
            break;
        }
    }
    ASSERT_GT(firstOfSecond4, 0);
    // Second 4 may show once the sound has reached second 2, after 2 s of
    // sound (or, once the sound stops, 1 s after it went stale).
    EXPECT_GE((firstOfSecond4 - start) / 1000, 1700);
    video.Stop();
    audio.Stop();
}

INSTANTIATE_TEST_SUITE_P(SoundLength, LipSyncTest, ::testing::Values(125, 25),
                         [](const auto& info) {
                             return info.param == 125 ? std::string("SoundThroughout")
                                                      : std::string("SoundStopsAfterOneSecond");
                         });

}  // namespace
