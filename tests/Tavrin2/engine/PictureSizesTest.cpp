// Pictures of every small size through the decode and conversion path:
// forward, backward and into snapshots, with guard bytes after every
// picture buffer that the converters write.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "CVBuffer2.h"
#include "CVideoCtx.h"
#include "PictureBuffer.h"
#include "support/TestStreams.h"

namespace fs = std::filesystem;

namespace {

struct Size
{
    int width;
    int height;
    AVPixelFormat format;  // odd sizes need 4:4:4
};

// Widths 2 to 34 step through the remainders around 16 and 32, where converters that work in
// blocks have leftover pixels. The 4:4:4 heights are odd, from 1 to 9: width 7 gives 2 * 2 + 1 =
// 5. Two larger sizes follow.
std::vector<Size> Sizes()
{
    std::vector<Size> out;
    for (int w = 2; w <= 34; ++w) {
        out.push_back({w, w % 2 == 0 ? 24 : 8, AV_PIX_FMT_YUV420P});
        out.push_back({w, 2 * (w % 5) + 1, AV_PIX_FMT_YUV444P});
    }
    // 4:2:0 halves the chroma width, so its odd widths go; the pictures left from the loop are all
    // 24 lines high.
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const Size& s) {
                                 return s.format == AV_PIX_FMT_YUV420P && s.width % 2 != 0;
                             }),
              out.end());
    out.push_back({352, 288, AV_PIX_FMT_YUV420P});
    out.push_back({704, 576, AV_PIX_FMT_YUV420P});
    return out;
}

struct Packet
{
    std::vector<uint8_t> bytes;
    bool key;
};

// Copies the packets out, so they outlive the encoder's stream object. A failed encode gives an
// empty list, which the caller asserts against.
std::vector<Packet> Encode(const Size& s)
{
    std::vector<Packet> out;
    EncodedStream enc;
    std::string why;
    if (EncodeTestStream("libx264", s.width, s.height, 3, &enc, &why, s.format))
        for (AVPacket* p : enc.packets)
            out.push_back({std::vector<uint8_t>(p->data, p->data + p->size),
                           (p->flags & AV_PKT_FLAG_KEY) != 0});
    return out;
}

// The descriptor points into the packet's own bytes, so the packet must live at least as long as
// the descriptor is used. The const_cast is there only because the data field is not const.
FrameDesc Desc(const Packet& p, bool backward)
{
    FrameDesc f;
    f.data = const_cast<uint8_t*>(p.bytes.data());
    f.len = uint32_t(p.bytes.size());
    f.type = p.key ? CVBuffer2::kKeyFrame : CVBuffer2::kFollowing;
    f.flags = 25u << 2;
    f.time = 100;
    f.backward = backward;
    return f;
}

// Carries no bytes. The test sends it after the last packet and only then counts pictures, so
// those still held back must come out on it.
FrameDesc EndMark(bool backward)
{
    FrameDesc f;
    f.type = CVBuffer2::kEndMark;
    f.time = 100;
    f.backward = backward;
    return f;
}

class PictureSizes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        av_log_set_level(AV_LOG_QUIET);
        // Must come before the first picture buffer is allocated. The guard size is static state
        // of the whole process, so TearDown sets it back to 0.
        PictureMemory::SetGuard(512);
        // Faults counted before this test are the baseline and are not blamed on it.
        m_faults = PictureMemory::GuardFaults();
        // The process id keeps test processes that run at the same time out of each other's
        // directories.
        m_dir = fs::temp_directory_path() / ("tavrin2-sizes-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        PictureMemory::SetGuard(0);
        fs::remove_all(m_dir);
    }

    uint64_t m_faults = 0;
    fs::path m_dir;
};

