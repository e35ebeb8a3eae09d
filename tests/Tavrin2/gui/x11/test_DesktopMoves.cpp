// The skinned windows on a desktop, driven through the X server as a user's
// mouse: a click leaves the main dialog where it is, a drag moves it, a
// double-click reaches a panel, the disk dialog stays above the main dialog
// and every dialog's window holds its contents. The same cases run on a
// bare server and under a window manager.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QGuiApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <functional>
#include <string>
#include <vector>

#include "CConfirmDlg.h"
#include "CDiskDlg.h"
#include "CDvxCtrl.h"
#include "CFormatDlg.h"
#include "CMainDlg.h"
#include "CPanelDlg.h"
#include "MainDlgLayout.h"
#include "Tavrin2/OpenCard.h"
#include "Tavrin2/DemoCard.h"
#include "Tavrin2/DrivesEnv.h"
#include "support/ShownPictures.h"
#include "support/XDesktop.h"
#include "Tavrin2/MouseOnX11.h"
#include "Tavrin2/OnX11.h"
#include "support/XInput.h"

namespace {

QPoint CentreOf(const QWidget* w)
{
    return w->mapToGlobal(w->rect().center());
}

// Where the server has a panel: its own window when it floats or fills the
// screen, else its place in the main dialog's window (asking a docked panel
// for a window of its own would make it one, which the program never does).
QRect PanelOnRoot(const QWidget& panel)
{
    if (panel.isWindow())
        return OnRoot(panel);
    const QWidget* top = panel.window();
    return QRect(OnRoot(*top).topLeft() + panel.mapTo(top, QPoint(0, 0)), panel.size());
}

// The topmost window the screen shows over the area: the last viewable
// child of the root (a top level, or a window manager's frame) that meets it.
Window TopmostOver(const QRect& area)
{
    const std::vector<Window> order = xinput::StackingOrder();
    for (auto w = order.rbegin(); w != order.rend(); ++w) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(xinput::Dpy(), *w, &a) || a.map_state != IsViewable)
            continue;
        if (QRect(a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width).intersects(area))
            return *w;
    }
    return 0;
}

// True when no client holds or freezes the pointer (a window manager's
// grab of a press is over).
bool PointerIsFree()
{
    Display* d = xinput::Dpy();
    if (XGrabPointer(d, DefaultRootWindow(d), False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) !=
        GrabSuccess)
        return false;
    XUngrabPointer(d, CurrentTime);
    XSync(d, False);
    return true;
}

// Waits for the pointer to be free on the server alone: Qt's loop, busy
// with the pictures, is not run meanwhile.
bool UntilPointerIsFree()
{
    QDeadlineTimer limit(10000);
    while (!PointerIsFree()) {
        if (limit.hasExpired())
            return false;
        QThread::usleep(500);
    }
    return true;
}

// The main dialog shown at a place of its own with its panels, without a
// card.
class Desktop : public testing::Test {
protected:
    void SetUp() override
    {
        dlg.Ctrl()->SetAudioDevice("null");
        dlg.openFolder = [](const QString&) {};
        dlg.move(60, 40);
        // Modal, as the program runs it.
        dlg.setWindowModality(Qt::ApplicationModal);
        // The panels as a card's play shows them.
        for (int ch = 0; ch < 4; ++ch)
            dlg.Panel(ch)->show();
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 10000));
        ASSERT_TRUE(WaitFor([&] { return OnRoot(dlg).isValid() && OnRoot(dlg).width() == dlg.width(); }));
    }
    void TearDown() override
    {
        for (int ch = 0; ch < 4; ++ch)
            if (auto* p = qobject_cast<CPanelDlg*>(dlg.Panel(ch)))
                p->Dock();
    }
    // Clicks at p, then moves the pointer to the centre of `to` and waits
    // until Qt has both.
    void ClickThenGoTo(const QPoint& p, QWidget* to)
    {
        Arrivals seen;
        xinput::Click(p.x(), p.y());
        ASSERT_TRUE(WaitFor([&] { return seen.releases >= 1; }));
        const QPoint c = CentreOf(to);
        xinput::MoveTo(c.x(), c.y());
        ASSERT_TRUE(WaitFor([&] { return seen.entered == to; }));
    }

    CMainDlg dlg;
};

