/*
 * Adjusts YUV samples in place with integer arithmetic. SoftColorFromValues turns the user's
 * settings into fixed-point factors, which the row functions then apply to luma and chroma
 * separately.
 */
#include "hwPlay/Render/ColorAdjust.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {
// Cosine and sine scaled by 128 and indexed by degrees + 180, so no trigonometry runs per sample.
struct HueTables {
    std::array<int, 361> cosTable{};
    std::array<int, 361> sinTable{};
    HueTables()
    {
        for (int deg = -180; deg <= 180; ++deg) {
            const double rad = deg * 3.1415926 / 180.0;
            cosTable[deg + 180] = static_cast<int>(128.0 * std::cos(rad));
            sinTable[deg + 180] = static_cast<int>(128.0 * std::sin(rad));
        }
    }
};

const HueTables& Tables()
{
    static const HueTables tables;
    return tables;
}

inline uint8_t Clamp255(int v)
{
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}
}  // namespace

SoftColor SoftColorFromValues(int brightness, int contrast, int saturation, int hue)
{
    brightness = std::clamp(brightness, 0, 100);
    contrast = std::clamp(contrast, 0, 100);
    saturation = std::clamp(saturation, 0, 100);
    hue = std::clamp(hue, 0, 100);
    SoftColor c;
    // The middle setting 50 is neutral: 4 * 50 - 200 = 0, 2 * 50 + 28 = 128, 50 + 14 = 64, and for
    // the hue 64 * 45 / 16 - 180 = 0.
    c.offset = 4 * brightness - 200;
    c.contrast = 2 * contrast + 28;
    c.saturation = saturation + 14;
    c.hue = std::clamp((hue + 14) * 45 / 16 - 180, -180, 180);
    return c;
}

void AdjustLumaRow(uint8_t* row, int count, const SoftColor& color)
{
    for (int i = 0; i < count; ++i)
        row[i] = Clamp255(((row[i] * color.contrast + 64) >> 7) + color.offset);
}

void AdjustChromaRow(uint8_t* u, uint8_t* v, int count, int step, const SoftColor& color)
{
    // color.hue must lie in -180..180, as it indexes the tables unchecked.
    const HueTables& t = Tables();
    const int c = t.cosTable[color.hue + 180];
    const int s = t.sinTable[color.hue + 180];
    const int sat = color.saturation;
    for (int i = 0; i < count; ++i, u += step, v += step) {
        const int du = *u - 128;
        const int dv = *v - 128;
        // Both results come from the old du and dv, so neither sample may be written before both
        // are computed.
        const int nu = ((((du * c) >> 7) + ((dv * s) >> 7)) * sat >> 6) + 128;
        const int nv = ((((dv * c) >> 7) - ((du * s) >> 7)) * sat >> 6) + 128;
        *u = Clamp255(nu);
        *v = Clamp255(nv);
    }
}