TEST_F(PictureSizes, ConvertWithinTheirBuffersForwardBackwardAndInSnapshots)
{
    for (const Size& s : Sizes()) {
        const std::string what = std::to_string(s.width) + "x" + std::to_string(s.height) + " " +
                                 (s.format == AV_PIX_FMT_YUV444P ? "4:4:4" : "4:2:0");
        const std::vector<Packet> stream = Encode(s);
        ASSERT_FALSE(stream.empty()) << what;
        for (int depth : {12, 16, 32}) {
            SCOPED_TRACE(what + " depth " + std::to_string(depth));
            const std::string base = (m_dir / "shot").string();
            {
                int shown = 0;
                bool intact = true;
                // Runs once for each picture shown. The guard is looked up with capacity(), the
                // allocated size, since size() may be smaller and would point at the wrong end.
                CVideoCtx ctx(0, [&](VideoPicture&& p) {
                    EXPECT_EQ(p.width, s.width);
                    EXPECT_EQ(p.height, s.height);
                    EXPECT_EQ(p.stride % kPictureLineAlign, 0);
                    intact = intact && PictureMemory::GuardIntact(p.data.data(), p.data.capacity());
                    ++shown;
                });
                ctx.SetDepth(depth);
                ctx.RequestSnapshot(false, 255, base);
                for (const Packet& p : stream)
                    ctx.Process(Desc(p, false));
                ctx.Process(EndMark(false));
                EXPECT_TRUE(fs::exists(base + "_ch0.bmp"));
                // The first argument picks the file kind: false gave the .bmp above, true gives
                // the .jpg below. The request is made before the backward pass, which supplies its
                // picture.
                ctx.RequestSnapshot(true, 255, base);
                ctx.SetSpeed(-1);
                for (const Packet& p : stream)
                    ctx.Process(Desc(p, true));
                ctx.Process(EndMark(true));
                EXPECT_TRUE(fs::exists(base + "_ch0.jpg"));
                // One picture per packet in each direction: three packets give 6.
                EXPECT_EQ(shown, 2 * int(stream.size()));
                EXPECT_TRUE(intact);
            }
            // Every buffer is freed by now: the backward pictures too.
            EXPECT_EQ(PictureMemory::GuardFaults(), m_faults);
            // Moves the baseline, so a fault is reported for the size and depth that caused it and
            // not again for each one after.
            m_faults = PictureMemory::GuardFaults();
            // Without the removal, a file from this round would satisfy the next round's exists
            // check.
            fs::remove(base + "_ch0.bmp");
            fs::remove(base + "_ch0.jpg");
        }
    }
}

TEST(PictureLayout, AlignsLinesAndRefusesSizesThatCannotBeDrawn)
{
    PictureLayout l;
    // 12 pixels of 4 bytes are 48, rounded up to a stride of 64.
    ASSERT_TRUE(LayoutPicture(12, 24, 32, &l));
    EXPECT_EQ(l.planes, 1);
    EXPECT_EQ(l.stride[0], 64);
    EXPECT_EQ(l.bytes, 64u * 24 + kPictureTailRoom);
    // The 9 lines halve to 5 chroma lines, rounded up, so the planes start at 0, 576 and 576 + 320
    // = 896.
    ASSERT_TRUE(LayoutPicture(33, 9, 12, &l));
    EXPECT_EQ(l.planes, 3);
    EXPECT_EQ(l.stride[0], 64);
    EXPECT_EQ(l.stride[1], 64);
    EXPECT_EQ(l.offset[1], 64u * 9);
    EXPECT_EQ(l.offset[2], 64u * 9 + 64u * 5);
    av_log_set_level(AV_LOG_QUIET);
    // Zero, negative and oversized sides are refused, and so is depth 8. The first entry names
    // std::tuple so that the type of the list can be deduced; the plain braces after it could not
    // supply it.
    for (auto [w, h, d] : {std::tuple{0, 8, 32}, {8, 0, 32}, {-2, 8, 32}, {8, -2, 12},
                           {kMaxPictureSide + 1, 8, 32}, {8, kMaxPictureSide + 1, 16},
                           {8, 8, 8}})
        EXPECT_FALSE(LayoutPicture(w, h, d, &l)) << w << "x" << h << " depth " << d;
}

} // namespace
