// A black background that the X server itself fills into a native window on
// map and expose, so that a pane without pictures stays black instead of
// keeping whatever was on screen. Qt still paints nothing into it.
#pragma once

#include <QWidget>

void setNativeBlackBackground(WId window);
