/*
 * Finds an installed font, turns a line of UTF-8 text into a coverage bitmap and blends such a
 * bitmap into 4-byte pixels. Load asks fontconfig for a file and opens it with FreeType; Rasterise
 * needs that face and fails without it. The last text and its bitmap are kept, so an overlay that
 * does not change is rendered once. BlendOsdBitmap is independent of the font and applies colour,
 * opacity and clipping only when drawing.
 */
#include "hwPlay/Render/OsdFont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <mutex>
#include <string>

namespace {
// One lock for the whole process, shared by all fonts, because the lookups use fontconfig's common
// current configuration.
std::mutex& FontconfigLock()
{
    static std::mutex lock;
    return lock;
}

// The file of the installed font closest to the request.
std::string MatchFontFile(const char* family, int weight, int* index)
{
    std::lock_guard<std::mutex> guard(FontconfigLock());
    std::string file;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return file;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    // Fontconfig has its own weight scale, on which the OpenType weight 700 becomes 200, its bold.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 1, 1000)));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions have to be done before FcFontMatch, which expects a completed pattern.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    if (match) {
        FcChar8* path = nullptr;
        // The path belongs to the match, so it is copied into the string before the pattern is
        // destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
            file = reinterpret_cast<const char*>(path);
        int i = 0;
        if (FcPatternGetInteger(match, FC_INDEX, 0, &i) == FcResultMatch)
            *index = i;
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}

// Next code point of UTF-8 text; malformed bytes come out as U+FFFD.
uint32_t NextCodePoint(const unsigned char*& p)
{
    const uint32_t c = *p++;
    if (c < 0x80)
        return c;
    // The lead byte gives the number of bytes to follow. For E2 82 AC, more is 2, the mask 0x0F
    // leaves 2, and the two steps give 0x82 and then 0x20AC.
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (more < 0)
        return 0xFFFD;
    uint32_t cp = c & (0x3F >> more);
    for (; more > 0; --more) {
        // The byte is not consumed, so it starts the next code point. The terminating zero fails
        // this test too, which keeps a cut-off sequence from running past the end.
        if ((*p & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (*p++ & 0x3F);
    }
    return cp;
}
}  // namespace

COsdFont::~COsdFont()
{
    Release();
}

void COsdFont::Release()
{
    // The face goes before the library that owns it.
    if (m_face)
        FT_Done_Face(static_cast<FT_Face>(m_face));
    if (m_library)
        FT_Done_FreeType(static_cast<FT_Library>(m_library));
    m_face = nullptr;
    m_library = nullptr;
    // The kept bitmap was drawn with the old face and must not be returned for the next one.
    m_lastText.clear();
    m_lastBitmap = {};
}

bool COsdFont::Load(const char* family, int pixelHeight, int weight)
{
    // The old font goes first, so a failed Load leaves none behind; the members are set only once
    // every step has succeeded.
    Release();
    if (pixelHeight < 1 || pixelHeight > 1000)
        return false;
    int index = 0;
    const std::string file = MatchFontFile(family ? family : "sans-serif", weight, &index);
    if (file.empty())
        return false;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return false;
    FT_Face face = nullptr;
    if (FT_New_Face(library, file.c_str(), index, &face) != 0) {
        FT_Done_FreeType(library);
        return false;
    }
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelHeight)) != 0) {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        return false;
    }
    m_library = library;
    m_face = face;
    return true;
}

bool COsdFont::Rasterise(const char* text, OsdBitmap* out)
{
    if (!m_face || !text || !*text || !out)
        return false;
    if (!m_lastText.empty() && m_lastText == text) {
        *out = m_lastBitmap;
        return true;
    }
    // Forgets the old text first, so a failure cannot leave it paired with a wrong bitmap.
    m_lastText.clear();
    if (!RasteriseNew(text, out))
        return false;
    m_lastText = text;
    m_lastBitmap = *out;
    return true;
}

