// Hardware decoding through FFmpeg's VA-API device. The device is created
// per decoder; FFmpeg's hwaccel owns the surface pool, and decoded surfaces
// are copied down to system memory by CVideoDecode.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

class VaapiDecoder {
public:
    // Decoding needs no window: the device is opened on the default VA-API
    // display (X11 $DISPLAY or a DRM render node).
    VaapiDecoder() = default;
    ~VaapiDecoder();
    VaapiDecoder(const VaapiDecoder&) = delete;
    VaapiDecoder& operator=(const VaapiDecoder&) = delete;

    // Creates the VA-API device; false (and logged) when there is none.
    bool Init();
    // Binds a codec context that is not open yet to the device: device
    // reference, format hook and this object as the context's opaque value.
    // False when there is no device or the codec has no VA-API path.
    bool CreateDecoder(AVCodecContext* ctx);
    // Drops the device and creates a new one.
    bool ResetDevice();
    void Uninit();

    // Picks VA-API surfaces when offered, else FFmpeg's software choice.
    static AVPixelFormat GetFormat(AVCodecContext* ctx, const AVPixelFormat* formats);

    // Replaces the device creation (av_hwdevice_ctx_create) for tests on
    // machines without a GPU; null restores it. Returns 0 or an AVERROR.
    using DeviceCreator = int (*)(AVBufferRef** device);
    static void SetDeviceCreator(DeviceCreator creator);

private:
    AVBufferRef* m_device = nullptr;
};
