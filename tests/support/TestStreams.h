// Short encoded video streams for decoding tests, made with libavcodec's
// own encoders (libx264, libx265).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AVPacket;

struct EncodedStream {
    std::vector<AVPacket*> packets;
    ~EncodedStream();
};

// Encodes frames of a moving test pattern at width x height, in planar YUV
// (an AVPixelFormat value; 4:4:4 allows odd sizes), a key frame every gop
// frames. False (with a reason) when the encoder is missing or fails.
bool EncodeTestStream(const char* encoderName, int width, int height, int frames,
                      EncodedStream* out, std::string* why, int pixelFormat = 0 /* YUV420P */,
                      int gop = 5);
