/*
 * Feeds CVideoCtx a short H.264 stream and checks which pictures come out, in what order and with
 * which messages. Stream() encodes the packets once, Desc() and Mark() wrap packets and control
 * records as FrameDesc values, and PictureIndex() turns a shown picture back into its number, so
 * that play order is compared as plain lists of integers. Tests that need no thread call Process()
 * directly, often through Channel. The last two start the decode loop on a CVBuffer2 queue
 * instead, so the state their picture callbacks touch is locked or atomic.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "CVBuffer2.h"
#include "CVideoCtx.h"
#include "support/TestStreams.h"

namespace {

constexpr int kW = 352;
constexpr int kH = 288;
// The last picture's luma mark is 16 + 8 x 19 = 168, so every index fits the 8-bit sample that
// PictureIndex() reads. The backward test walks groups of five, so the count has to stay a
// multiple of 5.
constexpr int kPictures = 20;  // four groups of five

struct Packet
{
    std::vector<uint8_t> bytes;
    bool key;
};

// Encodes on the first call and returns the same packets afterwards. The bytes are copied out
// because the packets belong to the local EncodedStream. A failed encoding leaves the list empty,
// which the size check at the start of the first test catches.
const std::vector<Packet>& Stream()
{
    static std::vector<Packet> packets = [] {
        std::vector<Packet> out;
        EncodedStream enc;
        std::string why;
        if (EncodeTestStream("libx264", kW, kH, kPictures, &enc, &why))
            for (AVPacket* p : enc.packets)
                out.push_back({std::vector<uint8_t>(p->data, p->data + p->size),
                               (p->flags & AV_PKT_FLAG_KEY) != 0});
        return out;
    }();
    return packets;
}

// The descriptor borrows the packet's bytes and does not copy them. That holds for packets from
// Stream(), which live as long as the process.
FrameDesc Desc(const Packet& p, bool backward = false, uint32_t time = 100)
{
    FrameDesc f;
    f.data = const_cast<uint8_t*>(p.bytes.data());
    f.len = uint32_t(p.bytes.size());
    f.type = p.key ? CVBuffer2::kKeyFrame : CVBuffer2::kFollowing;
    f.flags = 25u << 2;
    f.time = time;
    f.backward = backward;
    return f;
}

// The text is borrowed too, so the caller's string must outlive the call that takes the mark.
// Without a text, data and len keep the defaults of FrameDesc.
FrameDesc Mark(int type, const std::string* text = nullptr, uint32_t time = 100,
               bool backward = false)
{
    FrameDesc f;
    f.type = type;
    f.time = time;
    f.backward = backward;
    if (text != nullptr) {
        f.data = reinterpret_cast<uint8_t*>(const_cast<char*>(text->data()));
        f.len = uint32_t(text->size());
    }
    return f;
}

// Which picture of the test pattern: its luma at (8, 8) is 16 + 8 x index.
int PictureIndex(const VideoPicture& p)
{
    // Rounding absorbs coding loss of up to 3 levels: a luma of 59 gives 43 / 8 = 5.4 and still
    // reads as picture 5, whose exact mark is 56.
    return int(std::lround((p.data[size_t(8 * p.stride + 8)] - 16) / 8.0));
}

// The callbacks capture this, so a Channel must stay where it was built. The two lists are
// declared before ctx and therefore exist before it and are destroyed after it.
struct Channel
{
    std::vector<int> shown;
    std::vector<int> messages;
    CVideoCtx ctx{0,
                  [this](VideoPicture&& p) {
                      EXPECT_EQ(p.width, kW);
                      EXPECT_EQ(p.height, kH);
                      PictureLayout layout;
                      ASSERT_TRUE(LayoutPicture(kW, kH, 12, &layout));
                      EXPECT_EQ(p.data.size(), layout.bytes);
                      shown.push_back(PictureIndex(p));
                  },
                  [this](int msg, int) { messages.push_back(msg); }};
    // The picture callback compares sizes with the 12-bit layout, and PictureIndex() needs a plain
    // luma byte at (8, 8); another depth would break both.
    Channel() { ctx.SetDepth(12); }
    void PlayAll(bool endMark = true)
    {
        for (const Packet& p : Stream())
            ctx.Process(Desc(p));
        if (endMark)
            ctx.Process(Mark(CVBuffer2::kEndMark));
    }
};

std::vector<int> Range(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i < to; ++i)
        v.push_back(i);
    return v;
}

TEST(VideoCtx, PlaysForwardAndAgainAfterTheEndMark)
{
    ASSERT_EQ(Stream().size(), size_t(kPictures));
    Channel ch;
    ch.PlayAll();
    EXPECT_EQ(ch.shown, Range(0, kPictures));
    EXPECT_EQ(ch.messages, (std::vector<int>{CVideoCtx::kMsgPictureSize, CVideoCtx::kMsgEndMark}));
    // A group of five has one key frame and four following frames, and the interval counts the
    // latter.
    EXPECT_EQ(ch.ctx.KeyInterval(), 4);
    // The decoder was flushed after draining: the walk plays again.
    ch.shown.clear();
    ch.PlayAll();
    EXPECT_EQ(ch.shown, Range(0, kPictures));
}

TEST(VideoCtx, DecodesAgainAfterStop)
{
    Channel ch;
    // Seven frames end inside the second group (0 to 4, then 5 and 6), so Stop() meets a decoder
    // that still holds references. Anything left over would show up as wrong or extra pictures in
    // the full walk below.
    for (int i = 0; i < 7; ++i)
        ch.ctx.Process(Desc(Stream()[size_t(i)]));
    ch.ctx.Stop();
    ch.shown.clear();
    ch.PlayAll();
    EXPECT_EQ(ch.shown, Range(0, kPictures));
}

TEST(VideoCtx, FastPlaySkipsFollowingFrames)
{
    struct Row
    {
        int speed;
        std::vector<int> shown;
    } rows[] = {
        {2, Range(0, kPictures)},
        // Interval 4 learnt at the second key frame; until then every
        // following frame is skipped.
        {3, {0, 5, 6, 7, 10, 11, 12, 15, 16, 17}},
        {4, {0, 5, 6, 10, 11, 15, 16}},  // 4 x 0.25: one following frame a group
        {6, {0, 5, 10, 15}},
        {-3, {}},  // forward frames are not shown in backward play
    };
    // Each row needs a fresh channel: a key interval learnt in the row before would let following
    // frames of the first group through.
    for (const Row& row : rows) {
        Channel ch;
        ch.ctx.SetSpeed(row.speed);
        ch.PlayAll(false);
        EXPECT_EQ(ch.shown, row.shown) << row.speed;
    }
}

// Groups arrive newest first, each in recording order; every group is
// shown last picture first.
TEST(VideoCtx, BackwardPlayShowsPicturesInReverse)
{
    Channel ch;
    ch.ctx.SetSpeed(-1);
    ch.ctx.Process(Desc(Stream()[0]));  // a forward frame: ignored
    // Group 3 goes in first as 15 to 19, then 10 to 14 and so on. Turning each group round gives
    // 19 down to 0.
    for (int g = kPictures / 5 - 1; g >= 0; --g)
        for (int i = g * 5; i < g * 5 + 5; ++i)
            ch.ctx.Process(Desc(Stream()[size_t(i)], true));
    // No key frame comes after group 0 to release it, so the end mark has to show the pictures
    // still held.
    ch.ctx.Process(Mark(CVBuffer2::kEndMark, nullptr, 100, true));
    std::vector<int> expect = Range(0, kPictures);
    std::reverse(expect.begin(), expect.end());
    EXPECT_EQ(ch.shown, expect);
    EXPECT_EQ(ch.ctx.BackwardPictures(), 0u);
}

// A stream without further key frames keeps at most the cap of pictures.
TEST(VideoCtx, BackwardListsAreCapped)
{
    // Forty pictures more than the cap, so the list has to refuse some while the group is still
    // open.
    const size_t n = CVideoCtx::kMaxGroupPictures + 40;
    EncodedStream enc;
    std::string why;
    ASSERT_TRUE(EncodeTestStream("libx264", 64, 48, int(n), &enc, &why)) << why;
    size_t shown = 0;
    CVideoCtx ctx(0, [&](VideoPicture&&) { ++shown; });
    ctx.SetSpeed(-1);
    for (size_t i = 0; i < enc.packets.size(); ++i) {
        FrameDesc f;
        f.data = enc.packets[i]->data;
        f.len = uint32_t(enc.packets[i]->size);
        // Only the first is a key frame to the channel.
        f.type = i == 0 ? CVBuffer2::kKeyFrame : CVBuffer2::kFollowing;
        f.backward = true;
        ctx.Process(f);
    }
    // Frames past the cap are still decoded; only their pictures are not kept. Nothing is shown
    // before the end mark, which then releases exactly the capped number.
    EXPECT_EQ(ctx.FramesDecoded(), n);
    EXPECT_EQ(ctx.BackwardPictures(), CVideoCtx::kMaxGroupPictures);
    EXPECT_EQ(shown, 0u);
    ctx.Process(Mark(CVBuffer2::kEndMark, nullptr, 100, true));
    EXPECT_EQ(shown, CVideoCtx::kMaxGroupPictures);
}

TEST(VideoCtx, ObdAndTimeStampRecordsAreLengthChecked)
{
    struct Row
    {
        std::string text;
        bool obd;
        bool extra;
    } rows[] = {{"0A03E80A0A0A0A0", false, false},
                {"3C0BB8321E5A10812233", false, false},
                {"3C0BB8321E5A1081223344", true, false},         // 22
                {"3C0BB8321E5A10812233440102", true, false},     // 27 with a
                {"3C0BB8321E5A1081223344010", true, false},      // 25
                {"3C0BB8321E5A10812233440102C8", true, true}};   // 28
    // The literal has 20 digits, and resize() pads it with one NUL. The row thus checks that the
    // length of 21 is what counts, not the last character.
    rows[1].text.resize(21);  // 21 characters
    rows[1].obd = true;
    for (const Row& row : rows) {
        Channel ch;
        ch.ctx.Process(Mark(CVBuffer2::kObd, &row.text));
        EXPECT_EQ(ch.ctx.HasObd(), row.obd) << row.text.size();
        if (row.obd) {
            EXPECT_EQ(ch.ctx.Obd().speed, 0x3C);
            EXPECT_EQ(ch.ctx.Obd().hasExtra, row.extra) << row.text.size();
        }
    }
    // The OBD state goes more than 5 s after its record.
    Channel ch;
    const std::string rec = rows[5].text;
    ch.ctx.Process(Mark(CVBuffer2::kObd, &rec, 100));
    // 105 is exactly 5 s after the record at 100 and keeps the state; 106 is 6 s after it and
    // drops it.
    ch.ctx.Process(Desc(Stream()[0], false, 105));
    EXPECT_TRUE(ch.ctx.HasObd());
    ch.ctx.Process(Desc(Stream()[1], false, 106));
    EXPECT_FALSE(ch.ctx.HasObd());

    // One byte short of a stamp: the record is ignored and the time stays 0.
    const std::string shortStamp(15, '\x01');
    ch.ctx.Process(Mark(CVBuffer2::kTimeStamp, &shortStamp));
    EXPECT_EQ(ch.ctx.Pts(), 0);
    std::string stamp(16, '\0');
    // The bytes run from 0x30 to 0x3F, so those from 0x3A on are not hex letters. The expected
    // value takes the low four bits of each byte, most significant first: 0, 1, 2 up to F.
    for (int i = 0; i < 16; ++i)
        stamp[size_t(i)] = char(0x30 | (i & 15));
    ch.ctx.Process(Mark(CVBuffer2::kTimeStamp, &stamp));
    EXPECT_EQ(ch.ctx.Pts(), int64_t(0x0123456789ABCDEFll));
}

TEST(VideoCtx, PicturesInTheSurfaceDepths)
{
    for (int depth : {16, 32}) {
        std::vector<VideoPicture> pics;
        CVideoCtx ctx(2, [&](VideoPicture&& p) { pics.push_back(std::move(p)); });
        ctx.SetDepth(depth);
        ctx.Process(Desc(Stream()[0]));
        ASSERT_EQ(pics.size(), 1u) << depth;
        EXPECT_EQ(pics[0].channel, 2);
        // 352 pixels give 704 bytes a row at 16 bits and 1408 at 32.
        EXPECT_EQ(pics[0].stride, kW * depth / 8);
        EXPECT_GE(pics[0].data.size(), size_t(kW * kH * depth / 8) + kPictureTailRoom);
    }
    CVideoCtx ctx(0, {});
    EXPECT_FALSE(ctx.SetupDecoder(kW, kH, 24));
    EXPECT_TRUE(ctx.SetupDecoder(kW, kH, 32));
}

// The decode loop on its own thread, fed through the channel's queue; the
// hardware switch takes effect at the next start (software decoding where
// no VA-API device answers), and the position follows the pictures.
TEST(VideoCtx, ThreadPlaysTheQueue)
{
    std::mutex mu;
    std::condition_variable cv;
    std::vector<int> shown;
    CVideoCtx ctx(0, [&](VideoPicture&& p) {
        std::lock_guard<std::mutex> lock(mu);
        shown.push_back(PictureIndex(p));
        cv.notify_all();
    });
    ctx.SetDepth(12);
    ASSERT_TRUE(ctx.SetupDecoder());
    EXPECT_FALSE(ctx.HardwareAsked());
    EXPECT_EQ(ctx.Position(), 0);
    // One context runs both rounds, so the second also proves that it starts again after Stop().
    for (bool hardware : {true, false}) {
        SCOPED_TRACE(hardware ? "hardware asked" : "software");
        shown.clear();
        CVBuffer2 queue;
        ASSERT_TRUE(queue.Reserve(8 << 20, 256 << 10, true));
        queue.SetKeyState(0);
        for (const Packet& p : Stream()) {
            FrameDesc f = Desc(p);
            // Every frame carries the same time, so the expected position does not depend on which
            // frame was taken last.
            f.time = 5000;
            ASSERT_TRUE(queue.Put(f));
        }
        ctx.SetHardware(hardware);
        ASSERT_TRUE(ctx.Start(&queue));
        {
            // Stop() must not come before the last picture, or queued frames might never be shown.
            // The predicate also covers pictures that arrived before the wait began.
            std::unique_lock<std::mutex> lock(mu);
            cv.wait(lock, [&] { return shown.size() == size_t(kPictures); });
        }
        EXPECT_EQ(ctx.HardwareAsked(), hardware);
        EXPECT_EQ(ctx.Position(), 5000);
        EXPECT_EQ(ctx.ShownTime(), 5000u);
        // The context was started on this round's queue, so it is stopped before the queue goes
        // out of scope.
        ctx.Stop();
        EXPECT_EQ(shown, Range(0, kPictures));
        EXPECT_EQ(ctx.Position(), 0);
        EXPECT_EQ(ctx.KeyInterval(), 0);
    }
}

// While a seek is pending the queued frames are dropped, nothing is shown
// and the play position is the seek time; then play goes on.
TEST(VideoCtx, PendingSeekDropsTheQueue)
{
    std::atomic<int> seek{7000};
    std::atomic<int> pictures{0};
    CVBuffer2 queue;
    ASSERT_TRUE(queue.Reserve(8 << 20, 256 << 10, true));
    queue.SetKeyState(0);
    for (const Packet& p : Stream()) {
        FrameDesc f = Desc(p);
        ASSERT_TRUE(queue.Put(f));
    }
    CVideoCtx ctx(0, [&](VideoPicture&&) { ++pictures; });
    ctx.SetSeekProbe([&] { return seek.load(); });
    ASSERT_TRUE(ctx.Start(&queue));
    // The wait is bounded at 100000 sleeps of at least 1 ms, so a stuck loop fails the checks
    // below and does not hang the test.
    for (int i = 0; i < 100000 && queue.QueuedFrames() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(queue.QueuedFrames(), 0u);
    EXPECT_EQ(ctx.Position(), 7000);
    EXPECT_EQ(pictures.load(), 0);
    seek.store(0);
    // The first load was dropped during the seek, so the stream is queued once more from its first
    // key frame.
    for (const Packet& p : Stream()) {
        FrameDesc f = Desc(p);
        ASSERT_TRUE(queue.Put(f));
    }
    for (int i = 0; i < 100000 && pictures.load() < kPictures; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ctx.Stop();
    EXPECT_EQ(pictures.load(), kPictures);
}

} // namespace
