/*
 * Splits an H.264 byte stream into frames that own their bytes, then pushes either raw pieces or
 * parsed frames into a caller-supplied input callback. Both feeders retry a refused input until a
 * time limit passes, and stop at the first item that never gets accepted.
 */
#include "PortTestFixture.h"

#include <chrono>
#include <thread>

bool ParseStream(const std::vector<uint8_t>& stream, ParsedStream* out)
{
    H264_PARSER_HANDLE parser = H264_PARSER_Create(H264_PARSER_STREAM_PLAY);
    if (!parser)
        return false;
    bool ok = H264_PARSER_InputData(parser, stream.data(), static_cast<uint32_t>(stream.size())) ==
              H264_PARSER_OK;
    while (ok) {
        const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(parser);
        if (!f)
            break;
        out->bytes.emplace_back(f->frame, f->frame + f->frameLength);
        // Parser pointers are dropped here and rebuilt from the copied bytes once the parser is
        // destroyed.
        H264_PARSER_FRAME copy = *f;
        copy.frame = nullptr;
        copy.payload = nullptr;
        out->frames.push_back(copy);
    }
    H264_PARSER_Destroy(parser);
    for (size_t i = 0; i < out->frames.size(); ++i) {
        H264_PARSER_FRAME& f = out->frames[i];
        f.frame = out->bytes[i].data();
        // Payload is the frame's tail: length 100 with payload 80 starts at offset 20.
        f.payload = f.frame + (f.frameLength - f.payloadLength);
    }
    return ok && !out->frames.empty();
}

namespace {
// The deadline is checked only after a failure, so even ms = 0 gets one attempt.
bool Retry(const std::function<bool()>& attempt, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!attempt()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
}  // namespace

// piece must be nonzero, or the offset never advances. Ten bytes with piece 4 go as 4, 4, 2.
bool FeedBytes(const std::vector<uint8_t>& stream, size_t piece,
               const std::function<bool(const uint8_t*, uint32_t)>& input, int ms)
{
    for (size_t at = 0; at < stream.size(); at += piece) {
        const uint32_t n = static_cast<uint32_t>(std::min(piece, stream.size() - at));
        if (!Retry([&] { return input(stream.data() + at, n); }, ms))
            return false;
    }
    return true;
}

// Sends the half-open range [from, to), clamped to the frame count.
bool FeedFrames(const ParsedStream& stream, size_t from, size_t to,
                const std::function<bool(const H264_PARSER_FRAME*)>& input, int ms)
{
    for (size_t i = from; i < to && i < stream.frames.size(); ++i) {
        if (!Retry([&] { return input(&stream.frames[i]); }, ms))
            return false;
    }
    return true;
}
