// Memory for pictures that FFmpeg's scaler reads or writes. It moves whole
// SIMD blocks, so a line may be touched past the picture's width and the
// last line past the end of the picture: lines are aligned to
// kPictureLineAlign and kPictureTailRoom bytes follow the last line, as
// av_frame_get_buffer gives them. kPictureGuard bytes after that hold a
// pattern that shows whether anything ran further.
#pragma once

#include <cstddef>
#include <cstdint>

struct AVFrame;

constexpr int kPictureLineAlign = 64;
constexpr size_t kPictureTailRoom = 16 + 64 + 64;
constexpr size_t kPictureGuard = 64;

// The line stride for lines of this many bytes.
int PictureStride(int lineBytes);
// Bytes to allocate for lines of this stride: the tail room and the guard
// included.
size_t PictureAllocBytes(int stride, int lines);
void MarkPictureGuard(uint8_t* base, int stride, int lines);
bool PictureGuardIntact(const uint8_t* base, int stride, int lines);
// The frame's buffers for its format, width and height, by the same rule.
bool AllocPictureFrame(AVFrame* frame);
