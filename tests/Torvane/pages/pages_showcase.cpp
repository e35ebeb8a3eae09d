// Shows the left panel's tab frame on a disk image for screenshots under X:
//   QUORBIN_DRIVES=DEMO_IMG torvane_pages_showcase BACKUP_DIR disk|folder
// disk: the disk tab with its newest day open; then a double click on the
// first video file starts play into four bound pane windows. folder: the
// folder tab on BACKUP_DIR, and a double click on its first file plays it.
// Each scene stays up until the program is ended.
#include "CDirectoryManagePage.h"
#include "CDiskManagePage.h"
#include "CDiskRecordThread.h"
#include "CTabFrame.h"
#include "Quorbin.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BACKUP_DIR disk|folder\n", argv[0]);
        return 2;
    }
    const QString backup = QString::fromLocal8Bit(argv[1]);
    const QString scene = QString::fromLocal8Bit(argv[2]);
    if (!Quorbin_Init(0, 0)) {
        std::fprintf(stderr, "library init failed\n");
        return 1;
    }
    CDiskRecordThread* worker = CDiskRecordThread::instance();
    worker->startWork();

    QWidget window;
    window.setWindowTitle("Torvane left panel");
    window.setStyleSheet("QWidget{background:rgb(40,40,40);} QToolButton{color:white;}");
    auto* row = new QHBoxLayout(&window);
    auto* frame = new CTabFrame(&window);
    frame->setFixedWidth(260);
    row->addWidget(frame);
    auto* grid = new QGridLayout;
    QWidget* panes[4];
    for (int i = 0; i < 4; ++i) {
        panes[i] = new QWidget(&window);
        panes[i]->setAttribute(Qt::WA_NativeWindow);
        panes[i]->setStyleSheet("background:black;");
        panes[i]->setMinimumSize(240, 180);
        grid->addWidget(panes[i], i / 2, i % 2);
    }
    row->addLayout(grid, 1);
    window.resize(780, 780);
    window.move(0, 0);
    for (int i = 0; i < 4; ++i)
        Quorbin_BindChannelWnd(i, reinterpret_cast<HWND>(panes[i]->winId()));

    // Every handler runs on the GUI thread (window is its context), after
    // the pages' own slots.
    QObject::connect(worker, &CDiskRecordThread::playInfo, &window, [](QDate day) {
        std::printf("playInfo %s\n", qPrintable(day.toString(Qt::ISODate)));
        std::fflush(stdout);
    });
    CDiskManagePage* disk = frame->diskManagePage();
    bool played = false;
    QObject::connect(worker, &CDiskRecordThread::sigUpdateDiskTreeFile, &window, [&](QDate day) {
        std::printf("day open %s\n", qPrintable(day.toString(Qt::ISODate)));
        std::fflush(stdout);
        if (scene != "disk" || played)
            return;
        QTreeWidgetItem* open = disk->openDay();
        if (open == nullptr || open->childCount() == 0)
            return;
        for (int c = 0; c < open->childCount(); ++c) {
            QTreeWidgetItem* channel = open->child(c);
            channel->setExpanded(true);
            for (int k = 0; k < channel->childCount(); ++k)
                channel->child(k)->setExpanded(true);
        }
        QTreeWidgetItem* video = open->child(0)->child(0);
        video->setExpanded(true);
        if (video->childCount() == 0)
            return;
        QTreeWidgetItem* first = video->child(0);
        disk->treeWidget()->setCurrentItem(first);
        played = true;
        // The tree's own double-click signal, as a mouse double click gives.
        emit disk->treeWidget()->itemDoubleClicked(first, 0);
    });
    QObject::connect(worker, &CDiskRecordThread::sigAddLocalDircotry, &window, [&](bool ok) {
        std::printf("folder added %d\n", ok ? 1 : 0);
        std::fflush(stdout);
        // Then a double click on the first file plays the folder.
        QTreeWidget* tree = frame->directoryManagePage()->treeWidget();
        QTreeWidgetItem* top = tree->topLevelItem(0);
        if (!ok || top == nullptr || top->childCount() == 0 || top->child(0)->childCount() == 0 ||
            top->child(0)->child(0)->childCount() == 0)
            return;
        QTreeWidgetItem* first = top->child(0)->child(0)->child(0);
        tree->setCurrentItem(first);
        emit tree->itemDoubleClicked(first, 0);
    });
    window.show();
    int stage = 0;
    if (scene == "folder") {
        CDirectoryManagePage::setFolderPicker([backup](QWidget*, const QString&) { return backup; });
        // Once the disk's day stands, switch to the folder tab, then add the folder.
        auto* steps = new QTimer(&window);
        QObject::connect(steps, &QTimer::timeout, [&stage, steps, frame, disk, worker] {
            if (worker->isBusy())
                return;
            if (stage == 0 && disk->openDay() != nullptr && disk->openDay()->childCount() > 0) {
                frame->tabButtons()->button(1)->click();
                stage = 1;
            } else if (stage == 1) {
                frame->directoryManagePage()->onAdd();
                stage = 2;
                steps->stop();
            }
        });
        steps->start(100);
    }
    const int rc = app.exec();
    Quorbin_StopPlay();
    CDiskRecordThread::release();
    Quorbin_Unit();
    return rc;
}
