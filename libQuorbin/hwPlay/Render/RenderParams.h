// What the video task hands a renderer: its parameters, the draw callback
// and the drawing target the callback draws the overlay text on.
#pragma once

#include <cstdint>

// The surface the draw callback draws on: the window's picture as the
// renderer is about to show it. Coordinates are window pixels, origin top
// left. Both renderers provide one, so the overlay code is the same for both.
class CDrawTarget {
public:
    virtual ~CDrawTarget() = default;
    // Size of the window's client area in pixels.
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Draws text (UTF-8) with its top-left corner at (left, top), clipped to
    // the rectangle, on a transparent background, in colour 0xAARRGGBB, with
    // the target's font. False when nothing could be drawn.
    virtual bool DrawText(int left, int top, int right, int bottom, const char* text,
                          uint32_t argb) = 0;
    // Width in pixels of the text in the target's font; 0 when unknown.
    virtual int TextWidth(const char*) { return 0; }
};

// Called after each picture is drawn and before it is shown: (port word,
// target, user value, horizontal extent, vertical extent, picture width,
// picture height). The renderer for type 1 passes its port and the right
// and bottom edges of the picture's rectangle; the renderer for type 0
// passes 0 and the width and height of the picture's rectangle.
using VideoDrawCallback = void (*)(uint32_t port, CDrawTarget* target, void* user, int hExtent,
                                   int vExtent, int picWidth, int picHeight);

// Device status: 0 ready, 1 lost, 2 lost and ready to be reset, 3 not ready.
using DeviceStatusCallback = void (*)(void* target, int status);

enum : int {
    kDeviceOk = 0,
    kDeviceLost = 1,
    kDeviceNotReset = 2,
    kDeviceNotReady = 3,
};

struct RenderParams {
    uint32_t port = 0;
    // The port's hardware decoder, or null in software mode. The renderers
    // here draw frames in system memory and only pass it along.
    void* dxva2Decoder = nullptr;
    VideoDrawCallback drawCallback = nullptr;
    void* drawUser = nullptr;
    uint32_t osdFontHeight = 20;
    uint32_t osdFontWeight = 800;
    DeviceStatusCallback deviceStatus = nullptr;
    void* deviceStatusTarget = nullptr;
};
