/*
 * Sets up the plot as a white time axis on top, with the bottom and left axes off.
 */
#include "CTimePlot.h"

#include "TimeScaleDraw.h"

#include <qwt_plot_canvas.h>

CTimePlot::CTimePlot(QWidget* parent)
    : QwtPlot(parent)
{
    // Held off so that the axis settings do not each cause a replot.
    setAutoReplot(false);
    setCanvasBackground(QColor(50, 50, 50, 255));
    enableAxis(QwtPlot::xTop, true);
    enableAxis(QwtPlot::xBottom, false);
    enableAxis(QwtPlot::yLeft, false);
    setAxisMaxMajor(QwtPlot::xTop, 12);
    setAxisMaxMinor(QwtPlot::xTop, 2);
    setAxisScaleDraw(QwtPlot::xTop, new TimeScaleDraw(QTime(0, 0, 0, 0)));
    setAxisScale(QwtPlot::xTop, 0, 86400);
    setAutoReplot(true);
    setStyleSheet("color:white");
}
