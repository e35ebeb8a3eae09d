#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "support/TaskFixture.h"
#include "hwPlay/CSyncClock.h"
#include "hwPlay/CVideoTask.h"
#include "hwPlay/PlayPacer.h"
#include "hwPlay/Decode/VaapiDecoder.h"
#include "hwPlay/SnapPicture.h"

namespace {

constexpr int kFrames = 125;  // 5 s at 25 fps

class VideoTaskTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_record = new TestRecord;
        std::string why;
        if (!MakeTestRecord(kFrames, kFrames, TestStartStamp(), s_record, &why)) {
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
    }

    static VideoParams Params(uint32_t port = 0)
    {
        VideoParams p;
        p.port = port;
        p.decode.width = kTestWidth;
        p.decode.height = kTestHeight;
        p.decode.frameRate = kTestRate;
        return p;
    }
    static void Attach(CVideoTask& task, const std::shared_ptr<RenderLog>& log)
    {
        task.SetRenderFactory([log](uint32_t) { return new CRecordingRender(log); });
    }
    void Start(const VideoParams& params = Params())
    {
        Attach(task, log);
        task.SetParams(params);
        ASSERT_TRUE(task.Start());
    }
    static void Feed(CVideoTask& task, size_t from = 0, size_t to = kFrames)
    {
        for (size_t i = from; i < to && i < s_record->video.size(); ++i)
            task.Do(s_record->video[i]);
    }
    static bool IsKey(int64_t index)
    {
        return index >= 0 && static_cast<size_t>(index) < s_record->video.size() &&
               (s_record->video[static_cast<size_t>(index)]->flags & AV_PKT_FLAG_KEY);
    }
    bool WaitPictures(RenderLog& l, size_t n, int ms = 15000)
    {
        return WaitUntil([&] { return l.NewPictures().size() >= n; }, ms);
    }

    static TestRecord* s_record;
    static std::string s_why;
    uint32_t T0 = 0;
    std::shared_ptr<RenderLog> log = std::make_shared<RenderLog>();
    CVideoTask task;
};
TestRecord* VideoTaskTest::s_record = nullptr;
std::string VideoTaskTest::s_why;

// Median of the gaps between consecutive new pictures, skipping the first.
double MedianGapMs(const std::vector<DrawRecord>& pictures, size_t count)
{
    std::vector<double> gaps;
    for (size_t i = 2; i < pictures.size() && gaps.size() < count; ++i)
        gaps.push_back((pictures[i].atUs - pictures[i - 1].atUs) / 1000.0);
    if (gaps.empty())
        return -1;
    std::sort(gaps.begin(), gaps.end());
    return gaps[gaps.size() / 2];
}

TEST_F(VideoTaskTest, FirstPictureComesFromTheFirstKeyFrameAndPicturesKeepOrder)
{
    // The stream begins inside a group: its first pictures cannot be shown.
    size_t firstKey = 1;
    while (!IsKey(static_cast<int64_t>(firstKey)))
        ++firstKey;
    Start();
    Feed(task, 2, 30);
    ASSERT_TRUE(WaitPictures(*log, 5));
    const auto pictures = log->NewPictures();
    EXPECT_EQ(pictures.front().index, static_cast<int64_t>(firstKey));
    for (size_t i = 1; i < pictures.size(); ++i)
        EXPECT_EQ(pictures[i].index, pictures[i - 1].index + 1);
    for (const DrawRecord& d : pictures) {
        EXPECT_EQ(d.width, kTestWidth);
        EXPECT_EQ(d.height, kTestHeight);
        EXPECT_EQ(d.time, T0 + d.index / kTestRate);
    }
    EXPECT_EQ(task.GetPlayTime(), static_cast<int64_t>(T0));
    task.Stop();
    EXPECT_EQ(task.GetPlayTime(), 0);
    EXPECT_EQ(log->created, 1);
    EXPECT_EQ(log->uninitialised, 1);
}

struct PaceCase {
    int level;
    double sleepMs;  // trunc(1000 / (25 * 2^level))
    size_t gaps;
};

class VideoPacingTest : public VideoTaskTest, public ::testing::WithParamInterface<PaceCase> {};

