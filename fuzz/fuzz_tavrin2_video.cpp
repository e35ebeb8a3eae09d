// The card player's video path on arbitrary H.264: the first byte chooses
// the surface depth and the direction, the rest is cut into frames at
// four-byte start codes and decoded, converted and drawn as a channel does.
// Picture buffers carry guard bytes that must stay unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "CVBuffer2.h"
#include "CVideoCtx.h"
#include "PictureBuffer.h"

namespace {

void Feed(CVideoCtx& ctx, const uint8_t* data, size_t size, bool backward)
{
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    size_t at = 0;
    while (at < size) {
        size_t next = at + 4;
        while (next + 4 <= size && std::memcmp(data + next, kStart, 4) != 0)
            ++next;
        if (next + 4 > size)
            next = size;
        FrameDesc f;
        f.data = const_cast<uint8_t*>(data + at);
        f.len = uint32_t(next - at);
        const uint8_t header = f.len > 4 ? f.data[4] & 0x1F : 0;
        f.type = header == 7 || header == 5 ? CVBuffer2::kKeyFrame : CVBuffer2::kFollowing;
        f.flags = 25u << 2;
        f.time = 100;
        f.backward = backward;
        ctx.Process(f);
        at = next;
    }
    FrameDesc end;
    end.type = CVBuffer2::kEndMark;
    end.backward = backward;
    ctx.Process(end);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 65536)
        return 0;
    // One channel for every run, as a player keeps it from record to
    // record: its decoder, scalers and fonts are made once; Stop flushes
    // the decoder and drops the pictures held for backward play.
    static CVideoCtx* ctx = [] {
        av_log_set_level(AV_LOG_QUIET);
        PictureMemory::SetGuard(256);
        return new CVideoCtx(0, [](VideoPicture&& p) {
            if (!PictureMemory::GuardIntact(p.data.data(), p.data.capacity()))
                std::abort();
        });
    }();
    static const int kDepths[] = {12, 16, 32, 32};
    const uint64_t faults = PictureMemory::GuardFaults();
    ctx->SetDepth(kDepths[data[0] & 3]);
    const bool backward = (data[0] & 4) != 0;
    ctx->SetSpeed(backward ? -1 : 1);
    Feed(*ctx, data + 1, size - 1, backward);
    ctx->Stop();
    if (PictureMemory::GuardFaults() != faults)
        std::abort();
    return 0;
}
