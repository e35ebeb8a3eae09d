/*
 * Talks to the X server directly through the program's shared display to set, clear and wait on
 * native windows. Each function does nothing for a zero window id or when there is no X display.
 */
#include "CNativeBackground.h"

#include "XConnection.h"

#include <QThread>

// Last: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>

void setNativeBlackBackground(WId window)
{
    Display* dpy = window != 0 ? programXDisplay() : nullptr;
    if (!dpy)
        return;
    // This only stores the attribute and repaints nothing; the colour appears at the next expose
    // or clear.
    XSetWindowBackground(dpy, window, BlackPixel(dpy, DefaultScreen(dpy)));
    // Without the flush the request could wait in Xlib's client-side buffer.
    XFlush(dpy);
}

void clearNativeWindow(WId window)
{
    Display* dpy = window != 0 ? programXDisplay() : nullptr;
    if (!dpy)
        return;
    XClearWindow(dpy, window);
    XFlush(dpy);
}

void waitUntilWithdrawn(WId window)
{
    Display* dpy = window != 0 ? programXDisplay() : nullptr;
    if (!dpy)
        return;
    const Atom wmState = XInternAtom(dpy, "WM_STATE", False);
    // 100 tries with 10 ms between them bound the wait to about a second.
    for (int tries = 0; tries < 100; ++tries) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(dpy, window, &root, &parent, &children, &count))
            return;
        if (children)
            XFree(children);
        // The window manager removes WM_STATE once it has let the window go.
        Atom type = None;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        // A length of 0 fetches no data; the type alone tells, since it stays None when the
        // property is absent.
        XGetWindowProperty(dpy, window, wmState, 0, 0, False, AnyPropertyType, &type, &format,
                           &items, &left, &data);
        if (data)
            XFree(data);
        const bool managed = type != None;
        if (parent == root && !managed)
            return;
        QThread::msleep(10);
    }
}