TEST_F(Desktop, ClickOnAPanelOrTheStripLeavesTheDialogInPlace)
{
    const QRect before = OnRoot(dlg);
    ClickThenGoTo(CentreOf(dlg.Panel(0)), dlg.Panel(3));
    EXPECT_EQ(OnRoot(dlg), before);
    EXPECT_EQ(qobject_cast<CPanelDlg*>(dlg.Panel(0))->mode(), CPanelDlg::kDocked);
    KeepScreen("after-panel-click");

    // The strip over the list swaps the list and the speed gauge.
    const bool listShown = dlg.RecordListCtrl()->isVisible();
    ClickThenGoTo(dlg.mapToGlobal(QPoint(20, 2)), dlg.Panel(1));
    EXPECT_NE(dlg.RecordListCtrl()->isVisible(), listShown);
    EXPECT_EQ(OnRoot(dlg), before);
    ClickThenGoTo(dlg.mapToGlobal(QPoint(20, 2)), dlg.Panel(2));
    EXPECT_EQ(dlg.RecordListCtrl()->isVisible(), listShown);
    EXPECT_EQ(OnRoot(dlg), before);
}

// A drag on a panel moves the main dialog with the pointer, and only while
// the button is held.
TEST_F(Desktop, DragMovesTheDialogByTheDrag)
{
    const QRect before = OnRoot(dlg);
    const QPoint from = CentreOf(dlg.Panel(0));
    const QPoint by(120, 80);
    HeldDrag(*dlg.Panel(0), from, by);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(WaitFor([&] { return OnRoot(dlg).topLeft() - before.topLeft() == by; }))
        << "moved by " << (OnRoot(dlg).topLeft() - before.topLeft()).x() << ","
        << (OnRoot(dlg).topLeft() - before.topLeft()).y();
    // Released: the dialog no longer follows the pointer, and the next
    // click is the program's.
    const QRect after = OnRoot(dlg);
    ClickThenGoTo(CentreOf(dlg.Panel(3)), dlg.Panel(2));
    EXPECT_EQ(OnRoot(dlg), after);
}

// Double-clicks on a playing channel: docked → floating → full screen →
// docked. The floating and the full-screen window are the topmost, show the
// channel's pictures and take the next double-click, while the main dialog
// runs modal as the program runs it.
TEST_F(Desktop, DoubleClicksReachAPanel)
{
    const std::string card = DemoCard();
    ASSERT_FALSE(card.empty()) << "no demo card";
    DrivesEnv drives(card);
    ASSERT_TRUE(OpenListedCard(dlg, 0));
    ASSERT_TRUE(dlg.StartPlay(0));
    const QRect before = OnRoot(dlg);
    const int modes[] = {CPanelDlg::kFloating, CPanelDlg::kFullScreen, CPanelDlg::kDocked};
    for (int ch = 0; ch < 4; ++ch) {
        auto* panel = qobject_cast<CPanelDlg*>(dlg.Panel(ch));
        ASSERT_NE(panel, nullptr);
        for (int mode : modes) {
            SCOPED_TRACE(testing::Message() << "channel " << ch + 1 << " towards mode " << mode);
            ASSERT_TRUE(WaitFor([&] { return panel->isVisible() && OnRoot(*panel->window()).isValid(); }));
            (void)QTest::qWaitForWindowExposed(panel->window(), 10000);
            // Where the server has the panel is where Qt has it (a window
            // manager places a new window after it is mapped).
            ASSERT_TRUE(WaitFor([&] { return PanelOnRoot(*panel).topLeft() == panel->mapToGlobal(QPoint(0, 0)); }));
            const QPoint c = CentreOf(panel);
            Arrivals seen;
            // The pointer comes to rest on the panel first, as a hand's
            // would, and the server has the panel there, uncovered.
            xinput::MoveTo(c.x(), c.y());
            ASSERT_TRUE(WaitFor([&] { return PointerIsOn(*panel->window()); }));
            // Two clicks as a hand makes them, within the double-click
            // interval on the server's clock however busy the program is
            // with the pictures; the second once a window manager's grab of
            // the first press is over (it takes a press that comes while it
            // holds the pointer).
            xinput::Press();
            xinput::Release();
            ASSERT_TRUE(UntilPointerIsFree());
            xinput::Press();
            xinput::Release();
            ASSERT_TRUE(WaitFor([&] { return seen.doubleClicks >= 1; }))
                << "presses at " << (seen.pressTimes.empty() ? 0 : seen.pressTimes.front()) << " .. "
                << (seen.pressTimes.empty() ? 0 : seen.pressTimes.back()) << " (" << seen.pressTimes.size() << ")";
            ASSERT_TRUE(WaitFor([&] { return panel->mode() == mode; }));
            if (mode == CPanelDlg::kDocked)
                continue;
            // In front of the main dialog, its pictures on the screen.
            const Window own = xinput::TopLevelOf(panel->winId());
            ASSERT_TRUE(WaitFor([&] { return xinput::IsAbove(own, xinput::TopLevelOf(dlg.winId())); }));
            const int pictures = panel->Pictures();
            ASSERT_TRUE(WaitFor([&] { return panel->Pictures() > pictures + 2; }, 30000));
            // Its title gives the size of the pictures it shows.
            const QString title = QString::asprintf("Channel-%.2d 352x288", ch + 1);
            EXPECT_TRUE(WaitFor([&] { return panel->windowTitle() == title; })) << panel->windowTitle().toStdString();
            const QRect area = PanelOnRoot(*panel);
            // Nothing else on the screen lies over it (its frame under a
            // window manager, which may be a new one since the mode changed).
            EXPECT_TRUE(WaitFor([&] { return TopmostOver(area) == xinput::TopLevelOf(panel->winId()); }))
                << "under " << TopmostOver(area);
            // The screen shows the channel's pictures there (frame code).
            ASSERT_TRUE(WaitFor([&] {
                const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                const auto code = shown::CodeIn(shot, area);
                return code && code->channel == ch;
            }));
            if (mode == CPanelDlg::kFullScreen) {
                EXPECT_EQ(area.size(), QGuiApplication::primaryScreen()->geometry().size());
            }
            if (ch == 0)
                KeepScreen(mode == CPanelDlg::kFullScreen ? "panel-full-screen" : "panel-floating");
        }
        EXPECT_EQ(panel->parentWidget(), &dlg);
    }
    dlg.StopPlay();
    EXPECT_EQ(OnRoot(dlg), before);
}

