// Pictures captured from the video stage: the decoded frame converted to
// the picture format and encoded to a BMP, JPEG or PNG file.
#pragma once

#include <cstdint>

struct AVFrame;

enum : uint32_t {
    kSnapBmp = 0,
    kSnapJpeg = 1,
    kSnapPng = 2,
};

// Fills pic (an allocated, empty frame) with src converted to the pixel
// format of the type's encoder (BGR24 for BMP, full-range YUV 4:2:0 for
// JPEG, RGB24 for PNG; an unknown type is BMP). False, logged, when src
// holds no picture or the conversion fails.
bool ConvertSnapPicture(const AVFrame* src, uint32_t type, AVFrame* pic);

// Encodes pic with the type's encoder into the file at path. True only when
// the whole file was written.
bool EncodeSnapPicture(const AVFrame* pic, uint32_t type, const char* path);
