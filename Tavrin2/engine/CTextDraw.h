#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "CVideoCtx.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

// Text drawn into a picture with FreeType, the face found by fontconfig:
// the overlay and caption text of the video channels (transparent
// background, one colour).
class CTextDraw
{
public:
    // family: a fontconfig pattern ("sans", "DejaVu Sans:bold"). With
    // covering text: the first face fontconfig ranks for the pattern that
    // has every character of it.
    explicit CTextDraw(const std::string& family = "sans", int pixelHeight = 24,
                       const std::string& covering = {});
    ~CTextDraw();
    CTextDraw(const CTextDraw&) = delete;
    CTextDraw& operator=(const CTextDraw&) = delete;

    bool Ok() const { return m_face != nullptr; }
    int PixelHeight() const { return m_height; }
    // Pixels from the top Draw is given to the baseline.
    int Ascent() const;
    // The text cut, in order, into runs of characters this face has and
    // runs of characters it lacks.
    struct Run {
        std::string text;
        bool has = false;
    };
    std::vector<Run> Runs(const std::string& text) const;
    // UTF-8 text with its top-left corner at (x, y); colour 0x00BBGGRR.
    // Clipped to the picture; pictures of depth 12 get the luma only.
    void Draw(VideoPicture& pic, int x, int y, const std::string& text, uint32_t colour) const;
    // Width in pixels of the text as Draw lays it out.
    int Width(const std::string& text) const;
    // True when the face has a glyph for every character of the text.
    bool HasGlyphs(const std::string& text) const;
    // Lines rendered by FreeType so far; a line drawn again comes from
    // the cache.
    uint64_t Misses() const { return m_misses; }

private:
    struct Glyph
    {
        int left = 0;  // from the pen's start
        int top = 0;   // above the baseline
        int width = 0;
        int rows = 0;
        std::vector<uint8_t> alpha;
    };
    struct Line
    {
        std::vector<Glyph> glyphs;
        int advance = 0;
    };
    static constexpr size_t kCachedLines = 64;
    const Line& Rendered(const std::string& text) const;

    FT_LibraryRec_* m_lib = nullptr;
    FT_FaceRec_* m_face = nullptr;
    int m_height;
    mutable std::unordered_map<std::string, Line> m_lines;
    mutable uint64_t m_misses = 0;
};
