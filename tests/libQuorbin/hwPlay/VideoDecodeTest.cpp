/*
 * Exercises CVideoDecode on short streams encoded at run time: software decoding, a hardware
 * request that falls back, draining, flushing, re-initialising and loss of the device. The tests
 * fill a VideoDecodeParams, call Init, then push packets with Send and collect pictures with Recv
 * or Drain. Init takes the params by reference and reports through hwDecode whether hardware was
 * really chosen. The hardware fixture swaps VaapiDecoder's static device creator, so it has to
 * clear it again after each test.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
}

#include <string>
#include <thread>

#include "support/TestStreams.h"
#include "hwPlay/Decode/CVideoDecode.h"
#include "hwPlay/Decode/VaapiDecoder.h"
#include "platform/DebugOutput.h"

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFrames = 10;

// Sends every packet, then drains; counts the pictures and checks each.
int DecodeAll(CVideoDecode& dec, const EncodedStream& stream)
{
    AVFrame* frame = av_frame_alloc();
    int count = 0;
    // A packet may yield no picture or several, so Recv is called until it returns false. The
    // single frame is reused, and the unref lets go of one picture before the next arrives.
    auto receive = [&] {
        while (dec.Recv(frame)) {
            EXPECT_EQ(frame->width, kWidth);
            EXPECT_EQ(frame->height, kHeight);
            EXPECT_NE(frame->format, AV_PIX_FMT_VAAPI) << "pictures come in system memory";
            EXPECT_NE(frame->data[0], nullptr);
            ++count;
            av_frame_unref(frame);
        }
    };
    for (const AVPacket* pkt : stream.packets) {
        EXPECT_TRUE(dec.Send(pkt));
        receive();
    }
    // The null packet marks the end of the stream and makes the decoder give out the pictures it
    // still holds; without it the count could stay below kFrames.
    EXPECT_TRUE(dec.Send(nullptr));
    receive();
    av_frame_free(&frame);
    return count;
}

struct CodecCase {
    const char* encoder;
    AVCodecID codec;
};

class VideoDecodeTest : public ::testing::TestWithParam<CodecCase> {
protected:
    // The test stream's codec and size, decoded in software.
    static VideoDecodeParams Params()
    {
        VideoDecodeParams params;
        params.codecId = GetParam().codec;
        params.width = kWidth;
        params.height = kHeight;
        return params;
    }
};

TEST_P(VideoDecodeTest, SoftwareDecodesEveryFrameAtItsSize)
{
    EncodedStream stream;
    std::string why;
    // An FFmpeg build may lack one of the encoders, which says nothing about the decoder, so the
    // test is skipped with the reason.
    if (!EncodeTestStream(GetParam().encoder, kWidth, kHeight, kFrames, &stream, &why))
        GTEST_SKIP() << why;
    ASSERT_FALSE(stream.packets.empty());

    CVideoDecode dec;
    VideoDecodeParams params = Params();
    ASSERT_TRUE(dec.Init(params));
    EXPECT_FALSE(params.hwDecode);
    EXPECT_FALSE(dec.IsHardware());
    EXPECT_EQ(DecodeAll(dec, stream), kFrames);
}

TEST_P(VideoDecodeTest, HardwareRequestFallsBackToSoftware)
{
    EncodedStream stream;
    std::string why;
    if (!EncodeTestStream(GetParam().encoder, kWidth, kHeight, kFrames, &stream, &why))
        GTEST_SKIP() << why;

    std::string log;
    SetDebugOutputSink([](const char* text, void* user) { *static_cast<std::string*>(user) += text; },
                       &log);
    CVideoDecode dec;
    VideoDecodeParams params = Params();
    params.hwDecode = true;
    bool opened = dec.Init(params);
    // The sink points at the local log, so it is removed before the assertion below can leave the
    // function.
    SetDebugOutputSink(nullptr, nullptr);
    ASSERT_TRUE(opened);
    if (dec.IsHardware())
        GTEST_SKIP() << "this machine decodes with VA-API";
    EXPECT_FALSE(params.hwDecode) << "the caller learns decoding runs in software";
    EXPECT_NE(log.find("Dxva2 context created failed, maybe not supported dxva2"), std::string::npos)
        << log;
    // In software both calls answer false, yet they must leave the decoder usable: the full decode
    // below depends on it.
    EXPECT_FALSE(dec.ResetHwDevice());
    EXPECT_FALSE(dec.CreateHwDecoder());
    dec.ReleaseHwSurfaces();  // nothing to release in software
    EXPECT_EQ(DecodeAll(dec, stream), kFrames);
}

// Frame threads hold the pictures of the last packets sent: a drain gives
// out the newest of them, and the decoder takes a key picture afterwards.
TEST_P(VideoDecodeTest, ADrainGivesTheNewestPictureHeldBack)
{
    EncodedStream stream;
    std::string why;
    if (!EncodeTestStream(GetParam().encoder, kWidth, kHeight, kFrames, &stream, &why))
        GTEST_SKIP() << why;
    // Packets 0 to 3 are sent, 4 is left out, and 5 must be a key picture so that decoding can
    // restart there without references.
    ASSERT_GE(stream.packets.size(), 6u);
    ASSERT_TRUE(stream.packets[5]->flags & AV_PKT_FLAG_KEY);

    CVideoDecode dec;
    VideoDecodeParams params = Params();
    ASSERT_TRUE(dec.Init(params));
    AVFrame* frame = av_frame_alloc();
    int64_t newest = -1;
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(dec.Send(stream.packets[i]));
        while (dec.Recv(frame)) {
            newest = frame->pts;
            av_frame_unref(frame);
        }
    }
    // With more than four threads, all four packets can still be in progress. On fewer, or when
    // the count is unknown and reported as 0, holding back is not certain and goes unchecked.
    if (std::thread::hardware_concurrency() > 4) {
        EXPECT_LT(newest, stream.packets[3]->pts) << "nothing held back";
    }
    // One Drain passes over the older held pictures, hands out only the last, and leaves the
    // decoder empty.
    ASSERT_TRUE(dec.Drain(frame));
    EXPECT_EQ(frame->pts, stream.packets[3]->pts);
    av_frame_unref(frame);
    EXPECT_FALSE(dec.Drain(frame)) << "nothing left after a drain";
    // Starts afresh at the next key picture.
    for (size_t i = 5; i < stream.packets.size(); ++i)
        ASSERT_TRUE(dec.Send(stream.packets[i]));
    // No Recv ran between these packets, so Drain must also skip pictures that were ready but
    // never collected.
    ASSERT_TRUE(dec.Drain(frame));
    EXPECT_EQ(frame->pts, stream.packets.back()->pts);
    av_frame_free(&frame);
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoDecodeTest,
                         ::testing::Values(CodecCase{"libx264", AV_CODEC_ID_H264},
                                           CodecCase{"libx265", AV_CODEC_ID_HEVC}),
                         [](const auto& info) { return std::string(info.param.encoder); });

TEST(VideoDecodeErrorsTest, UnknownCodecAndUnopenedDecoderFail)
{
    CVideoDecode dec;
    AVFrame* frame = av_frame_alloc();
    // Before Init there is no codec to work on: Send and Recv must refuse, and Flush must simply
    // return.
    EXPECT_FALSE(dec.Send(nullptr));
    EXPECT_FALSE(dec.Recv(frame));
    dec.Flush();

    VideoDecodeParams params;
    params.codecId = 0xFFFFFF;
    params.hwDecode = true;
    EXPECT_FALSE(dec.Init(params));
    // A failed Init must clear the hardware flag too, not leave the caller's request standing.
    EXPECT_FALSE(params.hwDecode);
    EXPECT_FALSE(dec.Send(nullptr));
    av_frame_free(&frame);
}

TEST(VideoDecodeErrorsTest, FlushThenDecodeAgainAndGarbageFailsCleanly)
{
    EncodedStream stream;
    std::string why;
    ASSERT_TRUE(EncodeTestStream("libx264", kWidth, kHeight, kFrames, &stream, &why)) << why;
    CVideoDecode dec;
    // codecId keeps its default, which has to be H.264 for this stream to decode.
    VideoDecodeParams params;
    params.width = kWidth;
    params.height = kHeight;
    ASSERT_TRUE(dec.Init(params));

    // Garbage does not crash the decoder; a flush starts it clean.
    AVPacket* junk = av_packet_alloc();
    ASSERT_EQ(av_new_packet(junk, 64), 0);
    // The pattern is the same on every run; values wrap at 256, so byte 7 is 259 - 256 = 3.
    for (int i = 0; i < 64; ++i)
        junk->data[i] = static_cast<uint8_t>(i * 37);
    // The result is ignored because the decoder may refuse the junk at once or accept it and fail
    // later.
    dec.Send(junk);
    av_packet_free(&junk);
    AVFrame* frame = av_frame_alloc();
    while (dec.Recv(frame))
        av_frame_unref(frame);
    av_frame_free(&frame);
    dec.Flush();
    EXPECT_EQ(DecodeAll(dec, stream), kFrames);

    // Re-initialising gives a fresh decoder.
    ASSERT_TRUE(dec.Init(params));
    // The previous pass ended with a null packet, after which an FFmpeg decoder takes no input
    // until flushed or reopened. A full count shows that Init replaced it.
    EXPECT_EQ(DecodeAll(dec, stream), kFrames);
}

} // namespace

namespace {

// A VA-API device that exists but was never opened on a display: the
// decoder binds to it, and its hardware set-up fails once pictures come.
int UnopenedDevice(AVBufferRef** device)
{
    *device = av_hwdevice_ctx_alloc(AV_HWDEVICE_TYPE_VAAPI);
    // The allocation also gives null when FFmpeg was built without VA-API. On success the caller
    // owns the reference.
    return *device ? 0 : AVERROR(ENOMEM);
}

int NoDevice(AVBufferRef** device)
{
    *device = nullptr;
    return AVERROR(ENODEV);
}

class HardwareDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(EncodeTestStream("libx264", kWidth, kHeight, kFrames, &stream, &why)) << why;
        VaapiDecoder::SetDeviceCreator(&UnopenedDevice);
    }
    // Runs even after a failed assertion, so the replaced creator cannot reach later tests.
    void TearDown() override { VaapiDecoder::SetDeviceCreator(nullptr); }
    EncodedStream stream;
};

TEST_F(HardwareDeviceTest, FailingHardwareSetupStillDecodesInSystemMemory)
{
    CVideoDecode dec;
    VideoDecodeParams params;
    params.width = kWidth;
    params.height = kHeight;
    params.hwDecode = true;
    ASSERT_TRUE(dec.Init(params));
    EXPECT_TRUE(dec.IsHardware());
    EXPECT_TRUE(params.hwDecode);
    EXPECT_EQ(DecodeAll(dec, stream), kFrames);
}

TEST_F(HardwareDeviceTest, DeviceLossSequenceRecreatesOrFallsBack)
{
    CVideoDecode dec;
    VideoDecodeParams params;
    params.width = kWidth;
    params.height = kHeight;
    params.hwDecode = true;
    ASSERT_TRUE(dec.Init(params));
    ASSERT_TRUE(dec.IsHardware());

    // Device lost and recreated: a fresh decoder on the new device.
    dec.ReleaseHwSurfaces();
    // The refused packet is not lost to the test: DecodeAll sends the stream again from packet 0,
    // its key picture, which a new decoder needs.
    EXPECT_FALSE(dec.Send(stream.packets[0])) << "no decoder until it is recreated";
    EXPECT_TRUE(dec.ResetHwDevice());
    EXPECT_TRUE(dec.CreateHwDecoder());
    EXPECT_EQ(DecodeAll(dec, stream), kFrames);

    // The device does not come back: decoding goes on in software.
    dec.ReleaseHwSurfaces();
    VaapiDecoder::SetDeviceCreator(&NoDevice);
    EXPECT_FALSE(dec.ResetHwDevice());
    // False here means that no hardware decoder was made, not that decoding is over: after both
    // calls a software decoder must be ready for the whole stream.
    EXPECT_FALSE(dec.CreateHwDecoder());
    EXPECT_FALSE(dec.IsHardware());
    EXPECT_EQ(DecodeAll(dec, stream), kFrames);
}

} // namespace
