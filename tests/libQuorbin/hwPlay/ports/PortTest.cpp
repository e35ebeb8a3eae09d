#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavcodec/packet.h>
}

#include "PortTestFixture.h"
#include "hwPlay/CDemuxTask.h"
#include "hwPlay/CPlay.h"
#include "hwPlay/CPlayPortTable.h"
#include "hwPlay/CSyncClock.h"
#include "hwPlay/DemuxInput.h"
#include "hwPlay/InputWake.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kCapacity = 1 << 20;

// A table whose ports draw into a recording renderer and play sound through
// the clock-paced sink, following a clock of their own.
struct PortRig {
    std::shared_ptr<RenderLog> log[4];
    std::shared_ptr<SoundLog> sound = std::make_shared<SoundLog>();
    CSyncClock clock;
    std::unique_ptr<CPlayPortTable> table = std::make_unique<CPlayPortTable>();
    bool audioFails = false;

    PortRig()
    {
        for (auto& l : log)
            l = std::make_shared<RenderLog>();
        table->SetSyncClock(&clock);
    }
    // Ports 0-3 draw into log[port]; others into log[0].
    bool Open(int port, int mode)
    {
        auto l = log[port < 4 ? port : 0];
        auto s = sound;
        const bool failAudio = audioFails;
        table->SetRenderFactories(
            [l](uint32_t) -> CVideoRender* { return new CRecordingRender(l); },
            [s, failAudio](int) -> CAudioRender* {
                return failAudio ? nullptr : new CRecordingPcm(s);
            });
        return table->Open(port, nullptr, mode, kCapacity);
    }
};

std::vector<uint8_t> Stream(int frames, uint32_t start, int width = kTestWidth,
                            int height = kTestHeight, int audio = 0)
{
    std::vector<uint8_t> bytes;
    std::string why;
    EXPECT_TRUE(WriteTestRecord(frames, audio, start, &bytes, &why, width, height)) << why;
    return bytes;
}

// Collects the packets the demux stage hands on.
class Collector : public CThread {
public:
    void Do(void* data) override
    {
        const AVPacket* p = static_cast<const AVPacket*>(data);
        std::lock_guard<std::mutex> guard(lock);
        types.push_back(p->stream_index);
        keys.push_back((p->flags & AV_PKT_FLAG_KEY) != 0);
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return types.size();
    }
    std::mutex lock;
    std::vector<int> types;
    std::vector<bool> keys;

protected:
    void Main() override {}
};

}  // namespace

TEST(DemuxInput, ByteRingWrapsAndRefusesWhatDoesNotFit)
{
    DemuxInput in;
    ASSERT_TRUE(in.Setup(DemuxInput::kByteMode, 10));
    uint8_t data[12];
    for (int i = 0; i < 12; ++i)
        data[i] = static_cast<uint8_t>(i + 1);
    uint8_t out[16] = {};
    EXPECT_FALSE(in.PushBytes(data, 11));  // longer than the ring
    EXPECT_TRUE(in.PushBytes(data, 8));
    EXPECT_FALSE(in.PushBytes(data, 3));  // 8 held, 2 free
    EXPECT_EQ(in.ReadBytes(out, 16), 8u);
    EXPECT_EQ(0, std::memcmp(out, data, 8));
    // Wraps: 2 bytes at the end, 4 at the start.
    EXPECT_TRUE(in.PushBytes(data, 6));
    EXPECT_TRUE(in.PushBytes(data + 6, 4));
    EXPECT_FALSE(in.PushBytes(data, 1));
    EXPECT_EQ(in.ReadBytes(out, 3), 3u);
    EXPECT_EQ(in.ReadBytes(out + 3, 16), 7u);
    EXPECT_EQ(0, std::memcmp(out, data, 10));
    EXPECT_TRUE(in.Empty());
    EXPECT_FALSE(in.PushBytes(nullptr, 1));
    in.Release();
    EXPECT_FALSE(in.PushBytes(data, 1));
}

TEST(DemuxInput, ByteRingKeepsTheOrderOfEveryByteItTakes)
{
    // Random pushes and reads against a plain queue of the same bytes.
    for (uint32_t capacity : {1u, 7u, 64u, 1000u}) {
        DemuxInput in;
        ASSERT_TRUE(in.Setup(DemuxInput::kByteMode, capacity));
        std::deque<uint8_t> model;
        uint32_t seed = capacity * 2654435761u;
        auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
        uint8_t counter = 0;
        std::vector<uint8_t> chunk, out;
        for (int step = 0; step < 4000; ++step) {
            if (next() % 2) {
                chunk.resize(next() % (capacity + 2));
                for (uint8_t& b : chunk)
                    b = counter++;
                const bool fits = chunk.size() <= capacity - model.size();
                const bool taken = in.PushBytes(chunk.data(), static_cast<uint32_t>(chunk.size()));
                ASSERT_EQ(taken, fits) << capacity << " step " << step;
                if (taken)
                    model.insert(model.end(), chunk.begin(), chunk.end());
                else
                    counter = static_cast<uint8_t>(counter - chunk.size());
            } else {
                out.assign(next() % (capacity + 2), 0);
                const uint32_t n = in.ReadBytes(out.data(), static_cast<uint32_t>(out.size()));
                ASSERT_EQ(n, std::min(out.size(), model.size()));
                for (uint32_t i = 0; i < n; ++i) {
                    ASSERT_EQ(out[i], model.front()) << capacity << " step " << step;
                    model.pop_front();
                }
            }
        }
    }
}

TEST(DemuxInput, FrameModeCopiesFramesWithinCapacity)
{
    DemuxInput in;
    ASSERT_TRUE(in.Setup(DemuxInput::kFrameMode, 20));
    uint8_t bytes[16] = {0, 0, 1, 0xFD, 0, 0, 0, 0, 9, 8, 7, 6, 5, 4, 3, 2};
    H264_PARSER_FRAME f{};
    f.frame = bytes;
    f.frameLength = 16;
    f.payloadLength = 8;
    EXPECT_TRUE(in.PushFrame(&f));
    EXPECT_FALSE(in.PushFrame(&f));  // 4 bytes left
    H264_PARSER_FRAME bad = f;
    bad.payloadLength = 17;  // a payload longer than its frame
    EXPECT_FALSE(in.PushFrame(&bad));
    bytes[8] = 0;  // the queued copy is the store's own
    DemuxFrame out;
    ASSERT_TRUE(in.PopFrame(&out));
    EXPECT_EQ(out.record.payload[0], 9);
    EXPECT_EQ(out.record.payload, out.record.frame + 8);
    EXPECT_TRUE(in.PushFrame(&f));
    in.Clear();
    EXPECT_TRUE(in.Empty());
}

TEST(DemuxTask, PacketsPassOnlyFromAKeyFrameAndAgainAfterAReset)
{
    ParsedStream s;
    ASSERT_TRUE(ParseStream(Stream(12, TestStartStamp()), &s));
    // Frames: info, then key, 4 non-key, key, ...
    size_t firstKey = 0;
    while (s.frames[firstKey].type != H264_PARSER_TYPE_VIDEO)
        ++firstKey;
    Collector sink;
    CDemuxTask demux;
    demux.SetInput(kCapacity, 1);
    demux.SetNext(&sink);
    EXPECT_FALSE(demux.InputFrame(&s.frames[0]));  // not running
    ASSERT_TRUE(demux.Start());
    // Non-key pictures first: dropped.
    ASSERT_TRUE(FeedFrames(s, firstKey + 1, firstKey + 4, [&](auto f) { return demux.InputFrame(f); }));
    ASSERT_TRUE(WaitUntil([&] { return demux.Drained(); }, 6000));
    EXPECT_EQ(sink.Count(), 0u);
    ASSERT_TRUE(FeedFrames(s, firstKey, firstKey + 5, [&](auto f) { return demux.InputFrame(f); }));
    ASSERT_TRUE(WaitUntil([&] { return sink.Count() == 5; }, 6000));
    EXPECT_TRUE(sink.keys[0]);
    EXPECT_EQ(sink.types[0], H264_PARSER_TYPE_VIDEO);
    demux.ResetInput();
    ASSERT_TRUE(FeedFrames(s, firstKey + 1, firstKey + 5, [&](auto f) { return demux.InputFrame(f); }));
    ASSERT_TRUE(WaitUntil([&] { return demux.Drained(); }, 6000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sink.Count(), 5u);
    demux.Stop();
    EXPECT_FALSE(demux.InputFrame(&s.frames[0]));
}

class PortPlay : public ::testing::TestWithParam<int> {};

// Mode 0 feeds raw bytes in odd pieces through the byte ring; mode 1 feeds
// frame records.
TEST_P(PortPlay, PlaysEveryPictureOfAStreamWithSound)
{
    const int mode = GetParam();
    PortRig rig;
    const auto bytes = Stream(50, TestStartStamp(), kTestWidth, kTestHeight, 50);
    ASSERT_TRUE(rig.Open(5, mode));
    ASSERT_TRUE(rig.table->Start(5));
    ASSERT_TRUE(rig.table->Faster(5));
    ASSERT_TRUE(rig.table->Faster(5));
    ASSERT_TRUE(rig.table->OpenSound(5));
    if (mode == 0) {
        ASSERT_TRUE(FeedBytes(bytes, 1000, [&](const uint8_t* d, uint32_t n) {
            return rig.table->InputData(5, d, n);
        }));
    } else {
        ParsedStream s;
        ASSERT_TRUE(ParseStream(bytes, &s));
        ASSERT_TRUE(FeedFrames(s, 0, s.frames.size(),
                               [&](auto f) { return rig.table->InputFrame(5, f); }));
    }
    // The decoder keeps a few pictures of the stream's end until more come.
    ASSERT_TRUE(WaitUntil([&] { return rig.log[0]->NewPictures().size() >= 40; }, 24000))
        << rig.log[0]->NewPictures().size();
    const auto pics = rig.log[0]->NewPictures();
    EXPECT_EQ(pics.front().width, kTestWidth);
    EXPECT_EQ(pics.front().time, TestStartStamp());
    for (size_t i = 0; i < pics.size(); ++i)
        EXPECT_EQ(pics[i].index, static_cast<int64_t>(i));
    EXPECT_EQ(pics.back().time, TestStartStamp() + 1);
    EXPECT_EQ(rig.table->GetPlayTime(5), TestStartStamp() + 1);
    EXPECT_TRUE(WaitUntil([&] { return rig.sound->writes.load() > 0; }, 6000));
    EXPECT_TRUE(rig.table->Stop(5));
    EXPECT_EQ(rig.table->SoundPort(), -1);
    EXPECT_EQ(rig.table->GetPlayTime(5), 0);
}
INSTANTIATE_TEST_SUITE_P(Modes, PortPlay, ::testing::Values(0, 1));

namespace {
struct InfoLog {
    std::mutex lock;
    std::vector<std::string> texts;
    int port = -1;
};
void CollectInfo(int port, int, const char* text, int length, void* user)
{
    InfoLog* log = static_cast<InfoLog*>(user);
    std::lock_guard<std::mutex> guard(log->lock);
    log->port = port;
    log->texts.emplace_back(text, strnlen(text, static_cast<size_t>(length)));
}
}  // namespace

TEST(Port, PlaysARecordFileOfTheSimulatorWithItsInfoFrames)
{
    const char* bin = std::getenv("QUORBIN_BINARY_DIR");
    const fs::path dir = fs::path(bin ? bin : ".") / "demo" / "demo_backup";
    fs::path file;
    if (fs::exists(dir)) {
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            if (e.path().extension() == ".h264" && (file.empty() || e.path() < file))
                file = e.path();
        }
    }
    if (file.empty())
        GTEST_SKIP() << "no simulator backup folder in " << dir;
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    bytes.resize(std::min<size_t>(bytes.size(), 200000));
    PortRig rig;
    InfoLog info;
    ASSERT_TRUE(rig.Open(2, 0));
    ASSERT_TRUE(rig.table->SetInfoCallback(2, &CollectInfo, &info));
    ASSERT_TRUE(rig.table->Start(2));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(rig.table->Faster(2));
    ASSERT_TRUE(FeedBytes(bytes, 7001, [&](const uint8_t* d, uint32_t n) {
        return rig.table->InputData(2, d, n);
    }, 10000));
    ASSERT_TRUE(WaitUntil([&] { return rig.log[2]->NewPictures().size() >= 20; }, 30000))
        << rig.log[2]->NewPictures().size();
    const auto pics = rig.log[2]->NewPictures();
    for (size_t i = 1; i < pics.size(); ++i)
        EXPECT_LE(pics[i - 1].time, pics[i].time);
    EXPECT_GT(pics.front().width, 0);
    std::lock_guard<std::mutex> guard(info.lock);
    ASSERT_FALSE(info.texts.empty());
    EXPECT_EQ(info.port, 2);
    EXPECT_NE(info.texts.front().find("GPS"), std::string::npos) << info.texts.front();
}

