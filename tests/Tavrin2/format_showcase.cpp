// Runs the format dialog on a card image (argument 1) that stands for a
// card mounted at /media/CARD, for screenshots under Xvfb: "ask" stops at
// the question that names the card, "done" answers Yes and stops at the
// end message, "fail" answers Yes, fails the last write and stops at the
// error message. Ends after argument 3 seconds (default 8). Not a test.
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "CFormatDlg.h"
#include "DriveClaim.h"
#include "DriveMounts.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s CARD_IMAGE ask|done|fail [SECONDS]\n", argv[0]);
        return 2;
    }
    setenv("QUORBIN_DRIVES", argv[1], 1);
    const std::string mode = argv[2];
    QApplication app(argc, argv);
    SetMountTable({{argv[1], 62 * 512, (62 + 166346) * 512ull, "/media/CARD", 1, true}});
    SetUnmountHook([](const std::string&) {
        SetMountTable({});
        return 0;
    });
    if (mode == "fail")
        SetClaimWriteFault([](uint64_t off, uint64_t n) { return off == 0x7000000 && n == 512; });
    if (mode == "done" || mode == "fail") {
        FormatUi ui;
        ui.ask = [](QWidget*, const QString&) { return true; };
        SetFormatUi(ui);
    }
    CFormatDlg dlg(nullptr);
    dlg.resize(520, 300);
    dlg.RemovableRadio()->setChecked(true);
    dlg.RemovableList()->setCurrentIndex(dlg.RemovableList()->findText("/media/CARD"));
    dlg.show();
    QTimer::singleShot(500, &dlg, [&dlg] { dlg.FormatDisk(); });
    QTimer::singleShot((argc > 3 ? std::atoi(argv[3]) : 8) * 1000, [] { std::_Exit(0); });
    return dlg.exec();
}
