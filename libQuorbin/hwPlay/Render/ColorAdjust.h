// Software colour adjustment of YUV samples for the XPutImage renderer.
#pragma once

#include <cstdint>

struct SoftColor {
    int offset = 0;       // brightness offset added to luma
    int contrast = 128;   // 128 = 1.0
    int saturation = 64;  // 64 = 1.0
    int hue = 0;          // degrees, -180..180

    bool IsNeutral() const { return offset == 0 && contrast == 128 && saturation == 64 && hue == 0; }
};

// Maps the four colour values 0..100 (clamped) to the adjustment.
SoftColor SoftColorFromValues(int brightness, int contrast, int saturation, int hue);

// y' = clamp(((y * contrast + 64) >> 7) + offset).
void AdjustLumaRow(uint8_t* row, int count, const SoftColor& color);
// Rotates and scales count chroma pairs; u and v advance by step bytes
// (1 for separate planes, 2 for interleaved pairs).
void AdjustChromaRow(uint8_t* u, uint8_t* v, int count, int step, const SoftColor& color);
