// The video pane grid, its panes and their drawing surfaces, off screen.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QGridLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>
#include <QPixmap>
#include <QSlider>
#include <QToolButton>

#include <array>
#include <memory>
#include <set>
#include <vector>

#include "CAlarmWidget.h"
#include "CMonitorWidget.h"
#include "CPlaybackWidget.h"
#include "CVideoWidget.h"
#include "CVideoWindow.h"
#include "CVideoWnd.h"
#include "KitTestSupport.h"
#include "QSubWidget.h"

namespace {

// Place and span of a pane, in the order in which QGridLayout::getItemPosition fills its
// arguments. {1, 0, 1, 4} is row 1 from column 0, one row high and four columns wide.
struct Cell {
    int row, column, rows, columns;
    bool operator==(const Cell& o) const
    {
        return row == o.row && column == o.column && rows == o.rows && columns == o.columns;
    }
};

// Lets gtest print a cell in a failed comparison as "(1,0 1x4)" instead of raw bytes. It has to
// stay in the namespace of Cell, where gtest's lookup finds it.
std::ostream& operator<<(std::ostream& os, const Cell& c)
{
    return os << "(" << c.row << "," << c.column << " " << c.rows << "x" << c.columns << ")";
}

// The cells of panes 0..n-1 as the grid shapes lay them out.
std::vector<Cell> expectedCells(int n)
{
    switch (n) {
    // Pane 0 spans the whole of row 1, below panes 1 to 4 in row 0.
    case 5:
        return {{1, 0, 1, 4}, {0, 0, 1, 1}, {0, 1, 1, 1}, {0, 2, 1, 1}, {0, 3, 1, 1}};
    // Pane 0 covers 2x2 of a 3x3 grid; the others go down the right column first and then along
    // the bottom row.
    case 6:
        return {{0, 0, 2, 2}, {0, 2, 1, 1}, {1, 2, 1, 1}, {2, 0, 1, 1}, {2, 1, 1, 1}, {2, 2, 1, 1}};
    case 8:
        return {{0, 0, 3, 3}, {0, 3, 1, 1}, {1, 3, 1, 1}, {2, 3, 1, 1},
                {3, 0, 1, 1}, {3, 1, 1, 1}, {3, 2, 1, 1}, {3, 3, 1, 1}};
    // Pane 0 takes the 2x2 centre of a 4x4 grid, and the other twelve surround it in reading
    // order.
    case 13:
        return {{1, 1, 2, 2}, {0, 0, 1, 1}, {0, 1, 1, 1}, {0, 2, 1, 1}, {0, 3, 1, 1},
                {1, 0, 1, 1}, {1, 3, 1, 1}, {2, 0, 1, 1}, {2, 3, 1, 1}, {3, 0, 1, 1},
                {3, 1, 1, 1}, {3, 2, 1, 1}, {3, 3, 1, 1}};
    case 20: {
        std::vector<Cell> cells = {{0, 0, 3, 3}, {0, 3, 3, 3}};
        // Panes 2 to 19 fill three rows of six below the two large ones: pane 7 lands at (3,5),
        // pane 8 at (4,0) and pane 19 at (5,5).
        for (int i = 2; i < 20; ++i)
            cells.push_back({3 + (i - 2) / 6, (i - 2) % 6, 1, 1});
        return cells;
    }
    default: {
        // One column for 2 and 3, two for 7: the integer part of the root.
        const int columns[17] = {1, 1, 1, 1, 2, 0, 0, 2, 0, 3, 3, 3, 3, 0, 3, 3, 4};
        // Plain shapes fill row by row: with 7 panes in two columns, pane 6 lands at (3,0). The
        // zeros in the table stand at 5, 6, 8 and 13, which have cases above and must not get
        // here, since the loop divides by the entry. The table ends at 16, so a larger count needs
        // its own case.
        std::vector<Cell> cells;
        for (int i = 0; i < n; ++i)
            cells.push_back({i / columns[n], i % columns[n], 1, 1});
        return cells;
    }
    }
}

// Gives each test a shown window of 800 x 600 with room for 16 panes. The helpers look at page 0
// only and lead from a pane's index to its handle, its widget and its cell.
class Grid : public ::testing::Test {
protected:
    // Replaces the whole window, so panes and handles taken before the call are dead after it.
    void make(int maxPanes = 16)
    {
        wnd = std::make_unique<CVideoWnd>(nullptr);
        wnd->resize(800, 600);
        wnd->initPanes(0, maxPanes, 5, false);
        wnd->show();
    }
    void SetUp() override { make(); }

