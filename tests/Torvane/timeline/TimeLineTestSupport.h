#pragma once

#include "CTimeBar.h"
#include "CTimeCanvas.h"
#include "CTimePlot.h"

#include <QApplication>
#include <QScrollBar>

#include <memory>

namespace timeline_test {

// A shown time line of a fixed size, as the main window sets it up.
inline std::unique_ptr<CTimeBar> shownBar(int width = 1000, int height = 200)
{
    auto bar = std::make_unique<CTimeBar>();
    bar->resize(width, height);
    bar->show();
    QApplication::processEvents();
    return bar;
}

inline QColor viewportPixel(CTimeBar& bar, int x, int y)
{
    return bar.viewport()->grab().toImage().pixelColor(x, y);
}

} // namespace timeline_test
