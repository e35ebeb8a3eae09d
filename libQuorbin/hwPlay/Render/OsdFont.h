// Overlay text: a font found through fontconfig, rasterised with FreeType
// into an 8-bit coverage bitmap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct OsdBitmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> coverage;  // width x height, 0 transparent .. 255 opaque
};

class COsdFont {
public:
    COsdFont() = default;
    ~COsdFont();
    COsdFont(const COsdFont&) = delete;
    COsdFont& operator=(const COsdFont&) = delete;

    // Finds the font closest to family at a pixel height and a weight on
    // the 100..900 scale (400 normal, 700 bold).
    bool Load(const char* family, int pixelHeight, int weight);
    void Release();
    bool IsLoaded() const { return m_face != nullptr; }

    // Rasterises one line of UTF-8 text; the bitmap's top row is the line's
    // top (ascender). False when no font is loaded or the text is empty.
    // The last text's bitmap is kept: an overlay mostly repeats its text.
    bool Rasterise(const char* text, OsdBitmap* out);

private:
    bool RasteriseNew(const char* text, OsdBitmap* out);

    std::string m_lastText;
    OsdBitmap m_lastBitmap;
    void* m_library = nullptr;  // FT_Library
    void* m_face = nullptr;     // FT_Face
};

// Blends a coverage bitmap in colour 0xAARRGGBB into a 32-bit B,G,R,A image
// with its top-left corner at (x, y), clipped to the clip rectangle and the
// image.
void BlendOsdBitmap(const OsdBitmap& bitmap, int x, int y, int clipLeft, int clipTop,
                    int clipRight, int clipBottom, uint32_t argb, uint8_t* bgra, int stride,
                    int width, int height);
