/*
 * Sends synthetic mouse and key events through XTest and reads back stacking, geometry and pixels,
 * all over one shared connection. Click, DoubleClick and Drag are built from MoveTo, Press and
 * Release, each of which waits until the server has processed its event. The queries describe the
 * window tree at the moment they run, so IsAbove, which combines several, holds the server still
 * meanwhile.
 */
#include "XInput.h"

#include <X11/extensions/XTest.h>

#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace xinput {

namespace {

void Sync()
{
    XSync(Dpy(), False);
}

void Pause()
{
    // The server queues the events; a short pause lets the window manager
    // and the program see a press and its release apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

Display* Dpy()
{
    // Opened once and kept, so DISPLAY must be set before the first call; a later change has no
    // effect here.
    static Display* dpy = XOpenDisplay(nullptr);
    return dpy;
}

void MoveTo(int x, int y)
{
    XTestFakeMotionEvent(Dpy(), -1, x, y, CurrentTime);
    Sync();
}

void Press(int button)
{
    XTestFakeButtonEvent(Dpy(), button, True, CurrentTime);
    Sync();
}

void Release(int button)
{
    XTestFakeButtonEvent(Dpy(), button, False, CurrentTime);
    Sync();
}

void Click(int x, int y, int button)
{
    MoveTo(x, y);
    Pause();
    Press(button);
    Pause();
    Release(button);
}

void DoubleClick(int x, int y, int button)
{
    MoveTo(x, y);
    Pause();
    // There is no pause between the two clicks, which keeps them close enough together to count as
    // a double click.
    for (int i = 0; i < 2; ++i) {
        Press(button);
        Release(button);
    }
}

// Modifiers go down in the given order and come up in reverse: Control, Shift and A end with A,
// Shift, Control released. A keysym that needs Shift does not bring it along; the caller lists it
// as a modifier.
void Key(unsigned long keysym, const std::vector<unsigned long>& modifiers)
{
    for (unsigned long m : modifiers)
        XTestFakeKeyEvent(Dpy(), XKeysymToKeycode(Dpy(), m), True, CurrentTime);
    const KeyCode code = XKeysymToKeycode(Dpy(), keysym);
    XTestFakeKeyEvent(Dpy(), code, True, CurrentTime);
    XTestFakeKeyEvent(Dpy(), code, False, CurrentTime);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        XTestFakeKeyEvent(Dpy(), XKeysymToKeycode(Dpy(), *it), False, CurrentTime);
    Sync();
}

void Drag(int x0, int y0, int x1, int y1, int steps, int button)
{
    MoveTo(x0, y0);
    Pause();
    Press(button);
    for (int i = 1; i <= steps; ++i) {
        Pause();
        // Multiplying before dividing spreads the rounding and lands exactly on the target: 0 to
        // 100 in 8 steps gives 12, 25, 37 and so on up to 100.
        MoveTo(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
    }
    Pause();
    Release(button);
}

std::vector<Window> StackingOrder()
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> order;
    if (XQueryTree(Dpy(), DefaultRootWindow(Dpy()), &root, &parent, &children, &count)) {
        order.assign(children, children + count);
        XFree(children);
    }
    return order;
}

Window TopLevelOf(Window w)
{
    const Window rootWindow = DefaultRootWindow(Dpy());
    // Climbs parent by parent until the next one up is the root. The root itself has no parent, so
    // asking for it ends the loop and gives 0.
    while (w) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(Dpy(), w, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == rootWindow)
            return w;
        w = parent;
    }
    return 0;
}

bool IsAbove(Window a, Window b)
{
    // Read in one piece: a window manager that takes a window into a frame
    // in between would move it out of the order read before. A window it
    // has not mapped yet lies in the order too, above all, but shows nowhere.
    XGrabServer(Dpy());
    const std::vector<Window> order = StackingOrder();
    const Window topA = TopLevelOf(a);
    const Window topB = TopLevelOf(b);
    const auto viewable = [](Window w) {
        XWindowAttributes attributes;
        return w != 0 && XGetWindowAttributes(Dpy(), w, &attributes) &&
               attributes.map_state == IsViewable;
    };
    const bool shown = viewable(topA) && viewable(topB);
    XUngrabServer(Dpy());
    // The ungrab may sit in the output buffer; until it is sent, other clients stay blocked.
    XFlush(Dpy());
    const auto pa = std::find(order.begin(), order.end(), topA);
    const auto pb = std::find(order.begin(), order.end(), topB);
    // The order runs from bottom to top, so the later position is the higher one. Two windows
    // under the same top level compare equal and give false.
    return shown && pa != order.end() && pb != order.end() && pa > pb;
}

std::vector<Window> WindowsAt(int x, int y)
{
    std::vector<Window> chain;
    const Window root = DefaultRootWindow(Dpy());
    Window w = root;
    for (;;) {
        Window child = 0;
        int cx = 0, cy = 0;
        // The server names the child of w that contains the point; the descent ends where there is
        // none. Over the bare root the chain stays empty.
        if (!XTranslateCoordinates(Dpy(), root, w, x, y, &cx, &cy, &child) || child == 0)
            break;
        chain.push_back(child);
        w = child;
    }
    return chain;
}

bool Shows(Window w, int x, int y)
{
    const std::vector<Window> chain = WindowsAt(x, y);
    return std::find(chain.begin(), chain.end(), w) != chain.end();
}

bool RootGeometry(Window w, int* x, int* y, int* width, int* height)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(Dpy(), w, &attributes))
        return false;
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame, so the window's own origin is translated to the root instead.
    XTranslateCoordinates(Dpy(), w, DefaultRootWindow(Dpy()), 0, 0, x, y, &child);
    *width = attributes.width;
    *height = attributes.height;
    return true;
}

unsigned long RootPixel(int x, int y)
{
    XImage* image =
        XGetImage(Dpy(), DefaultRootWindow(Dpy()), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    // Keeps the low 24 bits: 0xFF102030 becomes 0x102030. A failed read gives 0, the same as
    // black.
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

}  // namespace xinput
