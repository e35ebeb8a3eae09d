// SeekHelper, the reported stream offsets, Reset and the stream types, as
// the record-file reader's positioning uses them.
#include "CorsaneParser.h"
#include "StreamBuilder.h"

using namespace corsane_test;

namespace {

// `seconds` seconds of a channel: a key frame (every fourth one of subtype
// 7), 24 more pictures, two audio frames and an info frame per second.
void Record(StreamBuilder& b, uint32_t start, int seconds) {
    for (int s = 0; s < seconds; ++s) {
        const uint32_t t = start + uint32_t(s);
        b.Key(t, 6000, 2, s % 4 == 3 ? 7 : 0);
        b.Info(t, "SPEED:50;");
        for (int i = 0; i < 24; ++i) {
            b.Video(t, 900);
            if (i % 12 == 0) b.Audio(t, 320);
        }
    }
}

TEST(CorsaneSeek, SeekHelperYieldsEntryPointsAndLeavesTheRest) {
    StreamBuilder b;
    Record(b, kNoon, 8);
    Parser p(H264_PARSER_STREAM_SEARCH);
    ASSERT_EQ(H264_PARSER_OK, H264_PARSER_InputData(p.h, b.Bytes().data(), uint32_t(b.Bytes().size())));
    std::vector<uint64_t> entries;
    for (const Written& w : b.Frames())
        if (w.kind == Written::Key && w.subtype == 0) entries.push_back(w.offset);
    ASSERT_EQ(6u, entries.size());
    for (size_t k = 0; k < entries.size(); ++k) {
        const H264_PARSER_FRAME* f = H264_PARSER_SeekHelper(p.h);
        ASSERT_NE(nullptr, f);
        EXPECT_EQ(entries[k], f->streamOffset);
        EXPECT_EQ(H264_PARSER_TYPE_VIDEO, f->type);
        EXPECT_EQ(H264_PARSER_SUBTYPE_KEY, f->subtype);
        // The frame after the entry point is still there.
        const H264_PARSER_FRAME* next = H264_PARSER_GetNextFrame(p.h);
        ASSERT_NE(nullptr, next);
        EXPECT_EQ(H264_PARSER_TYPE_INFO, next->type);
        EXPECT_EQ(entries[k] + 6016, next->streamOffset);
    }
    EXPECT_EQ(nullptr, H264_PARSER_SeekHelper(p.h));
    EXPECT_EQ(nullptr, H264_PARSER_GetNextFrame(p.h));
}

// The reader's refinement: from a byte position somewhere in the file, feed
// 32 KiB pieces, find the entry point of the target second, and move to the
// offset the parser reports. Reading on from there gives that frame first.
TEST(CorsaneSeek, ReportedOffsetLandsOnTheFrameFound) {
    StreamBuilder b;
    Record(b, kNoon, 20);
    const std::vector<uint8_t>& file = b.Bytes();
    const uint32_t target = kNoon + 13;
    uint64_t expected = 0;
    for (const Written& w : b.Frames())
        if (w.kind == Written::Key && w.stamp == target) expected = w.offset;
    ASSERT_NE(0u, expected);

    for (uint64_t start : {uint64_t(0), uint64_t(12345), uint64_t(expected - 1), expected}) {
        SCOPED_TRACE("start " + std::to_string(start));
        Parser p(H264_PARSER_STREAM_SEARCH);
        H264_PARSER_Reset(p.h, 1, H264_PARSER_STREAM_SEARCH);
        uint64_t pos = start, found = UINT64_MAX;
        while (found == UINT64_MAX && pos < file.size()) {
            const size_t n = std::min<size_t>(32768, file.size() - pos);
            ASSERT_EQ(H264_PARSER_OK, H264_PARSER_InputData(p.h, file.data() + pos, uint32_t(n)));
            pos += n;
            while (const H264_PARSER_FRAME* f = H264_PARSER_SeekHelper(p.h)) {
                if (f->timeStamp >= target) {
                    found = start + f->streamOffset;
                    break;
                }
            }
        }
        EXPECT_EQ(expected, found);
        const std::vector<uint8_t> rest(file.begin() + long(found), file.end());
        const auto got = Split(rest, 65536);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(0u, got[0].rec.streamOffset);
        EXPECT_EQ(target, got[0].rec.timeStamp);
        EXPECT_EQ(H264_PARSER_SUBTYPE_KEY, got[0].rec.subtype);
    }
}

TEST(CorsaneSeek, DiscardingResetForgetsBytesContextAndOffsets) {
    StreamBuilder b;
    b.Key(kNoon, 3000, 5, 0, 30, 1280, 720);
    b.Audio(kNoon, 160);
    b.Video(kNoon, 500);
    const std::vector<uint8_t>& s = b.Bytes();
    const uint64_t videoAt = b.Frames()[2].offset;

    Parser p;
    // Half a frame buffered, then a move: the half frame is gone.
    ASSERT_EQ(H264_PARSER_OK, H264_PARSER_InputData(p.h, s.data(), 1500));
    EXPECT_EQ(nullptr, H264_PARSER_GetNextFrame(p.h));
    H264_PARSER_Reset(p.h, 1, H264_PARSER_STREAM_PLAY);
    ASSERT_EQ(H264_PARSER_OK, H264_PARSER_InputData(p.h, s.data(), uint32_t(s.size())));
    const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(p.h);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(0u, f->streamOffset);
    EXPECT_EQ(1280u, f->width);
    ASSERT_NE(nullptr, H264_PARSER_GetNextFrame(p.h));

    // After a discarding reset the key frame's context is gone: a non-key
    // frame fed next has no time and no coding, and its offset counts anew.
    H264_PARSER_Reset(p.h, 1, H264_PARSER_STREAM_PLAY);
    ASSERT_EQ(H264_PARSER_OK, H264_PARSER_InputData(p.h, s.data() + videoAt, uint32_t(s.size() - videoAt)));
    f = H264_PARSER_GetNextFrame(p.h);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(0u, f->streamOffset);
    EXPECT_EQ(0u, f->timeStamp);
    EXPECT_EQ(0u, f->coding);
    EXPECT_EQ(nullptr, H264_PARSER_GetNextFrame(p.h));
}

TEST(CorsaneSeek, KeepingResetChangesNothing) {
    StreamBuilder b;
    b.Key(kNoon, 3000);
    b.Video(kNoon, 500);
    Parser p;
    ASSERT_EQ(H264_PARSER_OK, H264_PARSER_InputData(p.h, b.Bytes().data(), 1000));
    H264_PARSER_Reset(p.h, 0, H264_PARSER_STREAM_PLAY);
    ASSERT_EQ(H264_PARSER_OK, H264_PARSER_InputData(p.h, b.Bytes().data() + 1000, uint32_t(b.Bytes().size() - 1000)));
    std::vector<Got> got;
    while (const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(p.h)) got.push_back(Take(f));
    ExpectFrames(b.Expect(), got, b.Bytes(), "kept");
}

TEST(CorsaneSeek, StreamTypesAndBadArguments) {
    for (int type : {0, 2}) {
        H264_PARSER_HANDLE h = H264_PARSER_Create(type);
        EXPECT_NE(nullptr, h) << type;
        H264_PARSER_Destroy(h);
    }
    for (int type : {-1, 1, 3, 255}) EXPECT_EQ(nullptr, H264_PARSER_Create(type)) << type;

    CCorsaneParser parser(H264_PARSER_STREAM_PLAY);
    parser.Reset(0, H264_PARSER_STREAM_SEARCH);
    EXPECT_EQ(H264_PARSER_STREAM_SEARCH, parser.StreamType());
    parser.Reset(1, 7);
    EXPECT_EQ(H264_PARSER_STREAM_SEARCH, parser.StreamType());

    const uint8_t byte = 0;
    EXPECT_EQ(H264_PARSER_ERR_ARGS, H264_PARSER_InputData(nullptr, &byte, 1));
    EXPECT_EQ(nullptr, H264_PARSER_GetNextFrame(nullptr));
    EXPECT_EQ(nullptr, H264_PARSER_SeekHelper(nullptr));
    H264_PARSER_Reset(nullptr, 1, 0);
    H264_PARSER_Destroy(nullptr);
    Parser p;
    EXPECT_EQ(H264_PARSER_ERR_ARGS, H264_PARSER_InputData(p.h, nullptr, 5));
    EXPECT_EQ(H264_PARSER_OK, H264_PARSER_InputData(p.h, nullptr, 0));
    EXPECT_EQ(nullptr, H264_PARSER_GetNextFrame(p.h));
}

} // namespace
