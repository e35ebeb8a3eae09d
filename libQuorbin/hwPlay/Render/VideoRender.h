// The renderer base, its factory and the render dispatch of the video task.
#pragma once

#include <cstdint>
#include <functional>

#include "hwPlay/Render/RenderParams.h"

struct AVFrame;

class CVideoRender {
public:
    virtual ~CVideoRender() = default;

    // The X11 window id to draw into; set before Init.
    void SetWindow(unsigned long window) { m_window = window; }
    unsigned long Window() const { return m_window; }

    virtual bool Init(const RenderParams& params) = 0;
    virtual void Uninit() = 0;
    // Draws one decoded picture (YUV 4:2:0 planar or NV12 in system memory).
    virtual bool Render(const AVFrame* frame) = 0;
    // Colour values 0..100, 50 neutral; values outside are clamped.
    virtual void SetColor(int brightness, int contrast, int saturation, int hue) = 0;
    virtual void GetColor(int* brightness, int* contrast, int* saturation, int* hue) = 0;
    virtual bool SetOsdFont(uint32_t height, uint32_t weight) = 0;
    // Whether the window lost its picture (exposed, mapped, resized) since
    // the last draw or the last call: a held picture is drawn again only
    // then.
    virtual bool NeedsRedraw() { return false; }
    // For a drawing thread about to sleep on a held picture, right after
    // NeedsRedraw answered false with nothing drawn since: wake is called
    // once, from another thread, when the window may have lost its picture
    // (the thread then asks NeedsRedraw). False when nothing is watched:
    // the window never asks for a redraw.
    virtual bool WatchRedraw(std::function<void()> wake)
    {
        (void)wake;
        return false;
    }
    // Ends WatchRedraw: on return, wake is neither running nor called.
    virtual void StopWatching() {}
    virtual void ReleaseResources() {}
    virtual bool CreateResources() { return false; }
    virtual bool ResetDevice() { return false; }
    virtual int CheckDeviceStatus() { return kDeviceOk; }

protected:
    unsigned long m_window = 0;
};

// 0 the XPutImage renderer, 1 the EGL renderer, anything else null.
CVideoRender* CreateVideoRender(uint32_t type);

// False for a null renderer or frame, a frame without pictures, or a pixel
// format other than YUV 4:2:0 (limited or full range) or NV12; otherwise the
// renderer's Render.
bool RenderFrame(CVideoRender* render, const AVFrame* frame);

// The planes of a frame a renderer can draw, checked.
struct FramePlanes {
    int width = 0;
    int height = 0;
    bool nv12 = false;       // y + interleaved uv; else y, u, v
    bool fullRange = false;  // YUVJ420P or a frame marked full range
    const uint8_t* plane[3] = {nullptr, nullptr, nullptr};
    int stride[3] = {0, 0, 0};
};

// Largest accepted picture side.
constexpr int kMaxPictureSide = 8192;

// Fills planes from frame; false when the frame is not one a renderer can
// draw (format, missing plane, size out of range, line size too short).
bool GetFramePlanes(const AVFrame* frame, FramePlanes* planes);
