/*
 * Saves a picture as a BMP or a JPEG file. Both writers test it with Valid and then call Convert,
 * which has Planes describe the source and lets libswscale change the pixel format. WriteBmp
 * builds the header and rows itself, while WriteJpeg encodes a single frame with libavcodec. When
 * writing or closing the file fails, both remove it and return false.
 */
#include "Snapshot.h"

#include "PictureBuffer.h"

#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

AVPixelFormat FormatOf(const VideoPicture& pic)
{
    return static_cast<AVPixelFormat>(SurfacePixelFormat(pic.depth));
}

// Tests the picture's own stride and data size as well as its dimensions, because swscale gets
// bare pointers. A planar picture must have exactly the stride of LayoutPicture, since Planes
// takes the U and V offsets from that layout. A packed one may have any stride that holds a line.
bool Valid(const VideoPicture& pic)
{
    PictureLayout layout;
    if (FormatOf(pic) == AV_PIX_FMT_NONE || !LayoutPicture(pic.width, pic.height, pic.depth, &layout))
        return false;
    const int line = pic.depth == 12 ? pic.width : pic.width * (pic.depth / 8);
    const size_t need = pic.depth == 12 ? layout.offset[2] + size_t(layout.stride[2]) *
                                                                 ((pic.height + 1) / 2)
                                        : size_t(pic.stride) * pic.height;
    return pic.stride >= line && (pic.depth != 12 || pic.stride == layout.stride[0]) &&
           pic.data.size() >= need;
}

// Source planes of the picture for swscale.
void Planes(const VideoPicture& pic, const uint8_t* src[4], int stride[4])
{
    src[0] = pic.data.data();
    stride[0] = pic.stride;
    src[1] = src[2] = src[3] = nullptr;
    stride[1] = stride[2] = stride[3] = 0;
    PictureLayout layout;
    if (pic.depth == 12 && LayoutPicture(pic.width, pic.height, 12, &layout)) {
        for (int i = 1; i < 3; ++i) {
            src[i] = src[0] + layout.offset[i];
            stride[i] = layout.stride[i];
        }
    }
}

bool Convert(const VideoPicture& pic, AVPixelFormat to, uint8_t* const dst[4], const int dstStride[4])
{
    // Both sides have the same size, so only the pixel format changes. The caller provides dst
    // with room for the whole picture.
    SwsContext* sws = sws_getContext(pic.width, pic.height, FormatOf(pic), pic.width, pic.height, to,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (sws == nullptr)
        return false;
    const uint8_t* src[4];
    int stride[4];
    Planes(pic, src, stride);
    sws_scale(sws, src, stride, 0, pic.height, dst, dstStride);
    sws_freeContext(sws);
    return true;
}

// Appends the low n bytes of v, lowest first: 54 with n = 4 becomes 36 00 00 00 in hex.
void Le(std::vector<uint8_t>& b, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

} // namespace

std::string SnapshotName(const std::string& base, int channel, bool jpeg)
{
    char tail[32];
    std::snprintf(tail, sizeof tail, "_ch%d%s", channel, jpeg ? ".jpg" : ".bmp");
    return base + tail;
}

bool WriteBmp(const std::string& path, const VideoPicture& pic)
{
    if (!Valid(pic))
        return false;
    PictureLayout layout;
    if (!LayoutPicture(pic.width, pic.height, 24, &layout))
        return false;
    // The conversion goes to a buffer with aligned lines and tail room, because swscale may write
    // past a line's end. The tightly packed file rows are copied from it afterwards.
    PictureBytes converted(layout.bytes);
    uint8_t* dst[4] = {converted.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {layout.stride[0], 0, 0, 0};
    if (!Convert(pic, AV_PIX_FMT_BGR24, dst, dstStride))
        return false;
    // Bottom-up rows padded to four bytes.
    const int row = (pic.width * 3 + 3) & ~3;
    // The vector starts zeroed, so the padding is written as zeros. A width of 5 has 15 bytes of
    // pixels in a row of 16.
    std::vector<uint8_t> bgr(size_t(row) * pic.height);
    // The top line goes to the last row of the file, matching the positive height in the header.
    for (int y = 0; y < pic.height; ++y)
        std::memcpy(bgr.data() + size_t(row) * (pic.height - 1 - y),
                    converted.data() + size_t(layout.stride[0]) * y, size_t(pic.width) * 3);
    std::vector<uint8_t> head;
    head.push_back('B');
    head.push_back('M');
    // The file header takes 14 bytes and the info header 40, so the pixels start at 54. The order
    // and widths of these fields are fixed by the format.
    Le(head, uint32_t(54 + bgr.size()), 4);
    Le(head, 0, 4);
    Le(head, 54, 4);
    Le(head, 40, 4);
    Le(head, uint32_t(pic.width), 4);
    Le(head, uint32_t(pic.height), 4);
    Le(head, 1, 2);
    Le(head, 24, 2);
    Le(head, 0, 4);
    Le(head, uint32_t(bgr.size()), 4);
    Le(head, 2835, 4);
    Le(head, 2835, 4);
    Le(head, 0, 4);
    Le(head, 0, 4);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
              std::fwrite(bgr.data(), 1, bgr.size(), f) == bgr.size();
    // Closing flushes what stdio still buffers, so a full disk may show up only here.
    if (std::fclose(f) != 0)
        ok = false;
    if (!ok)
        std::remove(path.c_str());
    return ok;
}

bool WriteJpeg(const std::string& path, const VideoPicture& pic)
{
    if (!Valid(pic))
        return false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (codec == nullptr)
        return false;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    bool ok = ctx != nullptr && frame != nullptr && pkt != nullptr;
    if (ok) {
        ctx->width = pic.width;
        ctx->height = pic.height;
        ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
        // The encoder needs a time base to open, though a single picture has no rate.
        ctx->time_base = AVRational{1, 25};
        frame->format = ctx->pix_fmt;
        frame->width = pic.width;
        frame->height = pic.height;
        // The order matters: the frame's format and size are set before its buffer is allocated,
        // and Convert needs that buffer. Sending a null frame starts draining, so an encoder that
        // holds pictures back gives up its packet.
        ok = avcodec_open2(ctx, codec, nullptr) >= 0 && av_frame_get_buffer(frame, 0) >= 0 &&
             Convert(pic, AV_PIX_FMT_YUVJ420P, frame->data, frame->linesize) &&
             avcodec_send_frame(ctx, frame) >= 0 && avcodec_send_frame(ctx, nullptr) >= 0 &&
             avcodec_receive_packet(ctx, pkt) >= 0;
    }
    if (ok) {
        // Opened only after encoding succeeded, so a failed encode leaves an existing file of this
        // name untouched.
        FILE* f = std::fopen(path.c_str(), "wb");
        ok = f != nullptr && std::fwrite(pkt->data, 1, size_t(pkt->size), f) == size_t(pkt->size);
        if (f != nullptr && std::fclose(f) != 0)
            ok = false;
        if (!ok && f != nullptr)
            std::remove(path.c_str());
    }
    // Each of these accepts a pointer to null, so one cleanup also serves a partly failed
    // allocation.
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return ok;
}