bool COsdFont::RasteriseNew(const char* text, OsdBitmap* out)
{
    FT_Face face = static_cast<FT_Face>(m_face);
    // FreeType metrics are in 1/64 pixel, hence the shifts by 6. The descender is negative below
    // the baseline, so it is negated to add to the height.
    const int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
    const int descender = static_cast<int>(-(face->size->metrics.descender >> 6));
    const int lineHeight = std::max(1, ascender + descender);

    // First pass: the line's width.
    int penX = 0;
    int right = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
        const uint32_t cp = NextCodePoint(p);
        if (FT_Load_Char(face, cp, FT_LOAD_DEFAULT) != 0)
            continue;
        const int glyphRight = penX + static_cast<int>(face->glyph->metrics.horiBearingX >> 6) +
                               static_cast<int>(face->glyph->metrics.width >> 6);
        right = std::max(right, glyphRight);
        penX += static_cast<int>(face->glyph->advance.x >> 6);
        // Limits the bitmap for very long texts; the drawing pass stops by the same rule.
        if (penX > 16384)
            break;
    }
    // The larger of the two covers both a last glyph that reaches beyond its advance and trailing
    // spaces, which have an advance but no pixels.
    const int width = std::max(right, penX);
    if (width <= 0)
        return false;
    out->width = width;
    out->height = lineHeight;
    out->coverage.assign(static_cast<size_t>(width) * lineHeight, 0);

    penX = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
        const uint32_t cp = NextCodePoint(p);
        if (FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot g = face->glyph;
        const FT_Bitmap& bm = g->bitmap;
        const int x0 = penX + g->bitmap_left;
        // The baseline lies ascender rows down and bitmap_top counts upwards from it: with an
        // ascender of 12 and a top of 9, the glyph starts in row 3.
        const int y0 = ascender - g->bitmap_top;
        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
            for (unsigned row = 0; row < bm.rows; ++row) {
                const int y = y0 + static_cast<int>(row);
                // Accents or overhangs outside the measured box are cut off here and in the column
                // test below, which keeps the writes inside coverage.
                if (y < 0 || y >= lineHeight)
                    continue;
                const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
                for (unsigned col = 0; col < bm.width; ++col) {
                    const int x = x0 + static_cast<int>(col);
                    if (x < 0 || x >= width)
                        continue;
                    uint8_t& dst = out->coverage[static_cast<size_t>(y) * width + x];
                    // The maximum keeps a glyph's empty pixels from erasing a neighbour that it
                    // overlaps.
                    dst = std::max(dst, src[col]);
                }
            }
        }
        penX += static_cast<int>(g->advance.x >> 6);
        if (penX > 16384)
            break;
    }
    return true;
}

void BlendOsdBitmap(const OsdBitmap& bitmap, int x, int y, int clipLeft, int clipTop,
                    int clipRight, int clipBottom, uint32_t argb, uint8_t* bgra, int stride,
                    int width, int height)
{
    // Intersects bitmap, clip rectangle and image. With x = -5 drawing starts at pixel 0 with
    // bitmap column 5; an empty intersection just skips the loops.
    const int left = std::max({x, clipLeft, 0});
    const int top = std::max({y, clipTop, 0});
    const int right = std::min({x + bitmap.width, clipRight, width});
    const int bottom = std::min({y + bitmap.height, clipBottom, height});
    const uint32_t alpha = argb >> 24;
    const uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    for (int py = top; py < bottom; ++py) {
        const uint8_t* cov = bitmap.coverage.data() + static_cast<size_t>(py - y) * bitmap.width;
        uint8_t* row = bgra + static_cast<ptrdiff_t>(py) * stride;
        for (int px = left; px < right; ++px) {
            // Coverage and opacity multiply: coverage 128 at alpha 255 gives 128, so white over
            // black comes out as 128.
            const uint32_t a = cov[px - x] * alpha / 255;
            if (a == 0)
                continue;
            uint8_t* d = row + px * 4;
            d[0] = static_cast<uint8_t>((b * a + d[0] * (255 - a)) / 255);
            d[1] = static_cast<uint8_t>((g * a + d[1] * (255 - a)) / 255);
            d[2] = static_cast<uint8_t>((r * a + d[2] * (255 - a)) / 255);
            // The result is opaque whatever alpha the pixel had before.
            d[3] = 255;
        }
    }
}
