// The value records that describe one port's streams to its stages,
// decoders and renderers.
#pragma once

#include <cstdint>
#include <functional>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "hwPlay/Render/RenderParams.h"

// The fields handed to CVideoDecode::Init as one block.
struct VideoDecodeParams {
    uint32_t codecId = AV_CODEC_ID_H264;
    uint32_t width = 352;
    uint32_t height = 288;
    uint32_t frameRate = 25;
    bool hwDecode = false;  // ask for hardware decoding; cleared when it is not there
    uint32_t threads = 0;   // software decoding threads; 0: the machine's hardware threads
    void* window = nullptr; // X11 window id of the port's window
};

struct VideoParams {
    uint32_t port = 0;
    uint32_t renderType = 0;  // 0 Xlib image renderer, 1 EGL renderer
    bool syncToClock = false;
    VideoDecodeParams decode;
    VideoDrawCallback drawCallback = nullptr;  // the overlay, drawn by the renderer
    void* drawUser = nullptr;
    uint32_t osdFontHeight = 20;
    uint32_t osdFontWeight = 800;
    // The renderer's device status while the device is lost; 0 after a reset.
    std::function<void(int)> deviceStatus;
};

struct AudioParams {
    uint32_t port = 0;
    uint32_t codecId = AV_CODEC_ID_PCM_ALAW;
    bool syncToClock = false;
    uint32_t sampleRate = 8000;
    uint32_t channels = 1;
    uint32_t bitsPerSample = 16;
    // The time stamp of every decoded audio frame; 0 when the audio stage ends.
    std::function<void(int64_t)> timeCallback;
};

struct MediaInfo {
    uint32_t port = 0;
    uint32_t inputCapacity = 0;
    uint32_t inputMode = 0;
    uint32_t synchronised = 0;
    VideoParams video;
    AudioParams audio;
};
