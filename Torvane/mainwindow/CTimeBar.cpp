/*
 * Shows one day as a scrollable strip and converts between seconds and pixels for what is drawn on
 * it. The canvas is the scrolled widget and the plot supplies the time scale; both get the same
 * width and scroll together, so an x from the plot also holds for the canvas. Bars and curves are
 * painted on the viewport from segments and sensorDays, which is why they add scrollX. Zooming
 * changes the common width, then moves the scroll bar to suit a time.
 */
#include "CTimeBar.h"

#include "APopTimeDialog.h"
#include "CTimeCanvas.h"
#include "CTimePlot.h"

#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kRowHeight = 30;
constexpr int kRowsTop = 38;
constexpr int kPopupWidth = 420;
constexpr int kPopupHeight = 280;

// Developer traces, on standard output when QUORBIN_DEBUG is set.
void trace(const char* format, int value)
{
    if (std::getenv("QUORBIN_DEBUG"))
        std::printf(format, value);
}

QColor axisColour(int axis)
{
    // Axes 0, 1 and 2 are the x, y and z values of onAddPlotPoint. The legend in paintSensor
    // repeats these colours and must change with them.
    switch (axis) {
    case 0: return Qt::red;
    case 1: return Qt::darkBlue;
    default: return Qt::yellow;
    }
}

} // namespace

CTimeBar::CTimeBar(QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    hoverTimer = new QTimer(this);
    connect(hoverTimer, &QTimer::timeout, this, &CTimeBar::timefunction);

    plot = new CTimePlot(this);
    plot->move(0, 15);
    zoomLevel = 0;
    rowsTop = kRowsTop;

    canvas = new CTimeCanvas(this);
    setWidget(canvas);
    canvas->installEventFilter(this);

    lastHoverX = canvas->hoverX;
    viewportSized = false;
    dragging = false;
    itemCount = 1;
    contentHeight = itemCount * kRowHeight + kRowsTop;

    popup = new APopTimeDialog(this);
    popup->setWindowTitle("Accelerated");
    popup->resize(kPopupWidth, kPopupHeight);
    popup->setWindowOpacity(0.7);
    // Qt::Window makes the pop-up a top-level window although the bar is its parent and owns it,
    // so move() takes screen positions.
    popup->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinMaxButtonsHint);

    connect(canvas, &CTimeCanvas::posTimepre, this, &CTimeBar::onPosTimePre);
    connect(canvas, &CTimeCanvas::posTheTime, this, &CTimeBar::onPosTheTime);
    connect(canvas, &CTimeCanvas::mousePosMove, this, &CTimeBar::mousePosMoveEvent);
    connect(this, &CTimeBar::signalPopTimeDate, popup, &APopTimeDialog::posTimeSensorDate);

    // Without the stray ";" after the rule, which makes the sheet unparsable.
    horizontalScrollBar()->setStyleSheet("QScrollBar:horizontal {background:rgb(56,56,56);}");
    verticalScrollBar()->setStyleSheet("QScrollBar:vertical {background:rgb(56,56,56);}");
}

CTimeBar::~CTimeBar()
{
    // The map holds plain pointers, made in onAddPlotPoint, and would not delete them itself.
    qDeleteAll(sensorDays);
}

void CTimeBar::setTypeColor(int channel, int type, const QColor& colour)
{
    if (channel < 0)
        return;
    TypeSegments& record = segments[channel].types[type];
    record.type = type;
    record.colour = colour;
}

void CTimeBar::addSegment(int channel, int type, int start, int end)
{
    if (channel < 0)
        return;
    TypeSegments& record = segments[channel].types[type];
    record.type = type;
    record.segments.append({start, end});
}

void CTimeBar::clearSegments()
{
    // Only the segments go. The type records keep their colours, so segments added later need no
    // new setTypeColor.
    for (ChannelTypes& channel : segments)
        for (TypeSegments& type : channel.types)
            type.segments.clear();
}

bool CTimeBar::hasRecordFrom(int seconds) const
{
    // The test is strict: a segment that ends at 3600 counts for 3599 but not for 3600.
    for (const ChannelTypes& channel : segments)
        for (const TypeSegments& type : channel.types)
            for (const TimeSegment& segment : type.segments)
                if (segment.end > seconds)
                    return true;
    return false;
}

int CTimeBar::currentTime() const
{
    return static_cast<int>(canvas->time);
}

double CTimeBar::secondsToX(double seconds) const
{
    // transform() counts from the plot's inner canvas, not from the plot's own edge; adding that
    // canvas's x gives a position from the left end of the strip.
    return plot->canvas()->x() + plot->transform(QwtPlot::xTop, seconds);
}

