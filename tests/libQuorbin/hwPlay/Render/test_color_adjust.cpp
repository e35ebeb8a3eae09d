/*
 * Checks the integer colour adjustment: how values from 0 to 100 become a SoftColor, and how
 * AdjustLumaRow and AdjustChromaRow apply it to rows of samples in place.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hwPlay/Render/ColorAdjust.h"

namespace {
TEST(SoftColor, MapsTheColourValues)
{
    struct Case {
        int b, c, s, h;
        SoftColor want;
    };
    // The wanted values are offset, contrast, saturation and hue in degrees. A contrast of 128 and
    // a saturation of 64 stand for a factor of 1, so 50 everywhere changes nothing.
    const Case cases[] = {
        {50, 50, 50, 50, {0, 128, 64, 0}},
        {0, 0, 0, 0, {-200, 28, 14, -141}},
        {100, 100, 100, 100, {200, 228, 114, 140}},
        {-5, 300, -1, 999, {-200, 228, 14, 140}},  // held to 0..100
    };
    for (const Case& c : cases) {
        const SoftColor got = SoftColorFromValues(c.b, c.c, c.s, c.h);
        EXPECT_EQ(got.offset, c.want.offset);
        EXPECT_EQ(got.contrast, c.want.contrast);
        EXPECT_EQ(got.saturation, c.want.saturation);
        EXPECT_EQ(got.hue, c.want.hue);
    }
    EXPECT_TRUE(SoftColorFromValues(50, 50, 50, 50).IsNeutral());
}

TEST(SoftColor, NeutralLeavesEverySampleAlone)
{
    std::vector<uint8_t> y(256), u(256), v(256);
    for (int i = 0; i < 256; ++i)
        y[i] = u[i] = v[i] = static_cast<uint8_t>(i);
    const SoftColor neutral;
    AdjustLumaRow(y.data(), 256, neutral);
    AdjustChromaRow(u.data(), v.data(), 256, 1, neutral);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(y[i], i);
        ASSERT_EQ(u[i], i);
        ASSERT_EQ(v[i], i);
    }
}

TEST(SoftColor, AdjustsLumaAndChroma)
{
    SoftColor c;
    c.offset = 10;
    c.contrast = 64;  // 0.5
    uint8_t y[3] = {0, 100, 255};
    AdjustLumaRow(y, 3, c);
    // Contrast is applied before the offset: 100 * 0.5 + 10 = 60. For 255 the result of 137.5 is
    // rounded up to 138.
    EXPECT_EQ(y[0], 10);
    EXPECT_EQ(y[1], 60);
    EXPECT_EQ(y[2], 138);
    c.offset = -200;
    uint8_t dark[1] = {100};
    AdjustLumaRow(dark, 1, c);
    // 100 * 0.5 - 200 is negative and is held at 0.
    EXPECT_EQ(dark[0], 0);

    // Saturation 0.5 halves the distance from grey; interleaved pairs.
    SoftColor s;
    s.saturation = 32;
    uint8_t uv[4] = {228, 28, 128, 128};
    // The step of 2 walks interleaved pairs: 128 + 100 * 0.5 = 178 and 128 - 100 * 0.5 = 78.
    AdjustChromaRow(uv, uv + 1, 2, 2, s);
    EXPECT_EQ(uv[0], 178);
    EXPECT_EQ(uv[1], 78);
    EXPECT_EQ(uv[2], 128);
    EXPECT_EQ(uv[3], 128);

    // A half turn of hue swaps the sides of grey.
    SoftColor h;
    h.hue = 180;
    uint8_t u[1] = {178}, v[1] = {128};
    AdjustChromaRow(u, v, 1, 1, h);
    // 178 lies 50 above grey, and turned by 180 degrees it lies 50 below, at 78.
    EXPECT_EQ(u[0], 78);
    EXPECT_EQ(v[0], 128);
}
}  // namespace
