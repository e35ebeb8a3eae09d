// The time line's axis strip: a top axis over the day, 0 to 86400 seconds,
// and the mapping between seconds and pixels.
#pragma once

#include <qwt_plot.h>

class CTimePlot : public QwtPlot {
    Q_OBJECT
public:
    explicit CTimePlot(QWidget* parent = nullptr);
};
