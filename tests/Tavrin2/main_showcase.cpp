// Opens a card image (argument 1) in the main dialog through the card
// opener and plays its first record for screenshots under Xvfb; ends after
// argument 2 seconds (default 8); argument 3, when given, is the speed
// slider's step. Not a test.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "CMainDlg.h"
#include "SourceOpener.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CARD_IMAGE [SECONDS [SPEED_STEP]]\n", argv[0]);
        return 2;
    }
    setenv("QUORBIN_DRIVES", argv[1], 1);
    QApplication app(argc, argv);
    CMainDlg dlg;
    dlg.show();
    if (!OpenCardSource(dlg, 0) || !dlg.StartPlay(0)) {
        std::fprintf(stderr, "cannot open or play %s\n", argv[1]);
        return 1;
    }
    if (argc > 3)
        dlg.SetSpeedIndex(std::atoi(argv[3]));
    QTimer::singleShot((argc > 2 ? std::atoi(argv[2]) : 8) * 1000, &dlg, &QDialog::accept);
    return dlg.exec() == QDialog::Accepted ? 0 : 1;
}
