// Corsane.cpp - the H264_PARSER_ operations over CCorsaneParser.
#include "Corsane.h"
#include "CorsaneParser.h"

#include <new>

// Puts a C interface over the C++ parser. A handle is a plain pointer to this struct, which
// inherits the whole parser and its constructor, so the functions below can forward to it without
// casts. It completes the type that the C header only declares.
struct CorsaneParser final : CCorsaneParser {
    using CCorsaneParser::CCorsaneParser;
};

extern "C" {

H264_PARSER_HANDLE H264_PARSER_Create(int streamType) {
    if (streamType != H264_PARSER_STREAM_PLAY && streamType != H264_PARSER_STREAM_SEARCH)
        return nullptr;
    // The nothrow form turns a failed allocation into a null handle.
    return new (std::nothrow) CorsaneParser(streamType);
}

void H264_PARSER_Destroy(H264_PARSER_HANDLE parser) { delete parser; }

int H264_PARSER_InputData(H264_PARSER_HANDLE parser, const uint8_t* data, uint32_t length) {
    if (!parser) return H264_PARSER_ERR_ARGS;
    return parser->Input(data, length);
}

const H264_PARSER_FRAME* H264_PARSER_GetNextFrame(H264_PARSER_HANDLE parser) {
    return parser ? parser->Next() : nullptr;
}

void H264_PARSER_Reset(H264_PARSER_HANDLE parser, int discard, int streamType) {
    if (parser) parser->Reset(discard, streamType);
}

const H264_PARSER_FRAME* H264_PARSER_SeekHelper(H264_PARSER_HANDLE parser) {
    return parser ? parser->NextEntry() : nullptr;
}

} // extern "C"
