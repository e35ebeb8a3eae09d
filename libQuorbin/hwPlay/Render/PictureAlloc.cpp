/*
 * Sizes picture buffers with aligned lines, tail room and a guard pattern, which is written after
 * allocation and checked later with the same stride and line count.
 */
#include "hwPlay/Render/PictureAlloc.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
}

namespace {
constexpr uint8_t kGuardByte = 0xA5;
}

int PictureStride(int lineBytes)
{
    // Rounds up to a multiple of 64: 1000 becomes 1024, and 1024 stays.
    return (lineBytes + kPictureLineAlign - 1) / kPictureLineAlign * kPictureLineAlign;
}

size_t PictureAllocBytes(int stride, int lines)
{
    return static_cast<size_t>(stride) * static_cast<size_t>(lines) + kPictureTailRoom +
           kPictureGuard;
}

void MarkPictureGuard(uint8_t* base, int stride, int lines)
{
    // The guard is the block's last 64 bytes: with stride 1024 and 10 lines, offsets 10384 to
    // 10447.
    std::memset(base + PictureAllocBytes(stride, lines) - kPictureGuard, kGuardByte, kPictureGuard);
}

bool PictureGuardIntact(const uint8_t* base, int stride, int lines)
{
    const uint8_t* guard = base + PictureAllocBytes(stride, lines) - kPictureGuard;
    for (size_t i = 0; i < kPictureGuard; ++i)
        if (guard[i] != kGuardByte)
            return false;
    return true;
}

bool AllocPictureFrame(AVFrame* frame)
{
    return av_frame_get_buffer(frame, kPictureLineAlign) >= 0;
}