// The Playback window is stacked above the main dialog, and stays there
// after a click on the main dialog.
TEST_F(Desktop, DiskDialogStaysAboveTheMainDialog)
{
    dlg.OnCommand(MainDlg::kPlayback);
    CDiskDlg* disk = dlg.DiskDlg();
    ASSERT_NE(disk, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(disk, 10000));
    // Out of the way of the click.
    disk->move(dlg.x() + 40, dlg.frameGeometry().bottom() - 40);
    ASSERT_TRUE(WaitFor([&] { return xinput::IsAbove(disk->winId(), dlg.winId()); }));
    ClickThenGoTo(CentreOf(dlg.Panel(0)), dlg.Panel(1));
    // A window manager restacks on the press, before it lets the click through.
    EXPECT_TRUE(xinput::IsAbove(disk->winId(), dlg.winId()));
    EXPECT_TRUE(disk->isVisible());
    KeepScreen("disk-over-main");
    disk->hide();
}

// Each dialog's window is at least as large as its contents need.
TEST_F(Desktop, DialogWindowsHoldTheirContents)
{
    CConfirmDlg confirm(&dlg);
    CFormatDlg format(&dlg, &dlg);
    dlg.OnCommand(MainDlg::kPlayback);
    QWidget* disk = dlg.DiskDlg();
    for (QWidget* w : {static_cast<QWidget*>(&confirm), static_cast<QWidget*>(&format), disk}) {
        SCOPED_TRACE(w->windowTitle().toStdString());
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 10000));
        const QSize need = w->layout()->minimumSize();
        ASSERT_TRUE(WaitFor([&] { return OnRoot(*w).isValid(); }));
        const QRect onRoot = OnRoot(*w);
        EXPECT_GE(onRoot.width(), need.width());
        EXPECT_GE(onRoot.height(), need.height());
        // Whole on the screen.
        EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(onRoot))
            << onRoot.x() << "," << onRoot.y() << " " << onRoot.width() << "x" << onRoot.height();
        w->hide();
    }
}

// The skinned main dialog has no frame of the window manager's: the skin
// draws its own title.
TEST_F(Desktop, MainDialogIsFrameless)
{
    EXPECT_TRUE(dlg.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(OnRoot(dlg).size(), dlg.size());
    if (DesktopHasWindowManager()) {
        // The frame window the manager gives it is no larger than the dialog.
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(xinput::RootGeometry(xinput::TopLevelOf(dlg.winId()), &x, &y, &w, &h));
        EXPECT_EQ(QSize(w, h), dlg.size());
    }
}

}  // namespace
