/*
 * Paints one YUV test frame whose content depends only on the frame code, the noise and detail
 * settings and the picture size, so a frame can be reproduced exactly. DrawTestPattern works in
 * layers, each overwriting the last: grey bars and tint, moving bar, texture, text bands, bottom
 * noise and finally the machine-readable code. Layout supplies the band geometry to both the text
 * drawing and FrameCodeBox, which keeps the code box below the text. The blurred texture is built
 * on first use and then shared by all frames.
 */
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
    // A character without a pattern gives 0: DrawSegmentText draws nothing for it but still
    // advances, leaving a blank.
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
    // The far edges are taken before x0 and y0 are clamped, so a clipped rectangle loses its
    // outside part instead of shifting: x0 = -4 with w = 10 fills columns 0 to 5.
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
    // A function-local static is initialised once even if several threads arrive together, and the
    // returned pointer stays valid until the program exits.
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
                // Masking with 255 wraps -1 to 255 and 256 to 0, so the texture repeats without a
                // seam when AddDetail scrolls across its edge.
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
    // The texture moves 2 columns and 1 row per frame; the channel terms start each channel at a
    // different place.
    const int ox = frame * 2 + channel * 37, oy = frame + channel * 53;
    uint32_t x32 = 0x85EBCA6Bu ^ static_cast<uint32_t>(frame * 2654435761u + channel * 40503);
    for (int y = 0; y < p.height; ++y) {
        uint8_t* row = p.y + static_cast<size_t>(y) * p.yStride;
        const uint8_t* t = tex + static_cast<size_t>((y + oy) & 255) * 256;
        for (int x = 0; x < p.width; ++x) {
            x32 ^= x32 << 13;
            x32 ^= x32 >> 17;
            x32 ^= x32 << 5;
            // Detail 50 gives grain 5, so x32 % 11 - 5 lies between -5 and 5.
            const int g = static_cast<int>(x32 % static_cast<uint32_t>(2 * grain + 1)) - grain;
            // Multiplying before dividing keeps small differences: at detail 50 a texel of 178
            // adds 50 * 50 / 100 = 25. The sum can leave the byte range, hence the clamp to video
            // luma levels.
            const int v = row[x] + (t[(x + ox) & 255] - 128) * texGain / 100 + g;
            row[x] = static_cast<uint8_t>(std::clamp(v, 16, 235));
        }
    }
}

}  // namespace

// Draws from the top left corner (x, y) in luma only. A height of 48 gives characters 24 wide with
// strokes of 4, so each digit advances 32 pixels and a colon 16. Strokes crossing the picture edge
// are clipped by Fill.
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
        // The lower strokes use height - half rather than half, so an odd height still reaches the
        // bottom row.
        if (s & 0x04) Fill(p, x + cw - t, y + half, t, height - half, 235);
        if (s & 0x08) Fill(p, x, y + height - t, cw, t, 235);
        if (s & 0x10) Fill(p, x, y + half, t, height - half, 235);
        if (s & 0x20) Fill(p, x, y, t, half, 235);
        if (s & 0x40) Fill(p, x, y + half - t / 2, cw, t, 235);
        x += cw + t * 2;
    }
}

namespace {

// The pattern's layout: the channel band, the date and time band below it
// and the moving bar in the lower quarter.
struct CLayout {
    int h, margin, y2, h2;
    // Must equal the lower edge of the second band filled in DrawTestPattern, or the code would
    // overlap the text.
    int BandBottom() const { return y2 - margin / 2 + 2 * h2 + 2 * margin; }
};

// For 352x288 this gives h 48, margin 8, y2 72 and h2 36, so the bands end at row 156. The
// minimums keep the text drawable in small pictures.
CLayout Layout(int width, int height)
{
    CLayout l;
    l.h = std::max(12, height / 6);
    l.margin = std::max(4, width / 40);
    l.y2 = l.margin * 2 + l.h + l.margin;
    l.h2 = std::max(10, height / 8);
    return l;
}

// The code's cells fill the strip between the date and time band and the
// bar, less a dark quiet zone around them; 86 % of the width.
void DrawFrameCode(const CPlanes& p, const framecode::FrameCode& code)
{
    using namespace framecode;
    const Rect box = FrameCodeBox(p.width, p.height);
    if (box.width <= 0)
        return;
    // Limiting the side zone to box.x keeps qx from going negative; the chroma memset below has no
    // horizontal clipping of its own.
    const int quietX = std::min(box.x, 3 * box.width / kCodeColumns);
    const int quietY = std::max(2, box.height / 8);
    const int qx = box.x - quietX, qy = box.y - quietY;
    const int qw = box.width + 2 * quietX, qh = box.height + 2 * quietY;
    Fill(p, qx, qy, qw, qh, 16);
    // The chroma planes have half the resolution; the end is rounded up so that an odd last luma
    // row is covered too. 128 is neutral, which removes the channel tint behind the code.
    for (int y = std::max(0, qy / 2); y < std::min(p.height / 2, (qy + qh + 1) / 2); ++y) {
        std::memset(p.u + static_cast<size_t>(y) * p.uStride + qx / 2, 128, static_cast<size_t>(qw / 2));
        std::memset(p.v + static_cast<size_t>(y) * p.vStride + qx / 2, 128, static_cast<size_t>(qw / 2));
    }
    const auto cells = CodeCells(code);
    for (int r = 0; r < kCodeRows; ++r) {
        const int y0 = box.y + r * box.height / kCodeRows, y1 = box.y + (r + 1) * box.height / kCodeRows;
        for (int j = 0; j < kCodeColumns; ++j) {
            // Zero cells stay as the dark fill already laid down, so only set cells are painted.
            if (cells[static_cast<size_t>(r * kCodeColumns + j)] == 0)
                continue;
            const int x0 = box.x + j * box.width / kCodeColumns;
            // Each right edge is computed like the next cell's left edge, so rounding may vary
            // cell widths by a pixel but leaves no gaps.
            const int x1 = box.x + (j + 1) * box.width / kCodeColumns;
            Fill(p, x0, y0, x1 - x0, y1 - y0, 235);
        }
    }
}

}  // namespace

