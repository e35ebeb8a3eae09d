// An Xvfb server of the test program's own, started on first use and
// stopped when the program ends, plus windows and frames to draw.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "support/XvfbServer.h"

struct AVFrame;

// Starts Xvfb once per process and points DISPLAY at it; false (with the
// reason in *why) when it cannot start.
bool StartXvfb(std::string* why);

struct Rgb {
    int r, g, b;
};

// A mapped window on the test's own connection.
class CTestWindow {
public:
    CTestWindow(Display* dpy, int width, int height, unsigned long background = 0x808080,
                int x = 0, int y = 0);
    ~CTestWindow();
    Window Id() const { return m_window; }
    void Resize(int width, int height);
    void Destroy();
    // One pixel read back with XGetImage.
    Rgb Pixel(int x, int y) const;
    // Counts the pixels of the rectangle for which pred(rgb) holds.
    template <typename Pred>
    int Count(int x, int y, int w, int h, Pred pred) const;

private:
    Display* m_dpy;
    Window m_window = 0;
};

// A YUV 4:2:0 frame (planar, or NV12 when nv12) whose four quadrants hold
// the given samples, row strides padded as a decoder pads them.
struct Yuv {
    int y, u, v;
};
AVFrame* MakeQuadFrame(int width, int height, const Yuv quads[4], bool nv12 = false);
AVFrame* MakeFlatFrame(int width, int height, Yuv yuv, bool nv12 = false);

template <typename Pred>
int CTestWindow::Count(int x, int y, int w, int h, Pred pred) const
{
    int n = 0;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            if (pred(Pixel(i, j)))
                ++n;
    return n;
}
