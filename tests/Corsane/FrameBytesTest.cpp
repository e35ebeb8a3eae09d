// The frame bytes as the AVI writer and the extraction read them, and the
// writer's refusals.
#include "CorsaneFormat.h"
#include "StreamBuilder.h"

using namespace corsane_test;

namespace {

TEST(CorsaneFrameBytes, KeyFrameHeaderAsTheAviWriterReadsIt) {
    struct Case {
        int coding, subtype, rate, width, height;
    };
    const Case cases[] = {
        {2, 0, 25, 704, 576}, {5, 7, 30, 1920, 1080}, {2, 0, 1, 8, 8},
        {5, 0, 31, 8184, 8184}, {2, 0, 15, 2048, 2048}, {2, 7, 12, 2056, 1032},
    };
    for (const Case& c : cases) {
        StreamBuilder b;
        b.Key(kNoon, 500, c.coding, c.subtype, c.rate, c.width, c.height);
        const auto got = Split(b.Bytes(), 0);
        ASSERT_EQ(1u, got.size());
        const uint8_t* f = got[0].whole.data();
        EXPECT_EQ(0x000001FCu, uint32_t(f[0]) << 24 | f[1] << 16 | f[2] << 8 | f[3]);
        EXPECT_EQ(uint32_t(c.rate), f[5] & 31u);
        EXPECT_EQ(c.width, ((((f[4] & 0x30) >> 4) << 8) | f[6]) * 8);
        EXPECT_EQ(c.height, (((f[4] >> 6) << 8) | f[7]) * 8);
        // The payload follows the 16-byte header; the record agrees.
        EXPECT_EQ(16u + got[0].rec.payloadLength, got[0].rec.frameLength);
        EXPECT_EQ(uint32_t(c.width), got[0].rec.width);
        EXPECT_EQ(uint32_t(c.subtype), got[0].rec.subtype);
        EXPECT_EQ(uint32_t(c.coding), got[0].rec.coding);
    }
}

TEST(CorsaneFrameBytes, OtherFramesHaveEightByteHeadersAndPendingBytesTheirMark) {
    StreamBuilder b;
    b.Key(kNoon, 100);
    b.Video(kNoon, 100);
    b.Audio(kNoon, 100);
    b.Pending(119);
    b.Info(kNoon, "x");
    const auto got = Split(b.Bytes(), 0);
    ASSERT_EQ(5u, got.size());
    for (size_t i = 1; i < 3; ++i) EXPECT_EQ(8u, got[i].rec.frameLength - got[i].rec.payloadLength);
    // The AVI writer keeps a whole frame starting 00 00 01 F9 as pending
    // bytes when it stays below 128 bytes; no other frame starts so.
    const uint8_t* pend = got[3].whole.data();
    EXPECT_EQ(0x000001F9u, uint32_t(pend[0]) << 24 | pend[1] << 16 | pend[2] << 8 | pend[3]);
    EXPECT_LT(got[3].rec.frameLength, 128u);
    EXPECT_EQ(H264_PARSER_TYPE_VIDEO, got[3].rec.type);
    EXPECT_EQ(H264_PARSER_SUBTYPE_PENDING, got[3].rec.subtype);
    for (size_t i : {size_t(0), size_t(1), size_t(2), size_t(4)}) EXPECT_NE(0xF9, got[i].whole[3]);
}

TEST(CorsaneFrameBytes, KeptWordNeverFormsAStartCodeInTheAviChunk) {
    // The AVI writer writes 00 00 00 FD, bytes 8-11 of the key frame, then
    // the payload (00 00 00 01 ...): no start code may appear before the
    // payload's own, for any date and time.
    for (uint32_t stamp = corsane::kStampMin; stamp <= corsane::kStampMax - 40009; stamp += 40009) {
        for (uint32_t s : {stamp, stamp - stamp % 86400}) {
            const uint32_t packed = corsane::PackTime(corsane::DateTimeFromStamp(s));
            uint8_t chunk[12] = {0, 0, 0, 0xFD, 0, 0, 0, 0, 0, 0, 0, 1};
            corsane::WriteLe32(chunk + 4, packed);
            for (int i = 0; i + 3 < 12; ++i)
                ASSERT_FALSE(chunk[i] == 0 && chunk[i + 1] == 0 && chunk[i + 2] == 1 && i < 8)
                    << "stamp " << s;
        }
    }
}

TEST(CorsaneFrameBytes, TimesConvertWithoutAZone) {
    EXPECT_EQ(946684800u, CorsaneTimeStamp({2000, 1, 1, 0, 0, 0}));
    EXPECT_EQ(corsane::kStampMax, CorsaneTimeStamp({2063, 12, 31, 23, 59, 59}));
    EXPECT_EQ(kNoon, CorsaneTimeStamp({2026, 6, 15, 12, 0, 0}));
    EXPECT_EQ(951782400u, CorsaneTimeStamp({2000, 2, 29, 0, 0, 0}));
    for (CorsaneTime bad : {CorsaneTime{1999, 12, 31, 23, 59, 59}, CorsaneTime{2064, 1, 1, 0, 0, 0},
                            CorsaneTime{2026, 2, 29, 0, 0, 0}, CorsaneTime{2026, 4, 31, 0, 0, 0},
                            CorsaneTime{2026, 13, 1, 0, 0, 0}, CorsaneTime{2026, 1, 0, 0, 0, 0},
                            CorsaneTime{2026, 1, 1, 24, 0, 0}, CorsaneTime{2026, 1, 1, 0, 60, 0},
                            CorsaneTime{2026, 1, 1, 0, 0, 60}, CorsaneTime{2026, -1, 1, 0, 0, 0}})
        EXPECT_EQ(0u, CorsaneTimeStamp(bad)) << bad.year << "-" << bad.month << "-" << bad.day;
    for (uint32_t s = corsane::kStampMin; s < corsane::kStampMax; s += 86400 * 7 + 3601) {
        const CorsaneTime t = CorsaneTimeFromStamp(s);
        ASSERT_EQ(s, CorsaneTimeStamp(t));
    }
}

TEST(CorsaneFrameBytes, WriterRefusesWhatTheContainerCannotHold) {
    std::vector<uint8_t> out;
    CCorsaneWriter w(&out);
    const CorsaneTime t{2026, 6, 15, 12, 0, 0};
    std::vector<uint8_t> p(5000, 0x11);
    const uint8_t* d = p.data();
    // Nothing before a time is known: non-key and audio frames need one.
    EXPECT_FALSE(w.VideoFrame(t, d, 10));
    EXPECT_FALSE(w.AudioFrame(t, 14, 1, 16, 8000, d, 10));

    EXPECT_FALSE(w.KeyFrame(t, 3, 0, 25, 704, 576, d, 10));    // coding
    EXPECT_FALSE(w.KeyFrame(t, 2, 1, 25, 704, 576, d, 10));    // subtype
    EXPECT_FALSE(w.KeyFrame(t, 2, 0, 0, 704, 576, d, 10));     // rate
    EXPECT_FALSE(w.KeyFrame(t, 2, 0, 32, 704, 576, d, 10));
    EXPECT_FALSE(w.KeyFrame(t, 2, 0, 25, 700, 576, d, 10));    // not a multiple of 8
    EXPECT_FALSE(w.KeyFrame(t, 2, 0, 25, 8192, 576, d, 10));   // too wide
    EXPECT_FALSE(w.KeyFrame(t, 2, 0, 25, 704, 0, d, 10));
    EXPECT_FALSE(w.KeyFrame(t, 2, 0, 25, 704, 576, d, 0));     // empty
    EXPECT_FALSE(w.KeyFrame({1999, 1, 1, 0, 0, 0}, 2, 0, 25, 704, 576, d, 10));
    std::vector<uint8_t> big(corsane::kMaxVideoPayload + 1, 0x22);
    EXPECT_FALSE(w.KeyFrame(t, 2, 0, 25, 704, 576, big.data(), big.size()));
    const uint8_t withStart[8] = {0, 0, 0, 1, 0, 0, 1, 0xFB};
    EXPECT_FALSE(w.KeyFrame(t, 2, 0, 25, 704, 576, withStart, sizeof withStart));
    EXPECT_TRUE(out.empty());

    ASSERT_TRUE(w.KeyFrame(t, 2, 0, 25, 704, 576, d, 10));
    const size_t size = out.size();
    const uint32_t t0 = CorsaneTimeStamp(t);
    EXPECT_FALSE(w.VideoFrame(CorsaneTimeFromStamp(t0 + 512), d, 10)); // beyond the window
    EXPECT_FALSE(w.VideoFrame(CorsaneTimeFromStamp(t0 - 513), d, 10));
    EXPECT_FALSE(w.AudioFrame(CorsaneTimeFromStamp(t0 + 256), 14, 1, 16, 8000, d, 10));
    EXPECT_FALSE(w.AudioFrame(t, 0, 1, 16, 8000, d, 10));  // coding
    EXPECT_FALSE(w.AudioFrame(t, 14, 3, 16, 8000, d, 10)); // channels
    EXPECT_FALSE(w.AudioFrame(t, 14, 1, 12, 8000, d, 10)); // bits
    EXPECT_FALSE(w.AudioFrame(t, 14, 1, 16, 9000, d, 10)); // rate
    EXPECT_FALSE(w.AudioFrame(t, 14, 1, 16, 8000, d, 4097));
    EXPECT_FALSE(w.AudioFrame(t, 14, 1, 16, 8000, d, 0)); // only video marks a break
    // An audio payload holding a whole frame header the parser would take.
    std::vector<uint8_t> hidden(64, 0x33);
    const uint8_t videoHeader[8] = {0, 0, 1, 0xFD, 4, 0, 0, 0};
    std::copy(videoHeader, videoHeader + 8, hidden.begin() + 20);
    EXPECT_FALSE(w.AudioFrame(t, 14, 1, 16, 8000, hidden.data(), hidden.size()));
    EXPECT_FALSE(w.PendingBytes(d, 0));
    EXPECT_FALSE(w.PendingBytes(d, 120));
    EXPECT_FALSE(w.InfoFrame(t, 256, "x"));
    EXPECT_FALSE(w.InfoFrame(t, 0, std::string(4096, 'a').c_str()));
    EXPECT_EQ(size, out.size());

    EXPECT_TRUE(w.VideoFrame(CorsaneTimeFromStamp(t0 + 511), d, 10));
    EXPECT_TRUE(w.VideoFrame(CorsaneTimeFromStamp(t0 + 511 - 512), d, 10));
    EXPECT_TRUE(w.AudioFrame(CorsaneTimeFromStamp(t0 - 1 + 255), 14, 2, 8, 48000, d, 4096));
    EXPECT_TRUE(w.InfoFrame(t, 255, std::string(4095, 'a').c_str()));
    EXPECT_TRUE(w.PendingBytes(d, 119));
}

TEST(CorsaneFrameBytes, PictureFileHeader) {
    std::vector<uint8_t> jpeg(3000, 0x44);
    jpeg[0] = 0xFF;
    jpeg[1] = 0xD8;
    std::vector<uint8_t> file;
    ASSERT_TRUE(CorsaneWritePicture(&file, {2026, 6, 15, 12, 0, 5}, 704, 576, jpeg.data(), jpeg.size()));
    ASSERT_EQ(16u + jpeg.size(), file.size());
    EXPECT_TRUE(std::equal(jpeg.begin(), jpeg.end(), file.begin() + 16)); // after 16 bytes
    CorsanePicture pic{};
    ASSERT_TRUE(CorsaneReadPicture(file.data(), file.size(), &pic));
    EXPECT_EQ(704, pic.width);
    EXPECT_EQ(576, pic.height);
    EXPECT_EQ(5, pic.time.second);
    EXPECT_EQ(jpeg.size(), pic.length);
    EXPECT_EQ(file.data() + 16, pic.data);
    // Padding after the picture is allowed; a length past the file is not.
    file.resize(file.size() + 100, 0);
    EXPECT_TRUE(CorsaneReadPicture(file.data(), file.size(), &pic));
    EXPECT_FALSE(CorsaneReadPicture(file.data(), 16 + jpeg.size() - 1, &pic));
    EXPECT_FALSE(CorsaneReadPicture(file.data(), 15, &pic));
    file[3] = 0xFC;
    EXPECT_FALSE(CorsaneReadPicture(file.data(), file.size(), &pic));
    jpeg[0] = 0;
    EXPECT_FALSE(CorsaneWritePicture(&file, {2026, 6, 15, 12, 0, 5}, 704, 576, jpeg.data(), jpeg.size()));
    // A picture file is no record stream: the parser finds no frame in it.
    file.clear();
    jpeg[0] = 0xFF;
    ASSERT_TRUE(CorsaneWritePicture(&file, {2026, 6, 15, 12, 0, 5}, 704, 576, jpeg.data(), jpeg.size()));
    EXPECT_TRUE(Split(file, 0).empty());
}

} // namespace