framecode::Rect FrameCodeBox(int width, int height)
{
    const CLayout l = Layout(width, height);
    const int top = l.BandBottom(), bottom = height * 3 / 4;
    const int strip = bottom - top;
    const int quietY = std::max(2, strip / 10);
    // Rounding down to a whole row height makes all code rows equally tall; the remainder goes to
    // the space above and below. At 352x288 the strip spans rows 156 to 216, leaving 48 rows for
    // the code after the quiet margins.
    const int rowH = (strip - 2 * quietY) / framecode::kCodeRows;
    const int codeW = width * 86 / 100;
    // Cells under 2 pixels in either direction give an empty box, and DrawFrameCode then draws no
    // code.
    if (rowH < 2 || codeW / framecode::kCodeColumns < 2)
        return framecode::Rect{};
    const int codeH = rowH * framecode::kCodeRows;
    return framecode::Rect{(width - codeW) / 2, top + (strip - codeH) / 2, codeW, codeH};
}

void DrawTestPattern(const CPlanes& p, const framecode::FrameCode& code, int noise, int detail)
{
    const int channel = code.channel;
    const uint32_t stamp = code.stamp;
    const int frame = code.inFile;
    // Eight grey bars.
    for (int y = 0; y < p.height; ++y) {
        uint8_t* row = p.y + static_cast<size_t>(y) * p.yStride;
        for (int x = 0; x < p.width; ++x)
            row[x] = static_cast<uint8_t>(32 + (x * 8 / p.width) * 16);
    }
    // A tint per channel in the chroma planes.
    uint8_t u = static_cast<uint8_t>(128 + ((channel * 37) % 96) - 48);
    // Channel 1 gets u = 117 and v = 151; the different factors vary the two planes separately,
    // within 80 to 175.
    uint8_t v = static_cast<uint8_t>(128 + ((channel * 71) % 96) - 48);
    for (int y = 0; y < p.height / 2; ++y) {
        std::memset(p.u + static_cast<size_t>(y) * p.uStride, u, static_cast<size_t>(p.width / 2));
        std::memset(p.v + static_cast<size_t>(y) * p.vStride, v, static_cast<size_t>(p.width / 2));
    }
    // A bar moving across the lower part.
    int barW = std::max(8, p.width / 16);
    // At width 352 the bar is 22 wide and wraps after 330 positions, staying fully inside the
    // picture. The lower limit of 1 avoids a modulo by zero in very narrow pictures.
    int barX = (frame * 7) % std::max(1, p.width - barW);
    Fill(p, barX, p.height * 3 / 4, barW, p.height / 8, 200);
    // Applied before the bands are drawn, so texture and grain do not disturb the text.
    if (detail > 0)
        AddDetail(p, channel, frame, detail);
    // Channel, date and time on dark bands.
    const CLayout layout = Layout(p.width, p.height);
    const int h = layout.h, margin = layout.margin;
    CorsaneTime t = CorsaneTimeFromStamp(stamp);
    char line[32];
    Fill(p, 0, margin / 2, p.width, h + margin, 16);
    std::snprintf(line, sizeof line, "CH%d", channel + 1);
    DrawSegmentText(p, margin, margin, h, line);
    const int h2 = layout.h2, y2 = layout.y2;
    Fill(p, 0, y2 - margin / 2, p.width, 2 * h2 + 2 * margin, 16);
    // The remainders bound the digits of each field, so the text fits the buffer.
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
    // Drawn last so that neither noise nor texture can damage the cells.
    DrawFrameCode(p, code);
}
