// Streams written by CCorsaneWriter come back from the parser frame for
// frame, whatever the pieces they are fed in.
#include "StreamBuilder.h"

using namespace corsane_test;

namespace {

// Every kind of frame and field: H.264 and H.265, key subtypes 0 and 7,
// pending bytes, empty frames, audio of several shapes, info subtypes, a key
// frame larger than 1 MiB, times chained over long gaps, midnight at the end
// of a year and a leap day.
void BuildMixed(StreamBuilder& b) {
    const uint32_t t = kNoon;
    b.Info(t, "GPS:$GPRMC,120000,A,4807.038,N,01131.000,E,022.4,084.4,150626,,;SPEED:40;");
    b.Key(t, (1u << 20) + 70000);
    b.Pending(40);
    for (uint32_t i = 0; i < 60; ++i) {
        b.Video(t + i / 25, 200 + (i * 997) % 5000);
        if (i % 3 == 0) b.Audio(t + i / 25, 320);
    }
    b.Info(t + 2, "G-SENSOR:+0010,-0020,+0980;STATUS:10110001;");
    b.Key(t + 3, 30000, 5, 7, 30, 1920, 1080);
    b.Video(t + 3, 0);
    b.Audio(t + 3, 1, 14, 2, 8, 16000);
    b.Video(t + 4, 100);
    b.Key(t + 5, 5000, 5, 0, 31, 8184, 8184);
    b.Info(t + 5, "quiet", 6);
    b.Video(t + 5 + 511, 64);  // the farthest a non-key time may lie
    b.Video(t + 5 + 1000, 64); // chained on the frame before
    b.Audio(t + 1005 - 255, 96, 14, 1, 16, 48000);
    b.Key(1798761599, 100, 2, 0, 25, 8, 8); // 2026-12-31 23:59:59
    b.Video(1798761600, 100);               // 2027-01-01 00:00:00
    b.Audio(1798761600, 4096, 14, 1, 16, 44100);
    b.Key(1835395199, 100); // 2028-02-28 23:59:59
    b.Video(1835395200, 10); // 2028-02-29 00:00:00
    b.Pending(119);
}

TEST(CorsaneRoundTrip, EveryPieceSizeGivesTheWrittenFrames) {
    StreamBuilder b;
    BuildMixed(b);
    const auto want = b.Expect();
    ASSERT_GT(b.Bytes().size(), (1u << 20) + 70000);
    for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(5), size_t(16), size_t(17),
                         size_t(4096), size_t(65536), size_t(1) << 20, size_t(0)}) {
        ExpectFrames(want, Split(b.Bytes(), piece), b.Bytes(),
                     "piece " + std::to_string(piece));
        if (HasFailure()) return;
    }
}

TEST(CorsaneRoundTrip, RandomPiecesGiveTheWrittenFrames) {
    StreamBuilder b(7);
    BuildMixed(b);
    const auto want = b.Expect();
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        std::mt19937 rng(seed);
        Parser p;
        std::vector<Got> got;
        for (size_t at = 0; at < b.Bytes().size();) {
            const size_t n = std::min<size_t>(b.Bytes().size() - at, 1 + rng() % 70000);
            ASSERT_EQ(H264_PARSER_OK, H264_PARSER_InputData(p.h, b.Bytes().data() + at, uint32_t(n)));
            at += n;
            // Drain only now and then: frames pile up between calls.
            if (rng() % 3 == 0)
                while (const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(p.h)) got.push_back(Take(f));
        }
        while (const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(p.h)) got.push_back(Take(f));
        ExpectFrames(want, got, b.Bytes(), "seed " + std::to_string(seed));
    }
}

TEST(CorsaneRoundTrip, InfoPayloadIsTextEndedInsideItsLength) {
    StreamBuilder b;
    b.Info(kNoon, "SPEED:12.5;");
    b.Info(kNoon, "");
    const auto got = Split(b.Bytes(), 0);
    ASSERT_EQ(2u, got.size());
    const H264_PARSER_FRAME& r = got[0].rec;
    EXPECT_EQ(12u, r.payloadLength);
    EXPECT_STREQ("SPEED:12.5;", reinterpret_cast<const char*>(got[0].whole.data() + 12));
    EXPECT_EQ(0, got[0].whole.back());
    EXPECT_EQ(1u, got[1].rec.payloadLength);
}

TEST(CorsaneRoundTrip, NothingBufferedGivesNullAtOnce) {
    Parser p;
    ASSERT_NE(nullptr, p.h);
    EXPECT_EQ(nullptr, H264_PARSER_GetNextFrame(p.h));
    EXPECT_EQ(nullptr, H264_PARSER_SeekHelper(p.h));
    StreamBuilder b;
    b.Key(kNoon, 1000);
    // Every prefix short of the whole frame gives nothing.
    ASSERT_EQ(H264_PARSER_OK, H264_PARSER_InputData(p.h, b.Bytes().data(), uint32_t(b.Bytes().size() - 1)));
    EXPECT_EQ(nullptr, H264_PARSER_GetNextFrame(p.h));
    ASSERT_EQ(H264_PARSER_OK, H264_PARSER_InputData(p.h, &b.Bytes().back(), 1));
    EXPECT_NE(nullptr, H264_PARSER_GetNextFrame(p.h));
    EXPECT_EQ(nullptr, H264_PARSER_GetNextFrame(p.h));
}

TEST(CorsaneRoundTrip, RecordLayoutIsTheCallersCopy) {
    // Callers copy 144 bytes and read fields at fixed offsets.
    StreamBuilder b;
    b.Key(kNoon, 100, 2, 0, 25, 704, 576);
    const auto got = Split(b.Bytes(), 0);
    ASSERT_EQ(1u, got.size());
    uint8_t raw[144];
    std::memcpy(raw, &got[0].rec, sizeof raw);
    auto u32 = [&](size_t off) {
        uint32_t v;
        std::memcpy(&v, raw + off, 4);
        return v;
    };
    EXPECT_EQ(116u, u32(16));
    EXPECT_EQ(100u, u32(20));
    EXPECT_EQ(1u, u32(24));
    EXPECT_EQ(0u, u32(28));
    EXPECT_EQ(2u, u32(32));
    EXPECT_EQ(2026u, u32(36));
    EXPECT_EQ(6u, u32(40));
    EXPECT_EQ(15u, u32(44));
    EXPECT_EQ(12u, u32(48));
    EXPECT_EQ(kNoon, u32(60));
    EXPECT_EQ(25u, u32(64));
    EXPECT_EQ(704u, u32(68));
    EXPECT_EQ(576u, u32(72));
    for (size_t off = 104; off < 144; ++off) EXPECT_EQ(0, raw[off]);
}

} // namespace
