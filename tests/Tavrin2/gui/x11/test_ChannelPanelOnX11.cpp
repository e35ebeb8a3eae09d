// A channel panel on the X server: one paint per picture the engine hands
// it, and at most one more when part of it is exposed again.
#include "CChannelPanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "support/XInput.h"  // Xlib after Qt

#include <functional>
#include <thread>

namespace {

// Runs Qt's loop until done() or 5 s.
bool Until(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Runs Qt's loop for ms; whatever is pending gets painted.
void Settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

VideoPicture Picture(int n)
{
    VideoPicture p;
    p.width = 352;
    p.height = 288;
    p.depth = 32;
    p.stride = 352 * 4;
    p.data.assign(size_t(p.stride) * 288, uint8_t(n * 5));
    return p;
}

TEST(ChannelPanelOnX11, PaintsOncePerPictureAndAtMostOnceMoreWhenExposed)
{
    CChannelPanel panel(0);
    panel.setGeometry(40, 40, 497, 373);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    Settle(200);
    const int base = panel.Paints();
    ASSERT_GE(base, 1);

    for (int i = 1; i <= 50; ++i) {
        std::thread engine([&panel, i] { panel.Picture(Picture(i)); });
        engine.join();
        ASSERT_TRUE(Until([&] { return panel.Paints() >= base + i; })) << "picture " << i;
    }
    Settle(200);
    EXPECT_EQ(panel.Paints(), base + 50);
    EXPECT_EQ(panel.Pictures(), 50);
    EXPECT_EQ(qRed(panel.LastImage().pixel(10, 10)), 250);

    // A window over the panel goes away: the panel is exposed and paints.
    QWidget cover;
    cover.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    cover.setGeometry(100, 100, 200, 150);
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    Settle(100);
    EXPECT_NE(xinput::RootPixel(200, 175) & 0xFFFFFF, 0xFAFAFAu);
    const int covered = panel.Paints();
    cover.hide();
    // The picture is back on the screen, painted once more at most (Qt may
    // put it back from its backing store without a paint).
    EXPECT_TRUE(Until([&] { return (xinput::RootPixel(200, 175) & 0xFFFFFF) == 0xFAFAFAu; }));
    Settle(200);
    EXPECT_LE(panel.Paints(), covered + 1);
}

} // namespace