namespace {

// A short info text at 16:04:00 on 28 March packs a date and time whose
// bytes could follow a length byte of 0 and read as a frame start; every
// minute of the month ends must still be writable and read back.
TEST(CorsaneFrameBytes, InfoFrameFitsAtEveryTimeOfDay) {
    const int lastDay[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    size_t refused = 0;
    for (int month = 1; month <= 12; ++month)
        for (int day = 28; day <= lastDay[month - 1]; ++day)
            for (int minute = 0; minute < 24 * 60; ++minute)
                for (const char* text : {"", "SPEED:40;"}) {
                    std::vector<uint8_t> bytes;
                    CCorsaneWriter w(&bytes);
                    const CorsaneTime t{2024, month, day, minute / 60, minute % 60, 0};
                    if (!w.InfoFrame(t, 0, text)) ++refused;
                }
    EXPECT_EQ(0u, refused);

    StreamBuilder b;
    const uint32_t stamp = CorsaneTimeStamp(CorsaneTime{2026, 3, 28, 16, 4, 0});
    b.Info(stamp, "GPS:$GPRMC,160400,A;");
    b.Info(stamp, "");
    const auto want = b.Expect();
    ASSERT_EQ(2u, want.size());
    ExpectFrames(want, Split(b.Bytes(), 1), b.Bytes(), "piece 1");
}

} // namespace
