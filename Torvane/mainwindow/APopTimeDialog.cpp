/*
 * Shows the sensor curves from 100 seconds before to 100 seconds after a given second, and moves
 * the window by the distance the mouse travels between events.
 */
#include "APopTimeDialog.h"

#include "APopTimePlot.h"

#include <QMouseEvent>

APopTimeDialog::APopTimeDialog(QWidget* parent)
    : QDialog(parent)
{
    plot = new APopTimePlot(this);
    plot->resize(420, 280);
}

void APopTimeDialog::posTimeSensorDate(int seconds, QMap<int, _Plot*>& days)
{
    plot->replot();
    // The range must be set before the curves are filled, which picks samples by it.
    plot->setTimeRange(seconds - 100, seconds + 100);
    plot->fillSensorCurves(days);
}

void APopTimeDialog::mousePressEvent(QMouseEvent* event)
{
    lastPos = event->globalPos();
}

void APopTimeDialog::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() == Qt::NoButton)
        return;
    const QPoint delta = event->globalPos() - lastPos;
    lastPos = event->globalPos();
    move(pos() + delta);
}

void APopTimeDialog::mouseReleaseEvent(QMouseEvent* event)
{
    move(pos() + (event->globalPos() - lastPos));
}
