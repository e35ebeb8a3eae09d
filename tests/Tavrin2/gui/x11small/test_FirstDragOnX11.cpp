// The main dialog where the desktop puts it on a 1366 x 768 screen, run as
// the program runs it: the first drag on the skin's title strip moves it by
// the drag, and so does a later one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include "CDvxCtrl.h"
#include "CMainDlg.h"
#include "support/XDesktop.h"
#include "Tavrin2/MouseOnX11.h"
#include "Tavrin2/OnX11.h"
#include "support/XInput.h"

namespace {

void DragsMoveByTheDrag(CMainDlg& dlg)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 10000));
    ASSERT_TRUE(WaitFor([&] { return OnRoot(dlg).isValid() && OnRoot(dlg).width() == dlg.width(); }));
    // A window manager has taken the window into its frame (and placed it)
    // before the window is shown.
    if (DesktopHasWindowManager()) {
        ASSERT_TRUE(WaitFor([&] { return xinput::TopLevelOf(dlg.winId()) != dlg.winId(); }));
    }
    const QPoint by[] = {QPoint(100, 40), QPoint(-60, 30)};
    for (const QPoint& step : by) {
        const QRect before = OnRoot(dlg);
        SCOPED_TRACE(testing::Message() << "from " << before.x() << "," << before.y());
        HeldDrag(dlg, before.topLeft() + QPoint(dlg.width() / 2, 8), step);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        QPoint moved;
        EXPECT_TRUE(WaitFor([&] {
            moved = OnRoot(dlg).topLeft() - before.topLeft();
            return (moved - step).manhattanLength() <= 2;
        })) << "moved by " << moved.x() << "," << moved.y();
    }
}

TEST(FirstDrag, MovesTheMainDialogByTheDrag)
{
    CMainDlg dlg;
    dlg.Ctrl()->SetAudioDevice("null");
    dlg.openFolder = [](const QString&) {};
    QTimer::singleShot(0, &dlg, [&dlg] {
        DragsMoveByTheDrag(dlg);
        dlg.done(0);
    });
    dlg.exec();
}

}  // namespace
