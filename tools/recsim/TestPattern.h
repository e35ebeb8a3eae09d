// The simulator's test picture: grey bars, a bar that moves with the frame
// number, and the channel number, date and time in large seven-segment
// characters, so that a screenshot shows which channel and second it is.
#pragma once

#include <cstdint>

#include "FrameCode.h"

struct CPlanes {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    int yStride, uStride, vStride;
    int width, height;  // of the luma plane; chroma planes are half size
};

// The picture says which it is: code.channel counts from 0 (shown from 1);
// code.stamp is the frame's time stamp (seconds since 1970 on the recorder's
// clock); code.inFile, the frame's number in its file, moves the bar; the
// whole code is drawn as a frame code between the date and time and the bar.
// noise: percent of the picture height, from the bottom, filled with noise
// that changes every frame (to make large files). detail (0-100): the
// strength of a texture that drifts with the frame number, and of a grain
// that changes every frame, over the whole picture (footage-like bitrate).
void DrawTestPattern(const CPlanes& p, const framecode::FrameCode& code, int noise = 0,
                     int detail = 0);

// Where the frame code of a picture of this size lies: its cells' box, or an
// empty box when the picture is too small to hold one.
framecode::Rect FrameCodeBox(int width, int height);

// Draws text of digits, '-', ':', ' ', 'C' and 'H' at x, y with characters of
// the given height into the luma plane (value 235); other characters are
// left blank.
void DrawSegmentText(const CPlanes& p, int x, int y, int height, const char* text);