double CTimeBar::xToSeconds(double x) const
{
    // The inverse of secondsToX, but only to the whole pixel, as the fraction of x is cut off
    // first. An x beside the scale can give a time below 0 or above 86400.
    return plot->invTransform(QwtPlot::xTop, static_cast<int>(x) - plot->canvas()->x());
}

void CTimeBar::sizeContent(int factor)
{
    const int width = viewport()->width() * factor;
    plot->resize(width, 25);
    plot->updateLayout();
    canvas->resize(width, qMax(contentHeight, viewport()->height()));
}

void CTimeBar::setItemCount(int count)
{
    itemCount = count;
    // Four rows need 4 * 30 + 38 = 158 pixels; a taller viewport wins below, so the canvas still
    // fills it.
    contentHeight = count * kRowHeight + kRowsTop;
    canvas->resize(viewport()->width() * kZoomFactors[zoomLevel],
                   qMax(contentHeight, viewport()->height()));
    viewport()->update();
}

void CTimeBar::setZoom(int level)
{
    trace("nLevel = %d\n", level);
    if (level == zoomLevel || level < 0 || level > 4)
        return;
    zoomLevel = level;
    const int factor = kZoomFactors[level];
    // The scale may carry more major ticks as it widens: up to 12 at level 0 and 12 * 24 = 288 at
    // level 4.
    plot->setAxisMaxMajor(QwtPlot::xTop, 12 * factor);
    sizeContent(factor);
    QScrollBar* bar = horizontalScrollBar();
    // The range is read after sizeContent, which changes it. The time picks its share of the
    // range: noon, 43200 of 86400, scrolls a range of 0 to 3000 to 1500.
    bar->setValue(static_cast<int>((bar->maximum() - bar->minimum()) * (canvas->time / 86400.0)));
    viewport()->update();
}

bool CTimeBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == canvas && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const double x = wheel->position().x();
        if (x >= 20.0) {
            int level = wheel->angleDelta().y() > 0 ? qMin(zoomLevel + 1, 4)
                                                    : qMax(zoomLevel - 1, 0);
            if (level != zoomLevel) {
                zoomLevel = level;
                // Converted before the resize, because x belongs to the old width. A time below 0,
                // left of the scale, is replaced by the play position.
                double t = xToSeconds(x);
                if (t < 0)
                    t = canvas->time;
                const int factor = kZoomFactors[level];
                plot->setAxisMaxMajor(QwtPlot::xTop, 12 * factor);
                sizeContent(factor);
                QScrollBar* bar = horizontalScrollBar();
                bar->setValue(static_cast<int>((bar->maximum() - bar->minimum()) * t / 86400.0));
                viewport()->update();
                // zoomLevel already holds the new level, so a receiver that answers with
                // setZoom(level) returns at once and no loop starts.
                emit zoomChanged(level);
            }
        }
    }
    // QScrollArea watches its widget through this same function and adjusts the scroll bars when
    // the canvas is resized, so events have to be passed on.
    return QScrollArea::eventFilter(watched, event);
}

void CTimeBar::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    if (!viewportSized) {
        plot->resize(viewport()->width(), 25);
        plot->updateLayout();
        canvas->resize(viewport()->size());
        viewportSized = true;
    } else {
        sizeContent(kZoomFactors[zoomLevel]);
    }
}

void CTimeBar::scrollContentsBy(int dx, int dy)
{
    // The scroll area moves only the canvas, so the plot is moved along by hand; scrolling right
    // by 100 gives a dx of -100. cursorTop is a canvas position and goes against dy to stay at the
    // same height in the view, while rowsTop is a viewport position and goes with it.
    plot->move(plot->x() + dx, plot->y());
    canvas->scrollX += dx;
    canvas->cursorTop -= dy;
    rowsTop += dy;
    QScrollArea::scrollContentsBy(dx, dy);
}

void CTimeBar::onSetCurrentTimePos(QDate date, int seconds)
{
    // From onPosTimePre to onPosTheTime the cursor belongs to the user; a time update would pull
    // it away.
    if (dragging)
        return;
    canvas->date = date;
    canvas->time = seconds;
    canvas->cursorX = secondsToX(seconds);
    canvas->update();
    viewport()->update();
}

void CTimeBar::onPosTimePre()
{
    dragging = true;
}

void CTimeBar::onPosTheTime(int seconds)
{
    // Sent while dragging is still set, so a time update that a receiver makes from its slot is
    // ignored too.
    emit posTheTime(seconds);
    dragging = false;
    viewport()->update();
}

void CTimeBar::setShowType(int type)
{
    showType = type;
    if (showType == 0)
        hidePopup();
    viewport()->update();
}

