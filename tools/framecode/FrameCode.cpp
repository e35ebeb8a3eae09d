/*
 * Turns a FrameCode into a grid of black and white cells and finds such grids again in a grey
 * picture. Writing packs the fields into 59 bits, adds a CRC and lays both out between two timing
 * rows. Reading goes from a scanline's turns of brightness to timing lines, from lines on
 * neighbouring scanlines to bands, and then samples the data cells between two bands at the same
 * place. Both directions share the bit order and the CRC, so a change to one must be matched in
 * the other. No state is kept between calls.
 */
#include "FrameCode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace framecode {

namespace {

constexpr int kPayloadBits = 59;  // channel 4, stamp 32, in second 5, in file 18
constexpr int kCrcBits = 15;
// Two rows of 39 - 2 = 37 data cells give 74 bits, exactly 59 + 15, so a field can grow only at
// the cost of another field, the CRC or the grid's size.
static_assert(kPayloadBits + kCrcBits == 2 * kDataBitsPerRow, "two data rows hold the code");
static_assert(kCodeColumns % 2 == 1, "a timing row starts and ends white");

// The least step between a white and a black cell the reader accepts.
constexpr int kMinContrast = 32;

// The fields are joined without masking, so the code must pass Encodable first: an inSecond of 32
// would set bit 23, the lowest bit of the stamp.
uint64_t Payload(const FrameCode& c)
{
    return (uint64_t(c.channel) << 55) | (uint64_t(c.stamp) << 23) |
           (uint64_t(c.inSecond) << 18) | uint64_t(c.inFile);
}

// A 15-bit CRC (polynomial 0x4599, Hamming distance 6 at this length) over
// the payload bits, most significant first; it does not start from zero, so
// that a black block is no code.
uint16_t Crc(uint64_t payload)
{
    uint16_t crc = 0x2A55;
    for (int i = kPayloadBits - 1; i >= 0; --i) {
        const bool bit = ((payload >> i) & 1) != 0;
        // The top bit is read before the shift drops it. The mask keeps the register at 15 bits,
        // so the result fits its cells.
        const bool top = (crc & 0x4000) != 0;
        crc = static_cast<uint16_t>((crc << 1) & 0x7FFF);
        if (bit != top)
            crc ^= 0x4599;
    }
    return crc;
}

// A turn of the signal along a scanline: a peak (white) or a valley (black).
struct Extremum {
    int x;
    int value;
    bool peak;
};

// The peaks and valleys of a row that stand out by at least kMinContrast
// from the turns beside them.
void FindExtrema(const uint8_t* row, int n, std::vector<Extremum>* out)
{
    out->clear();
    if (n <= 0)
        return;
    int mx = row[0], mxAt = 0, mn = row[0], mnAt = 0;
    int mode = 0;  // 0 either, 1 after a valley (looking for a peak), -1 after a peak
    // A candidate becomes a turn once the signal has moved back from it by the contrast, so
    // smaller ripples are ignored and peaks and valleys alternate. For the row 0, 200, 0 the rise
    // settles a valley at 0, the fall a peak at 1, and the check after the loop adds the valley at
    // 2.
    for (int x = 1; x < n; ++x) {
        const int v = row[x];
        if (v > mx) {
            mx = v;
            mxAt = x;
        }
        if (v < mn) {
            mn = v;
            mnAt = x;
        }
        if (mode >= 0 && v <= mx - kMinContrast) {
            if (mode == 0 && mn < mx - kMinContrast && mnAt < mxAt)
                out->push_back({mnAt, mn, false});
            out->push_back({mxAt, mx, true});
            mode = -1;
            // The search for the next valley starts afresh here; the older minimum from before the
            // peak would otherwise be reported again.
            mn = v;
            mnAt = x;
        } else if (mode <= 0 && v >= mn + kMinContrast) {
            if (mode == 0 && mx > mn + kMinContrast && mxAt < mnAt)
                out->push_back({mxAt, mx, true});
            out->push_back({mnAt, mn, false});
            mode = 1;
            mx = v;
            mxAt = x;
        }
    }
    // The last turn, when the row ends past it by the contrast.
    if (mode == -1 && mn <= out->back().value - kMinContrast)
        out->push_back({mnAt, mn, false});
    else if (mode == 1 && mx >= out->back().value + kMinContrast)
        out->push_back({mxAt, mx, true});
}

// Where the row crosses the level halfway between two turns, to a fraction
// of a pixel.
double Crossing(const uint8_t* row, const Extremum& a, const Extremum& b)
{
    // For pixels 200, 200, 200, 0 with the peak at 0 and the valley at 3, the level is 100 and the
    // crossing is 2 + 100 / 200 = 2.5.
    const double mid = (a.value + b.value) / 2.0;
    for (int x = a.x; x < b.x; ++x) {
        const int v0 = row[x], v1 = row[x + 1];
        // One value lies strictly before the level and the other on or past it, so they differ and
        // the division below is not by zero.
        const bool crosses = a.peak ? (v0 > mid && v1 <= mid) : (v0 < mid && v1 >= mid);
        if (crosses)
            return x + (v0 - mid) / double(v0 - v1);
    }
    return (a.x + b.x) / 2.0;
}

// A timing row seen on one scanline: the kCodeColumns + 1 cell edges.
struct TimingLine {
    int y;
    std::array<double, kCodeColumns + 1> edges;
};

// Looks for 39 turns in a row that start with a peak, have nearly equal widths and lie between two
// dark stretches. row points at column x0 of the picture; ext and cross are scratch buffers reused
// from scanline to scanline, and results are appended to out.
void FindTimingLines(const uint8_t* row, int y, int x0, int n, std::vector<Extremum>& ext,
                     std::vector<double>& cross, std::vector<TimingLine>* out)
{
    FindExtrema(row, n, &ext);
    const int m = static_cast<int>(ext.size());
    if (m < kCodeColumns + 2)
        return;
    cross.resize(static_cast<size_t>(m - 1));
    for (int i = 0; i + 1 < m; ++i)
        cross[size_t(i)] = Crossing(row, ext[size_t(i)], ext[size_t(i + 1)]);
    // Extremum k spans [cross[k-1], cross[k]]; the ends run to the row's ends.
    auto left = [&](int k) { return k == 0 ? 0.0 : cross[size_t(k - 1)]; };
    auto right = [&](int k) { return k == m - 1 ? double(n) : cross[size_t(k)]; };
    // k is the first cell; the bounds guarantee that turns k - 1 and k + 39, the quiet zones,
    // exist.
    for (int k = 1; k + kCodeColumns < m; ++k) {
        if (!ext[size_t(k)].peak)
            continue;
        const int last = k + kCodeColumns - 1;
        const double start = left(k), end = right(last);
        const double w = (end - start) / kCodeColumns;
        if (w < 1.5)
            continue;
        // Cells 10 pixels wide on average may measure 6 to 14. Below an average of 3 the fixed 1.2
        // takes over, since an error of one pixel weighs more there.
        const double tol = std::max(0.4 * w, 1.2);
        bool even = true;
        int lowestPeak = 255, highestValley = 0;
        for (int j = k; j <= last && even; ++j) {
            const double wj = right(j) - left(j);
            even = std::fabs(wj - w) <= tol;
            if (ext[size_t(j)].peak)
                lowestPeak = std::min(lowestPeak, ext[size_t(j)].value);
            else
                highestValley = std::max(highestValley, ext[size_t(j)].value);
        }
        if (!even || lowestPeak - highestValley < kMinContrast)
            continue;
        // Dark quiet zones on both sides, wider than a cell.
        const double before = right(k - 1) - left(k - 1), after = right(last + 1) - left(last + 1);
        if (before < 1.5 * w || after < 1.5 * w)
            continue;
        // The quiet zones must be about as dark as the black cells, at most 16 levels above the
        // brightest of them.
        if (ext[size_t(k - 1)].value > highestValley + kMinContrast / 2 ||
            ext[size_t(last + 1)].value > highestValley + kMinContrast / 2)
            continue;
        TimingLine line;
        line.y = y;
        for (int j = 0; j <= kCodeColumns; ++j)
            line.edges[size_t(j)] = x0 + (j == 0 ? start : right(k + j - 1));
        out->push_back(line);
        // The loop then steps to the dark turn after this code, which can also serve as the left
        // quiet zone of the next.
        k = last;  // the next row may hold another code further right
    }
}

// Timing lines on neighbouring scanlines at the same place make one band.
struct Band {
    int top, bottom;  // first and last scanline
    // Sums over the band's lines, not means: Edge divides by lines, which must be at least 1 by
    // then.
    std::array<double, kCodeColumns + 1> edges{};
    int lines = 0;
    double Centre() const { return (top + bottom) / 2.0; }
    double Edge(int j) const { return edges[size_t(j)] / lines; }
    double Width() const { return (Edge(kCodeColumns) - Edge(0)) / kCodeColumns; }
};

// The tolerance is half a cell of the first span but at least 2 pixels, so 5 pixels for cells of
// 10.
bool SamePlace(double a0, double a1, double b0, double b1)
{
    const double tol = std::max(2.0, 0.5 * (a1 - a0) / kCodeColumns);
    return std::fabs(a0 - b0) <= tol && std::fabs(a1 - b1) <= tol;
}

// Lines must come in order of rising y, as FindCodes gathers them, because a line is compared with
// the last scanline of each band.
std::vector<Band> MakeBands(const std::vector<TimingLine>& lines)
{
    std::vector<Band> bands;
    for (const TimingLine& line : lines) {
        Band* into = nullptr;
        for (Band& b : bands) {
            // One scanline may be missing: a band that ends at 20 takes a line at 21 or 22, while
            // 23 starts a new band.
            if (line.y - b.bottom > 2 || line.y <= b.bottom)
                continue;
            if (SamePlace(b.Edge(0), b.Edge(kCodeColumns), line.edges[0], line.edges[kCodeColumns])) {
                into = &b;
                break;
            }
        }
        if (into == nullptr) {
            // The pointer is taken after the push, which may move the bands in memory. The new
            // band has no lines until the sums below are added, so its edges cannot be asked for
            // yet.
            bands.push_back(Band{line.y, line.y});
            into = &bands.back();
        }
        into->bottom = line.y;
        for (int j = 0; j <= kCodeColumns; ++j)
            into->edges[size_t(j)] += line.edges[size_t(j)];
        ++into->lines;
    }
    return bands;
}

// The mean of a box around (x, y), clipped to the picture.
double Sample(const GrayView& p, double x, double y, int hx, int hy)
{
    const int cx = static_cast<int>(std::lround(x)), cy = static_cast<int>(std::lround(y));
    const int xa = std::max(0, cx - hx), xb = std::min(p.width - 1, cx + hx);
    const int ya = std::max(0, cy - hy), yb = std::min(p.height - 1, cy + hy);
    // A box wholly outside the picture has no pixels to average and reads as black.
    if (xa > xb || ya > yb)
        return 0;
    long sum = 0;
    for (int yy = ya; yy <= yb; ++yy) {
        const uint8_t* row = p.pixels + static_cast<size_t>(yy) * size_t(p.stride);
        for (int xx = xa; xx <= xb; ++xx)
            sum += row[xx];
    }
    return double(sum) / double((xb - xa + 1) * (yb - ya + 1));
}

// Reads the data rows between the upper band a and the lower band b, and gives up at the first
// doubt: a wrong shape, weak contrast, an unclear cell, a dark guard cell or a CRC mismatch.
std::optional<FrameCode> DecodeBetween(const GrayView& p, const Band& a, const Band& b)
{
    // The timing rows' centres lie three rows apart: at 104.5 and 134.5 the pitch is 10 and the
    // data rows are centred on 114.5 and 124.5.
    const double pitch = (b.Centre() - a.Centre()) / (kCodeRows - 1);
    const double w = (a.Width() + b.Width()) / 2;
    if (pitch < 1.5 || pitch > 4.0 * w || pitch < 0.25 * w)
        return std::nullopt;
    for (const Band* band : {&a, &b}) {
        const int thick = band->bottom - band->top + 1;
        if (thick > 1.7 * pitch + 1)
            return std::nullopt;
    }
    std::array<double, kCodeColumns> cx{};
    for (int j = 0; j < kCodeColumns; ++j)
        cx[size_t(j)] = (a.Edge(j) + a.Edge(j + 1) + b.Edge(j) + b.Edge(j + 1)) / 4;
    // The box stays clear of the cell's borders, where scaling blends neighbours. A 10-pixel cell
    // is sampled over 5 pixels, one narrower than 5 over a single pixel.
    const int hx = static_cast<int>(0.2 * w), hy = static_cast<int>(0.2 * pitch);
    std::array<double, kCodeColumns> timing{};
    for (int j = 0; j < kCodeColumns; ++j)
        timing[size_t(j)] =
            (Sample(p, cx[size_t(j)], a.Centre(), hx, hy) + Sample(p, cx[size_t(j)], b.Centre(), hx, hy)) / 2;
    uint64_t payload = 0;
    uint32_t crc = 0;
    int bitIndex = 0;
    for (int r = 1; r <= 2; ++r) {
        const double y = a.Centre() + r * pitch;
        for (int j = 0; j < kCodeColumns; ++j) {
            // White and black levels beside the cell, from the timing rows.
            double white = 0, black = 0;
            int nw = 0, nb = 0;
            // Neighbouring timing cells alternate, so even at the ends the window holds a white
            // and a black one and neither count is zero. Local levels let the threshold follow
            // brightness that changes across the block.
            for (int k = std::max(0, j - 1); k <= std::min(kCodeColumns - 1, j + 1); ++k) {
                if (k % 2 == 0) {
                    white += timing[size_t(k)];
                    ++nw;
                } else {
                    black += timing[size_t(k)];
                    ++nb;
                }
            }
            white /= nw;
            black /= nb;
            const double contrast = white - black;
            if (contrast < kMinContrast)
                return std::nullopt;
            const double v = Sample(p, cx[size_t(j)], y, hx, hy);
            const double threshold = (white + black) / 2;
            // With white at 200 and black at 40 the threshold is 120, and a cell strictly between
            // 80 and 160 is too unclear to call.
            if (std::fabs(v - threshold) < 0.25 * contrast)
                return std::nullopt;
            const bool one = v > threshold;
            if (j < kGuardCells) {
                if (!one)
                    return std::nullopt;
                continue;
            }
            // The first data row gives 37 payload bits, the second the remaining 22 and then the
            // 15 CRC bits.
            if (bitIndex < kPayloadBits)
                payload = (payload << 1) | (one ? 1u : 0u);
            else
                crc = (crc << 1) | (one ? 1u : 0u);
            ++bitIndex;
        }
    }
    if (Crc(payload) != crc)
        return std::nullopt;
    FrameCode code;
    code.channel = static_cast<int>((payload >> 55) & 0xF);
    code.stamp = static_cast<uint32_t>((payload >> 23) & 0xFFFFFFFFu);
    code.inSecond = static_cast<int>((payload >> 18) & 0x1F);
    code.inFile = static_cast<int>(payload & 0x3FFFF);
    return code;
}

}  // namespace

