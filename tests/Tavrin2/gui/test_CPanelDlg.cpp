// The channel panels of the main dialog: docked in its grid, floating sized
// to the picture with its ratio kept, full screen, and back (no window
// manager: states, not frames, are checked).
#include <gtest/gtest.h>

#include <QTest>

#include "CMainDlg.h"
#include "CPanelDlg.h"
#include "support/QtWait.h"

namespace {

void FeedPicture(CPanelDlg* p, int w, int h)
{
    VideoPicture pic;
    pic.width = w;
    pic.height = h;
    pic.depth = 32;
    pic.data.assign(size_t(w) * size_t(h) * 4, 0x80);
    p->Picture(std::move(pic));
}

CPanelDlg* PanelOf(const CMainDlg& dlg, int ch)
{
    return qobject_cast<CPanelDlg*>(dlg.Panel(ch));
}

TEST(CPanelDlg, DocksFloatsGoesFullScreenAndDocksAllFour)
{
    CMainDlg dlg;
    dlg.show();
    CPanelDlg* p = PanelOf(dlg, 1);
    ASSERT_NE(p, nullptr);
    // Shown as play shows them.
    for (int ch = 0; ch < 4; ++ch)
        PanelOf(dlg, ch)->show();
    const QRect cell = p->geometry();
    EXPECT_EQ(p->mode(), CPanelDlg::kDocked);
    EXPECT_EQ(p->parentWidget(), &dlg);
    EXPECT_FALSE(p->isWindow());
    FeedPicture(p, 352, 288);
    WAIT_COMPARE(p->Pictures(), 1, 5000);

    QTest::mouseDClick(p, Qt::LeftButton);
    EXPECT_EQ(p->mode(), CPanelDlg::kFloating);
    EXPECT_TRUE(p->isWindow());
    // A window of its own, still the main dialog's child (above it, not
    // blocked by its modality).
    EXPECT_EQ(p->parentWidget(), &dlg);
    EXPECT_EQ(p->windowTitle(), "Channel-02 352x288");
    EXPECT_EQ(p->size(), QSize(352, 288));
    EXPECT_TRUE(p->isVisible());
    // A new picture size renews the title.
    FeedPicture(p, 704, 576);
    WAIT_COMPARE(p->windowTitle(), QString("Channel-02 704x576"), 5000);
    // Resizing keeps the picture's ratio.
    p->resize(800, 100);
    WAIT_COMPARE(p->height(), 800 * 576 / 704, 5000);

    QTest::mouseDClick(p, Qt::LeftButton);
    EXPECT_EQ(p->mode(), CPanelDlg::kFullScreen);
    EXPECT_TRUE(p->windowState() & Qt::WindowFullScreen);
    EXPECT_TRUE(p->windowFlags() & Qt::FramelessWindowHint);

    PanelOf(dlg, 3)->hide();
    QTest::mouseDClick(p, Qt::LeftButton);
    EXPECT_EQ(p->mode(), CPanelDlg::kDocked);
    EXPECT_EQ(p->parentWidget(), &dlg);
    EXPECT_FALSE(p->windowState() & Qt::WindowFullScreen);
    // Back in its place on the main dialog, and every panel shown.
    EXPECT_EQ(p->geometry(), cell);
    for (int ch = 0; ch < 4; ++ch)
        WAIT_VERIFY(PanelOf(dlg, ch)->isVisible(), 5000);
}

TEST(CPanelDlg, UnknownPictureSizeResizesFreelyAndEscapeOrStopDocks)
{
    CMainDlg dlg;
    dlg.show();
    CPanelDlg* p = PanelOf(dlg, 0);
    p->CycleMode();
    ASSERT_EQ(p->mode(), CPanelDlg::kFloating);
    EXPECT_EQ(p->windowTitle(), "Channel-01 0x0");
    p->resize(500, 200);
    QTest::qWait(50);
    EXPECT_EQ(p->size(), QSize(500, 200));
    QTest::keyClick(p, Qt::Key_Escape);
    EXPECT_EQ(p->mode(), CPanelDlg::kDocked);
    EXPECT_EQ(p->parentWidget(), &dlg);

    p->CycleMode();
    p->CycleMode();
    ASSERT_EQ(p->mode(), CPanelDlg::kFullScreen);
    dlg.StopPlay();
    EXPECT_EQ(p->mode(), CPanelDlg::kDocked);
    EXPECT_FALSE(p->isWindow());
}

TEST(CPanelDlg, AFloatingPanelEndsWithTheMainDialog)
{
    auto* dlg = new CMainDlg;
    QPointer<CPanelDlg> p = PanelOf(*dlg, 2);
    p->CycleMode();
    ASSERT_TRUE(p->isWindow());
    delete dlg;
    EXPECT_TRUE(p.isNull());
}

}  // namespace
