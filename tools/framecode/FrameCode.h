// The frame code: a block of large black and white cells in each simulated
// picture that says which picture it is (channel, time stamp, the picture's
// number in its second and in its file), with a CRC, so that a test can read
// from the screen or from an exported file exactly which picture is shown.
//
// The block is kCodeRows rows of kCodeColumns cells on a black quiet zone:
// a timing row (white, black, white, ... white), two data rows (two white
// guard cells, then one bit a cell, white = 1: 59 bits of code and a 15-bit
// CRC) and the timing row again. The
// reader finds the timing rows on any scanline, so the block survives
// scaling in x and y alike, colour conversion, dimming and lossy coding; a
// block it cannot read with certainty is unreadable, never another code.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace framecode {

constexpr int kCodeColumns = 39;
constexpr int kCodeRows = 4;
constexpr int kGuardCells = 2;  // white cells that open each data row
constexpr int kDataBitsPerRow = kCodeColumns - kGuardCells;

struct FrameCode {
    int channel = 0;        // 0-15
    uint32_t stamp = 0;     // seconds since 1970 on the recorder's clock
    int inSecond = 0;       // the picture's number in its second, 0-31
    int inFile = 0;         // the picture's number in its file, 0-262143

    bool operator==(const FrameCode&) const = default;
};

// False for a value a code cannot carry.
bool Encodable(const FrameCode& code);

// The cells of the code, row by row: 1 white, 0 black. The code must be
// encodable.
std::array<uint8_t, kCodeRows * kCodeColumns> CodeCells(const FrameCode& code);

// A picture in 8-bit luma (grey), rows stride bytes apart.
struct GrayView {
    const uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    int stride = 0;
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct FoundCode {
    FrameCode code;
    Rect where;  // the cells' bounding box in the picture
};

// Every code found whole inside the area (the whole picture when the area is
// empty), top to bottom, left to right.
std::vector<FoundCode> FindCodes(const GrayView& picture, Rect area = {});

// The code shown in the area when exactly one is found there; none when it is
// unreadable, absent or when the area holds more than one.
std::optional<FrameCode> ReadCode(const GrayView& picture, Rect area = {});

// Luma of packed 8-bit pixels: BGRA (4 bytes a pixel, as X and Qt's RGB32
// keep them), RGB (3 bytes).
std::vector<uint8_t> LumaOfBgra(const uint8_t* pixels, int width, int height, int stride);
std::vector<uint8_t> LumaOfRgb(const uint8_t* pixels, int width, int height, int stride);

// "CH3 2026-03-14 08:00:05 #2 @52": a code as a line of text, for messages.
std::string Describe(const FrameCode& code);
// The code as a JSON object: {"channel":..,"stamp":..,"time":"...","in_second":..,"in_file":..}.
std::string ToJson(const FrameCode& code);

}  // namespace framecode
