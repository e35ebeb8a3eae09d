/*
 * Turns a font pattern into a font file once, at construction, and from then on renders lines of
 * text into lists of alpha bitmaps cached by their text. Width and Draw both go through Rendered,
 * so a measured width is that of the line drawn. Without a face, measuring gives 0 and drawing
 * does nothing. The cache changes inside const methods and has no lock, so one object belongs to
 * one thread at a time.
 */
#include "CTextDraw.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <mutex>

namespace {

// fontconfig's set-up is process-wide.
std::mutex g_fontconfig;

// Next code point of UTF-8 text; malformed bytes count as U+FFFD.
uint32_t NextCodePoint(const std::string& s, size_t& i);

// The file of the face fontconfig gives for the pattern; with covering
// text, the first face in fontconfig's order for the pattern that has every
// character of it (the plain match when none has).
std::string FindFont(const std::string& family, const std::string& covering)
{
    // Held for the whole search, so objects made on different threads take turns in fontconfig.
    std::lock_guard<std::mutex> lock(g_fontconfig);
    std::string path;
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
    if (pat == nullptr)
        return path;
    std::vector<FcChar32> chars;
    for (size_t i = 0; i < covering.size();)
        chars.push_back(NextCodePoint(covering, i));
    FcCharSet* wanted = FcCharSetCreate();
    for (FcChar32 c : chars)
        FcCharSetAddChar(wanted, c);
    // The wanted characters become part of the pattern, so they count in the ranking; the loop
    // below still checks each face.
    if (!chars.empty())
        FcPatternAddCharSet(pat, FC_CHARSET, wanted);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcChar8* file = nullptr;
    if (!chars.empty()) {
        if (FcFontSet* sorted = FcFontSort(nullptr, pat, FcFalse, nullptr, &result)) {
            for (int f = 0; f < sorted->nfont && path.empty(); ++f) {
                FcCharSet* has = nullptr;
                // Zero left after taking the face's characters from the wanted ones means full
                // cover; a single missing character rules the face out.
                if (FcPatternGetCharSet(sorted->fonts[f], FC_CHARSET, 0, &has) != FcResultMatch ||
                    FcCharSetSubtractCount(wanted, has) != 0)
                    continue;
                if (FcPatternGetString(sorted->fonts[f], FC_FILE, 0, &file) == FcResultMatch)
                    path = reinterpret_cast<const char*>(file);
            }
            // The path has been copied by now; file points into the font set and goes with it.
            FcFontSetDestroy(sorted);
        }
    }
    FcCharSetDestroy(wanted);
    if (path.empty()) {
        FcPattern* match = FcFontMatch(nullptr, pat, &result);
        if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
            path = reinterpret_cast<const char*>(file);
        if (match != nullptr)
            FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    return path;
}

uint32_t NextCodePoint(const std::string& s, size_t& i)
{
    // The lead byte is consumed before anything can fail, so i moves on with each call and the
    // callers' loops end. i must be inside the text.
    const uint8_t c = uint8_t(s[i++]);
    if (c < 0x80)
        return c;
    int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (n < 0)
        return 0xFFFD;
    // The mask keeps the lead byte's payload: for E2 84 83, n is 2, the mask 0x0F leaves 2, and
    // the two continuation bytes make it 0x2103.
    uint32_t cp = c & (0x3F >> n);
    for (int k = 0; k < n; ++k) {
        // The byte that breaks a sequence is not consumed, so it starts the next character.
        if (i >= s.size() || (uint8_t(s[i]) & 0xC0) != 0x80)
            return 0xFFFD;
        cp = cp << 6 | (uint8_t(s[i++]) & 0x3F);
    }
    return cp;
}

// The caller keeps x and y inside the picture. Red is the low byte of colour, while 32-bit
// pictures store blue first, hence the crossed indexes.
void Blend(VideoPicture& pic, int x, int y, uint32_t colour, int alpha)
{
    const int r = colour & 0xFF;
    const int g = (colour >> 8) & 0xFF;
    const int b = (colour >> 16) & 0xFF;
    // An alpha of 255 gives the text colour and 0 the old value; 255 over 0 at alpha 128 gives
    // 128.
    auto mix = [alpha](int dst, int src) { return (src * alpha + dst * (255 - alpha)) / 255; };
    if (pic.depth == 32) {
        uint8_t* p = pic.data.data() + size_t(y) * pic.stride + size_t(x) * 4;
        p[0] = uint8_t(mix(p[0], b));
        p[1] = uint8_t(mix(p[1], g));
        p[2] = uint8_t(mix(p[2], r));
    } else if (pic.depth == 16) {
        uint8_t* p = pic.data.data() + size_t(y) * pic.stride + size_t(x) * 2;
        const int v = p[0] | p[1] << 8;
        // The 5-6-5 fields are widened to 8 bits for mixing and cut back afterwards; a full red of
        // 31 is mixed as 248.
        const int pr = (v >> 11) << 3, pg = ((v >> 5) & 63) << 2, pb = (v & 31) << 3;
        const int out = (mix(pr, r) >> 3) << 11 | (mix(pg, g) >> 2) << 5 | (mix(pb, b) >> 3);
        p[0] = uint8_t(out);
        p[1] = uint8_t(out >> 8);
    } else {
        uint8_t* p = pic.data.data() + size_t(y) * pic.stride + size_t(x);
        // White gives 56228 / 256 = 219, plus 16 makes 235; black gives 16. The chroma planes are
        // left alone, so the text takes on the tint of what is under it.
        const int luma = (66 * r + 129 * g + 25 * b + 128) / 256 + 16;
        *p = uint8_t(mix(*p, luma));
    }
}

} // namespace

CTextDraw::CTextDraw(const std::string& family, int pixelHeight, const std::string& covering)
    : m_height(pixelHeight)
{
    const std::string path = FindFont(family, covering);
    if (path.empty() || FT_Init_FreeType(&m_lib) != 0) {
        m_lib = nullptr;
        return;
    }
    if (FT_New_Face(m_lib, path.c_str(), 0, &m_face) != 0 ||
        FT_Set_Pixel_Sizes(m_face, 0, FT_UInt(std::max(1, pixelHeight))) != 0) {
        if (m_face != nullptr)
            FT_Done_Face(m_face);
        // A null face is what Ok reports; the library stays open and is freed by the destructor.
        m_face = nullptr;
    }
}

CTextDraw::~CTextDraw()
{
    // The face belongs to the library, so it has to go first.
    if (m_face != nullptr)
        FT_Done_Face(m_face);
    if (m_lib != nullptr)
        FT_Done_FreeType(m_lib);
}

// Needs a face, which the callers check. The reference holds until a later call empties the cache,
// so it is not to be kept across calls.
const CTextDraw::Line& CTextDraw::Rendered(const std::string& text) const
{
    auto it = m_lines.find(text);
    if (it != m_lines.end())
        return it->second;
    ++m_misses;
    if (m_lines.size() >= kCachedLines)
        m_lines.clear();  // the texts of the moment come back at once
    Line line;
    int pen = 0;
    for (size_t i = 0; i < text.size();) {
        // A character that fails to load is left out and takes no width.
        if (FT_Load_Char(m_face, NextCodePoint(text, i), FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot g = m_face->glyph;
        const FT_Bitmap& bm = g->bitmap;
        Glyph glyph;
        glyph.left = pen + g->bitmap_left;
        glyph.top = g->bitmap_top;
        glyph.width = int(bm.width);
        glyph.rows = int(bm.rows);
        glyph.alpha.resize(size_t(bm.width) * bm.rows);
        // Rows are copied without their padding, so alpha has exactly width bytes for each row.
        for (unsigned row = 0; row < bm.rows; ++row)
            for (unsigned col = 0; col < bm.width; ++col)
                glyph.alpha[size_t(row) * bm.width + col] = bm.buffer[row * unsigned(std::abs(bm.pitch)) + col];
        line.glyphs.push_back(std::move(glyph));
        // Advances come in 1/64 pixel: 832 >> 6 moves the pen 13 pixels.
        pen += int(g->advance.x >> 6);
    }
    line.advance = pen;
    return m_lines.emplace(text, std::move(line)).first->second;
}

bool CTextDraw::HasGlyphs(const std::string& text) const
{
    if (m_face == nullptr)
        return false;
    for (size_t i = 0; i < text.size();)
        if (FT_Get_Char_Index(m_face, NextCodePoint(text, i)) == 0)
            return false;
    return true;
}

std::vector<CTextDraw::Run> CTextDraw::Runs(const std::string& text) const
{
    std::vector<Run> runs;
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        const bool has = m_face != nullptr && FT_Get_Char_Index(m_face, NextCodePoint(text, i)) != 0;
        if (runs.empty() || runs.back().has != has)
            runs.push_back({{}, has});
        // Bytes are copied as they stand, malformed ones too, so the runs joined together give the
        // text again.
        runs.back().text.append(text, start, i - start);
    }
    return runs;
}

int CTextDraw::Ascent() const
{
    return m_face == nullptr ? 0 : int(m_face->size->metrics.ascender >> 6);
}

int CTextDraw::Width(const std::string& text) const
{
    if (m_face == nullptr)
        return 0;
    return Rendered(text).advance;
}

void CTextDraw::Draw(VideoPicture& pic, int x, int y, const std::string& text, uint32_t colour) const
{
    if (m_face == nullptr || pic.data.empty())
        return;
    const int baseline = y + int(m_face->size->metrics.ascender >> 6);
    for (const Glyph& g : Rendered(text).glyphs) {
        for (int row = 0; row < g.rows; ++row) {
            // With y 100, an ascent of 22 and a glyph top of 17, the first row lands at 105.
            const int py = baseline - g.top + row;
            if (py < 0 || py >= pic.height)
                continue;
            for (int col = 0; col < g.width; ++col) {
                const int px = x + g.left + col;
                if (px < 0 || px >= pic.width)
                    continue;
                const int a = g.alpha[size_t(row) * size_t(g.width) + size_t(col)];
                if (a != 0)
                    Blend(pic, px, py, colour, a);
            }
        }
    }
}
