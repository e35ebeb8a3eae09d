/*
 * Draws a moving gradient into raw frames, feeds them one at a time to a libavcodec encoder chosen
 * by name, and gathers the packets that come back. Each frame sent is followed by a drain of
 * whatever is ready, and a closing null frame brings out the rest. The packets belong to the
 * caller's EncodedStream, which frees them when it is destroyed; after a failure it may still hold
 * those made so far.
 */
#include "TestStreams.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

EncodedStream::~EncodedStream()
{
    for (AVPacket* p : packets)
        av_packet_free(&p);
}

namespace {
bool Drain(AVCodecContext* ctx, EncodedStream* out)
{
    for (;;) {
        AVPacket* pkt = av_packet_alloc();
        int rc = avcodec_receive_packet(ctx, pkt);
        // EAGAIN means the encoder wants another frame and EOF that the flush is complete, so both
        // end the drain well; other codes fail the encoding.
        if (rc < 0) {
            av_packet_free(&pkt);
            return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF;
        }
        out->packets.push_back(pkt);
    }
}
} // namespace

bool EncodeTestStream(const char* encoderName, int width, int height, int frames,
                      EncodedStream* out, std::string* why, int pixelFormat, int gop)
{
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
    if (!codec) {
        *why = std::string("no encoder ") + encoderName;
        return false;
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = width;
    ctx->height = height;
    const auto format = static_cast<AVPixelFormat>(pixelFormat);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (!desc) {
        *why = "no pixel format";
        avcodec_free_context(&ctx);
        return false;
    }
    // Chroma sizes round up: a width of 5 with a shift of 1 gives 3 columns, so an odd edge is
    // filled too.
    const int cw = AV_CEIL_RSHIFT(width, desc->log2_chroma_w);
    const int chh = AV_CEIL_RSHIFT(height, desc->log2_chroma_h);
    ctx->pix_fmt = format;
    ctx->time_base = AVRational{1, 25};
    ctx->framerate = AVRational{25, 1};
    ctx->gop_size = gop;
    ctx->max_b_frames = 0;
    ctx->thread_count = 1;
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    if (std::string(encoderName) == "libx265")
        av_opt_set(ctx->priv_data, "x265-params", "log-level=error:pools=none:frame-threads=1", 0);
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        *why = std::string("cannot open ") + encoderName;
        avcodec_free_context(&ctx);
        return false;
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    bool ok = av_frame_get_buffer(frame, 0) >= 0;
    for (int i = 0; ok && i < frames; ++i) {
        // The encoder may still hold a reference to the picture sent last; drawing over a shared
        // buffer would change it, so a shared one is copied first.
        ok = av_frame_make_writable(frame) >= 0;
        // Brightness wraps at 256: x 100, y 100 in frame 10 is 280, stored as 24.
        for (int y = 0; ok && y < height; ++y)
            for (int x = 0; x < width; ++x)
                frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(x + y + i * 8);
        for (int y = 0; ok && y < chh; ++y)
            for (int x = 0; x < cw; ++x) {
                frame->data[1][y * frame->linesize[1] + x] = static_cast<uint8_t>(128 + y + i);
                frame->data[2][y * frame->linesize[2] + x] = static_cast<uint8_t>(64 + x + i);
            }
        frame->pts = i;
        ok = ok && avcodec_send_frame(ctx, frame) >= 0 && Drain(ctx, out);
    }
    // The null frame starts the flush; without it pictures the encoder still holds back would be
    // missing.
    ok = ok && avcodec_send_frame(ctx, nullptr) >= 0 && Drain(ctx, out);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    if (!ok)
        *why = std::string("encoding failed with ") + encoderName;
    return ok;
}
