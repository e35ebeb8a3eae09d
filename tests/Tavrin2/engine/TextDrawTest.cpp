// Overlay text: each line is rendered by FreeType once and drawn from the
// cache after that, into the same pixels.
#include "CTextDraw.h"

#include <gtest/gtest.h>

namespace {

VideoPicture Blank(int depth)
{
    VideoPicture p;
    p.width = 320;
    p.height = 48;
    p.depth = depth;
    p.stride = depth == 32 ? 320 * 4 : depth == 16 ? 320 * 2 : 320;
    p.data.assign(size_t(p.stride) * size_t(p.height), 0x40);
    return p;
}

TEST(TextDraw, ALineDrawnAgainComesFromTheCacheWithTheSamePixels)
{
    CTextDraw font("sans", 24);
    ASSERT_TRUE(font.Ok());
    const std::string speed = "Speed: 88 km/h";
    const std::string time = "2026-12-13 05:59:01";
    for (int depth : {32, 16}) {
        SCOPED_TRACE(depth);
        VideoPicture first = Blank(depth);
        VideoPicture again = Blank(depth);
        const uint64_t misses = font.Misses();
        font.Draw(first, 4, 4, speed, 0x00FFFF);
        font.Draw(first, 150, 20, time, 0x00FF00);
        // The same lines in another colour, then as before: no new render.
        VideoPicture other = Blank(depth);
        font.Draw(other, 4, 4, speed, 0x0000FF);
        font.Draw(again, 4, 4, speed, 0x00FFFF);
        font.Draw(again, 150, 20, time, 0x00FF00);
        EXPECT_EQ(font.Misses() - misses, depth == 32 ? 2u : 0u);
        EXPECT_EQ(std::vector<uint8_t>(again.data.begin(), again.data.end()),
                  std::vector<uint8_t>(first.data.begin(), first.data.end()));
        const VideoPicture blank = Blank(depth);
        EXPECT_NE(std::vector<uint8_t>(first.data.begin(), first.data.end()),
                  std::vector<uint8_t>(blank.data.begin(), blank.data.end()));
        EXPECT_GT(font.Width(speed), 0);
    }
    // A new text is rendered once; its width comes from the same render.
    const uint64_t before = font.Misses();
    const int w = font.Width("Battery Voltage: 14.0");
    VideoPicture p = Blank(32);
    font.Draw(p, 0, 0, "Battery Voltage: 14.0", 0xFFFFFF);
    EXPECT_GT(w, 0);
    EXPECT_EQ(font.Misses() - before, 1u);
}

} // namespace