// A reposition while the demux stage is between taking input and handing
// its packets on: the frames it took before the reset belong to the old
// position and are never shown. The byte mode parses a whole read at once;
// the info frame's callback holds the stage inside such a read (at the info
// frame of the second second, its key picture right behind it) while the
// port is reset and given the new position.
TEST(Port, FramesTakenBeforeARepositionAreNotShownAfterIt)
{
    const uint32_t start = TestStartStamp();
    const uint32_t moved = start + 1800;
    PortRig rig;
    struct Hold {
        std::mutex lock;
        std::condition_variable cond;
        bool inside = false, released = false;
    } hold;
    ASSERT_TRUE(rig.Open(2, 0));
    ASSERT_TRUE(rig.table->SetInfoCallback(
        2,
        [](int, int, const char*, int, void* user) {
            Hold* h = static_cast<Hold*>(user);
            std::unique_lock<std::mutex> guard(h->lock);
            if (h->released)
                return;
            h->inside = true;
            h->cond.notify_all();
            h->cond.wait(guard, [h] { return h->released; });
        },
        &hold));
    ASSERT_TRUE(rig.table->Start(2));
    ASSERT_TRUE(rig.table->Faster(2));
    ASSERT_TRUE(rig.table->Faster(2));
    // The first stream's info frame comes before any key picture and is
    // not handed on; the second's is.
    const auto first = Stream(25, start);
    const auto second = Stream(50, start + 1);
    ASSERT_TRUE(rig.table->InputData(2, first.data(), static_cast<uint32_t>(first.size())));
    ASSERT_TRUE(WaitUntil([&] { return !rig.log[2]->NewPictures().empty(); }, 10000));
    ASSERT_TRUE(rig.table->InputData(2, second.data(), static_cast<uint32_t>(second.size())));
    {
        std::unique_lock<std::mutex> guard(hold.lock);
        ASSERT_TRUE(hold.cond.wait_for(guard, std::chrono::seconds(10), [&] { return hold.inside; }));
    }
    ASSERT_TRUE(rig.table->Reset(2, 1));
    const auto next = Stream(50, moved);
    ASSERT_TRUE(FeedBytes(next, 1000, [&](const uint8_t* d, uint32_t n) {
        return rig.table->InputData(2, d, n);
    }));
    {
        std::lock_guard<std::mutex> guard(hold.lock);
        hold.released = true;
        hold.cond.notify_all();
    }
    auto newOnes = [&] {
        size_t n = 0;
        for (const auto& d : rig.log[2]->NewPictures())
            n += d.time >= moved;
        return n;
    };
    ASSERT_TRUE(WaitUntil([&] { return newOnes() >= 40; }, 24000)) << newOnes();
    for (const auto& d : rig.log[2]->NewPictures())
        EXPECT_TRUE(d.time == start || d.time >= moved)
            << "picture " << d.index << " of " << d.time - start << " s after the start";
    EXPECT_TRUE(rig.table->Stop(2));
}

// A start at a time inside a file: decoding begins at an earlier key
// picture, and what lies before the time is decoded unseen. Nor is its
// sound played: the sound paces the input, so playing it would hold the
// first picture of the time asked back by that span.
TEST(Port, AStartInsideAFileShowsTheTimeAskedFirstWithoutPlayingWhatLiesBefore)
{
    const uint32_t start = TestStartStamp();
    constexpr int kHiddenSeconds = 4, kShownSeconds = 1;
    constexpr int kFrames = (kHiddenSeconds + kShownSeconds) * kTestRate;
    const uint32_t asked = start + kHiddenSeconds;
    PortRig rig;
    ASSERT_TRUE(rig.Open(1, 1));
    ASSERT_TRUE(rig.table->Start(1));
    ASSERT_TRUE(rig.table->OpenSound(1));
    ASSERT_TRUE(rig.table->SetShowFrom(1, asked));
    ParsedStream s;
    ASSERT_TRUE(ParseStream(Stream(kFrames, start, kTestWidth, kTestHeight, kFrames), &s));
    std::atomic<bool> fed{false};
    std::thread feeder([&] {
        fed = FeedFrames(s, 0, s.frames.size(), [&](auto f) { return rig.table->InputFrame(1, f); },
                         60000);
    });
    const bool shown = WaitUntil([&] { return !rig.log[1]->NewPictures().empty(); }, 60000);
    // The output has had no sound but that of the time asked on.
    const int soundBefore = rig.sound->writes.load();
    feeder.join();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(fed.load());
    const auto first = rig.log[1]->NewPictures().front();
    EXPECT_EQ(first.time, asked);
    EXPECT_EQ(first.index, kHiddenSeconds * kTestRate);
    EXPECT_LE(soundBefore, kShownSeconds * kTestRate);
    // The sound of the time asked is played.
    EXPECT_TRUE(WaitUntil([&] { return rig.sound->writes.load() > 0; }, 10000));
    EXPECT_TRUE(rig.table->Stop(1));
}

TEST(Port, ASizeChangeMidStreamRestartsTheVideoStage)
{
    PortRig rig;
    auto bytes = Stream(20, TestStartStamp());
    const auto bigger = Stream(20, TestStartStamp() + 1, 320, 240);
    bytes.insert(bytes.end(), bigger.begin(), bigger.end());
    ASSERT_TRUE(rig.Open(0, 0));
    ASSERT_TRUE(rig.table->Start(0));
    ASSERT_TRUE(FeedBytes(bytes, 4096, [&](const uint8_t* d, uint32_t n) {
        return rig.table->InputData(0, d, n);
    }));
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto p = rig.log[0]->NewPictures();
            return !p.empty() && p.back().width == 320;
        },
        15000));
    // The queued pictures of the old size were shown before the restart.
    const auto pics = rig.log[0]->NewPictures();
    EXPECT_EQ(pics.front().width, kTestWidth);
    size_t small = 0;
    while (small < pics.size() && pics[small].width == kTestWidth)
        ++small;
    EXPECT_GE(small, 12u);
    MediaInfo info;
    ASSERT_TRUE(rig.table->PortInfo(0, &info));
    EXPECT_EQ(info.video.decode.width, 320u);
    EXPECT_EQ(info.video.decode.height, 240u);
    EXPECT_EQ(info.video.decode.frameRate, static_cast<uint32_t>(kTestRate));
    EXPECT_GE(rig.log[0]->created.load(), 2);
}

TEST(Port, ANewFrameRateReachesTheVideoStage)
{
    PortRig rig;
    ParsedStream s;
    ASSERT_TRUE(ParseStream(Stream(40, TestStartStamp()), &s));
    // From the third key frame on the stream says 50 pictures a second,
    // and its time stamps hold 50 pictures a second from the next second.
    int keys = 0;
    int fast = 0;
    for (H264_PARSER_FRAME& f : s.frames) {
        if (f.type == H264_PARSER_TYPE_VIDEO && f.subtype == H264_PARSER_SUBTYPE_KEY)
            ++keys;
        if (keys >= 3) {
            f.frameRate = 50;
            f.timeStamp = TestStartStamp() + 1 + static_cast<uint32_t>(fast / 50);
            if (f.type == H264_PARSER_TYPE_VIDEO)
                ++fast;
        }
    }
    ASSERT_TRUE(rig.Open(0, 1));
    ASSERT_TRUE(rig.table->Start(0));
    ASSERT_TRUE(FeedFrames(s, 0, s.frames.size(), [&](auto f) { return rig.table->InputFrame(0, f); }));
    MediaInfo info;
    ASSERT_TRUE(WaitUntil(
        [&] { return rig.table->PortInfo(0, &info) && info.video.decode.frameRate == 50; }, 15000));
    EXPECT_TRUE(WaitUntil([&] { return rig.log[0]->created.load() >= 2; }, 9000));
    // Pictures of the new rate are paced at 20 ms, not 40 ms.
    ASSERT_TRUE(WaitUntil([&] { return rig.log[0]->LastIndex() >= 28; }, 15000));
    std::vector<DrawRecord> shown;
    for (const DrawRecord& d : rig.log[0]->NewPictures()) {
        if (d.index >= 12)
            shown.push_back(d);
    }
    ASSERT_GE(shown.size(), 8u);
    const int64_t meanUs = (shown.back().atUs - shown.front().atUs) / int64_t(shown.size() - 1);
    EXPECT_LT(meanUs, 30000);
}

struct FirstKeyCase {
    const char* name;
    int width, height;
    bool hevc;
    uint32_t codecId;
};
class PortFirstKey : public ::testing::TestWithParam<FirstKeyCase> {};

