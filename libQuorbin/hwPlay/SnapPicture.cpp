/*
 * Saves a decoded frame as a JPEG, PNG or BMP file in two steps. ConvertSnapPicture fills a
 * picture of the same size in the pixel format the file type needs, and EncodeSnapPicture encodes
 * that picture and writes the file. Both must be given the same type, since each looks up the
 * formats from it on its own. Failures are logged where they occur and returned as false, apart
 * from null arguments to the encoding step, which are not logged.
 */
#include "hwPlay/SnapPicture.h"

#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "api/HwPlayLog.h"
#include "hwPlay/Render/PictureAlloc.h"
#include "hwPlay/Render/VideoRender.h"

namespace {
const char* const kFunc = "CVideoTask::SaveSnapPic";

struct SnapTarget {
    AVCodecID codec;
    AVPixelFormat format;      // what the encoder is given
    AVPixelFormat scaleFormat; // what the scaler writes (same layout)
};

SnapTarget TargetOf(uint32_t type)
{
    switch (type) {
    case kSnapJpeg:
        // The scaler writes full range into plain 4:2:0 planes; the encoder
        // takes them as its full-range format.
        return {AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P};
    case kSnapPng:
        return {AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24, AV_PIX_FMT_RGB24};
    // Any type other than JPEG and PNG is saved as BMP, so an unknown value is not an error.
    default:
        return {AV_CODEC_ID_BMP, AV_PIX_FMT_BGR24, AV_PIX_FMT_BGR24};
    }
}

bool WritePacket(const AVPacket* pkt, const char* path)
{
    FILE* file = std::fopen(path, "wb+");
    if (!file) {
        HwPlayWriteLog(2, kFunc, "Could not open %s", path);
        return false;
    }
    const size_t size = static_cast<size_t>(pkt->size);
    bool ok = std::fwrite(pkt->data, 1, size, file) == size;
    // Buffered bytes may reach the disk only on closing, so a full disk can show up here first.
    // fclose stands before "&& ok" so that the file is closed after a short write too.
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        HwPlayWriteLog(2, kFunc, "Could not write %s", path);
    return ok;
}
}  // namespace

// pic receives its buffer here and stays the caller's to free, also when a later step fails.
bool ConvertSnapPicture(const AVFrame* src, uint32_t type, AVFrame* pic)
{
    if (!src || !pic || !src->data[0] || src->width < 1 || src->height < 1 ||
        src->width > kMaxPictureSide || src->height > kMaxPictureSide) {
        HwPlayWriteLog(2, kFunc, "Could not allocate picture frame data");
        return false;
    }
    const SnapTarget target = TargetOf(type);
    pic->format = target.scaleFormat;
    pic->width = src->width;
    pic->height = src->height;
    if (!AllocPictureFrame(pic)) {
        HwPlayWriteLog(2, kFunc, "Could not allocate picture frame data");
        return false;
    }
    // The scaler takes the old full-range formats as their plain twins with
    // the range set.
    AVPixelFormat srcFormat = static_cast<AVPixelFormat>(src->format);
    // Without this flag full-range input would be stretched as if black were 16 and white 235.
    bool srcFull = src->color_range == AVCOL_RANGE_JPEG;
    switch (srcFormat) {
    case AV_PIX_FMT_YUVJ420P: srcFormat = AV_PIX_FMT_YUV420P; srcFull = true; break;
    case AV_PIX_FMT_YUVJ422P: srcFormat = AV_PIX_FMT_YUV422P; srcFull = true; break;
    case AV_PIX_FMT_YUVJ444P: srcFormat = AV_PIX_FMT_YUV444P; srcFull = true; break;
    default: break;
    }
    SwsContext* sws = sws_getContext(src->width, src->height, srcFormat, pic->width, pic->height,
                                     target.scaleFormat, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) {
        HwPlayWriteLog(2, kFunc, "Cannot initialize the conversion context");
        return false;
    }
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    // The output is always full range, whatever the source. The last three arguments leave the
    // picture unadjusted: brightness 0, contrast and saturation 1 << 16, which is 1.0 in 16.16
    // fixed point.
    sws_setColorspaceDetails(sws, coefficients, srcFull ? 1 : 0, coefficients, 1, 0, 1 << 16,
                             1 << 16);
    const int rows = sws_scale(sws, src->data, src->linesize, 0, src->height, pic->data,
                               pic->linesize);
    sws_freeContext(sws);
    if (rows != pic->height) {
        HwPlayWriteLog(2, kFunc, "Cannot initialize the conversion context");
        return false;
    }
    // Relabelled only after scaling, because the scaler was set up with the plain format. For JPEG
    // this turns YUV420P into YUVJ420P without touching a byte; for the others nothing changes.
    pic->format = target.format;
    pic->color_range = AVCOL_RANGE_JPEG;
    return true;
}

// pic must come from ConvertSnapPicture with the same type, as the encoder is opened with that
// type's format and the picture's size.
bool EncodeSnapPicture(const AVFrame* pic, uint32_t type, const char* path)
{
    if (!pic || !path)
        return false;
    const SnapTarget target = TargetOf(type);
    const AVCodec* codec = avcodec_find_encoder(target.codec);
    if (!codec) {
        HwPlayWriteLog(2, kFunc, "Picture codec not found");
        return false;
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) {
        HwPlayWriteLog(2, kFunc, "Could not allocate picture codec context");
        return false;
    }
    ctx->width = pic->width;
    ctx->height = pic->height;
    ctx->pix_fmt = target.format;
    ctx->color_range = AVCOL_RANGE_JPEG;
    // Encoders need a valid time base to open, even for a single still; the rate has no effect on
    // the picture.
    ctx->time_base = AVRational{1, 25};
    ctx->bit_rate = 0;
    bool written = false;
    AVPacket* pkt = nullptr;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        HwPlayWriteLog(2, kFunc, "Could not open picture codec");
    } else if (avcodec_send_frame(ctx, pic) < 0 || avcodec_send_frame(ctx, nullptr) < 0) {
        // The null frame drains the encoder: every packet comes out now.
        HwPlayWriteLog(2, kFunc, "Error sending a frame for encoding");
    } else if ((pkt = av_packet_alloc()) != nullptr) {
        bool failed = false;
        for (;;) {
            const int rc = avcodec_receive_packet(ctx, pkt);
            // Both codes mean that no more packets will come, which is the normal end of the loop.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                break;
            if (rc < 0) {
                HwPlayWriteLog(2, kFunc, "Error during picture encoding");
                failed = true;
                break;
            }
            // Each packet opens the file anew and truncates it, which fits encoders that turn one
            // picture into one packet.
            const bool ok = WritePacket(pkt, path);
            av_packet_unref(pkt);
            if (!ok) {
                failed = true;
                break;
            }
            written = true;
        }
        // A file counts as saved only if a packet was written and none failed after it.
        written = written && !failed;
    }
    // pkt is still null when an earlier step failed; av_packet_free accepts that.
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return written;
}
