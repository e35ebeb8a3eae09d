// The unit splitter on hand-made stream data: frames, units across chunks,
// backward groups and the cap on a stream without key frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CUnitSplitter.h"
#include "ClassifySource.h"

namespace {

struct Out {
    int type;
    std::vector<uint8_t> bytes;
    bool backward;
};

// Appends a unit: start code t, body padded with zeros to four bytes.
void Unit(std::vector<uint8_t>& s, int t, std::vector<uint8_t> body)
{
    s.insert(s.end(), {0, 0, 0, uint8_t(t)});
    while (body.size() % 4 != 0)
        body.push_back(0);
    s.insert(s.end(), body.begin(), body.end());
}

std::vector<uint8_t> Chunk(std::vector<uint8_t> s)
{
    s.resize(CUnitSplitter::kStreamBytes, 0);
    return s;
}

// One picture: pts, video units with the given headers, sound.
void Picture(std::vector<uint8_t>& s, std::vector<uint8_t> headers, uint8_t tag)
{
    Unit(s, 3, std::vector<uint8_t>(16, uint8_t(0x30 | (tag & 15))));
    for (uint8_t h : headers)
        Unit(s, 1, {h, tag, 0x11, 0x80});
    Unit(s, 2, {tag, 1, tag, 1});
}

std::vector<Out> Split(CUnitSplitter& sp, const std::vector<std::vector<uint8_t>>& chunks, bool backward)
{
    std::vector<Out> out;
    auto sink = [&](int type, const uint8_t* d, size_t n, bool b) { out.push_back({type, {d, d + n}, b}); };
    for (const auto& c : chunks) {
        if (backward)
            sp.Backward(c.data(), c.size(), sink);
        else
            sp.Forward(c.data(), c.size(), sink);
    }
    sp.Flush(sink);
    return out;
}

std::vector<int> Types(const std::vector<Out>& out, bool withAudio = true)
{
    std::vector<int> t;
    for (const Out& o : out)
        if (withAudio || o.type != CUnitSplitter::kAudio)
            t.push_back(o.type);
    return t;
}

}  // namespace

TEST(UnitSplitter, ForwardFramesAndUnits)
{
    std::vector<uint8_t> s;
    Unit(s, 4, std::vector<uint8_t>(28, 'A'));
    Picture(s, {0x67, 0x68, 0x65}, 1);
    Picture(s, {0x61}, 2);
    Picture(s, {0x06, 0x61}, 3);
    CUnitSplitter sp;
    const auto out = Split(sp, {Chunk(s)}, false);
    const int A = CUnitSplitter::kAudio, T = 20, K = 17, F = 18, O = 21;
    EXPECT_EQ(Types(out), (std::vector<int>{O, T, K, A, T, F, A, T, F, A}));
    // SPS, PPS and the IDR slice make one key frame, with start codes
    EXPECT_EQ(out[2].bytes.size(), 24u);
    EXPECT_EQ(out[2].bytes[4], 0x67);
    EXPECT_EQ(out[1].bytes, std::vector<uint8_t>(16, 0x31));
    EXPECT_EQ(out[0].bytes, std::vector<uint8_t>(28, 'A'));
    EXPECT_EQ(out[3].bytes, (std::vector<uint8_t>{1, 1, 1, 1}));
    // an SEI in front of a slice stays with it
    EXPECT_EQ(out[8].bytes.size(), 16u);
}

TEST(UnitSplitter, FrameRunsOnIntoTheNextChunk)
{
    // a key frame whose slice fills the first chunk and runs on
    std::vector<uint8_t> a;
    Unit(a, 3, std::vector<uint8_t>(16, 0x31));
    Unit(a, 1, {0x67, 1, 2, 0x80});
    std::vector<uint8_t> slice(CUnitSplitter::kStreamBytes - a.size() - 4 + 400, 0x55);
    slice[0] = 0x65;
    Unit(a, 1, slice);
    std::vector<uint8_t> first(a.begin(), a.begin() + long(CUnitSplitter::kStreamBytes));
    std::vector<uint8_t> second(a.begin() + long(CUnitSplitter::kStreamBytes), a.end());
    Picture(second, {0x61}, 2);
    CUnitSplitter sp;
    const auto out = Split(sp, {first, Chunk(second)}, false);
    ASSERT_EQ(Types(out, false), (std::vector<int>{20, 17, 20, 18}));
    EXPECT_EQ(out[1].bytes.size(), 8u + 4 + slice.size());
}