bool Encodable(const FrameCode& c)
{
    // The stamp needs no check, as its type has exactly the 32 bits reserved for it.
    return c.channel >= 0 && c.channel <= 15 && c.inSecond >= 0 && c.inSecond <= 31 &&
           c.inFile >= 0 && c.inFile <= 0x3FFFF;
}

std::array<uint8_t, kCodeRows * kCodeColumns> CodeCells(const FrameCode& code)
{
    std::array<uint8_t, kCodeRows * kCodeColumns> cells{};
    for (int j = 0; j < kCodeColumns; ++j) {
        const uint8_t timing = j % 2 == 0 ? 1 : 0;
        cells[size_t(j)] = timing;
        cells[size_t((kCodeRows - 1) * kCodeColumns + j)] = timing;
    }
    const uint64_t payload = Payload(code);
    const uint16_t crc = Crc(payload);
    int bitIndex = 0;
    // Bits go out highest first, in the order DecodeBetween collects them; the CRC starts at
    // column 24 of the second data row.
    for (int r = 1; r <= 2; ++r)
        for (int j = 0; j < kCodeColumns; ++j) {
            uint8_t v = 1;
            if (j >= kGuardCells) {
                v = bitIndex < kPayloadBits
                        ? uint8_t((payload >> (kPayloadBits - 1 - bitIndex)) & 1)
                        : uint8_t((crc >> (kCrcBits - 1 - (bitIndex - kPayloadBits))) & 1);
                ++bitIndex;
            }
            cells[size_t(r * kCodeColumns + j)] = v;
        }
    return cells;
}