void CTimeBar::onAddPlotPoint(QDate date, int seconds, float x, float y, float z)
{
    // Samples of no day or outside the day are dropped.
    if (!date.isValid() || seconds < 0 || seconds > 86400)
        return;
    _Plot*& day = sensorDays[sensorDayKey(date)];
    if (!day)
        day = new _Plot;
    const float values[3] = {x, y, z};
    for (int axis = 0; axis < 3; ++axis) {
        SensorCurve& curve = day->curves[axis];
        curve.axis = axis;
        // The sign is turned because y grows downwards on the screen: 1.0 is stored as -1.0 and
        // drawn above the zero line. A NaN or infinite value is left out for its own axis only, so
        // the curves may hold different seconds.
        if (std::isfinite(values[axis]))
            curve.samples.insert(seconds, -values[axis]);
    }
    viewport()->update();
}

void CTimeBar::hidePopup()
{
    if (popup->isVisible())
        popup->hide();
}

void CTimeBar::mousePosMoveEvent()
{
    hidePopup();
}

void CTimeBar::timefunction()
{
    if (showType == 0) {
        hoverTimer->stop();
        hidePopup();
        return;
    }
    // The pop-up opens only over a resting pointer: its position must be the same on two ticks in
    // a row. A NaN position counts as movement.
    if (canvas->hoverX != lastHoverX || std::isnan(canvas->hoverX) || std::isnan(lastHoverX)) {
        lastHoverX = canvas->hoverX;
        hidePopup();
        return;
    }
    if (popup->isVisible())
        return;
    const auto day = sensorDays.constFind(sensorDayKey(sensorShownDate()));
    if (day == sensorDays.constEnd())
        return;
    const int t = static_cast<int>(xToSeconds(canvas->hoverX));
    // Each curve must reach from before the time, or exactly at it, to after it. Otherwise nothing
    // opens and the timer keeps running for the next tick.
    for (const SensorCurve& curve : (*day)->curves) {
        if (curve.samples.isEmpty())
            return;
        if (t < curve.samples.firstKey() || t > curve.samples.lastKey())
            return;
    }
    hoverTimer->stop();
    emit signalPopTimeDate(t, sensorDays);
    const int gx = canvas->hoverGlobalPos.x();
    const int gy = canvas->hoverGlobalPos.y();
    if (gx + kPopupWidth < width())
        popup->move(gx, gy - kPopupHeight);
    else
        popup->move(gx - kPopupWidth, gy - kPopupHeight);
    popup->show();
}

void CTimeBar::paintEvent(QPaintEvent*)
{
    canvas->dayEndX = secondsToX(86400);
    QPainter painter(viewport());
    const int fullHeight = height();
    painter.fillRect(rect(), QColor(50, 50, 50));
    // scrollX falls as the scroll bar's value rises, so the two cancel out in the width: the
    // lighter day area keeps its length while its start moves.
    painter.fillRect(static_cast<int>(canvas->scrollX), kRowsTop,
                     static_cast<int>(canvas->dayEndX - canvas->scrollX
                                      - horizontalScrollBar()->value()),
                     viewport()->height(), QColor(82, 82, 82));
    painter.fillRect(0, kRowsTop, 18, fullHeight, QColor(50, 50, 50));
    QFont font = painter.font();
    font.setPointSize(10);
    painter.setFont(font);
    if (showType == 0)
        paintRecords(painter);
    else
        paintSensor(painter);
    // Painted after the rows to cover those scrolled up under the header, and before the caption,
    // which it would otherwise hide.
    painter.fillRect(0, 0, width(), kRowsTop, QColor(50, 50, 50));
    const int t = static_cast<int>(canvas->time);
    // For 45296 seconds the time part reads 12:34:56.
    const QString caption = QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d",
        canvas->date.year(), canvas->date.month(), canvas->date.day(),
        t / 3600, t % 3600 / 60, t % 60);
    painter.setPen(QColor(255, 180, 1));
    painter.drawText(QRect(0, 1, width(), 12), Qt::AlignHCenter | Qt::AlignVCenter, caption);
}

