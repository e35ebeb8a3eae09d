// Opens a card image (argument 1) in the main dialog through the card
// opener and plays its first record for screenshots under Xvfb; ends after
// argument 2 seconds (default 8). With argument 3, a record number (-1 for
// the first through the card opener), the card is opened through the disk
// dialog instead, whose Playback page shows beside the main dialog while
// that record plays; argument 4, when given, is the speed slider's step.
// Not a test.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "CDiskDlg.h"
#include "CMainDlg.h"
#include "StoDrive.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CARD_IMAGE [SECONDS [RECORD [SPEED_STEP]]]\n", argv[0]);
        return 2;
    }
    setenv("QUORBIN_DRIVES", argv[1], 1);
    QApplication app(argc, argv);
    CMainDlg dlg;
    dlg.move(0, 0);
    dlg.show();
    const int record = argc > 3 ? std::atoi(argv[3]) : -1;
    bool opened = false;
    if (record >= 0) {
        opened = dlg.DiskDlg()->OpenSource(argv[1]) && dlg.StartPlay(record);
        dlg.DiskDlg()->ShowPage(CDiskDlg::kPlayback);
        dlg.DiskDlg()->move(dlg.frameGeometry().right() - 760, 80);
    } else {
        opened = dlg.DiskDlg()->OpenSource(QString::fromStdString(DrivePath(0))) && dlg.StartPlay(0);
    }
    if (!opened) {
        std::fprintf(stderr, "cannot open or play %s\n", argv[1]);
        return 1;
    }
    if (argc > 4)
        dlg.SetSpeedIndex(std::atoi(argv[4]));
    QTimer::singleShot((argc > 2 ? std::atoi(argv[2]) : 8) * 1000, &dlg, &QDialog::accept);
    return dlg.exec() == QDialog::Accepted ? 0 : 1;
}
