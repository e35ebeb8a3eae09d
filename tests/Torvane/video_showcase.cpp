// Plays the demo disk image into the pane grid for screenshots under Xvfb;
// not a test. Run with QUORBIN_DRIVES naming the image and one argument:
// "4" or "16" panes, "full" (full screen) or "float" (pane 2 floating).
#include "CDisplayBox.h"
#include "CVideoWidget.h"
#include "CVideoWnd.h"
#include "QSubWidget.h"
#include "Quorbin.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("4");
    const int seconds = argc > 2 ? atoi(argv[2]) : 30;

    CDisplayBox box; // binds the 16 channels before the library starts
    box.setGeometry(0, 0, 1024, 768);
    box.show();
    if (!Quorbin_Init(0, 0) || !Quorbin_Refresh(true) || Quorbin_GetDiskNum() < 1) {
        std::fprintf(stderr, "no disk: set QUORBIN_DRIVES to the demo image\n");
        return 1;
    }
    const DISK_FILE_DATE day{2026, 3, 15};
    const DISK_FILE_DATETIME at{2026, 3, 15, 8, 0, 10, 0};
    if (!Quorbin_LoadDiskFileByDate(0, day) || !Quorbin_StartPlay(0, &at, 0, 0, false)) {
        std::fprintf(stderr, "the demo day does not play\n");
        return 1;
    }
    CVideoWnd* grid = box.videoWnd();
    if (mode == "16" || mode == "float" || mode == "roundtrip")
        box.onScreenCount(16);
    if (mode == "full" || mode == "roundtrip")
        box.onFullScreen(true);
    // Sixteen panes, full screen for three seconds, then back in the box.
    if (mode == "roundtrip")
        QTimer::singleShot(3000, &box, [&box] { box.onFullScreen(false); });
    if (mode == "float") {
        grid->setWndFloating(grid->wndOfIndex(2), true);
        grid->paneOf(grid->wndOfIndex(2))->surface()->move(1040, 40);
    }
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    const int result = app.exec();
    Quorbin_StopPlay();
    Quorbin_Unit();
    return result;
}
