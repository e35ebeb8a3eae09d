// The time line: seconds and pixels, bars, cursor, zoom and the G-sensor
// samples.
#include "TimeLineTestSupport.h"

#include "APopTimeDialog.h"
#include "APopTimePlot.h"
#include "CGlobalAppData.h"
#include "KitTestSupport.h"

#include <QSignalSpy>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <qwt_plot_curve.h>

#include <cmath>
#include <limits>

using timeline_test::shownBar;
using timeline_test::viewportPixel;

namespace {

// CGlobalAppData is one object for the whole program and keeps what the previous test wrote, such
// as the other play date of LocalPlayShowsTheFolderDay. Each test therefore starts from disk play
// with both dates on the same day.
class TimeBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CGlobalAppData* state = CGlobalAppData::instance();
        state->localPlaying = false;
        state->setPlayDate(QDate(2026, 3, 15));
        state->setLocalDate(QDate(2026, 3, 15));
    }
};

// Sends one wheel event straight to the canvas at height 60. x is in canvas pixels, as
// secondsToX() returns them, and a delta of 120 is one notch.
void wheel(CTimeBar& bar, double x, int delta)
{
    const QPointF at(x, 60);
    QWheelEvent event(at, bar.canvas->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar.canvas, &event);
}

TEST_F(TimeBarTest, SecondsToPixelsAtEveryZoomLevel)
{
    auto bar = shownBar();
    const int viewportWidth = bar->viewport()->width();
    // Ends with 0, so that shrinking back from the widest strip is checked too.
    for (int level : {1, 2, 3, 4, 0}) {
        SCOPED_TRACE(level);
        bar->setZoom(level);
        const int factor = CTimeBar::kZoomFactors[level];
        EXPECT_EQ(bar->canvas->width(), viewportWidth * factor);
        EXPECT_EQ(bar->plot->width(), viewportWidth * factor);
        const double x0 = bar->secondsToX(0);
        const double x24 = bar->secondsToX(86400);
        // The day spans the strip less the axis's margins, linearly.
        EXPECT_GT(x24 - x0, viewportWidth * factor - 60);
        EXPECT_LE(x24, viewportWidth * factor);
        // Noon is half of 86400 seconds and has to lie midway between the ends, which a scale that
        // is not linear would miss.
        EXPECT_NEAR(bar->secondsToX(43200), (x0 + x24) / 2, 1.0);
        // A pixel stands for many seconds: on a strip of 960 pixels it is 90. A trip to pixels and
        // back may therefore be off by one pixel's worth, plus a second for rounding.
        const double secondsPerPixel = 86400.0 / (x24 - x0);
        for (int t : {0, 3600, 43200, 86399})
            EXPECT_NEAR(bar->xToSeconds(bar->secondsToX(t)), t, secondsPerPixel + 1);
    }
}

TEST_F(TimeBarTest, BarsInTypeColoursAndOnePixelMinimum)
{
    auto bar = shownBar();
    bar->setItemCount(4);
    bar->setTypeColor(0, 2, QColor(255, 33, 33));
    bar->setTypeColor(3, 0, QColor(30, 210, 168));
    bar->setTypeColor(-1, 0, Qt::white);  // ignored
    bar->addSegment(-1, 0, 0, 86400);     // ignored
    bar->addSegment(0, 2, 36000, 36001);  // far below a pixel
    bar->addSegment(3, 0, 7200, 14400);
    bar->addSegment(3, 5, 50000, 60000);  // no colour registered: black
    // contains() looks without inserting, so it shows that the refused row left no empty entry
    // behind.
    EXPECT_FALSE(bar->segments.contains(-1));

    // Rows are 30 pixels high, so 15 below a row's top is its middle.
    const int rowMid = [&](int row) { return bar->rowsTop + row * 30 + 15; }(0);
    // One second is a small fraction of a pixel at this width, yet the bar has to stay visible. It
    // is drawn at x, and two pixels further on the row is plain again.
    const int x = static_cast<int>(bar->secondsToX(36000) + bar->canvas->scrollX);
    EXPECT_EQ(viewportPixel(*bar, x, rowMid), QColor(255, 33, 33));
    EXPECT_NE(viewportPixel(*bar, x + 2, rowMid), QColor(255, 33, 33));
    const int row3 = bar->rowsTop + 3 * 30 + 15;
    // 10800 is the middle of the bar from 7200 to 14400, well away from its rounded edges.
    EXPECT_EQ(viewportPixel(*bar, static_cast<int>(bar->secondsToX(10800)), row3),
              QColor(30, 210, 168));
    EXPECT_EQ(viewportPixel(*bar, static_cast<int>(bar->secondsToX(55000)), row3),
              QColor(Qt::black));
    // Rows 1 and 2 have no bars.
    EXPECT_EQ(viewportPixel(*bar, static_cast<int>(bar->secondsToX(10800)), bar->rowsTop + 45),
              QColor(82, 82, 82));

    bar->clearSegments();
    // Clearing drops the bars but keeps the colours, so new bars of the same type need no second
    // setTypeColor().
    EXPECT_TRUE(bar->segments[3].types[0].segments.isEmpty());
    EXPECT_EQ(bar->segments[3].types[0].colour, QColor(30, 210, 168));
}