void CTimeBar::paintRecords(QPainter& painter)
{
    // Row i shows channel i, and a channel without an entry still gets its number and line. With
    // rowsTop at 38, channel 2 starts at 98 and its line is at 128.
    int y = rowsTop;
    int lineY = rowsTop + kRowHeight;
    for (int i = 0; i < itemCount; ++i) {
        painter.setPen(QPen(Qt::white, 2));
        painter.drawText(QRect(0, y, 20, kRowHeight), Qt::AlignCenter, QString::number(i + 1));
        const auto channel = segments.constFind(i);
        if (channel != segments.constEnd()) {
            for (const TypeSegments& type : channel->types) {
                const QColor fill = type.colour.isValid() ? type.colour : QColor(Qt::black);
                for (const TimeSegment& segment : type.segments) {
                    const int x1 = static_cast<int>(secondsToX(segment.start) + canvas->scrollX);
                    const int x2 = static_cast<int>(secondsToX(segment.end) + canvas->scrollX);
                    // At least one pixel wide, so a short segment does not vanish at a low zoom.
                    painter.fillRect(x1, y + 1, qMax(1, x2 - x1), kRowHeight, fill);
                }
            }
        }
        painter.setPen(QPen(QColor(50, 50, 50), 2));
        trace("nPos = %d\n", lineY);
        painter.drawLine(static_cast<int>(canvas->scrollX), lineY,
                         static_cast<int>(canvas->dayEndX), lineY);
        y = lineY;
        lineY += kRowHeight;
    }
}

void CTimeBar::paintSensor(QPainter& painter)
{
    // The band of the lowest channel that has segments.
    for (auto channel = segments.constBegin(); channel != segments.constEnd(); ++channel) {
        if (channel.key() < 0)
            continue;
        for (const TypeSegments& type : channel->types) {
            const QColor fill = type.colour.isValid() ? type.colour : QColor(Qt::black);
            for (const TimeSegment& segment : type.segments) {
                const int x1 = static_cast<int>(secondsToX(segment.start) + canvas->scrollX);
                const int x2 = static_cast<int>(secondsToX(segment.end) + canvas->scrollX);
                painter.fillRect(x1, rowsTop + 1, qMax(1, x2 - x1), itemCount * kRowHeight, fill);
            }
        }
        break;
    }

    // The zero line halves the space below the header: at a height of 238 it lies at 138. One G is
    // 20 pixels, here and in the curves, so 2G lies at 98.
    const int mid = (height() - kRowsTop) / 2 + kRowsTop;
    const int left = static_cast<int>(canvas->scrollX + 15.0);
    const int dayEnd = static_cast<int>(canvas->dayEndX);
    painter.setPen(QPen(QColor(255, 180, 1), 2));
    const struct { const char* text; int middle; } captions[] = {
        {"0G", mid}, {"1G", mid - 20}, {"2G", mid - 40}, {"-1G", mid + 20}, {"-2G", mid + 40}};
    for (const auto& caption : captions)
        painter.drawText(QRect(0, caption.middle - 15, 20, 30), Qt::AlignCenter, caption.text);
    painter.drawLine(left, mid, dayEnd, mid);

    const auto day = sensorDays.constFind(sensorDayKey(sensorShownDate()));
    if (day != sensorDays.constEnd()) {
        for (const SensorCurve& curve : (*day)->curves) {
            painter.setPen(QPen(axisColour(curve.axis), 1));
            bool started = false;
            QPoint previous;
            for (auto sample = curve.samples.constBegin(); sample != curve.samples.constEnd();
                 ++sample) {
                // Stored values have their sign turned, so this catches incoming values above
                // 9999.
                if (sample.value() < -9999.0f) {
                    started = false;  // a gap
                    continue;
                }
                const QPoint p(static_cast<int>(secondsToX(sample.key()) + canvas->scrollX),
                               static_cast<int>(mid + 20.0 * sample.value()));
                // Points 10 or more pixels apart are not joined, and the first sample after a gap
                // only sets a new starting point.
                if (started && std::abs(p.x() - previous.x()) < 10)
                    painter.drawLine(previous, p);
                started = true;
                previous = p;
            }
        }
    }

    painter.setPen(Qt::red);
    painter.drawText(QPoint(dayEnd, mid - 14), "X");
    painter.drawText(QPoint(static_cast<int>(canvas->dayEndX + 10.0), mid - 10), "--");
    painter.setPen(Qt::darkBlue);
    painter.drawText(QPoint(dayEnd, mid + 6), "Y");
    painter.drawText(QPoint(static_cast<int>(canvas->dayEndX + 10.0), mid + 6), "--");
    painter.setPen(Qt::yellow);
    painter.drawText(QPoint(dayEnd, mid + 30), "Z");
    painter.drawText(QPoint(static_cast<int>(canvas->dayEndX + 10.0), mid + 26), "--");

    // Drawn last, so the 1G and 2G lines on both sides of zero run over the curves.
    painter.setPen(QPen(QColor(50, 50, 50), 2));
    for (int y : {mid - 20, mid - 40, mid + 20, mid + 40})
        painter.drawLine(left, y, dayEnd, y);
}
