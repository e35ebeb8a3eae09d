// Mouse and keys through the X server (XTest), as a user's devices send
// them: the window manager and the stacking decide where they land. Each
// call flushes and syncs its own connection; a Qt test then lets its event
// loop run (QTest::qWait) before it looks at the result.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace xinput {

// The connection the calls below use (opened on $DISPLAY at first use).
Display* Dpy();
void MoveTo(int x, int y);
void Press(int button = 1);
void Release(int button = 1);
void Click(int x, int y, int button = 1);
void DoubleClick(int x, int y, int button = 1);
// Press and release of one key, with modifiers held (XK_Control_L ...).
void Key(unsigned long keysym, const std::vector<unsigned long>& modifiers = {});
// Drags with the button held from (x0, y0) to (x1, y1) in steps.
void Drag(int x0, int y0, int x1, int y1, int steps = 8, int button = 1);

// The root's children from bottom to top (XQueryTree order).
std::vector<Window> StackingOrder();
// The root child that holds w (its frame under a window manager, or w).
Window TopLevelOf(Window w);
// True when a's top level lies above b's in the stacking order, both mapped.
bool IsAbove(Window a, Window b);
// The windows holding root point (x, y), as the server picks the window a
// press there goes to: from the root's child down to the deepest.
std::vector<Window> WindowsAt(int x, int y);
// True when a press at root point (x, y) would land in w (or a window
// inside it): w is mapped there and nothing covers it.
bool Shows(Window w, int x, int y);
// The window's rectangle in root coordinates.
bool RootGeometry(Window w, int* x, int* y, int* width, int* height);
// One pixel of the root window (0xRRGGBB), as the screen shows it.
unsigned long RootPixel(int x, int y);

}  // namespace xinput