// The dark quiet zones must lie inside the area too, because pixels beyond it are not looked at
// when timing lines are sought.
std::vector<FoundCode> FindCodes(const GrayView& p, Rect area)
{
    std::vector<FoundCode> found;
    if (p.pixels == nullptr || p.width <= 0 || p.height <= 0 || p.stride < p.width)
        return found;
    if (area.width <= 0 || area.height <= 0)
        area = Rect{0, 0, p.width, p.height};
    const int x0 = std::max(0, area.x), y0 = std::max(0, area.y);
    const int x1 = std::min(p.width, area.x + area.width);
    const int y1 = std::min(p.height, area.y + area.height);
    if (x1 - x0 < kCodeColumns || y1 <= y0)
        return found;
    std::vector<TimingLine> lines;
    std::vector<Extremum> ext;
    std::vector<double> cross;
    for (int y = y0; y < y1; ++y)
        FindTimingLines(p.pixels + static_cast<size_t>(y) * size_t(p.stride) + x0, y, x0, x1 - x0, ext,
                        cross, &lines);
    std::vector<Band> bands = MakeBands(lines);
    std::vector<bool> used(bands.size(), false);
    // A band pairs with the nearest band below it at the same place.
    for (size_t i = 0; i < bands.size(); ++i) {
        // Bands are stored by their first scanline, so in a stack of codes the upper one is
        // settled first and its lower timing row can no longer pair with the code below.
        if (used[i])
            continue;
        const Band& a = bands[i];
        size_t best = bands.size();
        for (size_t k = 0; k < bands.size(); ++k) {
            const Band& b = bands[k];
            if (k == i || used[k] || b.top <= a.bottom)
                continue;
            if (!SamePlace(a.Edge(0), a.Edge(kCodeColumns), b.Edge(0), b.Edge(kCodeColumns)))
                continue;
            if (best == bands.size() || b.top < bands[best].top)
                best = k;
        }
        if (best == bands.size())
            continue;
        const Band& b = bands[best];
        // When decoding fails both bands stay free, so the lower one can still open a code of its
        // own.
        if (std::optional<FrameCode> code = DecodeBetween(p, a, b)) {
            used[i] = used[best] = true;
            const int left = static_cast<int>(std::floor(a.Edge(0)));
            const int right = static_cast<int>(std::ceil(a.Edge(kCodeColumns)));
            found.push_back(FoundCode{*code, Rect{left, a.top, right - left, b.bottom - a.top + 1}});
        }
    }
    // Height decides first: of two codes side by side, the one whose top band starts a scanline
    // earlier comes first, even if it is the right one.
    std::sort(found.begin(), found.end(), [](const FoundCode& l, const FoundCode& r) {
        return l.where.y != r.where.y ? l.where.y < r.where.y : l.where.x < r.where.x;
    });
    return found;
}