TEST(UnitSplitter, BackwardHandsGroupsKeyFirstInRecordingOrder)
{
    // chunk 1: K1 F F; chunk 2: K2 F; played last chunk first
    std::vector<uint8_t> c1, c2;
    Picture(c1, {0x67, 0x68, 0x65}, 1);
    Picture(c1, {0x61}, 2);
    Picture(c1, {0x61}, 3);
    Picture(c2, {0x67, 0x68, 0x65}, 4);
    Picture(c2, {0x61}, 5);
    CUnitSplitter sp;
    const auto out = Split(sp, {Chunk(c2), Chunk(c1)}, true);
    std::vector<std::pair<int, int>> got;  // type, tag
    for (const Out& o : out) {
        EXPECT_TRUE(o.backward);
        EXPECT_NE(o.type, CUnitSplitter::kAudio);
        got.push_back({o.type, o.type == 20 ? o.bytes[0] & 15 : o.bytes[5]});
    }
    // the pts unit in front of a key frame goes with its group, after the
    // key frame; the first group goes out on Flush
    const std::vector<std::pair<int, int>> want = {
        {17, 4}, {20, 4}, {20, 5}, {18, 5}, {17, 1}, {20, 1}, {20, 2}, {18, 2}, {20, 3}, {18, 3}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(sp.Collected(), 0u);
}

TEST(UnitSplitter, Limits)
{
    // a backward stream without key frames keeps at most kMaxCollected frames
    CUnitSplitter sp;
    std::vector<uint8_t> s;
    while (s.size() + 24 <= CUnitSplitter::kStreamBytes)
        Unit(s, 1, {0x61, 7, 7, 0x80}), Unit(s, 2, {1, 1, 1, 1});
    std::vector<std::vector<uint8_t>> chunks(8, Chunk(s));
    const auto out = Split(sp, chunks, true);
    EXPECT_TRUE(out.empty());
    EXPECT_LE(sp.Collected(), CUnitSplitter::kMaxCollected);
    EXPECT_GT(sp.Collected(), 0u);

    // a video unit without end is handed over at the frame limit
    CUnitSplitter small(64 * 1024);
    std::vector<uint8_t> big;
    Unit(big, 1, {0x65, 1, 1, 1});
    big.resize(CUnitSplitter::kStreamBytes, 0x77);
    std::vector<uint8_t> more(CUnitSplitter::kStreamBytes, 0x77);
    std::vector<std::vector<uint8_t>> run{big};
    for (int i = 0; i < 8; ++i)
        run.push_back(more);
    const auto frames = Split(small, run, false);
    ASSERT_GE(frames.size(), 2u);
    for (const Out& o : frames)
        EXPECT_LE(o.bytes.size(), 64u * 1024 + CUnitSplitter::kStreamBytes);
}

TEST(ClassifySource, Table)
{
    struct Row {
        const char* source;
        int kind;
        int port;
        const char* path;
        int channel;
        int drive;
    };
    const Row rows[] = {
        {"stream://host", 5, 0, "/vdata.v", -1, -1},
        {"http://cam/vdata2.v", 4, 80, "/vdata2.v", 2, -1},
        {"http://cam:8080/x", 4, 8080, "/x", -1, -1},
        {"http://cam/mdata1.v", 4, 80, "/mdata1.v", 0, -1},
        {"rmtp://h/", 7, 10001, "/vdata.v", -1, -1},
        {"BACKUP.SD", 1, 0, "/vdata.v", -1, -1},
        {"backup.sd", 12, 0, "/vdata.v", -1, -1},
        {"clip.avi", 2, 0, "/vdata.v", -1, -1},
        {"a.mjpg", 9, 0, "/vdata.v", -1, -1},
        {"a.rec", 10, 0, "/vdata.v", -1, -1},
        {"", 0, 0, "/vdata.v", -1, -1},
        {"ftp://x", 0, 0, "/vdata.v", -1, -1},
        {"tvn2://3", 11, 0, "/vdata.v", -1, 3},
        // more than one digit
        {"tvn2://12", 11, 0, "/vdata.v", -1, 12},
        {"tvn2://x", 11, 0, "/vdata.v", -1, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.source);
        const SourceSpec s = ClassifySource(r.source);
        EXPECT_EQ(s.kind, r.kind);
        EXPECT_EQ(s.port, r.port);
        EXPECT_EQ(s.path, r.path);
        EXPECT_EQ(s.channel, r.channel);
        EXPECT_EQ(s.drive, r.drive);
    }
    EXPECT_EQ(TrimSource("  tvn2://1 \n"), "tvn2://1");
}
