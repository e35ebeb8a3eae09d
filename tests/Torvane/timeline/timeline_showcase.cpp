// Shows the time line and the play tool bar for screenshots under X, with
// the segments of a day of a disk image and the G-sensor samples of its
// recorder manifest:
//   torvane_timeline_showcase DEMO_IMG DEMO_JSON YYYY-MM-DD records|zoom|gsensor|popup
// Each scene stays up until the program is ended.
#include "CGlobalAppData.h"
#include "CTimeBar.h"
#include "CTimeCanvas.h"
#include "CToolBar.h"
#include "Quorbin.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Fills a time line from a disk image and a manifest, connects it to a tool bar and leaves one
// scene on the screen. main names the image in the environment, loads the segments and then the
// samples, shows the window, and sets the scene from a timer once the event loop runs. Zoom
// travels both ways between the two widgets, while view and screen count go from the tool bar to
// the line. The colours here are indexed by record type and are given alike to all 16 channels.
const QColor kTypeColours[9] = {
    {30, 210, 168}, {255, 182, 193}, {255, 33, 33}, {255, 165, 0}, {255, 255, 0},
    {0, 255, 0},    {0, 175, 255},   {0, 0, 255},   {139, 0, 255},
};

// The day's record files of every channel, from the disk image.
int loadSegments(CTimeBar& bar, const QDate& day)
{
    // The order of the conditions is the start sequence: start the library, refresh, then count
    // the disks. The first failure ends it with -1.
    if (!Quorbin_Init(0, 0) || !Quorbin_Refresh(true) || Quorbin_GetDiskNum() < 1)
        return -1;
    const DISK_FILE_DATE date{day.year(), static_cast<uint16_t>(day.month()),
                              static_cast<uint16_t>(day.day())};
    if (!Quorbin_LoadDiskFileByDate(0, date))
        return -1;
    // Cleared only after the day has loaded, so a failed load leaves the bar as it was.
    bar.clearSegments();
    // Stays -1 when the day has no channel, so the caller treats an empty day like a failed load.
    int highest = -1;
    for (int ch = Quorbin_GetFirstChannel(0, date); ch >= 0; ch = Quorbin_GetNextChannel(0, date)) {
        void* finder = Quorbin_CreateFileFinder(0, ch, date, 1);  // the video files
        DISK_FILE_INFO info{};
        for (bool ok = Quorbin_GetFirstFile(finder, 0, ch, date, &info); ok;
             ok = Quorbin_GetNextFile(finder, 0, ch, date, &info)) {
            if (info.av != DISK_FILE_AV_VIDEO)
                continue;
            // Times go in as seconds of the day: 08:30:05 becomes 8 * 3600 + 30 * 60 + 5 = 30605.
            bar.addSegment(ch, info.kind,
                           info.startHour * 3600 + info.startMinute * 60 + info.startSecond,
                           info.endHour * 3600 + info.endMinute * 60 + info.endSecond);
        }
        highest = qMax(highest, ch);
    }
    return highest;
}

