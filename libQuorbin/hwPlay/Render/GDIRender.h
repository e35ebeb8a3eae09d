// Render type 0: colour adjustment and YUV to BGR conversion in software,
// scaled and letterboxed into a window-sized image put with XPutImage.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "hwPlay/Render/ColorAdjust.h"
#include "hwPlay/Render/OsdFont.h"
#include "hwPlay/Render/VideoRender.h"
#include "platform/X11Display.h"

struct SwsContext;
class CXImageBuffer;

class CGDIRender : public CVideoRender {
public:
    CGDIRender();
    ~CGDIRender() override;

    bool Init(const RenderParams& params) override;
    void Uninit() override;
    bool Render(const AVFrame* frame) override;
    void SetColor(int brightness, int contrast, int saturation, int hue) override;
    void GetColor(int* brightness, int* contrast, int* saturation, int* hue) override;
    bool SetOsdFont(uint32_t height, uint32_t weight) override;
    bool NeedsRedraw() override;
    bool WatchRedraw(std::function<void()> wake) override;
    void StopWatching() override;

private:
    class CTarget;

    // Copies the picture into m_work and adjusts the copy; the decoder's
    // frame, a reference for later pictures, is never written.
    void AdjustCopy(const FramePlanes& src, const SoftColor& color);
    bool Scale(const uint8_t* const planes[3], const int strides[3], int pixFmt, int srcW,
               int srcH, int dstX, int dstY, int dstW, int dstH);
    // The window's size, visual and map state, kept between pictures.
    bool WindowGeometry(X11WindowInfo* info);
    COsdFont& OverlayFont();

    CX11Display m_x;
    X11WindowInfo m_info;
    bool m_infoValid = false;
    unsigned long m_infoWindow = 0;
    std::chrono::steady_clock::time_point m_infoAt;
    uint32_t m_port = 0;  // the draw callback gets 0 from this renderer
    VideoDrawCallback m_drawCallback = nullptr;
    void* m_drawUser = nullptr;
    bool m_keepAspect = true;
    bool m_enabled = true;

    std::mutex m_colorLock;  // control thread against the video thread
    int m_values[4] = {50, 50, 50, 50};
    SoftColor m_color;

    std::vector<uint8_t> m_work;  // adjusted copy, planar 4:2:0
    size_t m_workPlane[3] = {0, 0, 0};
    int m_workStride[3] = {0, 0, 0};
    SwsContext* m_sws = nullptr;
    std::unique_ptr<CXImageBuffer> m_image;
    COsdFont m_font;
    bool m_fontTried = false;
};
