// Feeds arbitrary bytes through the record-stream parser in arbitrary
// pieces. The frames must not depend on the pieces, must be the stream's own
// bytes at the offsets reported, and SeekHelper must give exactly the entry
// points among them.
#include "Corsane.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// The data and size given here must be the input without its seed byte, since streamOffset counts
// from the first byte handed to the parser.
void CheckFrame(const H264_PARSER_FRAME* f, const uint8_t* data, size_t size) {
    Check(f->frameLength >= f->payloadLength && f->frameLength >= 8);
    Check(f->payload == f->frame + (f->frameLength - f->payloadLength));
    Check(f->type >= 1 && f->type <= 3);
    Check(f->streamOffset + f->frameLength <= size);
    Check(std::memcmp(f->frame, data + f->streamOffset, f->frameLength) == 0);
    // The length is tested first, because payloadLength - 1 would wrap on an empty payload.
    if (f->type == H264_PARSER_TYPE_INFO) Check(f->payloadLength > 0 && f->payload[f->payloadLength - 1] == 0);
    if (f->timeStamp == 0) Check(f->year == 0);
    else Check(f->year >= 2000 && f->year <= 2063 && f->month >= 1 && f->month <= 12);
}

// Skipping 16 bytes relies on two 8-byte pointers leading the struct; whatever follows, padding
// included, must match byte for byte.
bool Same(const H264_PARSER_FRAME& a, const H264_PARSER_FRAME& b) {
    // Everything but the pointers, which point into each parser's buffer.
    return std::memcmp(reinterpret_cast<const uint8_t*>(&a) + 16,
                       reinterpret_cast<const uint8_t*>(&b) + 16, sizeof a - 16) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The product wraps modulo 2^32, so a given first byte replays the same cuts; byte 0 gives
    // seed 1.
    uint32_t seed = data[0] * 2654435761u + 1;
    data += 1;
    size -= 1;

    // All at once.
    std::vector<H264_PARSER_FRAME> whole;
    H264_PARSER_HANDLE a = H264_PARSER_Create(H264_PARSER_STREAM_PLAY);
    Check(a != nullptr);
    Check(H264_PARSER_InputData(a, data, uint32_t(size)) == H264_PARSER_OK);
    uint64_t last = 0;
    while (const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(a)) {
        CheckFrame(f, data, size);
        // Gaps between frames are allowed but overlap is not: after a frame at offset 8 of length
        // 20, the next must start at 28 or later.
        Check(whole.empty() || f->streamOffset >= last);
        last = f->streamOffset + f->frameLength;
        // The copied pointers are not used after the parser is destroyed; later steps read only
        // the fields Same compares.
        whole.push_back(*f);
    }
    H264_PARSER_Destroy(a);

    // In pieces of pseudo-random sizes, from 1 byte up.
    H264_PARSER_HANDLE b = H264_PARSER_Create(H264_PARSER_STREAM_SEARCH);
    H264_PARSER_HANDLE c = H264_PARSER_Create(H264_PARSER_STREAM_SEARCH);
    Check(b && c);
    H264_PARSER_Reset(b, 1, H264_PARSER_STREAM_SEARCH);
    H264_PARSER_Reset(c, 1, H264_PARSER_STREAM_SEARCH);
    size_t n = 0, entries = 0;
    std::vector<size_t> entryIndex;
    // Maps the nth entry point to its place in whole: with key video frames at 0 and 5, the second
    // SeekHelper result must equal whole[5].
    for (size_t i = 0; i < whole.size(); ++i)
        if (whole[i].type == H264_PARSER_TYPE_VIDEO && whole[i].subtype == H264_PARSER_SUBTYPE_KEY)
            entryIndex.push_back(i);
    for (size_t at = 0; at < size;) {
        seed = seed * 1103515245u + 12345u;
        // Mostly 1 to 64 bytes, sometimes up to 4096. Seed 1 steps to 1103527590, whose upper half
        // 16838 leaves 8 modulo 9 and 6 modulo 64, so the first piece is 7 bytes.
        size_t piece = (seed >> 16) % 9 == 0 ? 1 + (seed >> 8) % 4096 : 1 + (seed >> 16) % 64;
        if (piece > size - at) piece = size - at;
        Check(H264_PARSER_InputData(b, data + at, uint32_t(piece)) == H264_PARSER_OK);
        Check(H264_PARSER_InputData(c, data + at, uint32_t(piece)) == H264_PARSER_OK);
        at += piece;
        // Both parsers are drained before more input arrives; n and entries run on across pieces.
        while (const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(b)) {
            Check(n < whole.size() && Same(*f, whole[n]));
            ++n;
        }
        while (const H264_PARSER_FRAME* f = H264_PARSER_SeekHelper(c)) {
            Check(entries < entryIndex.size() && Same(*f, whole[entryIndex[entries]]));
            ++entries;
        }
    }
    // The loops catch extra or altered frames; only these totals catch missing ones.
    Check(n == whole.size());
    Check(entries == entryIndex.size());
    H264_PARSER_Destroy(b);
    H264_PARSER_Destroy(c);
    return 0;
}
