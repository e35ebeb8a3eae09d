// Opens a card image (argument 1) in the main dialog through the card
// opener and plays its first record for screenshots under Xvfb; ends after
// argument 2 seconds (default 8). Not a test.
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
        std::fprintf(stderr, "usage: %s CARD_IMAGE [SECONDS]\n", argv[0]);
        return 2;
    }
    setenv("QUORBIN_DRIVES", argv[1], 1);
    QApplication app(argc, argv);
    CMainDlg dlg;
    dlg.resize(1100, 640);
    dlg.show();
    if (!OpenCardSource(dlg, 0) || !dlg.StartPlay(0)) {
        std::fprintf(stderr, "cannot open or play %s\n", argv[1]);
        return 1;
    }
    QTimer::singleShot((argc > 2 ? std::atoi(argv[2]) : 8) * 1000, &dlg, &QDialog::accept);
    return dlg.exec() == QDialog::Accepted ? 0 : 1;
}
