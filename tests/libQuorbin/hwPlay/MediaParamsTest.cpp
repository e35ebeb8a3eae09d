/*
 * Checks the defaults of the media parameter structs and that a copied MediaInfo keeps working
 * callbacks of its own.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "hwPlay/MediaParams.h"

namespace {

TEST(MediaParamsTest, DefaultsDescribeH264AndG711)
{
    VideoParams v;
    // The struct stores FFmpeg's codec number as a plain uint32_t, hence the cast.
    EXPECT_EQ(v.decode.codecId, uint32_t(AV_CODEC_ID_H264));
    EXPECT_EQ(v.decode.width, 352u);
    EXPECT_EQ(v.decode.height, 288u);
    EXPECT_EQ(v.decode.frameRate, 25u);
    EXPECT_FALSE(v.decode.hwDecode);
    EXPECT_EQ(v.renderType, 0u);
    EXPECT_EQ(v.osdFontHeight, 20u);
    EXPECT_EQ(v.osdFontWeight, 800u);
    EXPECT_FALSE(v.deviceStatus);

    AudioParams a;
    EXPECT_EQ(a.codecId, uint32_t(AV_CODEC_ID_PCM_ALAW));
    EXPECT_EQ(a.sampleRate, 8000u);
    EXPECT_EQ(a.channels, 1u);
    EXPECT_EQ(a.bitsPerSample, 16u);

    MediaInfo m;
    EXPECT_EQ(m.port, 0u);
    EXPECT_EQ(m.video.decode.width, 352u);
}

TEST(MediaParamsTest, CopiesCarryTheirOwnCallable)
{
    int seen = 0;
    MediaInfo m;
    m.video.port = 7;
    m.video.deviceStatus = [&seen](int status) { seen = status; };
    m.audio.timeCallback = [&seen](int64_t t) { seen = static_cast<int>(t); };
    MediaInfo copy = m;
    // Clearing the original's callback before the copy's is called shows that the copy does not
    // share it. Both lambdas refer to the local seen, so they may be called only within this test.
    m.video.deviceStatus = nullptr;
    ASSERT_TRUE(copy.video.deviceStatus);
    copy.video.deviceStatus(5);
    EXPECT_EQ(seen, 5);
    copy.audio.timeCallback(9);
    EXPECT_EQ(seen, 9);
    EXPECT_EQ(copy.video.port, 7u);
}

} // namespace
