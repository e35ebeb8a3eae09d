// The unit splitter on arbitrary chunk bytes: the first byte chooses the
// direction and the frame limit; the rest is cut into chunks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CUnitSplitter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const bool backward = (data[0] & 1) != 0;
    const size_t limit = (data[0] & 2) != 0 ? 4096 : CUnitSplitter::kFrameLimit;
    // chunks of the recorder's size, or small ones to cut units often
    const size_t chunk = (data[0] & 4) != 0 ? 64 : CUnitSplitter::kStreamBytes;
    CUnitSplitter split(limit);
    auto sink = [&](int type, const uint8_t* d, size_t n, bool b) {
        if (b != backward || (n > 0 && d == nullptr) || n > limit + 2 * CUnitSplitter::kStreamBytes)
            std::abort();
        if (type != CUnitSplitter::kKey && type != CUnitSplitter::kFollowing && type != CUnitSplitter::kTimeStamp &&
            type != CUnitSplitter::kObd && type != CUnitSplitter::kAudio)
            std::abort();
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < n; ++i)
            sum = uint8_t(sum + d[i]);
    };
    for (size_t at = 1; at < size; at += chunk) {
        const size_t n = size - at < chunk ? size - at : chunk;
        if (backward)
            split.Backward(data + at, n, sink);
        else
            split.Forward(data + at, n, sink);
        if (split.Collected() > CUnitSplitter::kMaxCollected)
            std::abort();
    }
    if (!backward)
        split.Flush(sink);
    return 0;
}