// The first key picture sets the video stage up, once, with the stream's
// size and coding, also for H.265 at the stage's default size and rate.
TEST_P(PortFirstKey, SetsTheVideoStageUpOnceWithTheStreamsCoding)
{
    const FirstKeyCase c = GetParam();
    std::vector<uint8_t> bytes;
    std::string why;
    ASSERT_TRUE(WriteTestRecord(20, 0, TestStartStamp(), &bytes, &why, c.width, c.height, nullptr,
                                c.hevc))
        << why;
    PortRig rig;
    ASSERT_TRUE(rig.Open(3, 0));
    ASSERT_TRUE(rig.table->Start(3));
    ASSERT_TRUE(FeedBytes(bytes, 4096, [&](const uint8_t* d, uint32_t n) {
        return rig.table->InputData(3, d, n);
    }));
    ASSERT_TRUE(WaitUntil([&] { return rig.log[3]->NewPictures().size() >= 10; }, 15000))
        << rig.log[3]->NewPictures().size();
    EXPECT_EQ(rig.log[3]->NewPictures().front().width, c.width);
    MediaInfo info;
    ASSERT_TRUE(rig.table->PortInfo(3, &info));
    EXPECT_EQ(info.video.decode.codecId, c.codecId);
    EXPECT_EQ(rig.log[3]->created.load(), 1);
}
INSTANTIATE_TEST_SUITE_P(Streams, PortFirstKey,
                         ::testing::Values(FirstKeyCase{"H264", kTestWidth, kTestHeight, false,
                                                        AV_CODEC_ID_H264},
                                           FirstKeyCase{"H265Cif", 352, 288, true,
                                                        AV_CODEC_ID_HEVC}),
                         [](const auto& info) { return std::string(info.param.name); });

