/*
 * Creates a VA-API device and binds codec contexts to it, so that libavcodec decodes into hardware
 * surfaces. Init fills m_device, and CreateDecoder gives a context its own reference to it
 * together with the GetFormat hook, which libavcodec calls when it settles the output format. A
 * context bound before ResetDevice keeps its reference to the old device, so it has to be replaced
 * by a newly bound one.
 */
#include "hwPlay/Decode/VaapiDecoder.h"

#include <atomic>
#include <cerrno>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/hwcontext.h>
}

#include "api/HwPlayLog.h"

namespace {
std::atomic<VaapiDecoder::DeviceCreator> g_deviceCreator{nullptr};
}

void VaapiDecoder::SetDeviceCreator(DeviceCreator creator)
{
    g_deviceCreator.store(creator);
}

VaapiDecoder::~VaapiDecoder()
{
    Uninit();
}

bool VaapiDecoder::Init()
{
    Uninit();
    // Loaded once, so that the test and the call use the same pointer even if SetDeviceCreator
    // runs meanwhile.
    DeviceCreator creator = g_deviceCreator.load();
    int rc = creator ? creator(&m_device)
                     : av_hwdevice_ctx_create(&m_device, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0);
    if (rc < 0) {
        m_device = nullptr;
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(rc, text, sizeof text);
        HwPlayWriteLog(2, "VaapiDecoder::Init", "Failed to create VA-API device: %s", text);
        // AVERROR(ENOMEM), -12 on Linux, is logged as 12; FFmpeg's own codes are tags far below
        // this bound and get the text line only.
        if (rc > -4096)  // an errno value
            HwPlayLogDxError(2, "av_hwdevice_ctx_create", static_cast<uint32_t>(-rc));
        return false;
    }
    return true;
}

bool VaapiDecoder::CreateDecoder(AVCodecContext* ctx)
{
    if (!ctx || !m_device || !ctx->codec)
        return false;
    HwPlayWriteLog(0, "VaapiDecoder::CreateDecoder", "Checking decoder device for codec %s",
                   avcodec_get_name(ctx->codec_id));
    bool offered = false;
    // The list ends with a null entry. An entry must work from a device context, since no frames
    // context is set up here.
    for (int i = 0;; ++i) {
        const AVCodecHWConfig* config = avcodec_get_hw_config(ctx->codec, i);
        if (!config)
            break;
        if ((config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) &&
            config->device_type == AV_HWDEVICE_TYPE_VAAPI) {
            offered = true;
            break;
        }
    }
    if (!offered) {
        HwPlayWriteLog(2, "VaapiDecoder::CreateDecoder", "No decoder device for %s found",
                       avcodec_get_name(ctx->codec_id));
        return false;
    }
    // The new reference is taken before the old one is dropped, so a failure leaves ctx as it was.
    AVBufferRef* ref = av_buffer_ref(m_device);
    if (!ref)
        return false;
    av_buffer_unref(&ctx->hw_device_ctx);
    ctx->hw_device_ctx = ref;
    ctx->get_format = &VaapiDecoder::GetFormat;
    ctx->opaque = this;
    return true;
}

bool VaapiDecoder::ResetDevice()
{
    return Init();
}

void VaapiDecoder::Uninit()
{
    av_buffer_unref(&m_device);
}

AVPixelFormat VaapiDecoder::GetFormat(AVCodecContext* ctx, const AVPixelFormat* formats)
{
    for (const AVPixelFormat* f = formats; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == AV_PIX_FMT_VAAPI)
            return *f;
    }
    HwPlayWriteLog(2, "VaapiDecoder::GetFormat", "No VA-API surface format, decoding %s in software",
                   avcodec_get_name(ctx->codec_id));
    // The context stays usable: its pictures are then not VA-API surfaces, and CVideoDecode::Recv
    // passes them on without a copy.
    return avcodec_default_get_format(ctx, formats);
}
