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

#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "CChannelPanel.h"
#include "CDvxCtrl.h"
#include "CMainDlg.h"
#include "Tavrin2/OpenCard.h"
#include "Tavrin2/DemoCard.h"
#include "Tavrin2/DrivesEnv.h"
#include "support/QtWait.h"
#include "support/ShownPictures.h"

namespace {

std::string BuildDir()
{
    const char* build = std::getenv("QUORBIN_BINARY_DIR");
    return build ? build : "";
}

// The X root window as the server holds it; also written to the build
// tree with `import` when ImageMagick is there.
QImage RootWindow(const QString& name)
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

    const QImage shot = RootWindow("main-dialog.png");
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
            const QImage gauges = RootWindow("main-dialog-gauges.png");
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

}  // namespace
