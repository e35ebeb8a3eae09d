// The close-up plot of the G-sensor pop-up: X, Y and Z over a span of
// seconds, against a time axis and an axis from -2 G to +2 G.
#pragma once

#include "TimeLineModel.h"

#include <qwt_plot.h>

class APopTimePlot : public QwtPlot {
    Q_OBJECT
public:
    explicit APopTimePlot(QWidget* parent = nullptr);

    void setTimeRange(int from, int to);
    void fillSensorCurves(QMap<int, _Plot*>& days);

    int rangeFrom = 0;
    int rangeTo = 0;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
};
