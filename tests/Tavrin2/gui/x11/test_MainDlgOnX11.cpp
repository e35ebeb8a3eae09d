// The skinned main dialog plays the demo card's four channels on an X
// server; the X root window is read back (and kept as a PNG under the build
// tree for a look).
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "CChannelPanel.h"
#include "CDvxCtrl.h"
#include "CMainDlg.h"
#include "CVxSkinSldButton.h"
#include "DvxNotify.h"
#include "Tavrin2/OpenCard.h"
#include "Tavrin2/DemoCard.h"
#include "Tavrin2/DrivesEnv.h"
#include "support/QtWait.h"
#include "support/ShownPictures.h"
#include "support/XInput.h"

namespace {

std::string BuildDir()
{
    const char* build = std::getenv("QUORBIN_BINARY_DIR");
    return build ? build : "";
}

// The X root window as the server holds it; also written to the build
// tree with `import` when ImageMagick is there.
QImage ScreenShot(const QString& name)
{
    QCoreApplication::processEvents();
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QString dir = QString::fromStdString(BuildDir()) + "/tavrin2-shots";
    QDir().mkpath(dir);
    if (!QStandardPaths::findExecutable("import").isEmpty())
        QProcess::execute("import", {"-window", "root", dir + "/" + name});
    else
        shot.save(dir + "/" + name);
    return shot;
}

TEST(MainDlgOnX11, PlaysTheDemoCardsFourChannelsOnTheSkin)
{
    const std::string card = DemoCard();
    ASSERT_FALSE(card.empty()) << "no demo card";
    DrivesEnv drives(card);
    CMainDlg dlg;
    dlg.Ctrl()->SetAudioDevice("null");
    dlg.openFolder = [](const QString&) {};
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 10000));
    ASSERT_TRUE(OpenListedCard(dlg, 0));
    ASSERT_TRUE(dlg.StartPlay(0));
    for (int ch = 0; ch < 4; ++ch)
        WAIT_VERIFY(dlg.Panel(ch)->Pictures() >= 3, 30000);
    WAIT_VERIFY(dlg.GSensor().size() > 10, 30000);

    const QImage shot = ScreenShot("main-dialog.png");
    ASSERT_FALSE(shot.isNull());
    for (int ch = 0; ch < 4; ++ch) {
        const QRect r(dlg.mapToGlobal(dlg.Panel(ch)->geometry().topLeft()), dlg.Panel(ch)->size());
        // The panel shows its own channel's picture, read from the screen.
        const auto code = shown::CodeIn(shot, r);
        ASSERT_TRUE(code.has_value()) << "channel " << ch + 1;
        EXPECT_EQ(code->channel, ch) << "channel " << ch + 1;
    }
    // The skin's title band and a transport button are on the screen.
    const QRgb band = shot.pixel(dlg.mapToGlobal(QPoint(dlg.width() / 2, 10)));
    EXPECT_GT(qBlue(band), qRed(band) + 40);

    // The list folded away: the G-sensor curves and the speed gauge show.
    QTest::mouseClick(&dlg, Qt::LeftButton, Qt::NoModifier, QPoint(20, 2));
    ASSERT_FALSE(dlg.RecordListCtrl()->isVisible());
    // The vehicle data follows the pictures on screen: the curves grow
    // as play goes on.
    const double s = dlg.Scale();
    const QRect curves(dlg.mapToGlobal(QPoint(int(9 * s), int(281 * s))), QSize(int(251 * s), int(73 * s)));
    int red = 0;
    QtWaitFor(
        [&] {
            dlg.repaint();
            const QImage gauges = ScreenShot("main-dialog-gauges.png");
            red = 0;
            for (int y = curves.top(); y <= curves.bottom(); ++y)
                for (int x = curves.left(); x <= curves.right(); ++x) {
                    const QRgb c = gauges.pixel(x, y);
                    red += qRed(c) > 240 && qGreen(c) < 20 && qBlue(c) < 20 ? 1 : 0;
                }
            return red > 10;
        },
        30000);
    EXPECT_GT(red, 10);
    dlg.StopPlay();
}