std::optional<FrameCode> ReadCode(const GrayView& picture, Rect area)
{
    std::vector<FoundCode> found = FindCodes(picture, area);
    if (found.size() != 1)
        return std::nullopt;
    return found.front().code;
}

namespace {

// Luma of packed pixels whose red, green and blue lie at r, g, b of each
// step bytes.
std::vector<uint8_t> Luma(const uint8_t* pixels, int width, int height, int stride, int step, int r, int g,
                          int b)
{
    std::vector<uint8_t> out(static_cast<size_t>(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * size_t(stride);
        uint8_t* dst = out.data() + static_cast<size_t>(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            const uint8_t* px = row + step * x;
            // The weights add up to 256, so the shift divides by their sum and 128 rounds; white
            // stays (255 * 256 + 128) >> 8 = 255.
            dst[x] = static_cast<uint8_t>((77 * px[r] + 150 * px[g] + 29 * px[b] + 128) >> 8);
        }
    }
    return out;
}

}  // namespace

std::vector<uint8_t> LumaOfBgra(const uint8_t* pixels, int width, int height, int stride)
{
    return Luma(pixels, width, height, stride, 4, 2, 1, 0);
}

std::vector<uint8_t> LumaOfRgb(const uint8_t* pixels, int width, int height, int stride)
{
    return Luma(pixels, width, height, stride, 3, 0, 1, 2);
}

namespace {

std::string Time(uint32_t stamp)
{
    const time_t t = static_cast<time_t>(stamp);
    struct tm tm {};
    // UTC keeps the text independent of the machine's time zone.
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

}  // namespace

std::string Describe(const FrameCode& c)
{
    char buf[96];
    // The channel is counted from 1 here but from 0 in ToJson: channel 2 reads CH3 in one and 2 in
    // the other.
    std::snprintf(buf, sizeof buf, "CH%d %s #%d @%d", c.channel + 1, Time(c.stamp).c_str(), c.inSecond,
                  c.inFile);
    return buf;
}

std::string ToJson(const FrameCode& c)
{
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "{\"channel\":%d,\"stamp\":%u,\"time\":\"%s\",\"in_second\":%d,\"in_file\":%d}",
                  c.channel, c.stamp, Time(c.stamp).c_str(), c.inSecond, c.inFile);
    return buf;
}

}  // namespace framecode