// A port alone decodes with every hardware thread; ports playing together
// share them, one each at the least.
TEST(PortTable, PortsPlayingTogetherShareTheDecodingThreads)
{
    const uint32_t hardware = std::max(1u, std::thread::hardware_concurrency());
    const int together = static_cast<int>(std::min<uint32_t>(hardware, 16));
    const auto bytes = Stream(3, TestStartStamp());
    PortRig rig;
    auto threadsOf = [&](int port) {
        MediaInfo info;
        EXPECT_TRUE(WaitUntil(
            [&] {
                return rig.table->PortInfo(port, &info) &&
                       info.video.decode.width == static_cast<uint32_t>(kTestWidth);
            },
            9000))
            << "port " << port;
        return info.video.decode.threads;
    };
    ASSERT_TRUE(rig.Open(0, 0));
    ASSERT_TRUE(rig.table->Start(0));
    ASSERT_TRUE(rig.table->InputData(0, bytes.data(), static_cast<uint32_t>(bytes.size())));
    EXPECT_EQ(threadsOf(0), hardware);
    ASSERT_TRUE(rig.table->Stop(0));

    for (int port = 0; port < together; ++port) {
        ASSERT_TRUE(rig.Open(port, 0));
        ASSERT_TRUE(rig.table->Start(port));
    }
    for (int port = 0; port < together; ++port)
        ASSERT_TRUE(rig.table->InputData(port, bytes.data(), static_cast<uint32_t>(bytes.size())));
    for (int port = 0; port < together; ++port)
        EXPECT_EQ(threadsOf(port), std::max<uint32_t>(1, hardware / together)) << "port " << port;
    for (int port = 1; port < together; ++port)
        ASSERT_TRUE(rig.table->Stop(port));

    // When the ports playing change, each decoder takes its new share at
    // its next key picture: port 0, left alone, all threads; with a port
    // started beside it again, half of them.
    auto sharedBy = [&](int ports) {
        const uint32_t want = std::max<uint32_t>(1, hardware / static_cast<uint32_t>(ports));
        MediaInfo info;
        return WaitUntil(
            [&] {
                if (rig.table->PortInfo(0, &info) && info.video.decode.threads == want)
                    return true;
                rig.table->InputData(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return false;
            },
            15000);
    };
    EXPECT_TRUE(sharedBy(1));
    ASSERT_TRUE(rig.Open(1, 0));
    ASSERT_TRUE(rig.table->Start(1));
    EXPECT_TRUE(sharedBy(2));
    // The pictures go on reaching the screen (through the renderer the
    // table now makes).
    auto drawn = [&] { return rig.log[0]->DrawCount() + rig.log[1]->DrawCount(); };
    const size_t before = drawn();
    rig.table->InputData(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_TRUE(WaitUntil([&] { return drawn() > before; }, 9000));
}

TEST(Port, ADeadAudioStageFallsBackAndVideoPlaysOn)
{
    PortRig rig;
    rig.audioFails = true;
    LogCapture capture;
    const auto bytes = Stream(40, TestStartStamp(), kTestWidth, kTestHeight, 40);
    ASSERT_TRUE(rig.Open(1, 0));
    ASSERT_TRUE(rig.table->Start(1));
    for (int i = 0; i < 5; ++i)
        rig.table->Faster(1);
    ASSERT_TRUE(FeedBytes(bytes, 2048, [&](const uint8_t* d, uint32_t n) {
        return rig.table->InputData(1, d, n);
    }));
    ASSERT_TRUE(WaitUntil([&] { return rig.log[1]->NewPictures().size() >= 30; }, 24000))
        << rig.log[1]->NewPictures().size();
    // The fallback is taken when a sound packet finds the stage dead: on a
    // loaded machine the stage can fail after the stream's last one, so
    // sound goes on coming (the stream again) until the fallback is seen.
    const auto more = Stream(40, TestStartStamp() + 2, kTestWidth, kTestHeight, 40);
    EXPECT_TRUE(WaitUntil([&] {
        if (capture.Contains("silent output"))
            return true;
        FeedBytes(more, 2048, [&](const uint8_t* d, uint32_t n) {
            return rig.table->InputData(1, d, n);
        });
        return capture.Contains("silent output");
    }, 24000)) << capture.Text();
}

TEST(Port, ADeadVideoStageDropsItsPacketsAndSaysSo)
{
    PortRig rig;
    rig.log[1]->initResult = false;  // the renderer cannot start
    LogCapture capture;
    const auto bytes = Stream(60, TestStartStamp());
    ASSERT_TRUE(rig.Open(1, 0));
    ASSERT_TRUE(rig.table->Start(1));
    // Input never stays blocked behind the dead stage.
    ASSERT_TRUE(FeedBytes(bytes, 1024, [&](const uint8_t* d, uint32_t n) {
        return rig.table->InputData(1, d, n);
    }, 3000));
    EXPECT_TRUE(WaitUntil([&] { return capture.Contains("Video stage not running"); }, 9000))
        << capture.Text();
    EXPECT_EQ(rig.log[1]->DrawCount(), 0u);
    EXPECT_EQ(rig.table->GetPlayTime(1), 0);
    // Stop and start again: the port takes input again.
    EXPECT_TRUE(rig.table->Stop(1));
    EXPECT_TRUE(rig.table->Start(1));
    EXPECT_TRUE(rig.table->InputData(1, bytes.data(), 1024));
}

namespace {

// A port on recording renderers and a sync clock of its own.
struct RecordingPort {
    explicit RecordingPort(uint32_t port, CInputWake* wake = nullptr) : play(port)
    {
        play.SetRenderFactories([log = log](uint32_t) { return new CRecordingRender(log); },
                                [sound = sound](int) { return new CRecordingPcm(sound); });
        play.SetSyncClock(&clock);
        if (wake)
            play.SetInputWake(wake);
    }
    // Set up for frame records, free or synchronised, and started.
    bool Start(bool synchronised = false)
    {
        MediaInfo info;
        info.inputCapacity = kCapacity;
        info.inputMode = 1;
        info.synchronised = synchronised;
        return play.Init(info) && play.Start();
    }
    std::shared_ptr<RenderLog> log = std::make_shared<RenderLog>();
    std::shared_ptr<SoundLog> sound = std::make_shared<SoundLog>();
    CSyncClock clock;
    CPlay play;
};

// Starts the port at the speed level, plays the stream's first frames until
// a picture is drawn, and pauses it.
::testing::AssertionResult PlayThenPause(RecordingPort& port, const ParsedStream& s, size_t first,
                                         int level = 0)
{
    CPlay& play = port.play;
    if (!port.Start())
        return ::testing::AssertionFailure() << "the port did not start";
    for (int i = 0; i < level; ++i)
        if (!play.Faster())
            return ::testing::AssertionFailure() << "level " << i + 1 << " refused";
    if (!FeedFrames(s, 0, first, [&](auto f) { return play.InputFrame(f); }))
        return ::testing::AssertionFailure() << "the first " << first << " frames were refused";
    if (!WaitUntil([&] { return port.log->DrawCount() > 0; }, 9000))
        return ::testing::AssertionFailure() << "no picture was drawn";
    if (!play.SetPause(true))
        return ::testing::AssertionFailure() << "the pause was refused";
    return ::testing::AssertionSuccess();
}

// Feeds frames from `fed` on, one a millisecond, until input is blocked or
// the stream ends; the index reached.
size_t FeedUntilBlocked(CPlay& play, const ParsedStream& s, size_t fed)
{
    while (fed < s.frames.size() && !play.InputBlocked()) {
        if (play.InputFrame(&s.frames[fed]))
            ++fed;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return fed;
}

}  // namespace

class PortQueue : public ::testing::TestWithParam<int> {};

// With the video stage paused, the stage takes 2 x its limit (3, doubled
// per level above 0), then the port's queue blocks input at 0.8 x 32.
TEST_P(PortQueue, InputIsBlockedWhenTheQueueFills)
{
    const int level = GetParam();
    ParsedStream s;
    ASSERT_TRUE(ParseStream(Stream(level ? 260 : 60, TestStartStamp()), &s));
    RecordingPort port(2);
    CPlay& play = port.play;
    ASSERT_TRUE(PlayThenPause(port, s, 15, level));
    const size_t fed = FeedUntilBlocked(play, s, 15);
    ASSERT_TRUE(play.InputBlocked()) << fed;
    EXPECT_FALSE(play.InputFrame(&s.frames[fed]));
    EXPECT_GE(play.VideoCount(), 26);
    EXPECT_EQ(play.VideoLimit(), 64);
    const int stageHolds = 2 * play.StageLimit();
    EXPECT_EQ(stageHolds, level ? 192 : 6);
    EXPECT_GE(fed, static_cast<size_t>(stageHolds + 26 - 8));
    ASSERT_TRUE(play.SetPause(false));
    // Unpaused, the queue drains and input is taken again.
    EXPECT_TRUE(WaitUntil([&] { return !play.InputBlocked(); }, 15000));
    EXPECT_TRUE(FeedFrames(s, fed, s.frames.size(), [&](auto f) { return play.InputFrame(f); }));
    play.Stop();
}
INSTANTIATE_TEST_SUITE_P(SpeedLevels, PortQueue, ::testing::Values(0, 5));

// Each queue holds input back on its own account: the sound queue, empty
// once the stream's few sound frames have played, does not reopen input
// while the paused video queue is full. Its feeder looks every 40 ms, so a
// block it lifted wrongly lets frames in within the window below.
TEST(Port, AFullVideoQueueStaysBlockedWhileTheSoundQueueHasRoom)
{
    ParsedStream s;
    ASSERT_TRUE(ParseStream(Stream(120, TestStartStamp(), kTestWidth, kTestHeight, 4), &s));
    RecordingPort port(2);
    CPlay& play = port.play;
    ASSERT_TRUE(PlayThenPause(port, s, 40));
    size_t fed = FeedUntilBlocked(play, s, 40);
    ASSERT_TRUE(play.InputBlocked()) << fed;
    // Input taken before the block may still be on its way into the video
    // queue: frames let in show as input calls that succeed.
    int taken = 0;
    for (int i = 0; i < 80 && fed < s.frames.size(); ++i) {
        if (play.InputFrame(&s.frames[fed])) {
            ++fed;
            ++taken;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(taken, 0);
    EXPECT_TRUE(play.InputBlocked());
    ASSERT_TRUE(play.SetPause(false));
    EXPECT_TRUE(WaitUntil([&] { return !play.InputBlocked(); }, 15000));
    play.Stop();
}

// The stage waits in its paused or stepping state, with no picture on its
// way.
bool Settled(CPlay& play, RenderLog& log)
{
    // A held picture is drawn again on a colour change; a stage still
    // showing new pictures draws a new one first.
    return WaitUntil(
        [&] {
            const size_t before = log.DrawCount();
            if (before == 0)
                return false;
            int c[4] = {50, 50, 50, 50};
            play.GetColor(&c[0], &c[1], &c[2], &c[3]);
            play.SetColor(c[0], c[1], c[2], c[3]);
            if (!WaitUntil([&] { return log.DrawCount() > before; }, 3000))
                return false;
            const auto d = log.Draws();
            return d[before].index == d[before - 1].index;
        },
        9000);
}

// Feeds the stream's frames from `from` on, one a millisecond, retrying a
// refused frame, until all are in or the feeder goes.
class StreamFeeder {
public:
    StreamFeeder(CPlay& play, const ParsedStream& s, size_t from)
        : m_thread([this, &play, &s, from] {
              for (size_t i = from; i < s.frames.size() && !m_done;) {
                  if (play.InputFrame(&s.frames[i]))
                      ++i;
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    ~StreamFeeder()
    {
        m_done = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

class PortFrameStep : public ::testing::TestWithParam<int> {};

// Stepping a stream with sound, paused first, at normal speed and after a
// speed change: every step shows the picture after the one before, for as
// long as steps are asked, while input is fed as the port takes it. The
// held sound stage keeps no input out for good.
TEST_P(PortFrameStep, EachStepShowsTheNextPictureOnAStreamWithSound)
{
    constexpr int kSteps = 120;
    ParsedStream s;
    ASSERT_TRUE(ParseStream(Stream(260, TestStartStamp(), kTestWidth, kTestHeight, 260), &s));
    RecordingPort port(2);
    CPlay& play = port.play;
    ASSERT_TRUE(PlayThenPause(port, s, 30, GetParam()));
    StreamFeeder feeder(play, s, 30);
    ASSERT_TRUE(Settled(play, *port.log));
    int64_t shown = port.log->LastIndex();
    for (int step = 1; step <= kSteps; ++step) {
        ASSERT_EQ(port.log->LastIndex(), shown) << "step " << step << ": a picture came unasked";
        ASSERT_TRUE(play.SetFrameStep(true));
        ASSERT_TRUE(WaitUntil([&] { return port.log->LastIndex() != shown; }, 9000))
            << "step " << step << " showed nothing; blocked " << play.InputBlocked()
            << ", video queue " << play.VideoCount() << ", sound queue " << play.AudioCount();
        ASSERT_EQ(port.log->LastIndex(), shown + 1) << "step " << step;
        shown = port.log->LastIndex();
        ASSERT_TRUE(Settled(play, *port.log)) << "step " << step;
    }
    // The sound read ahead of the stepped pictures is kept, within bounds.
    EXPECT_LE(play.AudioCount(), CPlay::kAudioHeldLimit);
    // Leaving frame step plays on.
    ASSERT_TRUE(play.SetFrameStep(false));
    ASSERT_TRUE(play.SetPause(false));
    EXPECT_TRUE(WaitUntil([&] { return port.log->LastIndex() > shown + 10; }, 15000));
    play.Stop();
}
INSTANTIATE_TEST_SUITE_P(SpeedLevels, PortFrameStep, ::testing::Values(0, 3));

class PortEarlyModes : public ::testing::TestWithParam<bool> {};

// A pause or a step and a colour given before the first key picture has set
// the video stage up hold once it starts: the first picture is shown and
// held, in the colour given, until a step asks for the next.
TEST_P(PortEarlyModes, HoldOnceTheVideoStageStarts)
{
    const bool step = GetParam();
    ParsedStream s;
    ASSERT_TRUE(ParseStream(Stream(60, TestStartStamp(), kTestWidth, kTestHeight, 60), &s));
    RecordingPort port(1);
    CPlay& play = port.play;
    ASSERT_TRUE(port.Start());
    ASSERT_TRUE(step ? play.SetFrameStep(true) : play.SetPause(true));
    play.SetColor(10, 20, 30, 40);
    StreamFeeder feeder(play, s, 0);
    ASSERT_TRUE(WaitUntil([&] { return port.log->DrawCount() > 0; }, 9000));
    ASSERT_TRUE(Settled(play, *port.log));
    // Input stays blocked behind the held stage: nothing more comes.
    EXPECT_TRUE(WaitUntil([&] { return play.InputBlocked(); }, 9000));
    ASSERT_TRUE(Settled(play, *port.log));
    auto pictures = port.log->NewPictures();
    ASSERT_EQ(pictures.size(), 1u);
    const int64_t first = pictures.front().index;
    int colour[4] = {0, 0, 0, 0};
    play.GetColor(&colour[0], &colour[1], &colour[2], &colour[3]);
    EXPECT_EQ(colour[0], 10);
    EXPECT_EQ(colour[1], 20);
    EXPECT_EQ(colour[2], 30);
    EXPECT_EQ(colour[3], 40);
    if (step) {
        ASSERT_TRUE(play.SetFrameStep(true));
        ASSERT_TRUE(WaitUntil([&] { return port.log->LastIndex() != first; }, 9000));
        EXPECT_EQ(port.log->LastIndex(), first + 1);
        ASSERT_TRUE(play.SetFrameStep(false));
    } else {
        ASSERT_TRUE(play.SetPause(false));
    }
    EXPECT_TRUE(WaitUntil([&] { return port.log->LastIndex() > first + 5; }, 15000));
    play.Stop();
}
INSTANTIATE_TEST_SUITE_P(PauseOrStep, PortEarlyModes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Step" : "Pause"; });

namespace {

// Voluntary context switches (wake-ups from a sleep) of each thread of this
// process, by thread id.
std::map<std::string, long> WakeUps()
{
    // ThreadSanitizer starts a thread of its own, waking ten times a
    // second, with the process's first thread: it exists before a count.
    static const bool runtimeStarted = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)runtimeStarted;
    std::map<std::string, long> out;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                out[task.path().filename().string()] = std::stol(line.substr(line.find(':') + 1));
    }
    return out;
}

struct QuietCase {
    const char* name;
    bool sound;
    bool step;      // held by frame step rather than paused
    bool playOn;    // continued afterwards; otherwise stopped as it is
};

class PausedPort : public ::testing::TestWithParam<QuietCase> {};

}  // namespace

// A paused or stepping port with full queues sleeps: none of its threads
// wakes until something asks it to (the held stages' longest sleep is a
// minute). It then plays on, sound included, or stops at once while held.
TEST_P(PausedPort, SleepsUntilContinuedOrStopped)
{
    const QuietCase c = GetParam();
    ParsedStream s;
    ASSERT_TRUE(ParseStream(Stream(200, TestStartStamp(), kTestWidth, kTestHeight, 200), &s));
    const auto before = WakeUps();
    RecordingPort port(2);
    CPlay& play = port.play;
    if (c.sound) {
        ASSERT_TRUE(play.SoundOn());
    }
    ASSERT_TRUE(PlayThenPause(port, s, 30));
    if (c.step) {
        ASSERT_TRUE(play.SetFrameStep(true));
    }
    size_t fed = FeedUntilBlocked(play, s, 30);
    ASSERT_TRUE(play.InputBlocked()) << fed;
    ASSERT_TRUE(Settled(play, *port.log));
    const int writes = port.sound->writes.load();

    const auto start = WakeUps();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto end = WakeUps();
    long most = 0;
    std::string each;
    for (const auto& [tid, n] : end) {
        // Threads of the process before the port, and this one, are not its.
        if (before.count(tid) || !start.count(tid) || tid == std::to_string(gettid()))
            continue;
        most = std::max(most, n - start.at(tid));
        each += " " + std::to_string(n - start.at(tid));
    }
    // A thread that looks again every 500 ms, let alone every 100 ms or
    // every 40 ms sound frame, does not pass.
    EXPECT_LE(most, 2) << "wake-ups per thread in three seconds:" << each;
    EXPECT_EQ(port.sound->writes.load(), writes) << "sound played while held";

    if (c.playOn) {
        const int64_t shown = port.log->LastIndex();
        if (c.step) {
            ASSERT_TRUE(play.SetFrameStep(false));
        }
        ASSERT_TRUE(play.SetPause(false));
        StreamFeeder feeder(play, s, fed);
        EXPECT_TRUE(WaitUntil([&] { return port.log->LastIndex() > shown + 10; }, 15000));
        if (c.sound) {
            EXPECT_TRUE(WaitUntil([&] { return port.sound->writes.load() > writes + 10; }, 15000));
        }
    }
    // While held, too, the stop ends every thread.
    play.Stop();
}
INSTANTIATE_TEST_SUITE_P(Modes, PausedPort,
                         ::testing::Values(QuietCase{"PausedWithSoundPlaysOn", true, false, true},
                                           QuietCase{"PausedSilentPlaysOn", false, false, true},
                                           QuietCase{"PausedWithSoundStops", true, false, false},
                                           QuietCase{"SteppingWithSoundPlaysOn", true, true, true},
                                           QuietCase{"SteppingSilentStops", false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct RoomCase {
    const char* name;
    int how;  // 0 continue, 1 steps, 2 reset, 3 stop
};

class RefusedInput : public ::testing::TestWithParam<RoomCase> {};

}  // namespace

// Input refused by a held port waits, with no time limit, for the port to
// make room: a continue, steps or a reset wake it and the frame is taken; a
// stop wakes it too, and the port takes nothing more.
TEST_P(RefusedInput, WaitsUntilThePortMakesRoom)
{
    const RoomCase c = GetParam();
    ParsedStream s;
    ASSERT_TRUE(ParseStream(Stream(200, TestStartStamp()), &s));
    CInputWake wake;
    RecordingPort port(3, &wake);
    CPlay& play = port.play;
    ASSERT_TRUE(PlayThenPause(port, s, 30));
    const size_t fed = FeedUntilBlocked(play, s, 30);
    ASSERT_TRUE(play.InputBlocked()) << fed;
    ASSERT_TRUE(Settled(play, *port.log));
    enum { kWaiting, kTaken, kPortDown };
    std::atomic<int> outcome{kWaiting};
    std::atomic<int> refused{0};
    // As the channel's reader feeds a port.
    std::thread input([&] {
        while (true) {
            const uint32_t epoch = wake.Epoch(), room = wake.Room();
            if (play.VideoDown()) {
                outcome = kPortDown;
                return;
            }
            if (play.InputFrame(&s.frames[fed], epoch)) {
                outcome = kTaken;
                return;
            }
            ++refused;
            wake.WaitForRoom(epoch, room);
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return refused.load() > 0; }, 9000));
    switch (c.how) {
    case 0:
        ASSERT_TRUE(play.SetPause(false));
        break;
    case 1:
        // One step a look, until the queue has drained enough.
        WaitUntil([&] { return play.SetFrameStep(true) && outcome.load() != kWaiting; }, 30000);
        break;
    case 2:
        ASSERT_TRUE(play.Reset(1));
        break;
    default:
        play.Stop();
        break;
    }
    const bool ended = WaitUntil([&] { return outcome.load() != kWaiting; }, 30000);
    if (!ended)
        play.Stop();  // ends a wait that missed its wake-up: the test fails, not hangs
    input.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(outcome.load(), c.how == 3 ? kPortDown : kTaken) << "refused " << refused.load();
    play.Stop();
}
INSTANTIATE_TEST_SUITE_P(Wakes, RefusedInput,
                         ::testing::Values(RoomCase{"Continue", 0}, RoomCase{"Steps", 1},
                                           RoomCase{"Reset", 2}, RoomCase{"Stop", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

class SlowedInputWake : public ::testing::TestWithParam<int> {};

// A port whose queue slows input sleeps before taking a frame; a wake-up
// (a reposition) or a hold (a stop or reset waiting for the port's lock)
// ends that sleep. The sleep here lasts a day: a wake-up that failed would
// hang the test rather than make it slow.
TEST_P(SlowedInputWake, EndsTheSleepOfTheInputCall)
{
    const int how = GetParam();
    ParsedStream s;
    ASSERT_TRUE(ParseStream(Stream(60, TestStartStamp()), &s));
    CInputWake wake;
    RecordingPort port(3, &wake);
    CPlay& play = port.play;
    ASSERT_TRUE(PlayThenPause(port, s, 15));
    // One frame at a time, each waited for in the queue, until input slows.
    size_t fed = 15;
    while (fed < s.frames.size() && !play.InputSlowed()) {
        const int before = play.VideoCount();
        if (play.InputFrame(&s.frames[fed]))
            ++fed;
        WaitUntil([&] { return play.VideoCount() > before; }, 200);
    }
    ASSERT_TRUE(play.InputSlowed()) << fed;
    ASSERT_FALSE(play.InputBlocked()) << fed;
    play.SetSlowedInputMs(24u * 3600 * 1000);
    const uint32_t epoch = wake.Epoch();
    std::thread input([&] { play.InputFrame(&s.frames[fed], epoch); });
    const bool asleep = WaitUntil([&] { return wake.Sleepers() == 1; }, 9000);
    EXPECT_TRUE(asleep);
    if (how == 0 || !asleep) {
        wake.Wake();
        input.join();
    } else {
        CInputWakeHold hold(wake);
        input.join();
    }
    EXPECT_EQ(wake.Sleepers(), 0);
    // A wake-up before the call, after its epoch was taken, ends the sleep
    // too: the caller looked for its request before the wake came.
    // The video feeder may still have moved packets on into the paused
    // stage, taking the queue under the slowed mark: fill it up again.
    play.SetSlowedInputMs(0);
    while (fed + 1 < s.frames.size() && !play.InputSlowed())
        if (play.InputFrame(&s.frames[++fed]))
            WaitUntil([&] { return play.InputSlowed(); }, 200);
    ASSERT_TRUE(play.InputSlowed()) << fed;
    play.SetSlowedInputMs(24u * 3600 * 1000);
    const uint32_t stale = wake.Epoch();
    wake.Wake();
    play.InputFrame(&s.frames[fed + 1], stale);
    play.Stop();
}
INSTANTIATE_TEST_SUITE_P(WakeOrHold, SlowedInputWake, ::testing::Values(0, 1));

TEST(Port, SpeedLevelsRunFromMinusFiveToFive)
{
    CPlay play(7);
    MediaInfo info;
    info.inputCapacity = kCapacity;
    info.inputMode = 1;
    auto log = std::make_shared<RenderLog>();
    auto sound = std::make_shared<SoundLog>();
    CSyncClock clock;
    play.SetRenderFactories([log](uint32_t) { return new CRecordingRender(log); },
                            [sound](int) { return new CRecordingPcm(sound); });
    play.SetSyncClock(&clock);
    ASSERT_TRUE(play.Init(info));
    EXPECT_FALSE(play.Faster());  // video stage not running
    ASSERT_TRUE(play.Start());
    // A filling queue slows input for less time the faster the play empties it.
    EXPECT_EQ(play.SlowedNapMs(), 100u);
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(play.Faster());
        EXPECT_EQ(play.SlowedNapMs(), 100u >> i) << "level " << i;
    }
    EXPECT_FALSE(play.Faster());
    EXPECT_EQ(play.SpeedLevel(), 5);
    EXPECT_EQ(play.StageLimit(), 96);
    ASSERT_TRUE(play.Slower());
    ASSERT_TRUE(play.Slower());
    EXPECT_EQ(play.StageLimit(), 96);  // kept until level 0
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(play.Slower());
    EXPECT_EQ(play.StageLimit(), 3);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(play.Slower());
    EXPECT_FALSE(play.Slower());
    EXPECT_EQ(play.SpeedLevel(), -5);
    EXPECT_EQ(play.SlowedNapMs(), 100u);
    play.Stop();
}

TEST(Port, SnapshotFormatFollowsTheExtension)
{
    const struct {
        const char* path;
        uint32_t format;
    } cases[] = {{"/tmp/a.JPEG", 1}, {"/tmp/a.jpg", 1}, {"/tmp/a.Png", 2}, {"/tmp/a.bmp", 0},
                 {"/tmp/a.gif", 0},  {"/tmp/noext", 0}, {"/tmp/a.", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CPlay::SnapshotFormat(c.path), c.format) << c.path;
}

namespace {

// A renderer that takes ms for every picture: a machine too slow for the
// speed level.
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

}  // namespace

// Four synchronised ports at x4 and x16, one of them drawing too slowly for
// the level: it drops pictures up to a key picture instead of holding the
// others back, and every port plays to the end. Frame threads hold back the
// last packets' pictures: a port that sends only key pictures would show
// pictures seconds behind the ones it decodes, and stall at the stream's end.
TEST(Port, SynchronisedPortsPlayOnWhenOneCannotKeepUp)
{
    for (const int level : {2, 4}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        PortRig rig;
        const uint32_t start = TestStartStamp();
        const int pictures = 25 * 8;
        const std::vector<uint8_t> stream = Stream(pictures, start);
        const int slowMs = (1000 / (25 << level)) * 3;  // three picture times
        for (int port = 0; port < 4; ++port) {
            auto log = rig.log[port];
            const int ms = port == 2 ? slowMs : 0;
            rig.table->SetRenderFactories(
                [log, ms](uint32_t) -> CVideoRender* { return new CSlowRender(log, ms); },
                [](int) -> CAudioRender* { return new CRecordingPcm(std::make_shared<SoundLog>()); });
            rig.table->SetSyncFlag(port, true);
            ASSERT_TRUE(rig.table->Open(port, nullptr, 0, kCapacity));
            ASSERT_TRUE(rig.table->Start(port));
            ASSERT_TRUE(rig.table->Pause(port, true));
            for (int i = 0; i < level; ++i)
                ASSERT_TRUE(rig.table->Faster(port));
        }
        std::vector<std::thread> feeders;
        for (int port = 0; port < 4; ++port)
            feeders.emplace_back([&, port] {
                EXPECT_TRUE(FeedBytes(stream, 4096, [&](const uint8_t* d, uint32_t n) {
                    return rig.table->InputData(port, d, n);
                }, 30000));
            });
        for (int port = 0; port < 4; ++port)
            ASSERT_TRUE(rig.table->Pause(port, false));
        for (auto& f : feeders)
            f.join();
        // Nothing more comes, as the reader says at the end of its file: a
        // port still dropping up to a key picture that will not come shows
        // what it dropped last. The decoder holds the last few pictures it
        // was given: the stream's last second is not waited for.
        for (int port = 0; port < 4; ++port)
            ASSERT_TRUE(rig.table->EndInput(port));
        for (int port = 0; port < 4; ++port)
            ASSERT_TRUE(WaitUntil([&] { return rig.table->GetPlayTime(port) >= start + 6; }, 120000))
                << port << ": picture " << rig.log[port]->LastIndex();

        std::vector<DrawRecord> shown[4];
        for (int port = 0; port < 4; ++port) {
            shown[port] = rig.log[port]->NewPictures();
            ASSERT_FALSE(shown[port].empty());
        }
        // A gap ends at a key picture, or at the newest picture the decoder
        // held when the drop began. Nothing is decoded whose reference was
        // dropped: after that one, the decoder starts again at a later key
        // picture.
        for (int port = 0; port < 4; ++port) {
            const std::vector<DrawRecord>& s = shown[port];
            for (size_t i = 1; i + 1 < s.size(); ++i) {
                if (s[i].index == s[i - 1].index + 1 || s[i].index % kTestGop == 0)
                    continue;
                EXPECT_GE(s[i + 1].index, (s[i].index / kTestGop + 1) * kTestGop)
                    << "port " << port << " after pictures " << s[i - 1].index << ", "
                    << s[i].index;
            }
        }
        EXPECT_LT(shown[2].size(), static_cast<size_t>(pictures)) << "the slow port dropped nothing";
        for (int port = 0; port < 4; ++port)
            rig.table->Stop(port);
    }
}

// Synchronised play over a slow read: input that stops for longer than the
// held pictures' wait, then goes on, loses no picture; once the input has
// ended, the newest picture the decoder held back is shown.
TEST(Port, ASlowReadInSynchronisedPlayDropsNoPictures)
{
    ParsedStream s;
    ASSERT_TRUE(ParseStream(Stream(60, TestStartStamp()), &s));
    RecordingPort port(3);
    CPlay& play = port.play;
    ASSERT_TRUE(port.Start(true));
    const size_t half = 32;
    ASSERT_TRUE(FeedFrames(s, 0, half, [&](auto f) { return play.InputFrame(f); }));
    // The port's queue is empty and the stage near the end of what it has
    // (its decoder may hold a few pictures back).
    ASSERT_TRUE(WaitUntil(
        [&] {
            return play.VideoCount() == 0 &&
                   port.log->LastIndex() >= static_cast<int64_t>(half) - 10;
        },
        9000));
    // What follows plays at a quarter of the rate: a stage slowed down by a
    // loaded machine drops nothing of its own, so a picture missing after
    // the slow read is one the read cost. (Before it, synchronised play may
    // drop pictures it cannot decode in time.)
    ASSERT_TRUE(play.Slower());
    ASSERT_TRUE(play.Slower());
    const int64_t beforeRead = port.log->LastIndex();
    // The read that takes its time.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * CVideoTask::kHeldPicturesMs));
    ASSERT_TRUE(FeedFrames(s, half, s.frames.size(), [&](auto f) { return play.InputFrame(f); }));
    play.EndInput();
    const int64_t last =
        std::count_if(s.frames.begin(), s.frames.end(),
                      [](const H264_PARSER_FRAME& f) { return f.type == H264_PARSER_TYPE_VIDEO; }) -
        1;
    // The end shows the pictures held back, in order.
    EXPECT_TRUE(WaitUntil([&] { return port.log->LastIndex() == last; }, 15000))
        << port.log->LastIndex();
    const auto shown = port.log->NewPictures();
    ASSERT_GE(shown.size(), 2u);
    for (size_t i = 1; i < shown.size(); ++i) {
        if (shown[i - 1].index >= beforeRead) {
            EXPECT_EQ(shown[i].index, shown[i - 1].index + 1) << "after picture " << shown[i - 1].index;
        }
    }
    play.Stop();
}

struct EndCase {
    const char* name;
    bool synchronised;
    bool stepping;
};
void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}
class PortEnd : public ::testing::TestWithParam<EndCase> {};

// A decoder of several threads holds the pictures of the last packets sent
// until more come. When the input ends they are shown all the same, in
// order, in free and synchronised play and step by step, and only then does
// the port count as played out.
TEST_P(PortEnd, ShowsEveryPictureOnceTheInputEnds)
{
    constexpr int kPictures = 30;
    ParsedStream s;
    ASSERT_TRUE(ParseStream(Stream(kPictures, TestStartStamp(), kTestWidth, kTestHeight, kPictures), &s));
    RecordingPort port(1);
    CPlay& play = port.play;
    if (GetParam().stepping) {
        ASSERT_TRUE(PlayThenPause(port, s, s.frames.size()));
        play.EndInput();
        ASSERT_TRUE(Settled(play, *port.log));
        int64_t shown = port.log->LastIndex();
        EXPECT_FALSE(play.PlayedOut() && shown < kPictures - 1) << "played out at " << shown;
        while (shown < kPictures - 1) {
            ASSERT_TRUE(play.SetFrameStep(true));
            ASSERT_TRUE(WaitUntil([&] { return port.log->LastIndex() != shown; }, 9000))
                << "the step after picture " << shown << " showed nothing";
            ASSERT_EQ(port.log->LastIndex(), shown + 1);
            shown = port.log->LastIndex();
            ASSERT_TRUE(Settled(play, *port.log)) << "picture " << shown;
        }
        // A step past the end finds nothing more to show.
        ASSERT_TRUE(play.SetFrameStep(true));
    } else {
        ASSERT_TRUE(port.Start(GetParam().synchronised));
        ASSERT_TRUE(FeedFrames(s, 0, s.frames.size(), [&](auto f) { return play.InputFrame(f); }));
        play.EndInput();
        EXPECT_TRUE(WaitUntil([&] { return port.log->LastIndex() == kPictures - 1; }, 15000))
            << "the last picture shown is " << port.log->LastIndex();
    }
    EXPECT_TRUE(WaitUntil([&] { return play.PlayedOut(); }, 9000));
    EXPECT_EQ(port.log->LastIndex(), kPictures - 1);
    const auto pics = port.log->NewPictures();
    ASSERT_FALSE(pics.empty());
    for (size_t i = 1; i < pics.size(); ++i)
        EXPECT_EQ(pics[i].index, pics[i - 1].index + 1) << "after picture " << pics[i - 1].index;
    play.Stop();
}
INSTANTIATE_TEST_SUITE_P(Modes, PortEnd,
                         ::testing::Values(EndCase{"Free", false, false},
                                           EndCase{"Synchronised", true, false},
                                           EndCase{"Stepping", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Port, SynchronisedPortsGoOnWhenOnePortEnds)
{
    PortRig rig;
    const uint32_t start = TestStartStamp();
    // Port 0 ends after one second; ports 1 and 2 lie more than 10 s ahead
    // and would wait for it for ever if it kept its last time posted.
    const std::vector<uint8_t> streams[3] = {Stream(25, start), Stream(50, start + 12),
                                             Stream(50, start + 13)};
    for (int port = 0; port < 3; ++port) {
        rig.table->SetSyncFlag(port, true);
        ASSERT_TRUE(rig.Open(port, 0));
        ASSERT_TRUE(rig.table->Start(port));
    }
    for (int port = 0; port < 3; ++port) {
        ASSERT_TRUE(FeedBytes(streams[port], 8192, [&](const uint8_t* d, uint32_t n) {
            return rig.table->InputData(port, d, n);
        }));
    }
    ASSERT_TRUE(WaitUntil([&] { return rig.table->GetMasterPort() == 0 && rig.clock.Clock() <= start + 1; },
                          9000));
    // Port 0's reader has nothing more, and says so.
    ASSERT_TRUE(rig.table->EndInput(0));
    // They play on to their streams' last second (a port that falls behind
    // drops pictures: their number is no measure).
    for (int port = 1; port < 3; ++port) {
        EXPECT_TRUE(WaitUntil([&] { return rig.table->GetPlayTime(port) >= start + 12 + port; },
                              30000))
            << port << ": " << rig.log[port]->NewPictures().size() << " pictures, last "
            << rig.log[port]->LastIndex();
    }
    for (int port = 0; port < 3; ++port)
        rig.table->Stop(port);
    EXPECT_EQ(rig.clock.Clock(), CSyncClock::kNoClock);
    EXPECT_EQ(rig.table->GetMasterPort(), 0);
}

// Synchronised play while one port's input stops for seconds without
// ending, as a read held up by a loaded machine: the other ports wait for
// it within the sync window instead of playing on without it, and all play
// to the end once its input comes again.
TEST(Port, SynchronisedPortsWaitForAPortWhoseInputStalls)
{
    PortRig rig;
    const uint32_t start = TestStartStamp();
    ParsedStream s;
    ASSERT_TRUE(ParseStream(Stream(25 * 12, start), &s));
    // Port 0's input stops before its third second.
    size_t cut = 0;
    while (cut < s.frames.size() && s.frames[cut].timeStamp < start + 2)
        ++cut;
    ASSERT_LT(cut, s.frames.size());
    for (int port = 0; port < 3; ++port) {
        rig.table->SetSyncFlag(port, true);
        ASSERT_TRUE(rig.Open(port, 1));
        ASSERT_TRUE(rig.table->Start(port));
        ASSERT_TRUE(rig.table->Faster(port));
        ASSERT_TRUE(rig.table->Faster(port));
    }
    std::vector<std::thread> feeders;
    for (int port = 0; port < 3; ++port)
        feeders.emplace_back([&, port] {
            EXPECT_TRUE(FeedFrames(s, 0, port == 0 ? cut : s.frames.size(),
                                   [&](auto f) { return rig.table->InputFrame(port, f); }, 30000));
        });
    feeders[0].join();
    ASSERT_TRUE(WaitUntil([&] { return rig.table->GetPlayTime(0) >= start + 1; }, 9000));
    // For three seconds of the stall (at x4, twelve of play), no other port
    // shows a second more than the window past port 0's.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int64_t most = 0;
    while (std::chrono::steady_clock::now() < until) {
        const int64_t at0 = rig.table->GetPlayTime(0);
        for (int port = 1; port < 3; ++port)
            most = std::max(most, rig.table->GetPlayTime(port) - at0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_LE(most, CVideoTask::kSyncWindow + 1) << "seconds ahead of the stalled port";
    EXPECT_TRUE(FeedFrames(s, cut, s.frames.size(),
                           [&](auto f) { return rig.table->InputFrame(0, f); }, 30000));
    for (size_t i = 1; i < feeders.size(); ++i)
        feeders[i].join();
    for (int port = 0; port < 3; ++port)
        ASSERT_TRUE(rig.table->EndInput(port));
    for (int port = 0; port < 3; ++port)
        EXPECT_TRUE(WaitUntil([&] { return rig.table->GetPlayTime(port) >= start + 11; }, 30000))
            << port << ": picture " << rig.log[port]->LastIndex();
    for (int port = 0; port < 3; ++port)
        rig.table->Stop(port);
}

namespace {

// Pauses the port and answers the index of the picture it then holds on
// screen, once the paused stage has drawn it again (asked by a colour
// change; a stage not yet holding draws a new picture first).
int64_t PauseAndHold(PortRig& rig, int port)
{
    EXPECT_TRUE(rig.table->Pause(port, true));
    RenderLog& log = *rig.log[port];
    EXPECT_TRUE(WaitUntil(
        [&] {
            const size_t before = log.DrawCount();
            if (before == 0)
                return false;
            rig.table->SetColor(port, 50, 50, 50, 50);
            if (!WaitUntil([&] { return log.DrawCount() > before; }, 3000))
                return false;
            const auto d = log.Draws();
            return d[before].index == d[before - 1].index;
        },
        9000));
    return log.LastIndex();
}

// Where the clip's frames lie in the stream fed: the position of its first
// frame, or -1 unless the clip is one run of the stream's frames in order.
long RunInStream(const ParsedStream& clip, const ParsedStream& stream)
{
    for (size_t at = 0; at + clip.bytes.size() <= stream.bytes.size(); ++at) {
        if (stream.bytes[at] != clip.bytes[0])
            continue;
        for (size_t i = 0; i < clip.bytes.size(); ++i)
            if (stream.bytes[at + i] != clip.bytes[i])
                return -1;
        return static_cast<long>(at);
    }
    return -1;
}

// The index of the video frame at position at among the stream's pictures.
int64_t PictureAt(const ParsedStream& s, size_t at)
{
    int64_t n = -1;
    for (size_t i = 0; i <= at; ++i)
        n += s.frames[i].type == H264_PARSER_TYPE_VIDEO;
    return n;
}

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

namespace {

// The picture a port showed at a moment: the last new picture drawn by then.
const DrawRecord* ShownAt(const std::vector<DrawRecord>& shown, int64_t atUs)
{
    const DrawRecord* last = nullptr;
    for (const DrawRecord& d : shown) {
        if (d.atUs > atUs)
            break;
        last = &d;
    }
    return last;
}

struct TogetherCase {
    const char* what;
    bool synchronised;
    int level;
};

void PrintTo(const TogetherCase& c, std::ostream* os)
{
    *os << c.what;
}

class PortsTogether : public ::testing::TestWithParam<TogetherCase> {};

}  // namespace

// Two ports started together on the same pictures, one of them from a
// stream whose frame rate (20) disagrees with its time stamps (25 pictures
// a second): in free play at x1 both keep to the stamps and stay within a
// picture of each other; synchronised play keeps them within the level's
// second.
TEST_P(PortsTogether, StayTogetherWhateverTheirFrameRatesSay)
{
    const TogetherCase c = GetParam();
    PortRig rig;
    const uint32_t start = TestStartStamp();
    const int pictures = 25 * 5;
    std::vector<uint8_t> streams[2];
    for (int port = 0; port < 2; ++port) {
        std::string why;
        ASSERT_TRUE(WriteTestRecord(pictures, 0, start, &streams[port], &why, kTestWidth,
                                    kTestHeight, nullptr, false, port == 0 ? kTestRate : 20))
            << why;
    }
    for (int port = 0; port < 2; ++port) {
        rig.table->SetSyncFlag(port, c.synchronised);
        ASSERT_TRUE(rig.Open(port, 0));
        ASSERT_TRUE(rig.table->Start(port));
        ASSERT_TRUE(rig.table->Pause(port, true));
        for (int i = 0; i < c.level; ++i)
            ASSERT_TRUE(rig.table->Faster(port));
    }
    std::vector<std::thread> feeders;
    for (int port = 0; port < 2; ++port)
        feeders.emplace_back([&, port] {
            EXPECT_TRUE(FeedBytes(streams[port], 4096, [&](const uint8_t* d, uint32_t n) {
                return rig.table->InputData(port, d, n);
            }, 30000));
        });
    // Each holds its first picture; then both go.
    for (int port = 0; port < 2; ++port)
        EXPECT_TRUE(WaitUntil([&] { return rig.log[port]->LastIndex() >= 0; }, 10000));
    for (int port = 0; port < 2; ++port)
        EXPECT_TRUE(rig.table->Pause(port, false));
    for (auto& f : feeders)
        f.join();
    if (HasFailure())
        return;
    const int64_t until = pictures - 30;
    for (int port = 0; port < 2; ++port)
        ASSERT_TRUE(WaitUntil([&] { return rig.log[port]->LastIndex() >= until; }, 60000))
            << "port " << port << " at picture " << rig.log[port]->LastIndex();
    std::vector<DrawRecord> shown[2] = {rig.log[0]->NewPictures(), rig.log[1]->NewPictures()};
    for (int port = 0; port < 2; ++port)
        rig.table->Stop(port);
    ASSERT_GE(shown[0].size(), 2u);
    ASSERT_GE(shown[1].size(), 2u);

    // At every moment from the second picture on both to the first port's
    // end, the times shown lie within the level's second.
    const int64_t fromUs = std::max(shown[0][1].atUs, shown[1][1].atUs);
    const int64_t toUs = std::min(shown[0].back().atUs, shown[1].back().atUs);
    int64_t widest = 0;
    for (int64_t at = fromUs; at <= toUs; at += 5000) {
        const DrawRecord* a = ShownAt(shown[0], at);
        const DrawRecord* b = ShownAt(shown[1], at);
        widest = std::max(widest, std::abs(a->index - b->index));
        EXPECT_LE(std::abs(a->time - b->time), 1) << "pictures " << a->index << " and " << b->index;
    }
    if (c.synchronised)
        return;
    // Free play at x1: each picture of the fourth second is drawn within a
    // picture time on both ports (the middle of the gaps, so that a single
    // late draw on a loaded machine does not count).
    std::vector<int64_t> gaps;
    for (const DrawRecord& a : shown[0]) {
        if (a.index < 3 * kTestRate || a.index >= 4 * kTestRate)
            continue;
        for (const DrawRecord& b : shown[1])
            if (b.index == a.index)
                gaps.push_back(std::abs(a.atUs - b.atUs));
    }
    ASSERT_GE(gaps.size(), static_cast<size_t>(kTestRate / 2)) << "widest apart: " << widest;
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    EXPECT_LE(gaps[gaps.size() / 2], 1000000 / kTestRate)
        << "widest apart: " << widest << " pictures";
}

INSTANTIATE_TEST_SUITE_P(Levels, PortsTogether,
                         ::testing::Values(TogetherCase{"FreeAtX1", false, 0},
                                           TogetherCase{"SynchronisedAtX2", true, 1},
                                           TogetherCase{"SynchronisedAtX4", true, 2}),
                         [](const auto& info) { return std::string(info.param.what); });

// A port that joins the play seconds behind the clock decodes its late
// pictures without showing them; when its input runs out before it is back
// on the clock, the newest picture it decoded is shown, not the first one
// it was left on (the decoder keeps the last few until more packets come).
TEST(PortTable, APortCatchingUpWhenItsInputRunsOutShowsItsNewestPicture)
{
    PortRig rig;
    const uint32_t start = TestStartStamp();
    const std::vector<uint8_t> lead = Stream(25 * 8, start);
    const std::vector<uint8_t> late = Stream(25, start);
    ASSERT_TRUE(rig.Open(0, 0));
    ASSERT_TRUE(rig.table->Start(0));
    std::thread feeder([&] {
        EXPECT_TRUE(FeedBytes(lead, 4096, [&](const uint8_t* d, uint32_t n) {
            return rig.table->InputData(0, d, n);
        }, 30000));
    });
    // The first port is three seconds into the play when the second comes.
    EXPECT_TRUE(WaitUntil([&] { return rig.log[0]->LastIndex() >= 25 * 3; }, 30000));
    EXPECT_TRUE(rig.Open(1, 0));
    EXPECT_TRUE(rig.table->Start(1));
    EXPECT_TRUE(FeedBytes(late, 4096, [&](const uint8_t* d, uint32_t n) {
        return rig.table->InputData(1, d, n);
    }, 30000));
    EXPECT_TRUE(WaitUntil([&] { return rig.log[1]->LastIndex() >= 20; }, 15000))
        << "the late port shows picture " << rig.log[1]->LastIndex();
    feeder.join();
    for (int port = 0; port < 2; ++port)
        rig.table->Stop(port);
}

// The stage reads the stream well ahead of the screen (here: all of it at
// once); the clip is what the screen showed between the two clicks.
namespace {
// A renderer whose draws, once held, wait inside the draw until let go.
struct DrawGate {
    std::mutex lock;
    std::condition_variable cond;
    bool hold = false, inside = false;
};
class GatedRender : public CRecordingRender {
public:
    GatedRender(std::shared_ptr<RenderLog> log, std::shared_ptr<DrawGate> gate)
        : CRecordingRender(std::move(log)), m_gate(std::move(gate))
    {
    }
    bool Render(const AVFrame* frame) override
    {
        {
            std::unique_lock<std::mutex> guard(m_gate->lock);
            m_gate->inside = m_gate->hold;
            m_gate->cond.notify_all();
            m_gate->cond.wait(guard, [this] { return !m_gate->hold; });
            m_gate->inside = false;
        }
        return CRecordingRender::Render(frame);
    }

private:
    std::shared_ptr<DrawGate> m_gate;
};
}  // namespace

// Reading goes on while a picture is being drawn: the demux stage keeps the
// clip history without waiting for the video stage's draw. The third
// stream's info frame reaches its callback only once the stage has read past
// the second stream's pictures. What is fed after the hold fits the port's
// video queue however few pictures the stage took before it (a decoder
// with few threads takes few).
TEST(Port, TheDemuxStageReadsOnWhileAPictureIsDrawn)
{
    const uint32_t start = TestStartStamp();
    PortRig rig;
    auto gate = std::make_shared<DrawGate>();
    auto log = rig.log[3];
    rig.table->SetRenderFactories(
        [log, gate](uint32_t) -> CVideoRender* { return new GatedRender(log, gate); },
        [s = rig.sound](int) -> CAudioRender* { return new CRecordingPcm(s); });
    ASSERT_TRUE(rig.table->Open(3, nullptr, 1, kCapacity));
    InfoLog info;
    ASSERT_TRUE(rig.table->SetInfoCallback(3, &CollectInfo, &info));
    ASSERT_TRUE(rig.table->Start(3));
    ParsedStream first, second, third;
    ASSERT_TRUE(ParseStream(Stream(25, start), &first));
    ASSERT_TRUE(ParseStream(Stream(3, start + 1), &second));
    ASSERT_TRUE(ParseStream(Stream(3, start + 2), &third));
    ASSERT_TRUE(FeedFrames(first, 0, first.frames.size(),
                           [&](auto f) { return rig.table->InputFrame(3, f); }));
    ASSERT_TRUE(WaitUntil([&] { return !log->NewPictures().empty(); }, 10000));
    {
        std::unique_lock<std::mutex> guard(gate->lock);
        gate->hold = true;
        ASSERT_TRUE(gate->cond.wait_for(guard, std::chrono::seconds(10), [&] { return gate->inside; }));
    }
    struct Release {
        std::shared_ptr<DrawGate> gate;
        ~Release()
        {
            std::lock_guard<std::mutex> guard(gate->lock);
            gate->hold = false;
            gate->cond.notify_all();
        }
    } release{gate};
    for (const ParsedStream* next : {&second, &third})
        ASSERT_TRUE(FeedFrames(*next, 0, next->frames.size(),
                               [&](auto f) { return rig.table->InputFrame(3, f); }));
    const auto infos = [&] {
        std::lock_guard<std::mutex> guard(info.lock);
        return info.texts.size();
    };
    EXPECT_TRUE(WaitUntil([&] { return infos() >= 2; }, 10000))
        << "the stage did not read on while a picture was drawn";
    {
        std::lock_guard<std::mutex> guard(gate->lock);
        gate->hold = false;
        gate->cond.notify_all();
    }
    // Drawing goes on, to the third stream's last picture once the input
    // ends.
    ASSERT_TRUE(rig.table->EndInput(3));
    EXPECT_TRUE(WaitUntil([&] { return log->LastIndex() == 25 + 3 + 3 - 1; }, 10000)) << log->LastIndex();
    EXPECT_TRUE(rig.table->Stop(3));
}

TEST(Port, AClipHoldsWhatTheScreenShowedBetweenStartAndStop)
{
    PortRig rig;
    const std::vector<uint8_t> bytes = Stream(60, TestStartStamp(), kTestWidth, kTestHeight, 60);
    ParsedStream s;
    ASSERT_TRUE(ParseStream(bytes, &s));
    const fs::path dir = fs::temp_directory_path() / ("quorbin_clip_" + std::to_string(getpid()));
    const std::string path = (dir / "sub" / "clip.264").string();

    ASSERT_TRUE(rig.Open(3, 0));
    ASSERT_TRUE(rig.table->Start(3));
    std::thread feeder([&] {
        EXPECT_TRUE(FeedBytes(bytes, bytes.size(), [&](const uint8_t* d, uint32_t n) {
            return rig.table->InputData(3, d, n);
        }, 30000));
    });
    ASSERT_TRUE(WaitUntil([&] { return rig.log[3]->LastIndex() >= 12; }, 15000));
    const int64_t atClick = PauseAndHold(rig, 3);
    ASSERT_TRUE(rig.table->StartRecord(3, path.c_str()));
    EXPECT_TRUE(rig.table->IsRecording(3));
    ASSERT_TRUE(rig.table->Pause(3, false));
    ASSERT_TRUE(WaitUntil([&] { return rig.log[3]->LastIndex() >= atClick + 17; }, 15000));
    const int64_t atStop = PauseAndHold(rig, 3);
    ASSERT_TRUE(rig.table->StopRecord(3));
    EXPECT_FALSE(rig.table->IsRecording(3));
    ASSERT_TRUE(rig.table->Pause(3, false));
    feeder.join();

    ParsedStream clip;
    ASSERT_TRUE(ParseStream(ReadAll(path), &clip)) << path;
    const long at = RunInStream(clip, s);
    ASSERT_GE(at, 0) << "the clip is not a run of the stream's frames in order";
    const size_t first = static_cast<size_t>(at), last = first + clip.frames.size() - 1;
    // It starts with the key frame of the picture at the click...
    EXPECT_EQ(clip.frames.front().type, static_cast<uint32_t>(H264_PARSER_TYPE_VIDEO));
    EXPECT_TRUE(clip.frames.front().subtype == H264_PARSER_SUBTYPE_KEY ||
                clip.frames.front().subtype == H264_PARSER_SUBTYPE_INTRA);
    EXPECT_EQ(PictureAt(s, first), atClick - atClick % kTestGop) << "click at " << atClick;
    // ...and ends with the picture on screen at the stop.
    EXPECT_EQ(clip.frames.back().type, static_cast<uint32_t>(H264_PARSER_TYPE_VIDEO));
    EXPECT_EQ(PictureAt(s, last), atStop);
    size_t audio = 0;
    for (const auto& f : clip.frames)
        audio += f.type == H264_PARSER_TYPE_AUDIO;
    EXPECT_GE(audio, static_cast<size_t>(atStop - atClick));

    // The clip decodes from its first frame.
    const std::string cmd = "ffmpeg -v error -f h264 -i '" + path +
                            "' -f framecrc - 2>/dev/null | grep -c '^0,'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    int frames = 0;
    EXPECT_EQ(fscanf(p, "%d", &frames), 1);
    pclose(p);
    EXPECT_EQ(frames, atStop - (atClick - atClick % kTestGop) + 1);
    fs::remove_all(dir);
}

TEST(Port, AClipThatCapturedNothingLeavesNoFileAndFails)
{
    PortRig rig;
    const fs::path dir = fs::temp_directory_path() / ("quorbin_noclip_" + std::to_string(getpid()));
    const std::string path = (dir / "clip.264").string();
    ASSERT_TRUE(rig.Open(1, 0));
    ASSERT_TRUE(rig.table->Start(1));
    ASSERT_TRUE(rig.table->StartRecord(1, path.c_str()));
    EXPECT_TRUE(fs::exists(path));
    // Frames read but no picture shown yet: the video stage is held.
    ASSERT_TRUE(rig.table->Pause(1, true));
    const std::vector<uint8_t> bytes = Stream(10, TestStartStamp());
    ASSERT_TRUE(rig.table->InputData(1, bytes.data(), static_cast<uint32_t>(bytes.size())));
    EXPECT_FALSE(rig.table->StopRecord(1));
    EXPECT_FALSE(rig.table->IsRecording(1));
    EXPECT_FALSE(fs::exists(path));
    // A bad path fails at the start.
    EXPECT_FALSE(rig.table->StartRecord(1, "/proc/no/such/clip.264"));
    EXPECT_FALSE(rig.table->IsRecording(1));
    rig.table->Stop(1);
    fs::remove_all(dir);
}

TEST(PortTable, RefusesPort100AndEmptyPorts)
{
    PortRig rig;
    H264_PARSER_FRAME frame{};
    int a, b, c, d;
    for (int port : {100, -1, 4}) {
        EXPECT_FALSE(rig.table->Start(port));
        EXPECT_FALSE(rig.table->Stop(port));
        EXPECT_FALSE(rig.table->InputFrame(port, &frame));
        EXPECT_FALSE(rig.table->Reset(port, 1));
        EXPECT_FALSE(rig.table->Pause(port, true));
        EXPECT_FALSE(rig.table->Faster(port));
        EXPECT_FALSE(rig.table->OpenSound(port));
        EXPECT_TRUE(rig.table->CloseSound(port));
        EXPECT_FALSE(rig.table->SetVolume(port, 50));
        EXPECT_FALSE(rig.table->GetColor(port, &a, &b, &c, &d));
        EXPECT_FALSE(rig.table->CapturePic(port, "/tmp/x.bmp", 0));
        EXPECT_EQ(rig.table->GetPlayTime(port), 0);
    }
    EXPECT_FALSE(rig.table->Open(100, nullptr, 1, kCapacity));
    EXPECT_FALSE(rig.table->SetDrawCallback(100, nullptr, nullptr));
    EXPECT_FALSE(rig.table->SetPortValues(100, 20, 800));
    EXPECT_FALSE(rig.table->SetPortValues(0, 20, 1001));
    EXPECT_EQ(rig.table->GetMasterPlayTime(), 0);
}

TEST(PortTable, SoundOwnerMovesBetweenPorts)
{
    PortRig rig;
    for (int port : {1, 2})
        ASSERT_TRUE(rig.Open(port, 1));
    EXPECT_TRUE(rig.table->OpenSound(2));
    EXPECT_TRUE(rig.table->OpenSound(1));
    EXPECT_EQ(rig.table->SoundPort(), 1);
    EXPECT_FALSE(rig.table->SetVolume(2, 50));
    EXPECT_TRUE(rig.table->CloseSound(2));  // not the owner: nothing changes
    EXPECT_EQ(rig.table->SoundPort(), 1);
    EXPECT_TRUE(rig.table->OpenSound(1));
    EXPECT_TRUE(rig.table->CloseSound(1));
    EXPECT_EQ(rig.table->SoundPort(), -1);
    EXPECT_TRUE(rig.table->OpenSound(2));
    ASSERT_TRUE(rig.Open(2, 1));  // reopening the owner gives the sound up
    EXPECT_EQ(rig.table->SoundPort(), -1);
}

TEST(PortTable, SettingsReachTheNextOpen)
{
    PortRig rig;
    // Hardware decoding set before the render type is still used.
    rig.table->SetRenderType(0);
    rig.table->SetHwDecode(3, true);
    rig.table->SetRenderType(1);
    rig.table->SetSyncFlag(3, true);
    ASSERT_TRUE(rig.table->SetPortValues(3, 24, 400));
    ASSERT_TRUE(rig.Open(3, 1));
    MediaInfo info;
    ASSERT_TRUE(rig.table->PortInfo(3, &info));
    EXPECT_TRUE(info.video.decode.hwDecode);
    EXPECT_EQ(info.video.renderType, 1u);
    EXPECT_EQ(info.synchronised, 1u);
    EXPECT_TRUE(info.video.syncToClock);
    EXPECT_EQ(info.video.osdFontHeight, 24u);
    EXPECT_EQ(info.inputMode, 1u);
    EXPECT_EQ(info.inputCapacity, kCapacity);
    // With the image renderer there is no hardware decoding.
    rig.table->SetRenderType(0);
    ASSERT_TRUE(rig.Open(3, 1));
    ASSERT_TRUE(rig.table->PortInfo(3, &info));
    EXPECT_FALSE(info.video.decode.hwDecode);
    EXPECT_EQ(info.video.renderType, 0u);
}

TEST(PortTable, ColourValuesOutsideZeroToHundredAreRefused)
{
    PortRig rig;
    ASSERT_TRUE(rig.Open(0, 1));
    ASSERT_TRUE(rig.table->Start(0));
    EXPECT_TRUE(rig.table->SetColor(0, 0, 100, 50, 50));
    EXPECT_FALSE(rig.table->SetColor(0, 101, 50, 50, 50));
    EXPECT_FALSE(rig.table->SetColor(0, 50, 50, 50, -1));
}

namespace {
struct FakeJob : CAviConvertJob {
    std::atomic<int>* joins;
    std::string source;
    explicit FakeJob(std::atomic<int>* j) : joins(j) {}
    bool Init(const char* s, const char*, DiskExtractProgress, void*) override
    {
        source = s;
        return source != "bad";
    }
    bool Start() override { return true; }
    void Join() override { ++*joins; }
};
}  // namespace

TEST(PortTable, ConvertToAviNeedsAConverterAndRunsOneAtATime)
{
    PortRig rig;
    EXPECT_FALSE(rig.table->ConvertToAvi("a", "b", 0, nullptr, nullptr));
    std::atomic<int> joins{0};
    int made = 0;
    rig.table->SetAviJobFactory([&]() -> CAviConvertJob* {
        ++made;
        return new FakeJob(&joins);
    });
    EXPECT_FALSE(rig.table->ConvertToAvi(nullptr, "b", 0, nullptr, nullptr));
    EXPECT_TRUE(rig.table->ConvertToAvi("a", "b", 0, nullptr, nullptr));
    EXPECT_TRUE(rig.table->ConvertToAvi("a", "b", 0, nullptr, nullptr));
    EXPECT_FALSE(rig.table->ConvertToAvi("bad", "b", 0, nullptr, nullptr));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(joins.load(), 2);
    rig.table.reset();
    EXPECT_EQ(joins.load(), 3);
}

TEST(PortTable, ConcurrentControlOfManyPortsAndUnloadWhilePlaying)
{
    PortRig rig;
    const auto bytes = Stream(20, TestStartStamp(), kTestWidth, kTestHeight, 20);
    constexpr int kPortsUsed = 6;
    for (int port = 0; port < kPortsUsed; ++port) {
        ASSERT_TRUE(rig.Open(port, 0));
        ASSERT_TRUE(rig.table->Start(port));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 60; ++i) {
                const int port = (i + t) % kPortsUsed;
                switch ((i + t) % 8) {
                case 0: rig.table->InputData(port, bytes.data(), static_cast<uint32_t>(bytes.size())); break;
                case 1: rig.table->OpenSound(port); break;
                case 2: rig.table->Faster(port); break;
                case 3: rig.table->Slower(port); break;
                case 4: rig.table->Pause(port, i % 2); break;
                case 5: rig.table->Reset(port, 1); break;
                case 6: rig.table->GetPlayTime(port); break;
                default: rig.table->SetPlayMode(port, i % 2); break;
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // The table stops and joins the ports that still run.
    rig.table.reset();
}
