/*
 * Tests bars that move their window when dragged, using made-up mouse events at chosen screen
 * positions. The helper struct shows a window at a known place with a bar along its top, so an
 * expected position is that origin plus the mouse's travel. CDialogTitle moves, maximises and
 * hides its window itself, while CMoveWndHander only signals the offsets and leaves the moving to
 * its receiver.
 */
#include "CDialogTitle.h"
#include "CMoveWndHander.h"
#include "CStyle.h"

#include "KitTestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

using kit_test::sendMouse;

namespace {

// A window of 300 by 200 at (100, 120) with its bar. The bar is a child of the window member,
// which deletes it, so the pointer needs no cleanup.
struct TitledWindow {
    TitledWindow()
    {
        // Without a frame pos() and geometry() agree, and the tests compare both with the same
        // numbers.
        window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        window.setGeometry(100, 120, 300, 200);
        bar = new CDialogTitle(&window);
        bar->setGeometry(0, 0, 300, 30);
        bar->setSkinPath(CStyle::skinDir());
        window.show();
    }
    QWidget window;
    CDialogTitle* bar = nullptr;
};

} // namespace

TEST(CTitleBar, ButtonsSitRightToLeft)
{
    TitledWindow w;
    // The buttons are 23 wide and packed without gaps, ending 2 pixels from the right edge: 300 -
    // 25 = 275, then 252 and 229. The hidden minimise button is placed all the same.
    EXPECT_EQ(w.bar->m_closeButton->geometry(), QRect(275, 3, 23, 23));
    EXPECT_EQ(w.bar->m_maxButton->geometry(), QRect(252, 3, 23, 23));
    EXPECT_EQ(w.bar->m_minButton->geometry(), QRect(229, 3, 23, 23));
    EXPECT_TRUE(w.bar->m_minButton->isHidden());
    EXPECT_EQ(w.bar->m_closeButton->objectName(), "SysClose");
    EXPECT_EQ(w.bar->objectName(), "DlgTitleBar");
    EXPECT_EQ(w.bar->titleAlignment(), Qt::AlignCenter);
    EXPECT_FALSE(w.bar->logo().isNull());
}

TEST(CTitleBar, SetTitleTitlesTheWindow)
{
    TitledWindow w;
    // The helper sets no title, so this text is the bar's own default.
    EXPECT_EQ(w.bar->title(), "test title");
    w.bar->setTitle("Color");
    EXPECT_EQ(w.bar->title(), "Color");
    EXPECT_EQ(w.window.windowTitle(), "Color");
}

TEST(CTitleBar, DragMovesTheWindowByTheMouseDistance)
{
    TitledWindow w;
    // The screen position of the local point (50, 15) in a window at (100, 120).
    const QPoint press(150, 135);
    sendMouse(w.bar, QEvent::MouseButtonPress, Qt::LeftButton, {50, 15}, press);
    sendMouse(w.bar, QEvent::MouseMove, Qt::NoButton, {60, 20}, press + QPoint(10, 5), Qt::LeftButton);
    EXPECT_EQ(w.window.pos(), QPoint(110, 125));
    sendMouse(w.bar, QEvent::MouseMove, Qt::NoButton, {0, 0}, press + QPoint(-30, 40), Qt::LeftButton);
    // The distance counts from the press, not from the previous move: (100 - 30, 120 + 40) is (70,
    // 160).
    EXPECT_EQ(w.window.pos(), QPoint(70, 160));
    sendMouse(w.bar, QEvent::MouseButtonRelease, Qt::LeftButton, {0, 0}, press + QPoint(-30, 40));
    // After the release a move without a button must leave the window where it is.
    sendMouse(w.bar, QEvent::MouseMove, Qt::NoButton, {0, 0}, press + QPoint(200, 200));
    EXPECT_EQ(w.window.pos(), QPoint(70, 160));

    // A right-button drag moves nothing.
    sendMouse(w.bar, QEvent::MouseButtonPress, Qt::RightButton, {50, 15}, press);
    sendMouse(w.bar, QEvent::MouseMove, Qt::NoButton, {60, 20}, press + QPoint(10, 5), Qt::RightButton);
    EXPECT_EQ(w.window.pos(), QPoint(70, 160));
}

