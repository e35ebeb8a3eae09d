#include "CNativeBackground.h"

#include <QGuiApplication>

#include <QThread>

#include <mutex>

// Last: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>

namespace {

// One connection of our own for the program's life; window attributes hold
// whichever client sets them. Null off X.
Display* ownDisplay()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    static std::once_flag opened;
    static Display* dpy = nullptr;
    std::call_once(opened, [] { dpy = XOpenDisplay(nullptr); });
    return dpy;
}

} // namespace

void setNativeBlackBackground(WId window)
{
    Display* dpy = window != 0 ? ownDisplay() : nullptr;
    if (!dpy)
        return;
    XSetWindowBackground(dpy, window, BlackPixel(dpy, DefaultScreen(dpy)));
    XFlush(dpy);
}

void waitUntilWithdrawn(WId window)
{
    Display* dpy = window != 0 ? ownDisplay() : nullptr;
    if (!dpy)
        return;
    const Atom wmState = XInternAtom(dpy, "WM_STATE", False);
    for (int tries = 0; tries < 100; ++tries) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(dpy, window, &root, &parent, &children, &count))
            return;
        if (children)
            XFree(children);
        int propertyCount = 0;
        Atom* properties = XListProperties(dpy, window, &propertyCount);
        bool managed = false;
        for (int n = 0; n < propertyCount; ++n)
            managed = managed || properties[n] == wmState;
        if (properties)
            XFree(properties);
        if (parent == root && !managed)
            return;
        QThread::msleep(10);
    }
}
