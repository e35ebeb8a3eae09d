#pragma once

#include <cstdint>
#include <string>

#include "CVideoCtx.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

// Text drawn into a picture with FreeType, the face found by fontconfig:
// the overlay and caption text of the video channels (transparent
// background, one colour).
class CTextDraw
{
public:
    // family: a fontconfig pattern ("sans", "DejaVu Sans:bold").
    explicit CTextDraw(const std::string& family = "sans", int pixelHeight = 24);
    ~CTextDraw();
    CTextDraw(const CTextDraw&) = delete;
    CTextDraw& operator=(const CTextDraw&) = delete;

    bool Ok() const { return m_face != nullptr; }
    int PixelHeight() const { return m_height; }
    // UTF-8 text with its top-left corner at (x, y); colour 0x00BBGGRR.
    // Clipped to the picture; pictures of depth 12 get the luma only.
    void Draw(VideoPicture& pic, int x, int y, const std::string& text, uint32_t colour) const;
    // Width in pixels of the text as Draw lays it out.
    int Width(const std::string& text) const;

private:
    FT_LibraryRec_* m_lib = nullptr;
    FT_FaceRec_* m_face = nullptr;
    int m_height;
};