TEST_F(TimeBarTest, CursorDragClampsAndRequestsPlay)
{
    auto bar = shownBar();
    QSignalSpy played(bar.get(), &CTimeBar::posTheTime);
    // One press with an optional drag. pressX and dragX are canvas pixels, expected is a second of
    // the day.
    struct Case {
        const char* name;
        int pressX;
        int dragX;  // -1: no drag
        int expected;
    };
    // Rounded up where it is used, so that the whole-pixel press lies at or just after one
    // o'clock.
    const double x1h = bar->secondsToX(3600);
    const Case cases[] = {
        {"left of 00:00", 2, -1, 0},
        {"past the day's end", 100, bar->canvas->width() + 50, 86400},
        {"one o'clock", static_cast<int>(std::ceil(x1h)), -1, 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        played.clear();
        kit_test::sendMouse(bar->canvas, QEvent::MouseButtonPress, Qt::LeftButton,
                            QPoint(c.pressX, 80), QPoint(c.pressX, 80));
        EXPECT_TRUE(bar->dragging);
        int at = c.pressX;
        if (c.dragX >= 0) {
            at = c.dragX;
            kit_test::sendMouse(bar->canvas, QEvent::MouseMove, Qt::NoButton, QPoint(at, 80),
                                QPoint(at, 80), Qt::LeftButton);
        }
        // Play information does not move the cursor while the user holds it.
        bar->onSetCurrentTimePos(QDate(2026, 3, 15), 500);
        kit_test::sendMouse(bar->canvas, QEvent::MouseButtonRelease, Qt::LeftButton,
                            QPoint(at, 80), QPoint(at, 80));
        EXPECT_FALSE(bar->dragging);
        // The spy was emptied before the press, so the whole gesture may ask for play only once,
        // however far the pointer moved.
        ASSERT_EQ(played.count(), 1);
        // 86400 / 900 is 96 seconds, a little more than one pixel of this strip.
        EXPECT_NEAR(played.at(0).at(0).toInt(), c.expected, 86400.0 / 900);
        // The cursor stays where the user let go, not at the 500 that arrived during the drag.
        EXPECT_EQ(bar->currentTime(), played.at(0).at(0).toInt());
    }
    bar->onSetCurrentTimePos(QDate(2026, 3, 15), 500);
    EXPECT_EQ(bar->currentTime(), 500);
}

TEST_F(TimeBarTest, WheelZoomsOutsideTheDeadStrip)
{
    auto bar = shownBar();
    QSignalSpy zoomed(bar.get(), &CTimeBar::zoomChanged);
    struct Case {
        int startLevel;
        double x;
        int delta;
        int expectedLevel;
        bool emitted;
    };
    // One notch changes the level by one. Nothing is sent at the ends, level 4 going up and level
    // 0 going down, or with the pointer at x = 10 or 19 in the dead strip.
    const Case cases[] = {
        {0, 500, 120, 1, true},  {2, 500, -120, 1, true}, {4, 500, 120, 4, false},
        {0, 500, -120, 0, false}, {0, 19.0, 120, 0, false}, {1, 10, -120, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.startLevel << " at " << c.x << " by " << c.delta);
        bar->setZoom(c.startLevel);
        // Read after setZoom(), which may move the bar itself, so that only the wheel's effect is
        // compared.
        const int scroll = bar->horizontalScrollBar()->value();
        zoomed.clear();
        wheel(*bar, c.x, c.delta);
        EXPECT_EQ(bar->zoomLevel, c.expectedLevel);
        EXPECT_EQ(zoomed.count(), c.emitted ? 1 : 0);
        if (!c.emitted) {
            EXPECT_EQ(bar->horizontalScrollBar()->value(), scroll);  // never scrolls
        }
    }
    // The time under the pointer places the scroll bar.
    bar->setZoom(0);
    // 64800 is three quarters of the day, so the scroll bar has to land at 0.75 of its range. The
    // range is read after the wheel event, because zooming changes it.
    const double x = bar->secondsToX(64800);
    wheel(*bar, x, 120);
    QScrollBar* scroll = bar->horizontalScrollBar();
    EXPECT_NEAR(scroll->value(), (scroll->maximum() - scroll->minimum()) * 0.75, 3);
}

TEST_F(TimeBarTest, SetZoomWithTheCurrentLevelKeepsTheScroll)
{
    auto bar = shownBar();
    bar->setZoom(3);
    bar->horizontalScrollBar()->setValue(1234);
    bar->setZoom(3);
    EXPECT_EQ(bar->horizontalScrollBar()->value(), 1234);
    // Levels run from 0 to 4; another value is refused and not clamped, so level 3 stays.
    bar->setZoom(7);  // out of range
    EXPECT_EQ(bar->zoomLevel, 3);
}

TEST_F(TimeBarTest, SamplesKeyedByRealDaysAndBySecond)
{
    CTimeBar bar;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 16 December and 1 January of the next year.
    bar.onAddPlotPoint(QDate(2026, 12, 16), 100, 0.5f, 0.25f, 1.0f);
    bar.onAddPlotPoint(QDate(2027, 1, 1), 100, -0.5f, 0.75f, -1.0f);
    EXPECT_EQ(bar.sensorDays.size(), 2);
    // The same day played twice: one sample per second, the last kept.
    for (int pass = 0; pass < 2; ++pass)
        for (int s = 200; s < 210; ++s)
            bar.onAddPlotPoint(QDate(2027, 1, 1), s, 0.1f * pass, 0, 0);
    // Dropped: non-finite values, times outside the day, no day.
    bar.onAddPlotPoint(QDate(2027, 1, 1), 300, nan, 0.5f, 0.5f);
    bar.onAddPlotPoint(QDate(2027, 1, 1), 301, inf, -inf, nan);
    // Times just outside the day on both sides; neither may be stored.
    bar.onAddPlotPoint(QDate(2027, 1, 1), -1, 1, 1, 1);
    bar.onAddPlotPoint(QDate(2027, 1, 1), 86401, 1, 1, 1);
    bar.onAddPlotPoint(QDate(), 10, 1, 1, 1);

    // value() gives null for a missing day without inserting one, so the later count of days stays
    // true.
    const _Plot* day = bar.sensorDays.value(sensorDayKey(QDate(2027, 1, 1)));
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->curves[0].samples.size(), 11);  // 100, 200-209
    // Samples are stored with the sign turned. The second pass fed 0.1 for second 205 and replaced
    // the 0 of the first, so -0.1 is kept.
    EXPECT_FLOAT_EQ(day->curves[0].samples.value(205), -0.1f);
    EXPECT_FLOAT_EQ(day->curves[0].samples.value(100), 0.5f);
    // Each axis is judged by itself: at second 300 the X value is not finite and is dropped, while
    // 0.5 for Y is kept. That makes 1 + 10 + 1 samples.
    EXPECT_EQ(day->curves[1].samples.size(), 12);  // and 300
    EXPECT_EQ(bar.sensorDays.value(sensorDayKey(QDate(2026, 12, 16)))->curves[2].samples.value(100),
              -1.0f);
    // Still two days: the refused samples, and the one with an invalid date, made no new entry.
    EXPECT_EQ(bar.sensorDays.size(), 2);
}

