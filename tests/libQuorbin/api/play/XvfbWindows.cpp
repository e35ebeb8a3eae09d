/*
 * Runs a private X server for tests, lays plain windows out on it and reads back what was drawn
 * into them. Start has to succeed first, because the other calls use the connection, window ids
 * and size it stores. Pixels are fetched at that stored size over the same connection that made
 * the windows. The destructor takes everything down in reverse order, also after a Start that
 * failed halfway.
 */
#include "XvfbWindows.h"

#include "support/XvfbServer.h"

#include <X11/Xlib.h>

#include <X11/Xutil.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <set>

CXvfbWindows::~CXvfbWindows()
{
    // The connection is null when Start failed early. It is closed before the server stops, since
    // Xlib by default ends the process when its server disappears.
    if (m_dpy != nullptr) {
        for (unsigned long w : m_windows)
            XDestroyWindow(m_dpy, w);
        XCloseDisplay(m_dpy);
    }
    StopXvfb(m_pid);
}

bool CXvfbWindows::Start(int count, int width, int height, std::string* why)
{
    if (!SpawnXvfb("1024x768x24", false, &m_pid, &m_display, why))
        return false;
    // Code that opens the default display in this process now reaches this server.
    setenv("DISPLAY", m_display.c_str(), 1);
    m_dpy = XOpenDisplay(m_display.c_str());
    if (m_dpy == nullptr) {
        *why = "cannot open " + m_display;
        // The server is already running here; the destructor stops it.
        return false;
    }
    m_width = width;
    m_height = height;
    // Rows of as many as the screen's width holds (two of the common size).
    const int perRow = std::max(1, DisplayWidth(m_dpy, DefaultScreen(m_dpy)) / std::max(1, width));
    // With width 352 on a 1024 pixel screen perRow is 2, so window 3 lands at x 352 and y equal to
    // one height.
    for (int i = 0; i < count; ++i) {
        const Window w = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), (i % perRow) * width,
                                             (i / perRow) * height, static_cast<unsigned>(width),
                                             static_cast<unsigned>(height), 0, 0, 0x808080);
        XMapWindow(m_dpy, w);
        m_windows.push_back(w);
    }
    // Waits until the server has handled the requests, so the windows exist for other connections
    // too.
    XSync(m_dpy, False);
    // Mesa's software driver, which the EGL renderer loads, leaves small
    // blocks behind when the last display unloads it; kept loaded, they
    // carry its name and the leak check suppresses them.
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/dri/", "/usr/lib/aarch64-linux-gnu/dri/",
                            "/usr/lib/dri/"}) {
        // The first folder that has the driver ends the search. Finding none is not an error.
        if (dlopen((std::string(dir) + "swrast_dri.so").c_str(), RTLD_NOW | RTLD_NODELETE))
            break;
    }
    return true;
}

int CXvfbWindows::Colours(int i)
{
    XImage* image = XGetImage(m_dpy, Id(i), 0, 0, static_cast<unsigned>(m_width),
                              static_cast<unsigned>(m_height), AllPlanes, ZPixmap);
    // An unreadable window counts as having no colours.
    if (image == nullptr)
        return 0;
    std::set<unsigned long> colours;
    // A window of 352 x 288 gives 88 x 72 samples.
    for (int y = 0; y < m_height; y += 4)
        for (int x = 0; x < m_width; x += 4)
            colours.insert(XGetPixel(image, x, y));
    XDestroyImage(image);
    return static_cast<int>(colours.size());
}

std::vector<unsigned long> CXvfbWindows::Pixels(int i)
{
    std::vector<unsigned long> out;
    XImage* image = XGetImage(m_dpy, Id(i), 0, 0, static_cast<unsigned>(m_width),
                              static_cast<unsigned>(m_height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return out;
    out.reserve(static_cast<size_t>(m_width) * static_cast<size_t>(m_height));
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            out.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return out;
}

void CXvfbWindows::Clear(int i)
{
    XClearWindow(m_dpy, Id(i));
    XSync(m_dpy, False);
}

void CXvfbWindows::ExposeWindow(int i)
{
    // Zero width and height mean up to the window's edges, and True asks for the Expose event.
    XClearArea(m_dpy, Id(i), 0, 0, 0, 0, True);
    XSync(m_dpy, False);
}

bool CXvfbWindows::Screenshot(const std::string& path)
{
    const std::string cmd = "import -display " + m_display + " -window root " + path +
                            " > /dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}
