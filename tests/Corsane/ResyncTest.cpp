// Garbage, cut frames, impossible lengths and streams that start inside a
// frame: the parser skips what is not a frame and finds the next one.
#include "CorsaneParser.h"
#include "StreamBuilder.h"

using namespace corsane_test;

namespace {

// kNoon packed as in headers: 00 C0 9E 69.
constexpr uint8_t kT0 = 0x00, kT1 = 0xC0, kT2 = 0x9E, kT3 = 0x69;

const size_t kPieces[] = {1, 7, 4096, 0};

// A short group with audio and info, as a recorder writes one second.
void Second(StreamBuilder& b, uint32_t t, size_t keySize = 3000) {
    b.Key(t, keySize);
    b.Audio(t, 320);
    b.Video(t, 700);
    b.Info(t, "SPEED:30;");
    b.Video(t, 650);
    b.Audio(t, 320);
}

void ExpectAllPieces(StreamBuilder& b, const std::vector<uint8_t>& bytes, uint64_t from = 0) {
    const auto want = b.Expect(from);
    for (size_t piece : kPieces) {
        ExpectFrames(want, Split(bytes, piece), bytes, "piece " + std::to_string(piece));
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(CorsaneResync, GarbageBetweenFramesIsSkipped) {
    StreamBuilder b;
    const uint8_t fakeKey[16] = {0, 0, 1, 0xFC, 0x0F, 25, 88, 72}; // coding 15
    uint8_t oversizeKey[16] = {0, 0, 1, 0xFC, 0x02, 25, 88, 72, kT0, kT1, kT2, kT3};
    corsane::WriteLe32(oversizeKey + 12, corsane::kMaxVideoPayload + 1);
    const uint8_t oversizeAudio[8] = {0, 0, 1, 0xFA, 0x01, 0xD0, 0x01, 0x00}; // 4097 bytes
    const uint8_t infoNoNul[12 + 4] = {0, 0, 1, 0xFB, kT0, kT1, kT2, kT3, 0, 0x80, 4, 0, 'a', 'b', 'c', 'd'};
    const uint8_t badPending[12] = {0, 0, 1, 0xF9, 4, 0x80, 0x00, 0x80, 1, 2, 3, 4};

    b.Garbage(b.RandomGarbage(333)); // before the first frame
    Second(b, kNoon);
    b.Garbage(b.RandomGarbage(5000));
    Second(b, kNoon + 1);
    b.Garbage({fakeKey, fakeKey + 16});
    b.Video(kNoon + 1, 100); // loses its context: no time, no coding
    b.Garbage({oversizeKey, oversizeKey + 16});
    Second(b, kNoon + 2);
    b.Garbage({oversizeAudio, oversizeAudio + 8});
    b.Audio(kNoon + 2, 160);
    b.Garbage({infoNoNul, infoNoNul + sizeof infoNoNul});
    b.Info(kNoon + 3, "SPEED:31;");
    b.Garbage({badPending, badPending + sizeof badPending});
    b.Garbage({0, 0, 1}); // a start code without a kind
    b.Garbage({0, 0});
    Second(b, kNoon + 3);
    b.Garbage(b.RandomGarbage(2)); // after the last frame
    ExpectAllPieces(b, b.Bytes());
}

TEST(CorsaneResync, TruncatedLastFrameIsNeverReported) {
    for (size_t cut : {size_t(1), size_t(10), size_t(2000), size_t(2999 + 16)}) {
        StreamBuilder b;
        Second(b, kNoon);
        b.Key(kNoon + 1, 3000);
        b.CutLast(cut);
        SCOPED_TRACE("cut " + std::to_string(cut));
        ExpectAllPieces(b, b.Bytes());
    }
}

TEST(CorsaneResync, CutFrameFollowedByFramesIsSkippedWithoutWaiting) {
    // The cut frame claims more bytes than the rest of the stream holds; the
    // frames after it must come out without any further input.
    struct Case {
        const char* what;
        size_t cut;
        void (*write)(StreamBuilder&);
    };
    const Case cases[] = {
        {"key", 2500, [](StreamBuilder& b) { b.Key(kNoon, 3000); }},
        {"video", 600, [](StreamBuilder& b) { b.Video(kNoon, 700); }},
        {"audio", 100, [](StreamBuilder& b) { b.Audio(kNoon, 320); }},
        {"info", 20, [](StreamBuilder& b) { b.Info(kNoon, "GPS:$GPRMC,120000,A,4807.038,N;SPEED:1;"); }},
        {"pending", 30, [](StreamBuilder& b) { b.Pending(100); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamBuilder b;
        b.Key(kNoon, 3000);
        c.write(b);
        b.CutLast(c.cut);
        b.Audio(kNoon, 160); // no context after the cut
        b.Info(kNoon + 1, "SPEED:2;");
        b.Video(kNoon + 1, 300);
        ExpectAllPieces(b, b.Bytes());
    }
}

TEST(CorsaneResync, StreamStartingInsideAFrame) {
    StreamBuilder b;
    Second(b, kNoon);
    Second(b, kNoon + 1);
    Second(b, kNoon + 2);
    const auto& frames = b.Frames();
    // Inside a header, inside payloads of every kind, and on a frame start.
    std::vector<uint64_t> starts;
    for (size_t i = 0; i < 12; ++i) {
        starts.push_back(frames[i].offset + 1);
        starts.push_back(frames[i].offset + 3);
        starts.push_back(frames[i].offset + frames[i].length / 2);
        starts.push_back(frames[i].offset + frames[i].length - 2);
    }
    starts.push_back(frames[6].offset);
    for (uint64_t from : starts) {
        SCOPED_TRACE("from " + std::to_string(from));
        const std::vector<uint8_t> tail(b.Bytes().begin() + long(from), b.Bytes().end());
        ExpectAllPieces(b, tail, from);
        if (HasFailure()) return;
    }
}

TEST(CorsaneResync, ImpossibleLengthIsRejectedAtOnce) {
    // A header claiming more than the bound is no frame: the frame behind it
    // comes out at once, and nothing waits for the claimed bytes.
    uint8_t hdr[16] = {0, 0, 1, 0xFC, 0x02, 25, 88, 72, kT0, kT1, kT2, kT3};
    for (uint32_t length : {corsane::kMaxVideoPayload + 1, 0xFFFFFFFFu}) {
        corsane::WriteLe32(hdr + 12, length);
        StreamBuilder b;
        b.Garbage({hdr, hdr + 16});
        b.Key(kNoon, 500);
        Parser p;
        ASSERT_EQ(H264_PARSER_OK, H264_PARSER_InputData(p.h, b.Bytes().data(), uint32_t(b.Bytes().size())));
        const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(p.h);
        ASSERT_NE(nullptr, f);
        EXPECT_EQ(16u, f->streamOffset);
        EXPECT_EQ(500u, f->payloadLength);
    }
}

TEST(CorsaneResync, GarbageDoesNotGrowTheBuffer) {
    // 32 MiB without a frame start: only the last three bytes stay buffered.
    CCorsaneParser parser(H264_PARSER_STREAM_PLAY);
    std::vector<uint8_t> junk(1 << 20);
    std::mt19937 rng(3);
    for (auto& x : junk) x = uint8_t(0x10 + rng() % 0xE0);
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(H264_PARSER_OK, parser.Input(junk.data(), uint32_t(junk.size())));
        EXPECT_EQ(nullptr, parser.Next());
        EXPECT_LE(parser.BufferedBytes(), 3u);
    }
    EXPECT_LE(parser.Capacity(), 2u << 20);

    // A header with the largest length waits for at most that many bytes,
    // then the frames after it come out.
    StreamBuilder b;
    uint8_t hdr[8] = {0, 0, 1, 0xFD};
    corsane::WriteLe32(hdr + 4, corsane::kMaxVideoPayload);
    b.Garbage({hdr, hdr + 8});
    std::vector<uint8_t> fill(1 << 20, 0x55);
    for (int i = 0; i < 3; ++i) b.Garbage(fill); // the key frame starts inside the claim
    b.Key(kNoon, 100);
    ASSERT_EQ(H264_PARSER_OK, parser.Input(b.Bytes().data(), uint32_t(b.Bytes().size())));
    const H264_PARSER_FRAME* f = parser.Next();
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(H264_PARSER_TYPE_VIDEO, f->type);
    EXPECT_EQ(H264_PARSER_SUBTYPE_KEY, f->subtype);
    EXPECT_LE(parser.Capacity(), 16u << 20);
}

TEST(CorsaneResync, ContextIsLostAfterSkippedBytesUntilTheNextKeyOrInfoFrame) {
    StreamBuilder b;
    b.Key(kNoon, 1000, 5, 0, 15, 1280, 720);
    b.Audio(kNoon, 160, 14, 2, 16, 16000);
    b.Garbage({0x12, 0x34});
    b.Video(kNoon, 100);
    b.Info(kNoon + 1, "SPEED:5;");
    b.Video(kNoon + 1, 100);
    b.Key(kNoon + 1, 1000, 5, 0, 15, 1280, 720);
    b.Video(kNoon + 1, 100);
    const auto got = Split(b.Bytes(), 0);
    ASSERT_EQ(7u, got.size());
    EXPECT_EQ(0u, got[2].rec.timeStamp); // no anchor, no group
    EXPECT_EQ(0u, got[2].rec.coding);
    EXPECT_EQ(0u, got[2].rec.audioSampleRate);
    EXPECT_EQ(kNoon + 1, got[4].rec.timeStamp); // the info frame anchors the time
    EXPECT_EQ(0u, got[4].rec.width);
    EXPECT_EQ(1280u, got[6].rec.width); // the key frame brings the rest
    EXPECT_EQ(5u, got[6].rec.coding);
    ExpectFrames(b.Expect(), got, b.Bytes(), "context");
}

} // namespace
