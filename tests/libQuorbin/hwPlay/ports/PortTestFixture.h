// Shared pieces of the port tests: record streams as bytes and as frame
// records, and feeding them into a port with retries while it is full.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Corsane.h"
#include "support/TaskFixture.h"

// Frame records of a stream, each pointing into its own copy of the bytes.
struct ParsedStream {
    std::vector<H264_PARSER_FRAME> frames;
    std::vector<std::vector<uint8_t>> bytes;
};
bool ParseStream(const std::vector<uint8_t>& stream, ParsedStream* out);

// Feeds bytes in pieces of `piece` through input, retrying a refused piece
// for up to ms milliseconds; false when one stays refused.
bool FeedBytes(const std::vector<uint8_t>& stream, size_t piece,
               const std::function<bool(const uint8_t*, uint32_t)>& input, int ms = 5000);
bool FeedFrames(const ParsedStream& stream, size_t from, size_t to,
                const std::function<bool(const H264_PARSER_FRAME*)>& input, int ms = 5000);