// The G-sensor values of channel 0's seconds of the day, from the manifest.
void loadSamples(CTimeBar& bar, const QString& manifest, const QDate& day)
{
    QFile file(manifest);
    // A manifest that can't be opened is no error: the segments still show, just without samples.
    // Text that is not valid JSON ends the same way, as it yields an empty object and the loops
    // find nothing.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    const int gx = 5;  // [stamp, lat, lon, speed, course, gx, gy, gz, ...]
    for (const QJsonValue& value : root.value("files").toArray()) {
        const QJsonObject f = value.toObject();
        if (f.value("channel").toInt() != 0 || f.value("av").toInt() != 1)
            continue;
        for (const QJsonValue& second : f.value("seconds").toArray()) {
            const QJsonArray s = second.toArray();
            // The code below reads indices 5 to 7, so a row needs at least 8 entries.
            if (s.size() < gx + 3)
                continue;
            // Read as UTC, so the day and the second of the day do not shift with the time zone of
            // the machine. A stamp at 08:00:10 UTC becomes second 28810 on any host.
            const QDateTime at = QDateTime::fromSecsSinceEpoch(
                static_cast<qint64>(s.at(0).toDouble()), Qt::UTC);
            if (at.date() != day)
                continue;
            bar.onAddPlotPoint(day, at.time().msecsSinceStartOfDay() / 1000,
                               static_cast<float>(s.at(gx).toDouble()),
                               static_cast<float>(s.at(gx + 1).toDouble()),
                               static_cast<float>(s.at(gx + 2).toDouble()));
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s DEMO_IMG DEMO_JSON YYYY-MM-DD records|zoom|gsensor|popup\n",
                     argv[0]);
        return 2;
    }
    // Must come before loadSegments, which starts the library. The last argument makes the command
    // line win over a value already set in the environment.
    setenv("QUORBIN_DRIVES", argv[1], 1);
    const QDate day = QDate::fromString(argv[3], Qt::ISODate);
    const QString scene = argv[4];
    CGlobalAppData::instance()->setPlayDate(day);

    QWidget window;
    window.setWindowTitle("Time line");
    window.setObjectName("Showcase");
    window.setStyleSheet("#Showcase{background:rgb(56,56,56);}");
    window.setGeometry(10, 200, 1560, 330);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new CTimeBar(&window);
    auto* tools = new CToolBar(&window);
    layout->addWidget(bar, 1);
    layout->addWidget(tools);
    QObject::connect(tools, &CToolBar::timeZoom, bar, &CTimeBar::setZoom);
    QObject::connect(bar, &CTimeBar::zoomChanged, tools, &CToolBar::onTimeZoom);
    QObject::connect(tools, &CToolBar::typechange, bar, &CTimeBar::setShowType);
    QObject::connect(tools, &CToolBar::changeScreenCount, bar, &CTimeBar::setItemCount);
    for (int ch = 0; ch < 16; ++ch) {
        bar->setTypeColor(ch, 0, kTypeColours[0]);
        for (int type = 0; type < 9; ++type)
            bar->setTypeColor(ch, type, kTypeColours[type]);
    }
    bar->setItemCount(4);
    const int highest = loadSegments(*bar, day);
    if (highest < 0) {
        std::fprintf(stderr, "no records of %s on %s\n", argv[3], argv[1]);
        return 1;
    }
    // Channels count from 0, so a highest channel of 3 needs 4 rows. Channels without records in
    // between keep their rows.
    bar->setItemCount(highest + 1);
    loadSamples(*bar, QString::fromLocal8Bit(argv[2]), day);
    window.show();

    // The delay gives the event loop time to show and lay out the window, as the scroll range and
    // the x positions below depend on its size. The lambda copies its captures; with the window as
    // context it can't run after the window is gone.
    QTimer::singleShot(300, &window, [=] {
        bar->onSetCurrentTimePos(day, 8 * 3600 + 45 * 60);
        if (scene == "zoom") {
            // The zoom comes first. It reaches the line through timeZoom and setZoom, and the x of
            // 07:55 taken next must already be on the new scale.
            tools->onTimeZoom(4);
            bar->horizontalScrollBar()->setValue(static_cast<int>(bar->secondsToX(7 * 3600 + 55 * 60)));
        }
        if (scene == "gsensor" || scene == "popup") {
            tools->showTypeBox->setCurrentIndex(1);
            tools->onTimeZoom(4);
            bar->horizontalScrollBar()->setValue(static_cast<int>(bar->secondsToX(7 * 3600 + 55 * 60)));
        }
        if (scene == "popup") {
            // The pointer rests on the middle of the second file.
            QTimer::singleShot(300, bar, [bar] {
                // 08:30:30 is second 30630. Rounding up keeps the whole pixel from falling just
                // before that moment.
                const int x = static_cast<int>(std::ceil(bar->secondsToX(8 * 3600 + 30 * 60 + 30)));
                // The hover position is written straight into the canvas, so the scene does not
                // depend on where the real pointer is.
                bar->canvas->hoverX = x;
                bar->canvas->hoverGlobalPos = bar->canvas->mapToGlobal(QPoint(x, 120));
                bar->timefunction();
                bar->timefunction();
            });
        }
    });
    return app.exec();
}
