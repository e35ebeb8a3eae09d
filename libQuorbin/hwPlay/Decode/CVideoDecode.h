// Video decoding of one port on libavcodec (send packet / receive frame):
// threaded software decoding, or VA-API when asked for and present, with a
// silent fall-back to software whenever hardware is missing or fails.
#pragma once

#include <mutex>

#include "hwPlay/MediaParams.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
class VaapiDecoder;

class CVideoDecode {
public:
    CVideoDecode() = default;
    ~CVideoDecode();
    CVideoDecode(const CVideoDecode&) = delete;
    CVideoDecode& operator=(const CVideoDecode&) = delete;

    // Opens the decoder; clears params.hwDecode when decoding runs in
    // software. False when the codec is unknown or cannot be opened.
    bool Init(VideoDecodeParams& params);
    // A null packet starts draining the decoder.
    bool Send(const AVPacket* pkt);
    // The next picture, always in system memory. False when there is none
    // yet (or no more after draining) or on error.
    bool Recv(AVFrame* frame);
    void Flush();
    // Gives out the pictures the decoder holds back (frame threads keep the
    // last few packets' pictures until more come): the newest goes into
    // frame, and the decoder starts afresh, at a key picture. False when no
    // picture came out.
    bool Drain(AVFrame* frame);

    // After a device loss, in this order: ReleaseHwSurfaces, ResetHwDevice,
    // CreateHwDecoder. Each is false or does nothing in software mode.
    void ReleaseHwSurfaces();
    bool ResetHwDevice();
    // Opens a new context on the hardware device. On failure the hardware
    // part is dropped and decoding goes on in software.
    bool CreateHwDecoder();
    void Close();

    bool IsHardware();

private:
    AVCodecContext* OpenContext(bool hardware);
    void DropHardware();

    VaapiDecoder* m_hw = nullptr;
    AVCodecContext* m_ctx = nullptr;
    std::mutex m_lock;
    const AVCodec* m_codec = nullptr;
    VideoDecodeParams m_params;
};
