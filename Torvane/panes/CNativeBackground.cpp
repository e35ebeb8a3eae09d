#include "CNativeBackground.h"

#include <QGuiApplication>

#include <mutex>

// Last: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>

void setNativeBlackBackground(WId window)
{
    if (window == 0 || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // One connection of our own for the program's life; window attributes
    // hold whichever client sets them.
    static std::once_flag opened;
    static Display* dpy = nullptr;
    std::call_once(opened, [] { dpy = XOpenDisplay(nullptr); });
    if (!dpy)
        return;
    XSetWindowBackground(dpy, window, BlackPixel(dpy, DefaultScreen(dpy)));
    XFlush(dpy);
}
