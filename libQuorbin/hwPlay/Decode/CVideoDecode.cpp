/*
 * Decodes video packets into pictures in system memory, on a VA-API device when one is wanted and
 * works, otherwise with software threads. Init finds the codec and tries a hardware context before
 * a software one; Send and Recv then move packets in and pictures out. The context, codec, device
 * and parameters are shared under m_lock, which OpenContext and DropHardware expect their caller
 * to hold already.
 */
#include "hwPlay/Decode/CVideoDecode.h"

#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
}

#include "api/HwPlayLog.h"
#include "hwPlay/Decode/VaapiDecoder.h"

CVideoDecode::~CVideoDecode()
{
    Close();
}

// Builds and opens a context from m_codec and m_params, so both must be set. On failure the
// half-built context is freed and null comes back; m_ctx is left to the caller.
AVCodecContext* CVideoDecode::OpenContext(bool hardware)
{
    AVCodecContext* ctx = avcodec_alloc_context3(m_codec);
    if (!ctx) {
        HwPlayWriteLog(2, "CVideoDecode::Init", "Video init avcontext failed");
        return nullptr;
    }
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->width = ctx->coded_width = static_cast<int>(m_params.width);
    ctx->height = ctx->coded_height = static_cast<int>(m_params.height);
    ctx->bit_rate = 0;
    ctx->codec_type = AVMEDIA_TYPE_VIDEO;
    ctx->codec_id = m_codec->id;
    // A frame rate of 0 becomes 25, which keeps the denominator from being zero; 30 gives 1/30.
    ctx->time_base = AVRational{1, m_params.frameRate ? static_cast<int>(m_params.frameRate) : 25};
    if (hardware) {
        if (!m_hw || !m_hw->CreateDecoder(ctx)) {
            HwPlayWriteLog(2, "CVideoDecode::CreateHwDecoder", "Video create decoder failed");
            avcodec_free_context(&ctx);
            return nullptr;
        }
    } else {
        // A thread count of 0 in the parameters means one per hardware thread;
        // hardware_concurrency may itself answer 0, and then one thread is used.
        const unsigned threads =
            m_params.threads ? m_params.threads : std::thread::hardware_concurrency();
        ctx->thread_count = threads ? static_cast<int>(threads) : 1;
    }
    int rc = avcodec_open2(ctx, m_codec, nullptr);
    if (rc < 0) {
        HwPlayWriteLog(2, "CVideoDecode::Init", "Video open deocder failed");
        avcodec_free_context(&ctx);
        return nullptr;
    }
    return ctx;
}

// The callers free the context first or have none open, because a hardware context's opaque value
// points at m_hw.
void CVideoDecode::DropHardware()
{
    delete m_hw;
    m_hw = nullptr;
    m_params.hwDecode = false;
}

bool CVideoDecode::Init(VideoDecodeParams& params)
{
    Close();
    std::lock_guard<std::mutex> guard(m_lock);
    // The copy is kept because CreateHwDecoder opens contexts from it later.
    m_params = params;
    if (m_params.hwDecode) {
        m_hw = new VaapiDecoder;
        if (!m_hw->Init()) {
            HwPlayWriteLog(2, "CVideoDecode::Init",
                           "Dxva2 context created failed, maybe not supported dxva2");
            DropHardware();
        }
    }
    m_codec = avcodec_find_decoder(static_cast<AVCodecID>(m_params.codecId));
    if (!m_codec) {
        HwPlayWriteLog(2, "CVideoDecode::Init", "Video find decoder failed");
        DropHardware();
        params.hwDecode = false;
        return false;
    }
    if (m_hw) {
        m_ctx = OpenContext(true);
        if (!m_ctx)
            DropHardware();
    }
    if (!m_ctx)
        m_ctx = OpenContext(false);  // a fresh context: a closed one is not reusable
    params.hwDecode = m_params.hwDecode;
    return m_ctx != nullptr;
}

bool CVideoDecode::Send(const AVPacket* pkt)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_ctx)
        return false;
    int rc = avcodec_send_packet(m_ctx, pkt);
    if (rc < 0) {
        HwPlayWriteLog(2, "CVideoDecode::Send", "Video send packet failed, error: %d", rc);
        return false;
    }
    return true;
}

bool CVideoDecode::Recv(AVFrame* frame)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_ctx || !frame)
        return false;
    int rc = avcodec_receive_frame(m_ctx, frame);
    if (rc < 0) {
        if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
            HwPlayWriteLog(2, "CVideoDecode::Recv", "Video recive frame failed, error: %d", rc);
        return false;
    }
    // Software pictures are already in system memory and go out as they are.
    if (frame->format != AV_PIX_FMT_VAAPI)
        return true;
    // The new frame has no buffers, so the transfer allocates them and picks the software pixel
    // format.
    AVFrame* copy = av_frame_alloc();
    rc = copy ? av_hwframe_transfer_data(copy, frame, 0) : AVERROR(ENOMEM);
    // The transfer brings only the picture data; timestamps and other properties are copied
    // separately.
    if (rc >= 0)
        rc = av_frame_copy_props(copy, frame);
    // Hands the surface back to the pool, and empties frame on both paths: av_frame_move_ref below
    // would leak whatever its target still held.
    av_frame_unref(frame);
    if (rc < 0) {
        HwPlayWriteLog(2, "CVideoDecode::Recv", "Video surface copy failed, error: %d", rc);
        av_frame_free(&copy);
        return false;
    }
    av_frame_move_ref(frame, copy);
    av_frame_free(&copy);
    return true;
}

void CVideoDecode::Flush()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_ctx)
        avcodec_flush_buffers(m_ctx);
}

// Each picture received replaces the one before, so three held pictures leave just the third in
// frame. The closing Flush is needed because a drained decoder accepts no packets until it is
// flushed. The lock is taken by each step and not over the whole drain, so this must not be called
// with m_lock held.
bool CVideoDecode::Drain(AVFrame* frame)
{
    AVFrame* next = av_frame_alloc();
    bool any = false;
    if (next && frame && Send(nullptr)) {
        while (Recv(next)) {
            av_frame_unref(frame);
            av_frame_move_ref(frame, next);
            any = true;
        }
    }
    av_frame_free(&next);
    Flush();
    return any;
}

void CVideoDecode::ReleaseHwSurfaces()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_hw || !m_ctx)
        return;
    // The surface pool belongs to the context: freeing it frees the surfaces.
    avcodec_flush_buffers(m_ctx);
    // m_hw stays, but with m_ctx null Send and Recv return false until CreateHwDecoder opens a new
    // context.
    avcodec_free_context(&m_ctx);
}

bool CVideoDecode::ResetHwDevice()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_hw)
        return false;
    // When this fails the device is gone but m_hw remains; CreateHwDecoder then cannot bind a
    // context and turns to software.
    return m_hw->ResetDevice();
}

bool CVideoDecode::CreateHwDecoder()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_hw || !m_codec)
        return false;
    avcodec_free_context(&m_ctx);
    m_ctx = OpenContext(true);
    if (m_ctx)
        return true;
    DropHardware();
    m_ctx = OpenContext(false);
    // False means only that hardware is lost; m_ctx may well hold a working software context.
    return false;
}

void CVideoDecode::Close()
{
    std::lock_guard<std::mutex> guard(m_lock);
    avcodec_free_context(&m_ctx);
    DropHardware();
    m_codec = nullptr;
}

bool CVideoDecode::IsHardware()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Tells whether the device object is held, which is also true between ReleaseHwSurfaces and
    // CreateHwDecoder, while no context is open.
    return m_hw != nullptr;
}
