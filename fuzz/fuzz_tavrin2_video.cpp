// The card player's video path on arbitrary H.264: the first byte chooses
// the surface depth, the direction and the picture size; the rest is cut
// into frames at four-byte start codes and decoded, converted and drawn as
// a playing channel does. Picture buffers carry guard bytes that must stay
// unchanged.
//
// One channel per depth and picture size serves every run, as a player
// keeps its channels from record to record: decoder, scalers and fonts are
// made once, Stop flushes the decoder and drops the pictures held for
// backward play. Each decoder is given its sequence and picture parameter
// sets once (those of the seed streams), and keeps them across a flush as
// it does in play; the parameter sets of the input are left out: reading
// one makes the decoder build a 170 KiB table, most of what a run cost.
//
// A run's decoding allocates and frees again some 200 to 800 small blocks
// (30-60 KiB). ASan's default quarantine keeps 256 MiB of freed blocks
// poisoned, so for the first ten thousand runs each of them lands on memory
// never touched before, and after that on memory long out of the caches:
// page faults and cache misses were most of a run. A quarantine of 4 MiB
// still keeps every block a run frees poisoned for that run and dozens of
// runs after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "CVBuffer2.h"
#include "CVideoCtx.h"
#include "PictureBuffer.h"

namespace {

// Sequence parameter sets of the seeds' sizes (6x8, 12x24, 34x18 and
// 9x7 4:4:4), each with the same picture parameter set.
const uint8_t kSps[4][25] = {
    {0x67, 0xf4, 0x00, 0x0a, 0x91, 0x96, 0x9f, 0x8b, 0x89, 0xc0, 0x44, 0x00, 0x00,
     0x03, 0x00, 0x04, 0x00, 0x00, 0x03, 0x00, 0x28, 0x3c, 0x48, 0x9a, 0x80},
    {0x67, 0xf4, 0x00, 0x0a, 0x91, 0x96, 0x95, 0xe5, 0x89, 0xc0, 0x44, 0x00, 0x00,
     0x03, 0x00, 0x04, 0x00, 0x00, 0x03, 0x00, 0x28, 0x3c, 0x48, 0x9a, 0x80},
    {0x67, 0xf4, 0x00, 0x0a, 0x91, 0x96, 0x8d, 0x78, 0xf8, 0xfc, 0x04, 0x40, 0x00,
     0x00, 0x03, 0x00, 0x40, 0x00, 0x00, 0x03, 0x02, 0x83, 0xc4, 0x89, 0xa8},
    {0x67, 0xf4, 0x00, 0x0a, 0x91, 0x96, 0x9f, 0x88, 0x8a, 0xc0, 0x44, 0x00, 0x00,
     0x03, 0x00, 0x04, 0x00, 0x00, 0x03, 0x00, 0x28, 0x3c, 0x48, 0x9a, 0x80},
};
const uint8_t kPps[] = {0x68, 0xce, 0x0f, 0x19, 0x20};

// Cutting the input into frames is this harness's work, not the player's:
// its byte loops stay out of the coverage (a traced compare at every byte
// was an eighth of a run, and their edges say nothing of the player).
#define HARNESS_ONLY __attribute__((no_sanitize("coverage")))

// Where the next three-byte start code at or after at begins, or size.
HARNESS_ONLY size_t NextStart(const uint8_t* p, size_t at, size_t size)
{
    for (; at + 3 <= size; ++at)
        if (p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 1)
            return at;
    return size;
}

// The frame without its parameter sets.
HARNESS_ONLY void DropParameterSets(const uint8_t* p, size_t size, std::vector<uint8_t>* out)
{
    out->clear();
    size_t unit = NextStart(p, 0, size);
    out->insert(out->end(), p, p + unit);
    while (unit < size) {
        const size_t end = NextStart(p, unit + 3, size);
        // a zero in front of the next start code belongs to it
        const size_t cut = end < size && end > unit + 3 && p[end - 1] == 0 ? end - 1 : end;
        const int type = cut > unit + 3 ? p[unit + 3] & 0x1F : -1;
        if (type != 7 && type != 8)
            out->insert(out->end(), p + unit, p + cut);
        unit = cut;
    }
}

// Where the frame that begins at at ends: at the next four-byte start
// code after its own, or at size.
HARNESS_ONLY size_t FrameEnd(const uint8_t* p, size_t at, size_t size)
{
    for (size_t next = at + 4; next + 4 <= size; ++next)
        if (p[next] == 0 && p[next + 1] == 0 && p[next + 2] == 0 && p[next + 3] == 1)
            return next;
    return size;
}

void Feed(CVideoCtx& ctx, const uint8_t* data, size_t size, bool backward)
{
    static std::vector<uint8_t> bytes;
    size_t at = 0;
    while (at < size) {
        const size_t next = FrameEnd(data, at, size);
        const uint8_t header = next - at > 4 ? data[at + 4] & 0x1F : 0;
        DropParameterSets(data + at, next - at, &bytes);
        at = next;
        if (bytes.size() <= 4)
            continue;
        FrameDesc f;
        f.data = bytes.data();
        f.len = uint32_t(bytes.size());
        f.type = header == 7 || header == 5 ? CVBuffer2::kKeyFrame : CVBuffer2::kFollowing;
        f.flags = 25u << 2;
        f.time = 100;
        f.backward = backward;
        ctx.Process(f);
    }
    FrameDesc end;
    end.type = CVBuffer2::kEndMark;
    end.backward = backward;
    ctx.Process(end);
}

// Channels of depth 12, 16 and 32 for each seed size, their decoders
// holding that size's parameter sets.
CVideoCtx* (*MakeChannels())[4]
{
    av_log_set_level(AV_LOG_QUIET);
    PictureMemory::SetGuard(256);
    static CVideoCtx* channels[3][4];
    static const int kDepths[] = {12, 16, 32};
    for (int d = 0; d < 3; ++d) {
        for (int s = 0; s < 4; ++s) {
            CVideoCtx* ctx = new CVideoCtx(0, [](VideoPicture&& p) {
                if (!PictureMemory::GuardIntact(p.data.data(), p.data.capacity()))
                    std::abort();
            });
            ctx->SetDepth(kDepths[d]);
            // playing, neither paused nor stepping: the pictures on show
            // are not copied for snapshots
            ctx->SetHoldProbe([] { return false; });
            std::vector<uint8_t> sets = {0, 0, 0, 1};
            sets.insert(sets.end(), kSps[s], kSps[s] + sizeof kSps[s]);
            sets.insert(sets.end(), {0, 0, 0, 1});
            sets.insert(sets.end(), kPps, kPps + sizeof kPps);
            FrameDesc f;
            f.data = sets.data();
            f.len = uint32_t(sets.size());
            f.type = CVBuffer2::kKeyFrame;
            f.time = 100;
            ctx->Process(f);
            ctx->Stop();
            channels[d][s] = ctx;
        }
    }
    return channels;
}

} // namespace

extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=4";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 65536)
        return 0;
    static CVideoCtx* (*channels)[4] = MakeChannels();
    static const int kDepth[] = {0, 1, 2, 2};  // 12, 16, 32, 32
    CVideoCtx& ctx = *channels[kDepth[data[0] & 3]][(data[0] >> 3) & 3];
    const uint64_t faults = PictureMemory::GuardFaults();
    const bool backward = (data[0] & 4) != 0;
    ctx.SetSpeed(backward ? -1 : 1);
    Feed(ctx, data + 1, size - 1, backward);
    ctx.Stop();
    if (PictureMemory::GuardFaults() != faults)
        std::abort();
    return 0;
}