// Feeds one G sample a second over [from, to] on a day.
void feed(CTimeBar& bar, const QDate& day, int from, int to, float x)
{
    // Both ends are included, so 30000 to 30300 gives 301 samples. The three axes get different
    // values, which keeps a mix-up between them visible.
    for (int s = from; s <= to; ++s)
        bar.onAddPlotPoint(day, s, x, -x, 2 * x);
}

// Rests the pointer at second t and runs two hover ticks.
void rest(CTimeBar& bar, int t)
{
    // The pointer sits on a whole pixel, so the second read back from it can be later than t by up
    // to one pixel's worth.
    bar.canvas->hoverX = std::ceil(bar.secondsToX(t));
    bar.canvas->hoverGlobalPos = QPoint(300, 500);
    // The first tick notes where the pointer is; the second finds it unmoved and may show the
    // pop-up. The ticks are called directly, so the tests need not wait for the hover timer.
    bar.timefunction();
    bar.timefunction();
}

QVector<double> curveXs(APopTimePlot* plot, int axis)
{
    const QwtPlotItemList curves = plot->itemList(QwtPlotItem::Rtti_PlotCurve);
    // The list holds curves only, because itemList() was asked for that type, which makes the cast
    // valid. The index follows the order of the list, X first.
    auto* curve = static_cast<QwtPlotCurve*>(curves.at(axis));
    QVector<double> xs;
    for (size_t i = 0; i < curve->dataSize(); ++i)
        xs.append(curve->sample(static_cast<int>(i)).x());
    return xs;
}