    CVideoWindow* page() const { return wnd->pageAt(0); }
    // Goes from index to handle to widget, so n has to be a position in use; past the last one
    // wndOfIndex() gives null.
    CVideoWidget* pane(int n) const { return wnd->paneOf(wnd->wndOfIndex(n)); }
    Cell cellOf(CVideoWidget* p) const
    {
        Cell c{};
        // indexOf() gives -1 for a widget outside the layout. The cell returned then matches no
        // expected one, so a pane missing from the grid fails its comparison.
        const int at = page()->gridLayout()->indexOf(p);
        if (at < 0)
            return {-1, -1, 0, 0};
        page()->gridLayout()->getItemPosition(at, &c.row, &c.column, &c.rows, &c.columns);
        return c;
    }
    std::vector<int> visiblePanes() const
    {
        std::vector<int> shown;
        // isHidden() reads the pane's own state, whereas isVisible() would also depend on the
        // windows around it.
        for (int i = 0; i < wnd->paneCount(); ++i)
            if (!pane(i)->isHidden())
                shown.push_back(i);
        return shown;
    }

    std::unique_ptr<CVideoWnd> wnd;
};

TEST_F(Grid, EveryShapePlacesItsPanes)
{
    for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 16, 20}) {
        // A new window for each count keeps panes of the previous shape out of the result. 20
        // needs the larger limit, because a grid made for 16 refuses it.
        make(n == 20 ? 20 : 16);
        wnd->SetShowWndNum(n);
        ASSERT_EQ(wnd->paneCount(), n) << n;
        const std::vector<Cell> cells = expectedCells(n);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(cellOf(pane(i)), cells[i]) << n << " panes, pane " << i;
        EXPECT_EQ(static_cast<int>(visiblePanes().size()), n) << n;
    }
}

