/*
 * Wraps one libavcodec audio decoder context behind a mutex, so that feeding, receiving and
 * closing may come from different threads. Init replaces any earlier context with a newly opened
 * one; Send then feeds a packet, and Recv is called until it returns false to collect what the
 * packet yielded. m_ctx is null whenever no decoder is open: Send and Recv then fail, while Flush
 * and Close do nothing.
 */
#include "hwPlay/Decode/CAudioDecode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "api/HwPlayLog.h"

CAudioDecode::~CAudioDecode()
{
    Close();
}

bool CAudioDecode::Init(uint32_t codecId, uint32_t sampleRate, uint32_t channels)
{
    // Close takes m_lock itself and std::mutex is not recursive, so this must come before the
    // guard.
    Close();
    std::lock_guard<std::mutex> guard(m_lock);
    const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(codecId));
    if (!codec || codec->type != AVMEDIA_TYPE_AUDIO) {
        HwPlayWriteLog(2, "CAudioDecode::Init", "Audio find decoder failed");
        return false;
    }
    m_ctx = avcodec_alloc_context3(codec);
    if (!m_ctx) {
        HwPlayWriteLog(2, "CAudioDecode::Init", "Audio init avcontext failed");
        return false;
    }
    // Starting from an error lets an out-of-range format, such as 0 or 9 channels, skip the open
    // and share its failure path, which frees the context.
    int rc = AVERROR(EINVAL);
    if (sampleRate >= 1 && sampleRate <= kMaxSampleRate && channels >= 1 &&
        channels <= kMaxChannels) {
        m_ctx->sample_rate = static_cast<int>(sampleRate);
        av_channel_layout_default(&m_ctx->ch_layout, static_cast<int>(channels));
        rc = avcodec_open2(m_ctx, codec, nullptr);
    }
    if (rc < 0) {
        HwPlayWriteLog(2, "CAudioDecode::Init", "Audio open deocder failed");
        avcodec_free_context(&m_ctx);
        return false;
    }
    return true;
}

bool CAudioDecode::Send(const AVPacket* pkt)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_ctx) {
        HwPlayWriteLog(2, "CAudioDecode::Send", "Audio CodecContext Invalid");
        return false;
    }
    const int rc = avcodec_send_packet(m_ctx, pkt);
    if (rc < 0) {
        HwPlayWriteLog(2, "CAudioDecode::Send", "Audio send packet failed, error: %d", rc);
        return false;
    }
    return true;
}

bool CAudioDecode::Recv(AVFrame* frame)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_ctx || !frame)
        return false;
    const int rc = avcodec_receive_frame(m_ctx, frame);
    if (rc < 0) {
        // EAGAIN asks for another packet and EOF ends a drain; both are normal ends of a receive
        // loop and are not logged.
        if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
            HwPlayWriteLog(2, "CAudioDecode::Recv", "Audio recive frame failed, error: %d", rc);
        return false;
    }
    return true;
}

void CAudioDecode::Flush()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_ctx)
        avcodec_flush_buffers(m_ctx);
}

void CAudioDecode::Close()
{
    std::lock_guard<std::mutex> guard(m_lock);
    avcodec_free_context(&m_ctx);
}
