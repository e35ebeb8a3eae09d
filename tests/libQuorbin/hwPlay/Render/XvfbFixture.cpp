/*
 * Runs a private Xvfb server for the test program and makes the windows and YUV frames that tests
 * draw with. StartXvfb must succeed before a display is opened, because it sets DISPLAY for the
 * process. The server's process id and one open connection are kept in globals until the test
 * environment's TearDown ends both.
 */
#include <gtest/gtest.h>

#include "XvfbFixture.h"

#include <X11/Xutil.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

// Mesa's software driver is unloaded by the last eglTerminate, which leaves
// its own small leaks without a module name; kept loaded, they carry its
// name and are suppressed here like the other system libraries' leaks.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:swrast_dri.so\nleak:libfontconfig.so\n";
}

// Mesa's software driver guards its state shared between contexts with its
// own futex locks, which ThreadSanitizer cannot see: its reports about the
// driver's memory are not about this code.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:swrast_dri.so\n";
}

namespace {
pid_t g_xvfb = -1;
// An X server by default resets when its last client disconnects. This connection stays open
// between tests so that there is a client left.
Display* g_keepAlive = nullptr;

class XvfbStopper : public ::testing::Environment {
public:
    void TearDown() override
    {
        // The connection is closed while the server still runs, because Xlib ends the process when
        // it finds its connection broken.
        if (g_keepAlive) {
            XCloseDisplay(g_keepAlive);
            g_keepAlive = nullptr;
        }
        StopXvfb(g_xvfb);
        g_xvfb = -1;
    }
};
// Registered during static initialisation, before the tests run. GoogleTest owns the object and
// deletes it.
[[maybe_unused]] ::testing::Environment* const g_stopper =
    ::testing::AddGlobalTestEnvironment(new XvfbStopper);
}  // namespace

bool StartXvfb(std::string* why)
{
    if (g_xvfb > 0)
        return true;
    // Software GL on the virtual server.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("EGL_PLATFORM", "x11", 1);
    std::string display;
    pid_t pid = -1;
    if (!SpawnXvfb("640x480x24", true, &pid, &display, why))
        return false;
    g_xvfb = pid;
    // XOpenDisplay(nullptr) below reads DISPLAY, so it has to be set first.
    setenv("DISPLAY", display.c_str(), 1);
    g_keepAlive = XOpenDisplay(nullptr);
    if (!g_keepAlive) {
        *why = "cannot connect to Xvfb";
        return false;
    }
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/dri/", "/usr/lib/aarch64-linux-gnu/dri/",
                            "/usr/lib/dri/"}) {
        // RTLD_NODELETE keeps the driver loaded without its handle being kept. The first directory
        // that has it ends the search, and finding none is not an error.
        if (dlopen((std::string(dir) + "swrast_dri.so").c_str(), RTLD_NOW | RTLD_NODELETE))
            break;
    }
    return true;
}

CTestWindow::CTestWindow(Display* dpy, int width, int height, unsigned long background, int x,
                         int y)
    : m_dpy(dpy)
{
    m_window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, 0, background);
    XMapWindow(dpy, m_window);
    // Waits until the server has created and mapped the window, so that another connection can use
    // its id at once.
    XSync(dpy, False);
}

CTestWindow::~CTestWindow()
{
    Destroy();
}

void CTestWindow::Destroy()
{
    if (m_window) {
        XDestroyWindow(m_dpy, m_window);
        XSync(m_dpy, False);
    }
    // Zero marks the window as gone, so the destructor does nothing after a test has called
    // Destroy itself.
    m_window = 0;
}

void CTestWindow::Resize(int width, int height)
{
    XResizeWindow(m_dpy, m_window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(m_dpy, False);
}

Rgb CTestWindow::Pixel(int x, int y) const
{
    XImage* image = XGetImage(m_dpy, m_window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return {-1, -1, -1};
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // Takes the pixel as 0xRRGGBB, which fits the server's 24-bit screen.
    return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
            static_cast<int>(p & 0xFF)};
}

AVFrame* MakeQuadFrame(int width, int height, const Yuv quads[4], bool nv12)
{
    AVFrame* f = av_frame_alloc();
    f->width = width;
    f->height = height;
    f->format = nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
    if (av_frame_get_buffer(f, 64) < 0) {
        av_frame_free(&f);
        return nullptr;
    }
    // Quadrants count row by row: 0 and 1 on top, 2 and 3 below. In a 64x48 frame, pixel (32, 0)
    // belongs to 1 and (0, 24) to 2.
    auto quad = [&](int x, int y) { return quads[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)]; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(quad(x, y).y);
    // Chroma has half the size, rounded up, so a width of 37 needs 19 samples. Each takes the
    // quadrant of its top left luma pixel, and NV12 stores u and v in turn in one plane.
    for (int y = 0; y < (height + 1) / 2; ++y)
        for (int x = 0; x < (width + 1) / 2; ++x) {
            const Yuv q = quad(2 * x, 2 * y);
            if (nv12) {
                f->data[1][y * f->linesize[1] + 2 * x] = static_cast<uint8_t>(q.u);
                f->data[1][y * f->linesize[1] + 2 * x + 1] = static_cast<uint8_t>(q.v);
            } else {
                f->data[1][y * f->linesize[1] + x] = static_cast<uint8_t>(q.u);
                f->data[2][y * f->linesize[2] + x] = static_cast<uint8_t>(q.v);
            }
        }
    return f;
}

AVFrame* MakeFlatFrame(int width, int height, Yuv yuv, bool nv12)
{
    const Yuv quads[4] = {yuv, yuv, yuv, yuv};
    return MakeQuadFrame(width, height, quads, nv12);
}
