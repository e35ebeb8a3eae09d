// Shows the calendar and the export dialog on the demo disk image, for
// screenshots under Xvfb; not a test. Arguments: the export folder and a
// folder for the hand-shake files. It writes "calendar" once March 2026 is
// shown, "held" while the export is held part way, "done" once the end
// message shows; it goes on after "go1" and "go2" appear, and quits after
// "quit".
#include "CCalendar.h"
#include "CCheckButton.h"
#include "CDiskRecordThread.h"
#include "CExportFileDlg.h"
#include "CExportJobRelay.h"
#include "CGlobalAppData.h"
#include "CMessageBox.h"
#include "CQuorbinLibrary.h"
#include "CTipDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

QString g_marks;

void mark(const char* name)
{
    QFile file(g_marks + "/" + name);
    if (file.open(QIODevice::WriteOnly))
        file.close();
}

bool marked(const char* name)
{
    return QFile::exists(g_marks + "/" + name);
}

// Runs then() once name appears.
void whenMarked(const char* name, std::function<void()> then)
{
    auto* timer = new QTimer;
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, [timer, name, then] {
        if (!marked(name))
            return;
        timer->stop();
        timer->deleteLater();
        then();
    });
    timer->start();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s EXPORT_FOLDER MARK_FOLDER\n", argv[0]);
        return 2;
    }
    const QString exportFolder = QString::fromLocal8Bit(argv[1]);
    g_marks = QString::fromLocal8Bit(argv[2]);
    if (!Quorbin_Init(0, 0) || !Quorbin_Refresh(true)) {
        std::fprintf(stderr, "no disk (set QUORBIN_DRIVES to the demo image)\n");
        return 1;
    }

    CGlobalAppData* state = CGlobalAppData::instance();
    for (QDate day(2026, 3, 1); day.month() == 3; day = day.addDays(1)) {
        const DISK_FILE_DATE date{day.year(), static_cast<uint16_t>(day.month()),
                                  static_cast<uint16_t>(day.day())};
        if (Quorbin_IsDateExitRecord(0, date))
            state->setRecordDay(day);
    }
    state->setPlayDate(QDate(2026, 3, 14));

    QWidget window;
    window.setWindowTitle("Torvane calendar and export");
    window.setStyleSheet("QWidget#window{background:rgb(56,56,56);}");
    window.setObjectName("window");
    window.setAttribute(Qt::WA_StyledBackground);
    window.setGeometry(40, 40, 900, 600);
    auto* column = new QVBoxLayout(&window);
    auto* calendar = new CCalendar(&window);
    calendar->setFixedSize(230, 200);
    calendar->setSelectedDate(QDate(2026, 3, 20)); // the record days show unpicked
    column->addWidget(calendar, 0, Qt::AlignLeft | Qt::AlignTop);
    column->addStretch(1);
    window.show();
    CTipDlg::instance(&window);

    CDiskRecordThread* worker = CDiskRecordThread::instance();
    worker->setLibrary(CQuorbinLibrary::instance());
    worker->startWork();

    // Holds the job's thread part way so that the running export can be seen.
    CExportJobRelay* relay = CExportJobRelay::instance();
    QObject::connect(
        relay, &CExportJobRelay::progress, relay,
        [](int value) {
            static bool held = false;
            if (held || value < 30 || value > 100)
                return;
            held = true;
            QThread::msleep(300); // lets the queued values reach the bar
            mark("held");
            while (!marked("go2"))
                QThread::msleep(50);
        },
        Qt::DirectConnection);

    CExportFileDlg* dlg = nullptr;
    QTimer::singleShot(500, [] { mark("calendar"); });
    whenMarked("go1", [&] {
        dlg = new CExportFileDlg(&window);
        dlg->setGeometry(window.geometry());
        dlg->show();
        // A day change runs the channel query over the 14th.
        dlg->startTimeEdit()->setDate(QDate(2026, 3, 15));
        dlg->startTimeEdit()->setDate(QDate(2026, 3, 14));
        dlg->startTimeEdit()->setDateTime(QDateTime(QDate(2026, 3, 14), QTime(8, 0)));
        dlg->endTimeEdit()->setDateTime(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
        dlg->convertToAviBox()->setChecked(false);
        dlg->pathEdit()->setText(exportFolder);
        dlg->channelButtons().at(0)->setChecked(true);
        dlg->channelButtons().at(1)->setChecked(true);
        QTimer::singleShot(1500, [&] { dlg->buttonBox()->button(QDialogButtonBox::Ok)->click(); });
    });
    // The end message: note it, close it on "quit".
    auto* watch = new QTimer(&window);
    watch->setInterval(50);
    QObject::connect(watch, &QTimer::timeout, [watch] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<CMessageBox*>(widget);
            if (box == nullptr || !box->isVisible())
                continue;
            watch->stop();
            std::printf("message: %s\n", box->text().toLocal8Bit().constData());
            std::fflush(stdout);
            QTimer::singleShot(300, [] { mark("done"); });
            whenMarked("quit", [box] { box->done(0); QTimer::singleShot(200, qApp, &QApplication::quit); });
            return;
        }
    });
    watch->start();

    const int result = app.exec();
    delete dlg;
    CDiskRecordThread::release();
    CTipDlg::release();
    Quorbin_Unit();
    CGlobalAppData::release();
    return result;
}