// The operator moves the position slider during play, stops and opens a
// card again: the slider starts again at the left, as the screen shows it.
TEST(MainDlgOnX11, PositionSliderStartsAgainForAnotherCard)
{
    const std::string card = DemoCard();
    ASSERT_FALSE(card.empty()) << "no demo card";
    DrivesEnv drives(card);
    CMainDlg dlg;
    dlg.Ctrl()->SetAudioDevice("null");
    dlg.openFolder = [](const QString&) {};
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 10000));
    CVxSkinSldButton* slider = dlg.PositionSlider();
    ASSERT_NE(slider, nullptr);
    // Where the server has it (a window manager may have placed the dialog
    // elsewhere than Qt asked).
    QRect r;
    ASSERT_TRUE(QtWaitFor(
        [&] {
            int x = 0, y = 0, w = 0, h = 0;
            xinput::RootGeometry(dlg.winId(), &x, &y, &w, &h);
            r = QRect(QPoint(x, y) + slider->mapTo(&dlg, QPoint(0, 0)), slider->size());
            return w == dlg.width();
        },
        10000));
    auto onScreen = [&] {
        QCoreApplication::processEvents();
        return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
    };
    QImage atStart;
    ASSERT_TRUE(QtWaitFor(
        [&] {
            const QImage a = onScreen();
            atStart = onScreen();
            return a == atStart && !atStart.isNull();
        },
        10000));
    ASSERT_TRUE(OpenListedCard(dlg, 0));
    ASSERT_TRUE(dlg.StartPlay(0));
    WAIT_VERIFY(dlg.Panel(0)->Pictures() >= 3, 30000);
    // A click at two thirds of the slider moves the thumb there.
    xinput::Click(r.x() + r.width() * 2 / 3, r.y() + r.height() / 2);
    xinput::MoveTo(r.x() + r.width() / 2, r.y() - 100);  // off the slider: no hover look
    WAIT_VERIFY(slider->thumbX() > r.width() / 3, 10000);
    WAIT_VERIFY(onScreen() != atStart, 10000);
    dlg.StopPlay();

    ASSERT_TRUE(OpenListedCard(dlg, 0));
    EXPECT_EQ(slider->thumbX(), 0);
    EXPECT_TRUE(QtWaitFor([&] { return onScreen() == atStart; }, 10000)) << "the thumb stays where play left it";
}

// The G-sensor curves and the speed needle follow the chunk records on the
// screen once the record list is folded away from over them.
TEST(MainDlgOnX11, GaugesOnTheScreenFollowTheChunkRecords)
{
    CMainDlg dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 10000));
    const double s = dlg.Scale();
    QPoint at;
    ASSERT_TRUE(QtWaitFor(
        [&] {
            int x = 0, y = 0, w = 0, h = 0;
            xinput::RootGeometry(dlg.winId(), &x, &y, &w, &h);
            at = QPoint(x, y);
            return w == dlg.width();
        },
        10000));
    // A click on the strip above the list folds it away.
    ASSERT_TRUE(dlg.RecordListCtrl()->isVisible());
    xinput::Click(at.x() + int(100 * s), at.y() + int(6 * s));
    WAIT_VERIFY(!dlg.RecordListCtrl()->isVisible(), 10000);
    xinput::MoveTo(at.x() + int(600 * s), at.y() + int(700 * s));

    const QRect curves(at + QPoint(int(9 * s), int(281 * s)), QSize(int(251 * s), int(73 * s)));
    const QPointF pivot(int(25 * s) + 108 * s, int(16 * s) + 87 * s);
    const QRect east(at + QPoint(int(pivot.x()) + 15, int(pivot.y()) - 3), QSize(20, 6));
    auto count = [](const QRect& r, bool (*pred)(QRgb)) {
        QCoreApplication::processEvents();
        const QImage img =
            QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += pred(img.pixel(x, y)) ? 1 : 0;
        return n;
    };
    auto pureRed = [](QRgb c) { return qRed(c) > 240 && qGreen(c) < 20 && qBlue(c) < 20; };
    auto needleRed = [](QRgb c) { return qRed(c) > 200 && qGreen(c) > 40 && qGreen(c) < 90 && qBlue(c) < 80; };
    EXPECT_EQ(count(curves, pureRed), 0);
    EXPECT_EQ(count(east, needleRed), 0);

    // Course 90 (east), x samples of 300; posted as the engine posts them,
    // again until the screen shows them (the panel repaints at most every
    // 150 ms).
    const char* body = "GPRMC,093058,A,3110.0000,N,12130.0000,E,54.0,90.0,140326,,,A";
    unsigned sum = 0;
    for (const char* p = body; *p; ++p)
        sum ^= static_cast<unsigned char>(*p);
    char nmea[160];
    std::snprintf(nmea, sizeof nmea, "$%s*%02X\r\n", body, sum);
    DvxMessage m;
    m.id = kDvxChunk;
    m.chunk.sampleCount = 40;
    for (int i = 0; i < 40; ++i)
        m.chunk.samples[3 * i] = 300;
    std::strncpy(m.chunk.nmea, nmea, sizeof m.chunk.nmea - 1);
    EXPECT_TRUE(QtWaitFor(
        [&] {
            dlg.Post(m);
            return count(curves, pureRed) > 20 && count(east, needleRed) > 10;
        },
        10000))
        << count(curves, pureRed) << " " << count(east, needleRed);
}

}  // namespace
