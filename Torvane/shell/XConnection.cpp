/*
 * Opens one shared X connection; a failed attempt is not repeated, so later calls return null too.
 */
#include "XConnection.h"

#include <QGuiApplication>

#include <mutex>

#include <X11/Xlib.h>

Display* programXDisplay()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    static std::once_flag opened;
    static Display* dpy = nullptr;
    std::call_once(opened, [] { dpy = XOpenDisplay(nullptr); });
    return dpy;
}
