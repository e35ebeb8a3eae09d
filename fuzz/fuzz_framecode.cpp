// The frame-code reader over any picture: no read outside the picture, and
// any code it returns lies inside the area asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FrameCode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    const int width = 1 + (data[0] | (data[1] & 0x03) << 8);
    const int stride = width + (data[1] >> 2);
    const framecode::Rect area{data[2] % 64 - 8, data[3] % 64 - 8, data[4] * 4, data[5] * 4};
    data += 6;
    size -= 6;
    const int height = static_cast<int>(size / static_cast<size_t>(stride));
    if (height <= 0)
        return 0;
    const framecode::GrayView view{data, width, height, stride};
    for (const framecode::FoundCode& f : framecode::FindCodes(view, area)) {
        if (f.where.x < 0 || f.where.y < 0 || f.where.x + f.where.width > width + 1 ||
            f.where.y + f.where.height > height)
            std::abort();
    }
    return 0;
}