TEST_P(VideoPacingTest, PicturesArePacedByFrameRateAndSpeedLevel)
{
    const PaceCase c = GetParam();
    task.SetSpeedLevel(c.level);
    Start();
    Feed(task);
    ASSERT_TRUE(WaitPictures(*log, c.gaps + 3, 30000));
    const std::vector<DrawRecord> pictures = log->NewPictures();
    const double median = MedianGapMs(pictures, c.gaps);
    // No picture comes before its time: a late one is followed by the
    // next sooner, so the span, not each gap, holds the pace.
    const size_t last = std::min(pictures.size() - 1, c.gaps + 1);
    const double meanMs = (pictures[last].atUs - pictures[0].atUs) / 1000.0 / double(last);
    EXPECT_GE(meanMs, c.sleepMs - 1.0) << "level " << c.level;
    // Decoding and drawing come on top of the sleep.
    EXPECT_LE(median, c.sleepMs * 1.1 + 8.0) << "level " << c.level;
}

INSTANTIATE_TEST_SUITE_P(Levels, VideoPacingTest,
                         ::testing::Values(PaceCase{-2, 160.0, 5}, PaceCase{0, 40.0, 12},
                                           PaceCase{3, 5.0, 30}),
                         [](const auto& info) {
                             const int l = info.param.level;
                             return (l < 0 ? "Minus" : "Plus") + std::to_string(l < 0 ? -l : l);
                         });