TEST_F(TimeBarTest, HoverShowsThePopupOnlyInTheSensorViewOverCoveredTimes)
{
    auto bar = shownBar();
    const QDate day(2026, 3, 15);
    feed(*bar, day, 30000, 30300, 0.5f);
    struct Case {
        const char* name;
        int showType;
        int t;
        bool shown;
    };
    const Case cases[] = {
        {"record view", 0, 30100, false},
        {"covered time", 1, 30100, true},
        {"before the samples", 1, 20000, false},
        {"after the samples", 1, 40000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Hidden before each case, so a pop-up left from the case before cannot pass for a new
        // one.
        bar->popup->hide();
        bar->setShowType(c.showType);
        rest(*bar, c.t);
        EXPECT_EQ(bar->popup->isVisible(), c.shown);
    }
    // The pointer must rest for a whole tick.
    bar->setShowType(1);
    bar->popup->hide();
    // A new pointer position makes the next tick count as the first one, whatever the ticks before
    // it saw.
    bar->canvas->hoverX = std::ceil(bar->secondsToX(30200));
    bar->timefunction();
    EXPECT_FALSE(bar->popup->isVisible());
    bar->timefunction();
    EXPECT_TRUE(bar->popup->isVisible());
    // Once the pop-up is up, the timer stops, so no further ticks run while it is shown.
    EXPECT_FALSE(bar->hoverTimer->isActive());

    // The window the time line made: translucent, frameless, 420 x 280.
    EXPECT_EQ(bar->popup->windowTitle(), "Accelerated");
    EXPECT_EQ(bar->popup->size(), QSize(420, 280));
    EXPECT_NEAR(bar->popup->windowOpacity(), 0.7, 0.01);  // kept in 8 bits
    EXPECT_TRUE(bar->popup->windowFlags() & Qt::FramelessWindowHint);

    // A move over the canvas hides it.
    rest(*bar, 30100);
    ASSERT_TRUE(bar->popup->isVisible());
    kit_test::sendMouse(bar->canvas, QEvent::MouseMove, Qt::NoButton, QPoint(50, 80),
                        QPoint(50, 80));
    EXPECT_FALSE(bar->popup->isVisible());
    bar->popup->hide();
}

TEST_F(TimeBarTest, PopupShowsTheSpanInSecondsOfTheShownDay)
{
    auto bar = shownBar();
    feed(*bar, QDate(2026, 3, 15), 10000, 10400, 0.5f);
    feed(*bar, QDate(2026, 3, 14), 10000, 10400, 1.5f);  // another day
    bar->setShowType(1);
    QList<int> asked;
    // Records the second for which the pop-up asks for samples. It can differ from 10200 by up to
    // a pixel, about 90 seconds here, so the checks below use the recorded value. Even 10290 + 100
    // stays within the fed range.
    QObject::connect(bar.get(), &CTimeBar::signalPopTimeDate,
                     [&asked](int seconds, QMap<int, _Plot*>&) { asked.append(seconds); });
    rest(*bar, 10200);
    ASSERT_EQ(asked.size(), 1);
    const int t = asked.at(0);
    APopTimePlot* plot = bar->popup->plot;
    EXPECT_EQ(plot->rangeFrom, t - 100);
    EXPECT_EQ(plot->rangeTo, t + 100);
    ASSERT_EQ(plot->itemList(QwtPlotItem::Rtti_PlotCurve).size(), 3);
    for (int axis = 0; axis < 3; ++axis) {
        const QVector<double> xs = curveXs(plot, axis);
        // 100 seconds on each side and the middle one: 2 * 100 + 1.
        ASSERT_EQ(xs.size(), 201);  // both ends
        EXPECT_EQ(xs.first(), t - 100);
        EXPECT_EQ(xs.last(), t + 100);
        auto* curve = static_cast<QwtPlotCurve*>(plot->itemList(QwtPlotItem::Rtti_PlotCurve).at(axis));
        EXPECT_EQ(curve->xAxis(), QwtPlot::xTop);
    }
    // The acceleration as measured, of the shown day only.
    auto* x = static_cast<QwtPlotCurve*>(plot->itemList(QwtPlotItem::Rtti_PlotCurve).at(0));
    // Stored as -0.5 and turned back for display. A curve taken from the other day would give 1.5.
    EXPECT_FLOAT_EQ(x->sample(0).y(), 0.5);
    // Placed on the time axis: the span fills the canvas.
    const QwtScaleMap map = plot->canvasMap(QwtPlot::xTop);
    EXPECT_NEAR(map.transform(t - 100), map.p1(), 1);
    EXPECT_NEAR(map.transform(t + 100), map.p2(), 1);
    // Left of the strip's end, above the pointer.
    EXPECT_EQ(bar->popup->pos(), QPoint(300, 500 - 280));
    bar->popup->hide();

    // A span without samples: three empty curves.
    QMap<int, _Plot*> none;
    // The new call has to replace the old curves: three again, not six, and without samples.
    bar->popup->posTimeSensorDate(500, none);
    ASSERT_EQ(plot->itemList(QwtPlotItem::Rtti_PlotCurve).size(), 3);
    EXPECT_TRUE(curveXs(plot, 0).isEmpty());
}

TEST_F(TimeBarTest, LocalPlayShowsTheFolderDay)
{
    auto bar = shownBar();
    CGlobalAppData* state = CGlobalAppData::instance();
    // The two dates differ, so the drawing shows which one is used. Only the local date has
    // samples.
    state->setPlayDate(QDate(2026, 3, 14));
    state->setLocalDate(QDate(2026, 3, 15));
    state->localPlaying = true;
    feed(*bar, QDate(2026, 3, 15), 400, 1000, -0.5f);
    bar->setShowType(1);
    bar->setZoom(4);
    bar->horizontalScrollBar()->setValue(0);

    // The view draws the folder day's curve (X at +0.5 G, 10 px below the
    // zero line).
    const int mid = (bar->height() - 38) / 2 + 38;
    // The zero line lies midway in the area below the top 38 pixels: for a height of 200 that is
    // 162 / 2 + 38 = 119, so the curve is looked for at 129.
    const int x = static_cast<int>(bar->secondsToX(700) + bar->canvas->scrollX);
    const QImage view = bar->viewport()->grab().toImage();
    int red = 0;
    // Looks at 41 neighbouring columns and adds one for each red pixel; asking for more than 30
    // leaves room for a few that drawing misses.
    for (int dx = -20; dx <= 20; ++dx)
        red += view.pixelColor(x + dx, mid + 10) == QColor(Qt::red);
    EXPECT_GT(red, 30);

    // The hover tick and the pop-up use it too.
    rest(*bar, 700);
    EXPECT_TRUE(bar->popup->isVisible());
    EXPECT_EQ(curveXs(bar->popup->plot, 0).size(), 201);
    bar->popup->hide();

    // A disk play again: the loaded day, which has no samples.
    state->localPlaying = false;
    // Now the play date of 14 March counts again, for which nothing was fed, so the same pointer
    // position shows no pop-up.
    rest(*bar, 700);
    EXPECT_FALSE(bar->popup->isVisible());
}

TEST_F(TimeBarTest, PopupDragsByThePointersDisplacement)
{
    APopTimeDialog dialog;
    dialog.move(100, 100);
    kit_test::sendMouse(&dialog, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(10, 10),
                        QPoint(110, 110));
    kit_test::sendMouse(dialog.plot, QEvent::MouseMove, Qt::NoButton, QPoint(30, 40),
                        QPoint(130, 140), Qt::LeftButton);
    EXPECT_EQ(dialog.pos(), QPoint(100, 100));  // moves over the plot stop there
    // The release is what moves the dialog, by the global distance from the press: (150, 170) -
    // (110, 110) = (40, 60), added to (100, 100). The local points differ by (40, 50), so using
    // them would end at 150 instead of 160.
    kit_test::sendMouse(&dialog, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(50, 60),
                        QPoint(150, 170));
    EXPECT_EQ(dialog.pos(), QPoint(140, 160));
}

} // namespace