TEST(CTitleBar, MaximiseAndRestoreThroughButtonAndDoubleClick)
{
    TitledWindow w;
    const QRect normal = w.window.geometry();
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();

    w.bar->m_maxButton->click();
    EXPECT_TRUE(w.bar->isBarMaximized());
    EXPECT_TRUE(w.bar->m_maxButton->isChecked());
    // Maximised means filling the screen's available area, which leaves out space reserved for
    // desktop panels.
    EXPECT_EQ(w.window.geometry(), work);

    w.bar->m_maxButton->click();
    EXPECT_FALSE(w.bar->isBarMaximized());
    EXPECT_FALSE(w.bar->m_maxButton->isChecked());
    EXPECT_EQ(w.window.geometry(), normal);

    sendMouse(w.bar, QEvent::MouseButtonDblClick, Qt::RightButton, {40, 10}, {140, 130});
    EXPECT_FALSE(w.bar->isBarMaximized());
    sendMouse(w.bar, QEvent::MouseButtonDblClick, Qt::LeftButton, {40, 10}, {140, 130});
    EXPECT_TRUE(w.bar->isBarMaximized());
    EXPECT_EQ(w.window.geometry(), work);

    // The lock is set while the bar is maximised, so the next double-click, which would otherwise
    // restore the window, must change nothing.
    w.bar->setDoubleClickLocked(true);
    sendMouse(w.bar, QEvent::MouseButtonDblClick, Qt::LeftButton, {40, 10}, {140, 130});
    EXPECT_TRUE(w.bar->isBarMaximized());
}

TEST(CTitleBar, DraggingAMaximisedWindowRestoresItFirst)
{
    TitledWindow w;
    const QSize normalSize = w.window.size();
    w.bar->onMaxNormal(true);
    ASSERT_TRUE(w.bar->isBarMaximized());
    const QPoint start = w.window.pos();
    const QPoint press(200, 10);
    sendMouse(w.bar, QEvent::MouseButtonPress, Qt::LeftButton, {200, 10}, press);
    sendMouse(w.bar, QEvent::MouseMove, Qt::NoButton, {220, 30}, press + QPoint(20, 20), Qt::LeftButton);
    EXPECT_FALSE(w.bar->isBarMaximized());
    EXPECT_EQ(w.window.size(), normalSize);
    // The old size returns but not the old position: the window moves from where it was while
    // maximised, by the mouse's travel of (20, 20).
    EXPECT_EQ(w.window.pos(), start + QPoint(20, 20));
}

TEST(CTitleBar, CompanionFollowsToTheRight)
{
    TitledWindow a;
    TitledWindow b;
    a.bar->setCompanion(b.bar);
    // The null call must not drop the companion set before it, or b would stay at its start
    // position.
    a.bar->setCompanion(nullptr); // ignored
    const QPoint press(150, 130);
    sendMouse(a.bar, QEvent::MouseButtonPress, Qt::LeftButton, {50, 10}, press);
    sendMouse(a.bar, QEvent::MouseMove, Qt::NoButton, {55, 10}, press + QPoint(5, 0), Qt::LeftButton);
    // QRect::right() is left + width - 1, so the + 1 makes the windows touch without overlap. Here
    // a moves to x 105 and b lands at (405, 120).
    EXPECT_EQ(b.window.pos(), QPoint(a.window.geometry().right() + 1, a.window.geometry().top()));
}

TEST(CDialogTitle, CloseHidesTheWindowAndReportsIt)
{
    TitledWindow w;
    QSignalSpy closed(w.bar, &CDialogTitle::closed);
    // A QPointer turns null when its object is destroyed, so it shows that closing only hides the
    // window. The window is a member of w and must not be deleted by the bar.
    QPointer<QWidget> window(&w.window);
    w.bar->m_closeButton->click();
    EXPECT_TRUE(w.window.isHidden());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(window.isNull());
}

TEST(CDialogTitle, SkinWithoutLogoKeepsThePreviousLogo)
{
    TitledWindow w;
    const QImage before = w.bar->logo().toImage();
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    w.bar->setSkinPath(empty.path());
    EXPECT_EQ(w.bar->logo().toImage(), before);
    // The new path is taken over even though it holds no logo.
    EXPECT_EQ(w.bar->skinPath(), empty.path());
}

TEST(CMoveWndHander, ReportsTheMovementSinceTheLastReport)
{
    CMoveWndHander bar;
    QSignalSpy moves(&bar, &CMoveWndHander::toMove);
    const QPoint press(300, 20);
    // Before any press there is no start point, so this move reports nothing.
    sendMouse(&bar, QEvent::MouseMove, Qt::NoButton, {0, 0}, press + QPoint(3, 3));
    EXPECT_EQ(moves.count(), 0);
    sendMouse(&bar, QEvent::MouseButtonPress, Qt::LeftButton, {0, 0}, press);
    sendMouse(&bar, QEvent::MouseMove, Qt::NoButton, {0, 0}, press + QPoint(5, 0), Qt::LeftButton);
    sendMouse(&bar, QEvent::MouseMove, Qt::NoButton, {0, 0}, press + QPoint(12, 3), Qt::LeftButton);
    sendMouse(&bar, QEvent::MouseButtonRelease, Qt::LeftButton, {0, 0}, press + QPoint(12, 3));
    sendMouse(&bar, QEvent::MouseMove, Qt::NoButton, {0, 0}, press + QPoint(40, 3));
    ASSERT_EQ(moves.count(), 2);
    EXPECT_EQ(moves.at(0), QVariantList({5, 0}));
    // The second offset is (12, 3) less (5, 0), the point of the last report. From the press it
    // would be (12, 3).
    EXPECT_EQ(moves.at(1), QVariantList({7, 3}));
}