TEST_F(VideoTaskTest, PauseHoldsThePictureAndEachFrameStepShowsExactlyOneMorePicture)
{
    Start();
    Feed(task);
    ASSERT_TRUE(WaitPictures(*log, 5));
    task.SetPause(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const int64_t held = log->LastIndex();
    const size_t drawsBefore = log->DrawCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(log->LastIndex(), held) << "paused: no new picture";
    EXPECT_EQ(log->DrawCount(), drawsBefore) << "paused: the held picture is not drawn again unasked";
    EXPECT_EQ(task.GetPlayTime(), static_cast<int64_t>(T0 + held / kTestRate));
    // A colour change draws the held picture once more.
    task.SetColor(60, 50, 50, 50);
    ASSERT_TRUE(WaitUntil([&] { return log->DrawCount() > drawsBefore; }, 6000));
    EXPECT_EQ(log->LastIndex(), held);

    // Stepping: each request decodes one packet, which gives one picture.
    for (int step = 1; step <= 3; ++step) {
        task.SetFrameStep(true);
        ASSERT_TRUE(WaitUntil([&] { return log->LastIndex() == held + step; }, 6000))
            << "step " << step;
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        EXPECT_EQ(log->LastIndex(), held + step) << "one picture per step";
    }
    // Leaving both modes plays on.
    task.SetFrameStep(false);
    task.SetPause(false);
    ASSERT_TRUE(WaitUntil([&] { return log->LastIndex() > held + 5; }, 6000));
}

// A pause or step asked while the next picture waits for its time keeps
// that picture undrawn: it is the first one shown on continue or step.
class HeldWhileDueTest : public VideoTaskTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HeldWhileDueTest, APictureWaitingForItsTimeIsNotDrawnAfterAPause)
{
    const bool step = GetParam();
    // At 1/32 speed each picture waits 1.28 s for its time.
    task.SetSpeedLevel(-5);
    Start();
    Feed(task, 0, 40);
    ASSERT_TRUE(WaitPictures(*log, 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int64_t held = log->LastIndex();
    task.SetPause(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_EQ(log->LastIndex(), held) << "a picture came after the pause";
    EXPECT_EQ(task.GetPlayTime(), static_cast<int64_t>(T0 + held / kTestRate));
    EXPECT_EQ(task.ShownPicture(), held);

    const size_t before = log->NewPictures().size();
    if (step) {
        for (int press = 1; press <= 2; ++press) {
            task.SetFrameStep(true);
            ASSERT_TRUE(WaitUntil([&] { return log->LastIndex() != held + press - 1; }, 6000))
                << "step " << press;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            EXPECT_EQ(log->LastIndex(), held + press) << "step " << press;
        }
    } else {
        task.SetSpeedLevel(0);
        task.SetPause(false);
        ASSERT_TRUE(WaitPictures(*log, before + 3));
        const auto pictures = log->NewPictures();
        for (size_t i = before; i < before + 3; ++i)
            EXPECT_EQ(pictures[i].index, held + static_cast<int64_t>(i - before) + 1)
                << "play goes on from the picture after the one held";
    }
}
INSTANTIATE_TEST_SUITE_P(Modes, HeldWhileDueTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Step" : "Continue"; });

// A free-running port far behind the other ports of its play (the play
// clock) skips to the next key picture rather than decoding every picture,
// which a slow machine could not do in time. The pictures it skipped are
// still decoded, in order, when the operator steps or the input ends.
class FarBehindTest : public VideoTaskTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override
    {
        task.Stop();
        PlayClock().Leave();
    }
};

TEST_P(FarBehindTest, SkipsToTheNextKeyPictureAndStillDecodesTheSkippedOnesWhenNeeded)
{
    const bool step = GetParam();
    ASSERT_FALSE(IsKey(1) || IsKey(2) || IsKey(3)) << "the record's groups are too short";
    // Another port of the play is 3 s of the stream further on.
    PlayClock().Join();
    const int64_t nowUs = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    PlayClock().Set(CPlayClock::Anchor{nowUs - 3000000, static_cast<int64_t>(T0) * 1000000, 1.0,
                                       nowUs});
    VideoParams params = Params();
    params.decode.threads = 1;  // each packet gives its picture at once
    Start(params);
    Feed(task, 0, 4);
    // The first picture is shown; the second, decoded only, shows how far
    // behind the port is: the two after it wait for their key picture.
    ASSERT_TRUE(WaitUntil([&] { return task.DroppedPictures() == 2; }, 15000))
        << "dropped " << task.DroppedPictures();
    EXPECT_EQ(log->NewPictures().front().index, 0);

    if (step) {
        // The pause shows the picture decoded last.
        task.SetPause(true);
        ASSERT_TRUE(WaitUntil([&] { return log->LastIndex() == 1; }, 6000))
            << "the pause showed " << log->LastIndex();
        for (int64_t next = 2; next <= 3; ++next) {
            task.SetFrameStep(true);
            ASSERT_TRUE(WaitUntil([&] { return log->LastIndex() == next; }, 6000))
                << "the step showed " << log->LastIndex();
        }
    } else {
        task.SetInputEnded(true);
        EXPECT_TRUE(WaitUntil([&] { return log->LastIndex() == 3; }, 6000))
            << "the last picture shown is " << log->LastIndex();
    }
}
INSTANTIATE_TEST_SUITE_P(Ends, FarBehindTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Step" : "InputEnds"; });

// A port that starts 1.5 s behind the play skips to the next key picture,
// which lies ahead of the play: it shows that group in order. The pictures
// its decoder still held from before the skip are late too, but they must
// not start another skip, which would take the port past the play for good.
TEST_F(FarBehindTest, TheSkipEndsAtTheKeyPictureTheDecoderHeldPicturesBefore)
{
    constexpr int kGop = 75;  // a key picture every 3 s
    TestRecord record;
    std::string why;
    ASSERT_TRUE(MakeTestRecord(2 * kGop + 25, 0, T0, &record, &why, kGop)) << why;
    for (size_t i = 0; i < record.video.size(); ++i)
        ASSERT_EQ((record.video[i]->flags & AV_PKT_FLAG_KEY) != 0, i % kGop == 0) << i;
    PlayClock().Join();
    PlayClock().Set(CPlayClock::Anchor{NowUs() - 1500000, static_cast<int64_t>(T0) * 1000000,
                                       1.0, NowUs()});
    VideoParams params = Params();
    params.decode.threads = 4;  // the decoder gives each picture three packets late
    Start(params);
    for (AVPacket* packet : record.video)
        task.Do(packet);
    ASSERT_TRUE(WaitUntil([&] { return log->LastIndex() >= kGop + 5; }, 15000))
        << "the last picture shown is " << log->LastIndex();
    std::vector<int64_t> shown;
    std::string shownText;
    for (const DrawRecord& picture : log->NewPictures()) {
        shown.push_back(picture.index);
        shownText += " " + std::to_string(picture.index);
    }
    SCOPED_TRACE("shown:" + shownText);
    ASSERT_GE(shown.size(), 7u);
    EXPECT_EQ(shown[0], 0);
    EXPECT_EQ(shown[1], kGop) << "the key picture the skip went to comes next";
    for (size_t i = 2; i < 7; ++i)
        EXPECT_EQ(shown[i], shown[i - 1] + 1) << "the group after it plays in order";
}

TEST_F(VideoTaskTest, AStepAskedWhileTheQueueIsEmptyWaitsForTheNextPacket)
{
    Start();
    Feed(task, 0, 20);
    ASSERT_TRUE(WaitUntil([&] { return task.QueuedPackets() == 0; }, 9000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int64_t held = log->LastIndex();
    task.SetFrameStep(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(log->LastIndex(), held);
    Feed(task, 20, 40);
    ASSERT_TRUE(WaitUntil([&] { return log->LastIndex() == held + 1; }, 6000));
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(log->LastIndex(), held + 1);
}

// Keeps the audio clock fresh at a value until stopped.
class AudioClockFeeder {
public:
    AudioClockFeeder(CVideoTask& task, int64_t time) : m_task(task), m_time(time)
    {
        m_thread = std::thread([this] {
            while (!m_stop) {
                m_task.SetAudioClock(m_time);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~AudioClockFeeder() { Stop(); }
    void Set(int64_t time) { m_time = time; }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    CVideoTask& m_task;
    std::atomic<int64_t> m_time;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST_F(VideoTaskTest, AheadOfTheSoundWaitsUntilItCatchesUpOrStopsComing)
{
    AudioClockFeeder audio(task, T0 - 3);
    Start();
    Feed(task);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(log->NewPictures().empty()) << "pictures more than 2 s ahead of the sound wait";

    audio.Set(T0);
    ASSERT_TRUE(WaitPictures(*log, 10));
    // Within 2 s of the sound: normal pacing, counted from the first picture
    // (a stalled stage shows its late pictures together, never one early).
    const auto pictures = log->NewPictures();
    EXPECT_GE((pictures[9].atUs - pictures[0].atUs) / 1000.0, 9 * 39.0);

    // The sound stops coming while the pictures are ahead of it: after the
    // stale time they go on with their own pacing.
    audio.Set(T0 - 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    audio.Stop();
    const int64_t stoppedAt = NowUs();
    const size_t shown = log->NewPictures().size();
    ASSERT_TRUE(WaitPictures(*log, shown + 3, 12000)) << "pictures froze when the sound stopped";
    const int64_t resumedAfterMs = (log->NewPictures()[shown].atUs - stoppedAt) / 1000;
    EXPECT_GE(resumedAfterMs, CVideoTask::kAudioClockStaleMs - 150);
}

TEST_F(VideoTaskTest, BehindTheSoundCatchesUpWithoutSleeping)
{
    AudioClockFeeder audio(task, T0 + CVideoTask::kSoundAheadLimit);
    Start();
    Feed(task);
    ASSERT_TRUE(WaitPictures(*log, 25));
    EXPECT_LT(MedianGapMs(log->NewPictures(), 20), 20.0);
}

TEST_F(VideoTaskTest, ARepositionForgetsTheAudioClock)
{
    // At 1/8 speed the sound's time goes stale only after 8 s, far longer
    // than a loaded machine takes to decode the first picture.
    const int64_t staleMs = int64_t(CVideoTask::kAudioClockStaleMs) << 3;
    task.SetSpeedLevel(-3);
    task.SetAudioClock(T0 - 5);  // set once, far behind
    Start();
    Feed(task, 0, 40);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(log->NewPictures().empty());
    task.Clear();
    const int64_t clearedAt = NowUs();
    Feed(task, 0, 40);
    ASSERT_TRUE(WaitPictures(*log, 1, int(staleMs / 2)))
        << "a cleared stage does not wait for the old audio clock to go stale";
    EXPECT_LT((log->NewPictures().front().atUs - clearedAt) / 1000, staleMs / 2);
}

TEST_F(VideoTaskTest, SyncClockHoldsAPortTooFarAheadOfTheMaster)
{
    // Port 1 plays the same pictures 20 s later on the clock.
    TestRecord late;
    for (const AVPacket* p : s_record->video) {
        AVPacket* copy = av_packet_clone(p);
        copy->dts += 20;
        late.video.push_back(copy);
    }
    CSyncClock clock;
    EXPECT_EQ(clock.Post(0, T0), 0);
    EXPECT_EQ(clock.Post(1, T0 + 20), 0);

    auto lateLog = std::make_shared<RenderLog>();
    CVideoTask lateTask;
    for (CVideoTask* t : {&task, &lateTask})
        t->SetSyncClock(&clock);
    VideoParams params = Params(0);
    params.syncToClock = true;
    Start(params);
    Attach(lateTask, lateLog);
    params.port = 1;
    lateTask.SetParams(params);
    ASSERT_TRUE(lateTask.Start());
    Feed(task, 0, 60);
    for (const AVPacket* p : late.video)
        lateTask.Do(const_cast<AVPacket*>(p));

    ASSERT_TRUE(WaitPictures(*log, 10));
    ASSERT_TRUE(WaitPictures(*lateLog, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(lateLog->NewPictures().size(), 1u) << "more than a second ahead of the clock: held";
    EXPECT_GT(lateLog->DrawCount(), 2u) << "the held picture is redrawn";
    EXPECT_EQ(lateTask.GetPlayTime(), static_cast<int64_t>(T0 + 20));

    // The master (now another port) reaches its second: the late port plays
    // the pictures of that second.
    task.Stop();
    clock.Remove(0);
    clock.Post(2, T0 + 20);
    ASSERT_TRUE(WaitPictures(*lateLog, 5));
    clock.Remove(2);
    EXPECT_EQ(clock.Master(), 1);
    lateTask.Stop();
}

// A renderer that takes ms for every picture: the stage cannot keep up.
class CSlowRender : public CRecordingRender {
public:
    CSlowRender(std::shared_ptr<RenderLog> log, int ms) : CRecordingRender(std::move(log)), m_ms(ms) {}
    bool Render(const AVFrame* frame) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(m_ms));
        return CRecordingRender::Render(frame);
    }

private:
    int m_ms;
};

struct EndedCase {
    const char* what;
    int renderMs;     // time each picture takes to draw
    int64_t newest;   // the picture shown last, at least
};

void PrintTo(const EndedCase& c, std::ostream* os)
{
    *os << c.what;
}

class EndedInputTest : public VideoTaskTest, public ::testing::WithParamInterface<EndedCase> {};

// The input of a synchronised port has ended before its stage is started
// again for a new set-up (the demux reaches the stream after the reader's
// last byte): the pictures the decoder holds back, or the last key picture
// dropped to keep up, are still shown once nothing more comes.
TEST_P(EndedInputTest, AStageRestartedAfterTheInputEndedShowsItsNewestPicture)
{
    const EndedCase c = GetParam();
    CSyncClock clock;  // nothing posted: no port holds this one back
    task.SetSyncClock(&clock);
    task.SetRenderFactory([l = log, ms = c.renderMs](uint32_t) { return new CSlowRender(l, ms); });
    VideoParams params = Params();
    params.syncToClock = true;
    params.decode.threads = 4;  // frame threads hold the last pictures back
    task.SetParams(params);
    ASSERT_TRUE(task.Start());
    task.SetInputEnded(true);
    task.Stop();
    ASSERT_TRUE(task.Start());
    task.SetSpeedLevel(2);
    Feed(task);
    EXPECT_TRUE(WaitUntil([&] { return log->LastIndex() >= c.newest; }, 30000))
        << "stays at picture " << log->LastIndex();
    task.Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Stages, EndedInputTest,
    ::testing::Values(EndedCase{"KeepingUp", 0, kFrames - 1},
                      // Dropping: the last group's key picture at least.
                      EndedCase{"Dropping", 60, (kFrames - 1) / kTestGop * kTestGop}),
    [](const auto& info) { return std::string(info.param.what); });

struct SnapCase {
    uint32_t type;
    const char* name;
    AVCodecID codec;
    AVPixelFormat format;
    const char* magic;
};

class SnapshotTest : public VideoTaskTest, public ::testing::WithParamInterface<SnapCase> {};

// Decodes a picture file; false when it is not one.
bool DecodePicture(const std::string& path, AVCodecID codec, AVFrame* out)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const AVCodec* dec = avcodec_find_decoder(codec);
    AVCodecContext* ctx = dec ? avcodec_alloc_context3(dec) : nullptr;
    AVPacket* pkt = av_packet_alloc();
    bool ok = ctx && pkt && !bytes.empty() && avcodec_open2(ctx, dec, nullptr) >= 0 &&
              av_new_packet(pkt, static_cast<int>(bytes.size())) >= 0;
    if (ok) {
        std::copy(bytes.begin(), bytes.end(), pkt->data);
        ok = avcodec_send_packet(ctx, pkt) >= 0 && avcodec_send_packet(ctx, nullptr) >= 0 &&
             avcodec_receive_frame(ctx, out) >= 0;
    }
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return ok;
}

std::string TempPath(const std::string& name)
{
    return testing::TempDir() + "quorbin_snap_" + std::to_string(getpid()) + "_" + name;
}

TEST_P(SnapshotTest, WritesThePictureOnScreenAsAFileOfItsFormat)
{
    const SnapCase c = GetParam();
    Start();
    Feed(task);
    ASSERT_TRUE(WaitPictures(*log, 5));
    task.SetPause(true);
    const std::string path = TempPath(c.name);
    std::remove(path.c_str());
    ASSERT_TRUE(task.Snapshot(path.c_str(), c.type));

    std::ifstream in(path, std::ios::binary);
    std::string head(8, '\0');
    in.read(head.data(), 8);
    EXPECT_EQ(head.compare(0, std::string(c.magic).size(), c.magic), 0);
    AVFrame* frame = av_frame_alloc();
    ASSERT_TRUE(DecodePicture(path, c.codec, frame));
    EXPECT_EQ(frame->width, kTestWidth);
    EXPECT_EQ(frame->height, kTestHeight);
    EXPECT_EQ(frame->format, c.format);
    // The test pattern's top-left corner is dark, its bottom-right bright.
    if (c.format != AV_PIX_FMT_YUVJ420P) {
        const uint8_t* tl = frame->data[0];
        const uint8_t* br = frame->data[0] + (kTestHeight - 1) * frame->linesize[0] +
                            (kTestWidth - 1) * 3;
        EXPECT_GT(br[0] + br[1] + br[2], tl[0] + tl[1] + tl[2]);
    }
    av_frame_free(&frame);
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SnapshotTest,
    ::testing::Values(SnapCase{kSnapBmp, "bmp", AV_CODEC_ID_BMP, AV_PIX_FMT_BGR24, "BM"},
                      SnapCase{kSnapJpeg, "jpeg", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P,
                               "\xFF\xD8\xFF"},
                      SnapCase{kSnapPng, "png", AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24, "\x89PNG"},
                      SnapCase{9, "other", AV_CODEC_ID_BMP, AV_PIX_FMT_BGR24, "BM"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoTaskTest, AFailedSnapshotAnswersFalseAndPlayGoesOn)
{
    LogCapture debug;
    EXPECT_FALSE(task.Snapshot(TempPath("none.png").c_str(), kSnapPng));
    EXPECT_TRUE(debug.Contains("Could not allocate picture frame data")) << debug.Text();

    Start();
    Feed(task);
    ASSERT_TRUE(WaitPictures(*log, 3));
    debug.Clear();
    const char* unwritable = "/nonexistent-quorbin-dir/snap.png";
    EXPECT_FALSE(task.Snapshot(unwritable, kSnapPng));
    EXPECT_TRUE(debug.Contains(std::string("Could not open ") + unwritable)) << debug.Text();
    // The frame lock was given back: pictures keep coming and a later
    // snapshot works.
    const size_t shown = log->NewPictures().size();
    ASSERT_TRUE(WaitPictures(*log, shown + 3, 9000));
    const std::string path = TempPath("after.bmp");
    EXPECT_TRUE(task.Snapshot(path.c_str(), kSnapBmp));
    std::remove(path.c_str());
}

TEST_F(VideoTaskTest, StartFailuresStopTheStageWithTheirLogLine)
{
    struct Case {
        const char* what;
        const char* line;
    };
    const Case cases[] = {
        {"decoder", "Video decode init failed, nPort: 7"},
        {"renderer", "Video render create failed, nPort: 7"},
        {"init", "Video render init failed, nPort: 7"},
    };
    for (const Case& c : cases) {
        LogCapture debug;
        auto failLog = std::make_shared<RenderLog>();
        CVideoTask t;
        VideoParams params = Params(7);
        if (std::string(c.what) == "decoder")
            params.decode.codecId = 0xFFFFFF;
        if (std::string(c.what) == "renderer")
            t.SetRenderFactory([](uint32_t) { return nullptr; });
        else
            Attach(t, failLog);
        failLog->initResult = std::string(c.what) != "init";
        t.SetParams(params);
        ASSERT_TRUE(t.Start());
        EXPECT_TRUE(WaitUntil([&] { return debug.Contains(c.line); }, 9000)) << debug.Text();
        // The line is written just before the stage flags its stop.
        EXPECT_TRUE(WaitUntil([&] { return t.IsStopping(); }, 3000)) << c.what;
        t.Stop();
        EXPECT_EQ(failLog->created, failLog->uninitialised) << c.what;
    }
}

TEST_F(VideoTaskTest, SoftwareDecodingIgnoresALostDeviceAndResetsTheRenderer)
{
    std::vector<int> statuses;
    std::mutex statusLock;
    VideoParams params = Params();
    params.deviceStatus = [&](int s) {
        std::lock_guard<std::mutex> guard(statusLock);
        statuses.push_back(s);
    };
    Start(params);
    Feed(task);
    ASSERT_TRUE(WaitPictures(*log, 3));
    log->ReportOnDraw(1);
    log->ReportOnDraw(2);
    // The reset is done once the renderer's resources are made again and
    // the stage said so.
    auto reported = [&] {
        std::lock_guard<std::mutex> guard(statusLock);
        return !statuses.empty();
    };
    ASSERT_TRUE(WaitUntil([&] { return log->createdRes >= 1 && reported(); }, 6000));
    EXPECT_FALSE(task.IsDeviceLost());
    EXPECT_EQ(log->resets, 1);
    EXPECT_EQ(log->createdRes, 1);
    const size_t shown = log->NewPictures().size();
    ASSERT_TRUE(WaitPictures(*log, shown + 3)) << "play goes on";
    std::lock_guard<std::mutex> guard(statusLock);
    EXPECT_EQ(statuses, std::vector<int>{0});
}

// A VA-API device that is never opened: decoding is set up on the hardware
// path and falls back per picture, which is enough to drive the recovery.
int UnopenedDevice(AVBufferRef** device)
{
    *device = av_hwdevice_ctx_alloc(AV_HWDEVICE_TYPE_VAAPI);
    return *device ? 0 : AVERROR(ENOMEM);
}

TEST_F(VideoTaskTest, HardwareDeviceLossPollsResetsAndRestartsAtAKeyFrame)
{
    VaapiDecoder::SetDeviceCreator(&UnopenedDevice);
    std::vector<int> statuses;
    std::mutex statusLock;
    VideoParams params = Params();
    params.decode.hwDecode = true;
    params.deviceStatus = [&](int s) {
        std::lock_guard<std::mutex> guard(statusLock);
        statuses.push_back(s);
    };
    Start(params);
    Feed(task);
    ASSERT_TRUE(WaitPictures(*log, 3));
    ASSERT_TRUE(task.IsHardware());
    log->checkStatus = 2;  // what the poll will find
    log->ReportOnDraw(1);
    ASSERT_TRUE(WaitUntil([&] { return task.IsDeviceLost(); }, 6000));
    const size_t before = log->NewPictures().size();
    ASSERT_TRUE(WaitUntil([&] { return !task.IsDeviceLost(); }, 9000));
    log->checkStatus = 0;
    ASSERT_TRUE(WaitPictures(*log, before + 2));
    const auto pictures = log->NewPictures();
    EXPECT_TRUE(IsKey(pictures[before].index))
        << "after the reset play restarts at a key frame, not at " << pictures[before].index;
    EXPECT_GE(log->resets, 1);
    EXPECT_GE(log->createdRes, 1);
    {
        // The poll's answer, then the recovery: the port is not left thinking
        // the device is still lost.
        std::lock_guard<std::mutex> guard(statusLock);
        EXPECT_EQ(statuses, (std::vector<int>{2, 0}));
    }
    task.Stop();
    VaapiDecoder::SetDeviceCreator(nullptr);
}

// A device that "opens" but is not there: the decoder cannot be recreated
// on it.
int EmptyDevice(AVBufferRef** device)
{
    *device = nullptr;
    return 0;
}

int NoDevice(AVBufferRef** device)
{
    *device = nullptr;
    return AVERROR(ENODEV);
}

struct LostHardwareCase {
    const char* name;
    VaapiDecoder::DeviceCreator creator;
    const char* line;
};

class LostHardwareTest : public VideoTaskTest,
                         public ::testing::WithParamInterface<LostHardwareCase> {};

TEST_P(LostHardwareTest, HardwareThatDoesNotComeBackAfterAResetGivesWayToSoftware)
{
    LogCapture debug;
    VaapiDecoder::SetDeviceCreator(&UnopenedDevice);
    VideoParams params = Params();
    params.decode.hwDecode = true;
    Start(params);
    Feed(task);
    ASSERT_TRUE(WaitPictures(*log, 3));
    ASSERT_TRUE(task.IsHardware());
    VaapiDecoder::SetDeviceCreator(GetParam().creator);
    log->checkStatus = 2;
    log->ReportOnDraw(1);
    ASSERT_TRUE(WaitUntil([&] { return task.IsDeviceLost(); }, 6000));
    ASSERT_TRUE(WaitUntil([&] { return !task.IsDeviceLost(); }, 9000))
        << "the stage must not poll for ever\n" << debug.Text();
    log->checkStatus = 0;
    EXPECT_TRUE(debug.Contains(GetParam().line)) << debug.Text();
    EXPECT_FALSE(task.IsHardware());
    const size_t shown = log->NewPictures().size();
    EXPECT_TRUE(WaitPictures(*log, shown + 3));
    task.Stop();
    VaapiDecoder::SetDeviceCreator(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, LostHardwareTest,
    ::testing::Values(LostHardwareCase{"DeviceGone", &NoDevice, "Video reset decoder device failed"},
                      LostHardwareCase{"DecoderRefused", &EmptyDevice,
                                       "Video create decoder failed after reset"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoTaskTest, ARepositionKeepsThePictureUntilTheDecoderGivesANewOne)
{
    Start();
    Feed(task, 0, 20);
    ASSERT_TRUE(WaitUntil([&] { return task.QueuedPackets() == 0 && log->NewPictures().size() >= 5; },
                          9000));
    task.Clear();
    // The first packets after a flush give no picture yet (decoder threads).
    Feed(task, 0, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(task.GetPlayTime(), static_cast<int64_t>(T0)) << "the shown picture's time stays";
    Feed(task, 1, 20);
    EXPECT_TRUE(WaitUntil([&] { return log->LastIndex() == 0; }, 6000))
        << "then the pictures of the new position follow";
}

TEST_F(VideoTaskTest, ColourAndFontGoToTheRendererWhileItExists)
{
    int b = -1, c = -1, s = -1, h = -1;
    task.GetColor(&b, &c, &s, &h);
    EXPECT_EQ(b, -1) << "no renderer: outputs unchanged";
    EXPECT_FALSE(task.SetOsdFont(20, 800));
    Start();
    ASSERT_TRUE(WaitUntil([&] { return log->initialised == 1; }, 6000));
    task.SetColor(10, 20, 30, 40);
    task.GetColor(&b, &c, &s, &h);
    EXPECT_EQ((std::vector<int>{b, c, s, h}), (std::vector<int>{10, 20, 30, 40}));
    EXPECT_TRUE(task.SetOsdFont(24, 400));
    EXPECT_EQ(task.CheckDeviceStatus(), 0);
}

TEST_F(VideoTaskTest, ControlCallsFromOtherThreadsWhilePlaying)
{
    Start();
    Feed(task);
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; !done; ++i) {
            task.SetColor(i % 101, 50, 50, 50);
            int b, c, s, h;
            task.GetColor(&b, &c, &s, &h);
            task.SetOsdFont(20, 800);
            task.CheckDeviceStatus();
            (void)task.GetPlayTime();
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; !done; ++i) {
            task.SetSpeedLevel(i % 4);
            task.SetPause(i % 3 == 0);
            task.SetAudioClock(i % 2 ? 0 : T0);
            task.SetSyncToClock(i % 5 == 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    threads.emplace_back([&] {
        const std::string path = TempPath("busy.png");
        for (int i = 0; !done; ++i) {
            task.Snapshot(path.c_str(), kSnapPng);
            if (i % 4 == 3) {
                task.Clear();
                Feed(task, 0, 30);
            }
            task.SetFrameStep(i % 2 == 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::remove(path.c_str());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    done = true;
    for (std::thread& t : threads)
        t.join();
    task.Stop();
    // A stopped stage starts again.
    task.SetFrameStep(false);
    task.SetPause(false);
    const size_t shown = log->NewPictures().size();
    ASSERT_TRUE(task.Start());
    Feed(task);
    EXPECT_TRUE(WaitPictures(*log, shown + 3));
    EXPECT_EQ(log->created, 2);
}

}  // namespace
