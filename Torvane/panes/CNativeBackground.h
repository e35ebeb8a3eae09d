// A black background that the X server itself fills into a native window on
// map and expose, so that a pane without pictures stays black instead of
// keeping whatever was on screen. Qt still paints nothing into it.
#pragma once

#include <QWidget>

void setNativeBlackBackground(WId window);

// Fills the window with its background now: what the library drew there
// (the last picture, its speed text) goes at once, not on the next expose.
void clearNativeWindow(WId window);

// After a managed top-level window was hidden, waits (briefly, at most
// about a second) until the window manager has let go of it: it lies on the
// root window again and carries no WM_STATE. A window manager that
// withdraws a window late reparents it to the root window, undoing a
// reparent made before. Returns at once without a window manager.
void waitUntilWithdrawn(WId window);
