/*
 * Draws the samples of the shown day that fall into a range of seconds as one curve per axis.
 * setTimeRange has to come before fillSensorCurves, which reads the stored range and rebuilds all
 * curves from scratch on each call.
 */
#include "APopTimePlot.h"

#include "G_AccScaleDraw.h"
#include "G_TimeScaleDraw.h"

#include <QMouseEvent>
#include <qwt_legend.h>
#include <qwt_plot_curve.h>
#include <qwt_point_data.h>

APopTimePlot::APopTimePlot(QWidget* parent)
    : QwtPlot(parent)
{
    setAutoReplot(true);
    enableAxis(QwtPlot::xBottom, false);
    enableAxis(QwtPlot::xTop, true);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(50, 50, 50, 255));
    setPalette(background);
    setAutoFillBackground(true);
    setCanvasBackground(QColor(30, 210, 168));
    setAxisScaleDraw(QwtPlot::xTop, new G_TimeScaleDraw(QTime(0, 0, 0, 0)));
    setAxisScaleDraw(QwtPlot::yLeft, new G_AccScaleDraw);
    setAxisScale(QwtPlot::yLeft, -2.0, 2.0);
    setAxisLabelRotation(QwtPlot::xTop, -25.0);
    insertLegend(new QwtLegend, QwtPlot::RightLegend);
}

void APopTimePlot::setTimeRange(int from, int to)
{
    rangeFrom = from;
    rangeTo = to;
    setAxisScale(QwtPlot::xTop, from, to);
}

void APopTimePlot::fillSensorCurves(QMap<int, _Plot*>& days)
{
    // Detaches every item and deletes it, so the curves of the previous call are freed here.
    detachItems(QwtPlotItem::Rtti_PlotItem, true);
    replot();

    QVector<double> xs[3];
    QVector<double> ys[3];
    // A day without data leaves the arrays empty; the three curves are still made and keep their
    // legend entries.
    const auto day = days.constFind(sensorDayKey(sensorShownDate()));
    if (day != days.constEnd()) {
        for (const SensorCurve& curve : (*day)->curves) {
            // The axis indexes arrays of three, so other values are skipped.
            if (curve.axis < 0 || curve.axis > 2)
                continue;
            // Placed by second on the visible time axis.
            for (auto sample = curve.samples.lowerBound(rangeFrom);
                 sample != curve.samples.constEnd() && sample.key() <= rangeTo; ++sample) {
                xs[curve.axis].append(sample.key());
                // The sign is turned round: a sample of 0.5 is drawn at -0.5.
                ys[curve.axis].append(-sample.value());
            }
        }
    }

    const char* titles[3] = {"X", "Y", "Z"};
    const QColor pens[3] = {Qt::red, Qt::darkBlue, Qt::yellow};
    for (int axis = 0; axis < 3; ++axis) {
        auto* curve = new QwtPlotCurve(titles[axis]);
        curve->setStyle(QwtPlotCurve::Lines);
        curve->setCurveAttribute(QwtPlotCurve::Fitted, true);
        curve->setPen(pens[axis]);
        // The curve takes ownership of the data object, and the plot owns the attached curve.
        curve->setSamples(new QwtPointArrayData(xs[axis], ys[axis]));
        curve->setAxes(QwtPlot::xTop, QwtPlot::yLeft);
        curve->attach(this);
    }
    replot();
}

// Moves over the plot stop here.
void APopTimePlot::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
}
