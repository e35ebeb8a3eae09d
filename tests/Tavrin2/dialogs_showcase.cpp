// Plays a card image (argument 1) in the main dialog and shows, by argument
// 2, the configuration dialog ("config", the card mounted at a scratch
// folder), the map following the route ("map"), or channel 1's panel
// floating ("float") or full screen ("full"); ends after argument 3 seconds
// (default 10). For screenshots under Xvfb; not a test.
#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "CConfigDlg.h"
#include "CMainDlg.h"
#include "CMapDlg.h"
#include "CPanelDlg.h"
#include "DriveMounts.h"
#include "CDiskDlg.h"
#include "StoDrive.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s CARD_IMAGE config|map|float|full [SECONDS]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[2];
    setenv("QUORBIN_DRIVES", argv[1], 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    CMainDlg dlg;
    dlg.resize(1000, 620);
    dlg.move(0, 0);
    dlg.show();
    if (!dlg.DiskDlg()->OpenSource(QString::fromStdString(DrivePath(0))) || !dlg.StartPlay(0)) {
        std::fprintf(stderr, "cannot open or play %s\n", argv[1]);
        return 1;
    }
    const QString mount = QDir::tempPath() + "/tavrin2-showcase-card";
    if (mode == "config") {
        // The card's volume mounted at a scratch folder, opened by it.
        QDir().mkpath(mount);
        SetMountTable({{argv[1], 62 * 512, (62 + 166346) * 512ull, mount.toStdString(), 1, true}});
        dlg.sourcePath = mount;
        auto* config = new CConfigDlg(&dlg, 0, &dlg);
        config->show();
        config->move(160, 40);
    } else if (mode == "map") {
        dlg.MapDlg()->move(560, 260);
        dlg.MapDlg()->show();
    } else if (mode == "float" || mode == "full") {
        QTimer::singleShot(2500, &dlg, [&dlg, mode] {
            auto* p = qobject_cast<CPanelDlg*>(dlg.Panel(0));
            p->CycleMode();
            if (mode == "full")
                p->CycleMode();
        });
    }
    QTimer::singleShot((argc > 3 ? std::atoi(argv[3]) : 10) * 1000, &app, &QApplication::quit);
    const int rc = app.exec();
    if (mode == "config")
        QDir(mount).removeRecursively();
    return rc;
}
