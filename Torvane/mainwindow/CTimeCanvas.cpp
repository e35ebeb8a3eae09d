/*
 * Turns mouse positions into a time of day and paints the cursor there. A press or a drag goes
 * through placeCursor, which clamps the x and derives the time from it through the bar's mapping;
 * the release then emits that time in whole seconds. A resize works the other way round: the time
 * is kept and the x is computed again. Moving without a button only records the position and
 * starts the bar's hover timer.
 */
#include "CTimeCanvas.h"

#include "CTimeBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

CTimeCanvas::CTimeCanvas(QWidget* parent)
    : QFrame(parent),
      date(QDate::currentDate()),
      bar(qobject_cast<CTimeBar*>(parent))
{
    setMouseTracking(true);
    setStyleSheet("CTimeCanvas{background:rgba(0,0,0,0);}");
}

void CTimeCanvas::placeCursor(double x)
{
    // The axis may have been laid out after the last resize.
    if (bar)
        dayEndX = bar->secondsToX(86400);
    cursorX = x;
    // The limits apply in this order: visible left edge, 0:00, then 24:00, so the day's end wins
    // if they conflict.
    if (scrollX > cursorX)
        cursorX = scrollX;
    if (bar && bar->secondsToX(0) >= cursorX)
        cursorX = bar->secondsToX(0);
    if (cursorX > dayEndX)
        cursorX = dayEndX;
    time = bar ? bar->xToSeconds(cursorX) : 0;
}

void CTimeCanvas::startHoverTimer()
{
    // A running timer is left alone, so further mouse moves do not restart the 1000 ms wait.
    if (bar && !bar->hoverTimer->isActive())
        bar->hoverTimer->start(1000);
}

void CTimeCanvas::mousePressEvent(QMouseEvent* event)
{
    // Emitted before the cursor moves, so a directly connected slot still finds the old time.
    emit posTimepre();
    placeCursor(event->pos().x());
    update();
}

void CTimeCanvas::mouseMoveEvent(QMouseEvent* event)
{
    emit mousePosMove();
    if (event->buttons() & (Qt::LeftButton | Qt::RightButton)) {
        placeCursor(event->pos().x());
        // The mapping back from pixels need not give exactly 86400, so a drag to the end is set to
        // it.
        if (cursorX == dayEndX && time != 86400.0)
            time = 86400.0;
        update();
    } else {
        hoverGlobalPos = event->globalPos();
        hoverX = event->pos().x();
    }
    startHoverTimer();
}

void CTimeCanvas::mouseReleaseEvent(QMouseEvent*)
{
    emit posTheTime(static_cast<int>(time));
}

// The wheel zooms (the time line's filter), never scrolls.
void CTimeCanvas::wheelEvent(QWheelEvent* event)
{
    event->accept();
}

void CTimeCanvas::enterEvent(QEvent*)
{
    startHoverTimer();
}

void CTimeCanvas::leaveEvent(QEvent*)
{
    if (bar && bar->hoverTimer->isActive())
        bar->hoverTimer->stop();
}

void CTimeCanvas::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    if (!bar)
        return;
    // The day's end follows every resize, so that a drag past it stops at
    // 24:00 from the start.
    dayEndX = bar->secondsToX(86400);
    // A cursorX of 0 counts as not placed and stays.
    if (cursorX != 0)
        cursorX = bar->secondsToX(time);
}

void CTimeCanvas::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    paintCursor(painter);
}

void CTimeCanvas::paintCursor(QPainter& painter)
{
    // With cursorX 100 and cursorTop 38, the triangle's corners are (100,38), (95,28) and
    // (105,28).
    const int x = static_cast<int>(cursorX);
    const int top = cursorTop;
    const int bottom = height();
    const int left = static_cast<int>(cursorX - 5.0);
    const int right = static_cast<int>(cursorX + 5.0);
    painter.setPen(Qt::white);
    painter.drawLine(x, top, x, bottom);
    painter.drawLine(x, top, left, top - 10);
    painter.drawLine(x, top, right, top - 10);
    painter.drawLine(right, top - 10, left, top - 10);
    const QColor glow(60, 140, 200);
    painter.setPen(glow);
    painter.setOpacity(0.6);
    painter.drawLine(static_cast<int>(cursorX - 1.0), top, static_cast<int>(cursorX - 1.0), bottom);
    painter.drawLine(static_cast<int>(cursorX + 1.0), top, static_cast<int>(cursorX + 1.0), bottom);
    painter.setOpacity(0.3);
    painter.drawLine(static_cast<int>(cursorX - 2.0), top, static_cast<int>(cursorX - 2.0), bottom);
    painter.drawLine(static_cast<int>(cursorX + 2.0), top, static_cast<int>(cursorX + 2.0), bottom);
}
