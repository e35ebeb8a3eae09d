#include "TestPattern.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "CorsaneWriter.h"

namespace {

// Segments a-g as bits 0-6: a top, b upper right, c lower right, d bottom,
// e lower left, f upper left, g middle.
int Segments(char c)
{
    switch (c) {
    case '0': return 0x3F;
    case '1': return 0x06;
    case '2': return 0x5B;
    case '3': return 0x4F;
    case '4': return 0x66;
    case '5': return 0x6D;
    case '6': return 0x7D;
    case '7': return 0x07;
    case '8': return 0x7F;
    case '9': return 0x6F;
    case '-': return 0x40;
    case 'C': return 0x39;
    case 'H': return 0x76;
    default: return 0;
    }
}

void Fill(const CPlanes& p, int x0, int y0, int w, int h, uint8_t value)
{
    int x1 = std::min(p.width, x0 + w);
    int y1 = std::min(p.height, y0 + h);
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    for (int y = y0; y < y1; ++y)
        std::memset(p.y + static_cast<size_t>(y) * p.yStride + x0, value,
                    static_cast<size_t>(std::max(0, x1 - x0)));
}

// A 256x256 texture of blurred noise, values around 128; the same on every run.
const uint8_t* Texture()
{
    static const std::vector<uint8_t> texture = [] {
        std::vector<int> raw(256 * 256);
        uint32_t x32 = 0x2545F491u;
        for (int& v : raw) {
            x32 ^= x32 << 13;
            x32 ^= x32 >> 17;
            x32 ^= x32 << 5;
            v = static_cast<int>(x32 % 256);
        }
        // A 3x3 box blur (wrapping) keeps detail of a few pixels.
        std::vector<uint8_t> out(raw.size());
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                int sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        sum += raw[static_cast<size_t>(((y + dy) & 255) * 256 + ((x + dx) & 255))];
                out[static_cast<size_t>(y * 256 + x)] = static_cast<uint8_t>(sum / 9);
            }
        return out;
    }();
    return texture.data();
}

// The texture, drifting with the frame, and a grain that changes every
// frame, added to the luma plane.
void AddDetail(const CPlanes& p, int channel, int frame, int detail)
{
    const uint8_t* tex = Texture();
    const int texGain = detail;           // of 100: texture swing of about +-50
    const int grain = 1 + detail / 12;    // grain of +-grain
    const int ox = frame * 2 + channel * 37, oy = frame + channel * 53;
    uint32_t x32 = 0x85EBCA6Bu ^ static_cast<uint32_t>(frame * 2654435761u + channel * 40503);
    for (int y = 0; y < p.height; ++y) {
        uint8_t* row = p.y + static_cast<size_t>(y) * p.yStride;
        const uint8_t* t = tex + static_cast<size_t>((y + oy) & 255) * 256;
        for (int x = 0; x < p.width; ++x) {
            x32 ^= x32 << 13;
            x32 ^= x32 >> 17;
            x32 ^= x32 << 5;
            const int g = static_cast<int>(x32 % static_cast<uint32_t>(2 * grain + 1)) - grain;
            const int v = row[x] + (t[(x + ox) & 255] - 128) * texGain / 100 + g;
            row[x] = static_cast<uint8_t>(std::clamp(v, 16, 235));
        }
    }
}

}  // namespace

void DrawSegmentText(const CPlanes& p, int x, int y, int height, const char* text)
{
    int cw = height / 2;           // character width
    int t = std::max(2, height / 10);  // stroke thickness
    int half = height / 2;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == ':') {
            Fill(p, x + cw / 4, y + height / 4, t, t, 235);
            Fill(p, x + cw / 4, y + 3 * height / 4 - t, t, t, 235);
            x += cw / 2 + t;
            continue;
        }
        int s = Segments(*c);
        if (s & 0x01) Fill(p, x, y, cw, t, 235);
        if (s & 0x02) Fill(p, x + cw - t, y, t, half, 235);
        if (s & 0x04) Fill(p, x + cw - t, y + half, t, height - half, 235);
        if (s & 0x08) Fill(p, x, y + height - t, cw, t, 235);
        if (s & 0x10) Fill(p, x, y + half, t, height - half, 235);
        if (s & 0x20) Fill(p, x, y, t, half, 235);
        if (s & 0x40) Fill(p, x, y + half - t / 2, cw, t, 235);
        x += cw + t * 2;
    }
}

void DrawTestPattern(const CPlanes& p, int channel, uint32_t stamp, int frame, int noise,
                     int detail)
{
    // Eight grey bars.
    for (int y = 0; y < p.height; ++y) {
        uint8_t* row = p.y + static_cast<size_t>(y) * p.yStride;
        for (int x = 0; x < p.width; ++x)
            row[x] = static_cast<uint8_t>(32 + (x * 8 / p.width) * 16);
    }
    // A tint per channel in the chroma planes.
    uint8_t u = static_cast<uint8_t>(128 + ((channel * 37) % 96) - 48);
    uint8_t v = static_cast<uint8_t>(128 + ((channel * 71) % 96) - 48);
    for (int y = 0; y < p.height / 2; ++y) {
        std::memset(p.u + static_cast<size_t>(y) * p.uStride, u, static_cast<size_t>(p.width / 2));
        std::memset(p.v + static_cast<size_t>(y) * p.vStride, v, static_cast<size_t>(p.width / 2));
    }
    // A bar moving across the lower part.
    int barW = std::max(8, p.width / 16);
    int barX = (frame * 7) % std::max(1, p.width - barW);
    Fill(p, barX, p.height * 3 / 4, barW, p.height / 8, 200);
    if (detail > 0)
        AddDetail(p, channel, frame, detail);
    // Channel, date and time on dark bands.
    int h = std::max(12, p.height / 6);
    int margin = std::max(4, p.width / 40);
    CorsaneTime t = CorsaneTimeFromStamp(stamp);
    char line[32];
    Fill(p, 0, margin / 2, p.width, h + margin, 16);
    std::snprintf(line, sizeof line, "CH%d", channel + 1);
    DrawSegmentText(p, margin, margin, h, line);
    int h2 = std::max(10, p.height / 8);
    int y2 = margin * 2 + h + margin;
    Fill(p, 0, y2 - margin / 2, p.width, 2 * h2 + 2 * margin, 16);
    std::snprintf(line, sizeof line, "%04d-%02d-%02d", t.year % 10000, t.month % 100, t.day % 100);
    DrawSegmentText(p, margin, y2, h2, line);
    std::snprintf(line, sizeof line, "%02d:%02d:%02d", t.hour % 100, t.minute % 100,
                  t.second % 100);
    DrawSegmentText(p, margin, y2 + h2 + margin, h2, line);
    // Noise at the bottom, the same for the same frame on every run.
    int rows = p.height * std::min(100, std::max(0, noise)) / 100;
    uint32_t x32 = 0x9E3779B9u ^ static_cast<uint32_t>(frame * 7919 + channel * 104729) ^ stamp;
    for (int y = p.height - rows; y < p.height; ++y) {
        uint8_t* row = p.y + static_cast<size_t>(y) * p.yStride;
        for (int x = 0; x < p.width; ++x) {
            x32 ^= x32 << 13;
            x32 ^= x32 >> 17;
            x32 ^= x32 << 5;
            row[x] = static_cast<uint8_t>(16 + x32 % 220);
        }
    }
}