// The page relays its layout through a slot, so signals can rebuild it.
TEST_F(Grid, UpdateLayoutIsASlotThatRebuildsTheShape)
{
    wnd->SetShowWndNum(6);
    const QMetaObject* meta = page()->metaObject();
    // indexOfSlot() finds the method only under its exact normalized signature and only if it is
    // declared as a slot, which a direct call would not show.
    const int index = meta->indexOfSlot("updateLayout()");
    ASSERT_GE(index, 0);
    EXPECT_EQ(meta->method(index).methodType(), QMetaMethod::Slot);
    ASSERT_TRUE(QMetaObject::invokeMethod(page(), "updateLayout"));
    const std::vector<Cell> cells = expectedCells(6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(cellOf(pane(i)), cells[i]) << i;
}

TEST_F(Grid, CountsOutOfRangeChangeNothing)
{
    wnd->SetShowWndNum(4);
    // 65 and -1 are refused as a whole: the count is not clamped and the four panes stay as they
    // are.
    wnd->SetShowWndNum(65);
    wnd->SetShowWndNum(-1);
    EXPECT_EQ(page()->shownCount(), 4);
    EXPECT_EQ(visiblePanes(), (std::vector<int>{0, 1, 2, 3}));

    wnd->SetShowWndNum(16);
    wnd->SetShowWndNum(20); // needs 20 panes, the grid holds 16
    EXPECT_EQ(page()->shownCount(), 16);
    EXPECT_EQ(wnd->paneCount(), 16);

    // Zero, unlike -1, is a valid count and hides all the panes.
    wnd->SetShowWndNum(0);
    EXPECT_TRUE(visiblePanes().empty());
}

TEST_F(Grid, HandlesComeInIndexOrder)
{
    wnd->SetShowWndNum(4);
    // Panes are made on request, one index at a time. The layout of four has made 0 to 3, so
    // asking for 5 would leave a gap at 4 and gets null.
    EXPECT_EQ(wnd->channelWindowHandle(5), nullptr) << "the next index is 4";
    EXPECT_EQ(wnd->channelWindowHandle(-1), nullptr);
    EXPECT_EQ(wnd->channelWindowHandle(16), nullptr);
    std::vector<void*> handles;
    for (int n = 0; n < 16; ++n) {
        // The first four calls return the panes that the layout made; from 4 on each call makes
        // the next one.
        handles.push_back(wnd->channelWindowHandle(n));
        ASSERT_NE(handles.back(), nullptr) << n;
        EXPECT_EQ(wnd->paneOf(handles.back())->index(), n);
    }
    // A set drops duplicates, so 16 entries prove that no two panes share a handle.
    EXPECT_EQ(std::set<void*>(handles.begin(), handles.end()).size(), 16u);
    EXPECT_EQ(wnd->createdCount(), 16);
    EXPECT_EQ(wnd->channelWindowHandle(3), handles[3]) << "asking again makes no pane";

    // Growing takes the free panes in index order: position n is pane n.
    wnd->SetShowWndNum(16);
    // wndOfIndex() and indexOfWnd() must undo each other for each position in use.
    for (int n = 0; n < 16; ++n) {
        EXPECT_EQ(wnd->wndOfIndex(n), handles[n]) << n;
        EXPECT_EQ(wnd->indexOfWnd(handles[n]), n) << n;
    }
    // An unknown handle maps to -1 and a position past the last one to null, so callers can test
    // either result.
    EXPECT_EQ(wnd->indexOfWnd(nullptr), -1);
    EXPECT_EQ(wnd->wndOfIndex(16), nullptr);
}

TEST_F(Grid, ShrinkingKeepsThePanesInTheirCells)
{
    wnd->SetShowWndNum(4);
    // Shrinking only hides panes. A wndClosed here would tell listeners that a pane is gone
    // although it comes back in the same cell.
    QSignalSpy closed(wnd.get(), &CVideoWnd::wndClosed);
    std::vector<Cell> before;
    for (int i = 0; i < 4; ++i)
        before.push_back(cellOf(pane(i)));
    wnd->SetShowWndNum(1);
    EXPECT_EQ(visiblePanes(), (std::vector<int>{0}));
    // showMode() reads 1 for a single pane, 2 while a double click has enlarged one and 0 after
    // the restore.
    EXPECT_EQ(page()->showMode(), 1);
    wnd->SetShowWndNum(4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(cellOf(pane(i)), before[i]);
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(wnd->paneCount(), 4);
}

TEST_F(Grid, ClickActivatesOnce)
{
    wnd->SetShowWndNum(4);
    // Both signals report the same change: sig_activeWnd carries the pane's handle, activeWnd its
    // index.
    QSignalSpy active(wnd.get(), &CVideoWnd::sig_activeWnd);
    QSignalSpy activeIndex(wnd.get(), &CVideoWnd::activeWnd);
    EXPECT_EQ(wnd->activeIndex(), 0) << "pane 0 is active from the start";
    QTest::mouseClick(pane(2)->surface(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_EQ(active.count(), 1);
    EXPECT_EQ(active.at(0).at(0).value<void*>(), wnd->wndOfIndex(2));
    EXPECT_EQ(activeIndex.at(0).at(0).toInt(), 2);
    EXPECT_TRUE(pane(2)->isActive());
    EXPECT_FALSE(pane(0)->isActive());
    EXPECT_TRUE(pane(2)->surface()->isActive());

    QTest::mouseClick(pane(2)->surface(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(active.count(), 1) << "a second click on the active pane emits nothing";

    // Activating by index sends nothing.
    wnd->SetActiveWnd(1);
    EXPECT_EQ(wnd->activeIndex(), 1);
    EXPECT_EQ(active.count(), 1);
    // 9 is below the limit of 16 but not among the four panes in use, so the active pane stays.
    wnd->SetActiveWnd(9); // not in use
    EXPECT_EQ(wnd->activeIndex(), 1);
}

TEST_F(Grid, ActiveNextWrapsOverTheShownPanes)
{
    wnd->SetShowWndNum(4);
    // Starting at the last shown pane makes the first step wrap from 3 to 0.
    wnd->SetActiveWnd(3);
    QSignalSpy active(wnd.get(), &CVideoWnd::activeWnd);
    wnd->ActiveNext();
    EXPECT_EQ(wnd->activeIndex(), 0);
    wnd->ActiveNext();
    EXPECT_EQ(wnd->activeIndex(), 1);
    // Unlike SetActiveWnd(), ActiveNext() sends the signal, once for each step.
    ASSERT_EQ(active.count(), 2);
    EXPECT_EQ(active.at(0).at(0).toInt(), 0);
}

TEST_F(Grid, DoubleClickEnlargesAndRestores)
{
    wnd->SetShowWndNum(4);
    QTest::mouseDClick(pane(1)->surface(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(visiblePanes(), (std::vector<int>{1}));
    EXPECT_EQ(page()->showMode(), 2);

    // Enlarged, ActiveNext does nothing.
    wnd->SetActiveWnd(1);
    wnd->ActiveNext();
    EXPECT_EQ(wnd->activeIndex(), 1);

    QTest::mouseDClick(pane(1)->surface(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(visiblePanes(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(page()->showMode(), 0);

    // A layout pass while enlarged shows all four but stays in mode 2.
    QTest::mouseDClick(pane(2)->surface(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // Asking for the count already set still runs the layout, which shows the hidden panes again
    // but leaves the mode alone.
    wnd->SetShowWndNum(4);
    EXPECT_EQ(visiblePanes(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(page()->showMode(), 2);
    // In mode 2 a double click restores, whichever pane it hits; pane 0 is therefore not enlarged,
    // although all four were showing.
    QTest::mouseDClick(pane(0)->surface(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(page()->showMode(), 0);
    EXPECT_EQ(visiblePanes(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(Grid, FullScreenRequestFollowsTheWindowState)
{
    QSignalSpy full(wnd.get(), &CVideoWnd::sig_FullScreen);
    wnd->toggleFullScreen(false);
    // Puts the window into the other state between the two calls. The signal carries the state
    // wanted: true from a normal window, false from a full-screen one.
    wnd->showFullScreen();
    wnd->toggleFullScreen(true);
    ASSERT_EQ(full.count(), 2);
    EXPECT_TRUE(full.at(0).at(0).toBool());
    EXPECT_FALSE(full.at(1).at(0).toBool());
}

TEST_F(Grid, PanesCarryTitlesAndButtons)
{
    wnd->SetShowWndNum(16);
    // Titles count from 1 and are padded to two digits, so index 0 reads 01 and index 9 reads 10.
    EXPECT_EQ(pane(0)->titleLabel()->text(), "Ch:01");
    EXPECT_EQ(pane(9)->titleLabel()->text(), "Ch:10");
    // The first argument of initPanes() picks the kind of pane: 0 gives monitor panes here, 2
    // gives playback panes in the PlaybackPane test. The cast yields null for another kind.
    auto* monitor = qobject_cast<CMonitorWidget*>(pane(0));
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->recordButton()->isCheckable());
    EXPECT_FALSE(monitor->recordButton()->icon().isNull());
    EXPECT_FALSE(monitor->snapshotButton()->icon().isNull());
    EXPECT_FALSE(monitor->colorButton()->icon().isNull());
    EXPECT_LE(monitor->recordButton()->maximumWidth(), 18);
    EXPECT_EQ(pane(0)->bar()->objectName(), "VideoWndBar");
    EXPECT_EQ(pane(0)->bar()->height(), 20);

    // Snapshot activates the pane before it reports code 2.
    QSignalSpy active(wnd.get(), &CVideoWnd::activeWnd);
    QSignalSpy clicked(wnd.get(), &CVideoWnd::wndBtnClicked);
    // The lambda runs inside click(), at the moment the button is reported, so it checks the order
    // of the two signals. Comparing the counts afterwards could not tell which came first.
    QObject::connect(wnd.get(), &CVideoWnd::wndBtnClicked, [&] { EXPECT_EQ(active.count(), 1); });
    auto* five = qobject_cast<CMonitorWidget*>(pane(5));
    // Pane 5 is not the active one, since pane 0 is from the start; otherwise no activation would
    // be sent.
    five->snapshotButton()->click();
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).value<void*>(), wnd->wndOfIndex(5));
    EXPECT_EQ(clicked.at(0).at(1).value<Btn_Type_EX>(), BTN_CAPTURE);
}

TEST_F(Grid, PaneMessagesAndStills)
{
    wnd->SetShowWndNum(4);
    void* h = wnd->wndOfIndex(1);
    wnd->setPaneMessage(h, "No video");
    EXPECT_EQ(pane(1)->surface()->message(), "No video");
    wnd->setPaneInfo(h, "info");
    EXPECT_EQ(pane(1)->infoLabel()->text(), "info");
    wnd->resetPane(h);
    EXPECT_TRUE(pane(1)->surface()->message().isEmpty());
    EXPECT_TRUE(pane(1)->infoLabel()->text().isEmpty());

    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    image.save(&buffer, "PNG");
    // The picture goes in as encoded bytes with a length, so png has to stay alive and unchanged
    // during the call.
    wnd->startPicture(h, png.constData(), png.size());
    EXPECT_TRUE(pane(1)->surface()->hasPicture());
    // The native frame gives way to the still and returns only with stopPicture().
    EXPECT_TRUE(pane(1)->surface()->nativeFrame()->isHidden());
    wnd->stopPicture(h);
    EXPECT_FALSE(pane(1)->surface()->hasPicture());
    EXPECT_FALSE(pane(1)->surface()->nativeFrame()->isHidden());

    // Bytes that are no picture keep the frame hidden until stopPicture.
    wnd->startPicture(h, "junk", 4);
    EXPECT_TRUE(pane(1)->surface()->nativeFrame()->isHidden());
    wnd->stopPicture(h);
    EXPECT_FALSE(pane(1)->surface()->nativeFrame()->isHidden());
}

// Drives a single drawing surface of 400 x 300 with made-up mouse events, without a pane or grid
// around it.
class Surface : public ::testing::Test {
protected:
    void SetUp() override
    {
        surface = std::make_unique<QSubWidget>(nullptr, 3);
        surface->resize(400, 300);
        surface->show();
    }
    // Follows Qt's rule for mouse events: a move names no button of its own and lists the pressed
    // ones in held, while a press or release names the button that changed. On release held must
    // no longer contain it.
    void send(QEvent::Type type, QPoint at, Qt::MouseButtons held)
    {
        kit_test::sendMouse(surface.get(), type,
                            type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, at, at, held);
    }
    std::unique_ptr<QSubWidget> surface;
};

TEST_F(Surface, PtzZones)
{
    // dx and dy are offsets from the centre, with y growing downwards. Zones: 0 dead box, 1 up, 2
    // down, 3 left, 4 right, 5 left-up, 6 left-down, 7 right-up, 8 right-down. The edge belongs to
    // the box: (40, 30) is still 0, while (41, 0) is 4.
    struct Case { int dx, dy, zone; };
    // A 400 x 300 surface: dead box +-40 by +-30 around (200, 150).
    const Case cases[] = {
        {0, 0, 0},   {40, 30, 0},  {41, 0, 4},   {100, 0, 4},  {100, 50, 8}, {10, 100, 2},
        {-100, 0, 3}, {-100, 50, 6}, {-100, -50, 5}, {100, -50, 7}, {0, 31, 2},  {0, -31, 1},
        {10, -100, 1}, {-10, 100, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QSubWidget::ptzZone(c.dx, c.dy, 40, 30), c.zone) << c.dx << "," << c.dy;
}

TEST_F(Surface, PtzMovementsStartAndStop)
{
    surface->setMode(1);
    QSignalSpy ptz(surface.get(), &QSubWidget::sig_sendPtzCommand);
    // Returns the (command, flag) pairs sent since the last call and empties the spy, so each
    // check sees only its own mouse events. Flag 0 starts a movement and 1 stops it.
    auto commands = [&] {
        std::vector<std::pair<int, int>> out;
        for (const auto& args : ptz)
            out.emplace_back(args.at(0).toInt(), args.at(1).toInt());
        ptz.clear();
        return out;
    };
    send(QEvent::MouseMove, QPoint(200, 150), Qt::NoButton);
    send(QEvent::MouseButtonPress, QPoint(200, 150), Qt::LeftButton);
    EXPECT_EQ(commands(), (std::vector<std::pair<int, int>>{{0, 0}}));
    // Offset (0, -130) from the centre, far above the box. Leaving the dead box sends no stop for
    // command 0.
    send(QEvent::MouseMove, QPoint(200, 20), Qt::LeftButton); // up
    EXPECT_EQ(commands(), (std::vector<std::pair<int, int>>{{1, 0}}));
    // Offset (150, -130) changes the zone from 1 to 7. The running movement must be stopped before
    // the new one starts, so the order of the pairs matters.
    send(QEvent::MouseMove, QPoint(350, 20), Qt::LeftButton); // right-up
    EXPECT_EQ(commands(), (std::vector<std::pair<int, int>>{{1, 1}, {7, 0}}));
    send(QEvent::MouseButtonRelease, QPoint(350, 20), Qt::NoButton);
    EXPECT_EQ(commands(), (std::vector<std::pair<int, int>>{{7, 1}}));

    // Leaving the surface with nothing running still sends a stop.
    send(QEvent::MouseMove, QPoint(500, 20), Qt::NoButton);
    // The release has already stopped command 7, so the stop sent at x = 500, outside the width of
    // 400, names command 0.
    EXPECT_EQ(commands(), (std::vector<std::pair<int, int>>{{0, 1}}));
}

TEST_F(Surface, RectangleNeedsFivePixels)
{
    surface->setMode(2);
    QSignalSpy region(surface.get(), &QSubWidget::sig_selectRegion);
    QSignalSpy band(surface.get(), &QSubWidget::sig_RectanglePoint);
    send(QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton);
    // 3 pixels across and 4 down: neither side reaches 5, so the release selects nothing.
    send(QEvent::MouseMove, QPoint(103, 104), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(103, 104), Qt::NoButton);
    EXPECT_EQ(region.count(), 0);

    send(QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton);
    // Now the drag reaches exactly 5 pixels down, and the next move widens it.
    send(QEvent::MouseMove, QPoint(103, 105), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(900, 105), Qt::LeftButton); // clamped to the surface
    send(QEvent::MouseButtonRelease, QPoint(900, 105), Qt::NoButton);
    ASSERT_EQ(region.count(), 1);
    EXPECT_EQ(region.at(0).at(0).value<void*>(), surface->handle());
    EXPECT_EQ(region.at(0).at(1).toPoint(), QPoint(100, 100));
    // The x of 900 is cut to the surface's width of 400, while y stays at 105.
    EXPECT_EQ(region.at(0).at(2).toPoint(), QPoint(400, 105));
    EXPECT_EQ(region.at(0).at(3).toInt(), 400);
    ASSERT_GE(band.count(), 1);
    EXPECT_EQ(band.last().at(2).toPoint(), QPoint(0, 0)) << "the band is cleared";
}

TEST_F(Surface, FrameFitsTheRatio)
{
    EXPECT_EQ(surface->heightForWidth(640), 480);
    // The height is three quarters of the width, cut to a whole number: 7.5 becomes 7.
    EXPECT_EQ(surface->heightForWidth(10), 7);
    EXPECT_EQ(surface->nativeFrame()->geometry(), QRect(0, 0, 400, 300));
    surface->setKeepRatio(true);
    surface->setRatio(1.7777);
    // The width limits here: 400 / 1.7777 gives a height of 225, and half of the remaining 75
    // rows, cut to 37, goes above the frame.
    EXPECT_EQ(surface->nativeFrame()->geometry(), QRect(0, 37, 400, 225));
    surface->setRatio(1.0);
    // Now the height limits: a square of 300 leaves 100 columns, 50 on each side.
    EXPECT_EQ(surface->nativeFrame()->geometry(), QRect(50, 0, 300, 300));
    surface->setKeepRatio(false);
    EXPECT_EQ(surface->nativeFrame()->geometry(), QRect(0, 0, 400, 300));
}

TEST_F(Surface, NativeFrameIsItsOwnWindow)
{
    QWidget* frame = surface->nativeFrame();
    EXPECT_TRUE(frame->testAttribute(Qt::WA_NativeWindow));
    EXPECT_TRUE(frame->testAttribute(Qt::WA_NoSystemBackground));
    // Without a paint engine and a system background Qt does not paint over what is drawn straight
    // into the window behind the handle.
    EXPECT_EQ(frame->paintEngine(), nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(frame->winId()), surface->handle());
}

} // namespace

namespace {

TEST(PaneImages, AreInTheResource)
{
    QStringList names = {"play", "pause", "slideBlock", "configIcon"};
    for (const char* base : {"play_open", "play_screenshot", "play_save"})
        names << base << QString(base) + "_press";
    for (const char* base : {"stop", "fast", "slow"})
        names << QString(base) + "_normal" << QString(base) + "_press";
    for (const char* zone : {"center", "up", "down", "left", "right", "leftup", "leftdown",
                             "rightup", "rightdown"})
        names << QString("ptz") + zone;
    // A wrong resource path raises no error; it only gives a null pixmap, and the button or slider
    // using it would stay blank.
    for (const QString& name : names)
        EXPECT_FALSE(QPixmap(":/resources/images/" + name + ".png").isNull()) << name.toStdString();
}

TEST(PlaybackPane, BarsOnRequestAndTheSpeedTable)
{
    CVideoWnd wnd(nullptr);
    wnd.initPanes(2, 4, 5, false);
    auto* pane = qobject_cast<CPlaybackWidget*>(wnd.paneOf(wnd.wndOfIndex(0)));
    ASSERT_NE(pane, nullptr);
    // The speed message arrives before the label exists, and the pane has to ignore it. The label,
    // slider and buttons come with the build calls below.
    emit pane->sig_wndMesInfo(WND_MES_SPEED, 512, QString()); // no bars yet: nothing
    EXPECT_EQ(pane->speedLabel(), nullptr);
    pane->buildWidgets();
    pane->buildTopBar();
    pane->buildPlayBar();
    // Speeds count in units of 1024 for normal play: 512 / 1024 is 1/2X and 8192 / 1024 is 8X. A
    // value without an entry, such as 3000, empties the label.
    const std::pair<int, const char*> speeds[] = {{128, "1/8X"}, {512, "1/2X"}, {1024, "1X"},
                                                  {8192, "8X"}, {3000, ""}};
    for (const auto& [speed, label] : speeds) {
        wnd.setPlaySpeed(wnd.wndOfIndex(0), speed);
        EXPECT_EQ(pane->speedLabel()->text(), label) << speed;
    }
    wnd.setPlayPos(wnd.wndOfIndex(0), 400);
    EXPECT_EQ(pane->slider()->value(), 400);

    QSignalSpy clicked(&wnd, &CVideoWnd::wndBtnClicked);
    QSignalSpy moved(&wnd, &CVideoWnd::sig_SliderMoved);
    pane->playButton()->click();
    // The save button reports BTN_RECORD, the code that listeners have to handle for it.
    pane->saveButton()->click();
    ASSERT_EQ(clicked.count(), 2);
    EXPECT_EQ(clicked.at(0).at(1).value<Btn_Type_EX>(), BTN_PLAY);
    EXPECT_EQ(clicked.at(1).at(1).value<Btn_Type_EX>(), BTN_RECORD);
    // Called directly in place of a mouse release; it reports the slider's present value, the 400
    // set above.
    pane->slot_sliderReleased();
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.at(0).at(1).toInt(), 400);

    emit pane->sig_setBtnCheck(BTN_PLAY, true);
    EXPECT_TRUE(pane->playButton()->isChecked());
    // The reset has to undo both the checked play button and the slider position, or the next
    // recording would start with the old state.
    wnd.resetPane(wnd.wndOfIndex(0));
    EXPECT_FALSE(pane->playButton()->isChecked());
    EXPECT_EQ(pane->slider()->value(), 0);
}

} // namespace

namespace {

TEST(AlarmPane, StopActivatesThenReportsCodeZero)
{
    CAlarmWidget pane(nullptr, 0);
    QSignalSpy active(&pane, &CVideoWidget::sig_activWnd);
    QSignalSpy clicked(&pane, &CVideoWidget::sig_OnBtnClick);
    // Runs inside click(), so it proves that the pane is activated before the button is reported.
    QObject::connect(&pane, &CVideoWidget::sig_OnBtnClick, [&] { EXPECT_EQ(active.count(), 1); });
    pane.stopButton()->click();
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(1).value<Btn_Type_EX>(), BTN_STOP);
    EXPECT_EQ(clicked.at(0).at(0).value<void*>(), pane.handle());
}

} // namespace
