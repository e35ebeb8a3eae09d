// The whole window on the demo disk image through the real library:
// start-up to the newest day, play of its four channels with the time
// line, the map and the status display following, the play commands, the
// sound, stop and the exit question; leaving during an export, waiting for
// it or cancelling it.
#include "MainWindowTestSupport.h"

#include "AppConfig.h"
#include "CCalendar.h"
#include "CCalendarWidget.h"
#include "CCarStatusShow.h"
#include "CDiskManagePage.h"
#include "CDiskRecordThread.h"
#include "CDisplayBox.h"
#include "CCheckButton.h"
#include "CExportFileDlg.h"
#include "CExportJobRelay.h"
#include "CGlobalAppData.h"
#include "CMainTop.h"
#include "CMessageBox.h"
#include "CMapView.h"
#include "CQuorbinApi.h"
#include "CTabFrame.h"
#include "CTimeBar.h"
#include "CTimeCanvas.h"
#include "CToolBar.h"
#include "CVideoWidget.h"
#include "ShownPictures.h"
#include "support/SlowDrive.h"
#include "Torvane.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

// Last: the X headers define macros that clash with the ones above.
#include "support/XDesktop.h"
#include "support/XInput.h"

#include <X11/keysym.h>

std::string shownState(Torvane* window)
{
    const CTimeBar* bar = window->timeBar();
    const int t = bar->currentTime();
    return shown::Describe(shown::ShownPictures<CVideoWidget>(window)) + "calendar " +
           window->calendar()->selectedDate().toString(Qt::ISODate).toStdString() + " (month " +
           window->calendar()->monthButton()->text().toStdString() + "), time line " +
           bar->canvas->date.toString(Qt::ISODate).toStdString() + " " +
           QTime(0, 0).addSecs(t).toString("HH:mm:ss").toStdString() + ", play day " +
           CGlobalAppData::instance()->diskDate().toString(Qt::ISODate).toStdString() + ", worker " +
           (CDiskRecordThread::instance()->isBusy() ? "busy" : "idle");
}

void openWindowOn(const std::string& path, const QDate& day, int panes,
                  std::unique_ptr<Torvane>* window)
{
    CQuorbinApi::setInstance(nullptr);
    CGlobalAppData::release();
    QFile::remove(configPath());
    qputenv("QUORBIN_DRIVES", QByteArray::fromStdString(path));
    *window = std::make_unique<Torvane>();
    Torvane* w = window->get();
    w->show();
    CDiskRecordThread* worker = CDiskRecordThread::instance();
    ASSERT_TRUE(waitUntil([&] {
        return w->calendar()->selectedDate() == day && !worker->isBusy() &&
               !worker->fileLists().isEmpty() &&
               w->tabFrame()->diskManagePage()->openDay() != nullptr &&
               (panes <= 0 || w->displayBox()->paneCount() == panes);
    })) << shownState(w);
}

void closeWindow(std::unique_ptr<Torvane>* window)
{
    if (*window) {
        if (CQuorbinApi::instance()->getPlayStatus() != 0)
            CQuorbinApi::instance()->stopPlay();
        window->reset();
    }
    CGlobalAppData::release();
    QFile::remove(configPath());
    qputenv("QUORBIN_DRIVES", "/nonexistent");
}

namespace {

class MainWindowDemo : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(TORVANE_DEMO_IMAGE));
        qputenv("QUORBIN_DRIVES", TORVANE_DEMO_IMAGE);
        CQuorbinApi::setInstance(nullptr);
        CGlobalAppData::release();
        QFile::remove(configPath());
    }
    void TearDown() override { QFile::remove(configPath()); }
};

// A drive without a recorder file system: the page names it, the calendar
// shows the month with its day numbers, and Play, having nothing to play,
// starts nothing and tells of no failure.
TEST_F(MainWindowDemo, ADriveWithoutARecorderFileSystemKeepsTheCalendarAndPlaysNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString zeros = dir.filePath("zeros.img");
    {
        QFile file(zeros);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(64ll << 20));
    }
    qputenv("QUORBIN_DRIVES", zeros.toLocal8Bit());
    auto window = std::make_unique<Torvane>();
    window->show();
    CDiskRecordThread* worker = CDiskRecordThread::instance();
    QLabel* words = window->tabFrame()->diskManagePage()->noRecorderLabel();
    ASSERT_TRUE(waitUntil([&] { return words->isVisible() && !worker->isBusy(); }));
    EXPECT_EQ(words->text(), QString("The drive %1 holds no recorder file system.").arg(zeros));

    CDateWidget* grid = window->calendar()->calendarWidget()->dateWidget();
    const QDate today = QDate::currentDate();
    EXPECT_EQ(grid->shownDate().year(), today.year());
    EXPECT_EQ(grid->shownDate().month(), today.month());
    EXPECT_EQ(grid->dayButton(grid->firstDayIndex())->text(), "1");
    EXPECT_EQ(grid->lastDayIndex() - grid->firstDayIndex() + 1, today.daysInMonth());
    shootRoot("no-recorder-drive");

    BoxAnswer box("OK");
    emit window->toolBar()->commanded(0, 0);
    EXPECT_FALSE(worker->isBusy()) << "Play posted a command";
    ASSERT_TRUE(waitUntil([&] { return !worker->isBusy(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(box.answered()) << box.text().toStdString();
    EXPECT_EQ(CQuorbinApi::instance()->getPlayStatus(), 0);
    window.reset();
}

TEST_F(MainWindowDemo, PlaysTheNewestDayWithEveryPanelFollowingAndAsksBeforeExit)
{
    auto window = std::make_unique<Torvane>();
    EXPECT_EQ(window->objectName(), "TorvaneMainWnd");
    EXPECT_EQ(window->windowTitle(), "test_Torvane_mainwindow_x11");
    window->show();
    CDiskRecordThread* worker = CDiskRecordThread::instance();
    CQuorbinApi* lib = CQuorbinApi::instance();
    const QDate day(2026, 3, 15);

    // Start-up: the newest day in the calendar, the tree and the time line.
    // The disk tree opens the day from the worker's queued answer, after
    // the worker is idle again.
    ASSERT_TRUE(waitUntil([&] {
        return window->calendar()->selectedDate() == day && !worker->isBusy()
               && !worker->fileLists().isEmpty()
               && window->tabFrame()->diskManagePage()->openDay() != nullptr;
    }));
    const QMap<QDate, bool> days = CGlobalAppData::instance()->recordDays();
    EXPECT_TRUE(days.contains(QDate(2026, 3, 14)));
    EXPECT_TRUE(days.contains(day));
    const RecordFileLists lists = worker->fileLists();
    EXPECT_EQ(lists.keys(), QList<int>({0, 1, 2, 3}));
    EXPECT_EQ(window->timeBar()->itemCount, 4);
    EXPECT_EQ(window->displayBox()->paneCount(), 4);
    QTreeWidgetItem* openDay = window->tabFrame()->diskManagePage()->openDay();
    ASSERT_NE(openDay, nullptr);
    EXPECT_EQ(openDay->text(0), "2026-03-15");
    shootRoot("01-start");

    // Play from the day's first record: the cursor moves, the map marker
    // and the status display follow.
    const RecordFileItem first = lists.first().first();
    const int start = first.startHour * 3600 + first.startMinute * 60 + first.startSecond;
    window->timeBar()->onSetCurrentTimePos(day, start + 5);
    emit window->toolBar()->commanded(1, 0);
    ASSERT_TRUE(waitUntil([&] { return lib->getPlayStatus() == 1; }));
    const int playedFrom = window->timeBar()->currentTime();
    ASSERT_TRUE(waitUntil([&] { return window->timeBar()->currentTime() >= playedFrom + 2; }));
    ASSERT_TRUE(waitUntil([&] { return window->mapView()->markerIndex("111") >= 0; }));
    ASSERT_TRUE(waitUntil([&] { return window->carStatus()->speed > 0.0; }));
    QTest::qWait(1500);
    shootRoot("02-playing");

    // What the panes show, read from the screen: each its own channel's
    // picture of the first record, all in step.
    const uint32_t firstStamp = static_cast<uint32_t>(
        QDateTime(day, QTime(0, 0), Qt::UTC).toSecsSinceEpoch() + start);
    std::vector<shown::ShownPicture> panes;
    ASSERT_TRUE(waitUntil([&] {
        panes = shown::ShownPictures<CVideoWidget>(window.get());
        return panes.size() == 4 && std::all_of(panes.begin(), panes.end(), [](const auto& p) {
                   return p.code.has_value();
               });
    })) << shown::Describe(panes);
    for (const shown::ShownPicture& pane : panes) {
        EXPECT_EQ(pane.code->channel, static_cast<CVideoWidget*>(pane.pane)->index());
        EXPECT_GE(pane.code->stamp, firstStamp);
        EXPECT_LT(pane.code->stamp, firstStamp + 60);
    }
    // A port that starts late shows its first picture and then catches up
    // with the others' clock: the panes come within a second of each other.
    std::string why;
    EXPECT_TRUE(waitUntil([&] {
        panes = shown::ShownPictures<CVideoWidget>(window.get());
        return panes.size() == 4 && shown::InStep(panes, 5, 5, &why);
    })) << why << "\n" << shown::Describe(panes);

    // Pause, and play again: a resume posts no command.
    emit window->toolBar()->commanded(2, 0);
    ASSERT_TRUE(waitUntil([&] { return lib->getPlayStatus() == 2; }));
    const quint64 answered = worker->answeredCommands();
    shootRoot("03-paused");

    // The held pictures, read twice alike: the panes have stopped.
    std::vector<shown::ShownPicture> held;
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<shown::ShownPicture> now = shown::ShownPictures<CVideoWidget>(window.get());
        const bool same = now.size() == 4 && held.size() == 4 &&
                          std::equal(now.begin(), now.end(), held.begin(), [](const auto& a, const auto& b) {
                              return a.code.has_value() && a.code == b.code;
                          });
        held = now;
        return same;
    })) << shown::Describe(held);
    // A window put over the panes and taken away: the panes show their
    // held pictures again.
    {
        Display* dpy = xinput::Dpy();
        const QRect all(window->mapToGlobal(QPoint(0, 0)), window->size());
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        attrs.background_pixel = WhitePixel(dpy, DefaultScreen(dpy));
        const Window cover = XCreateWindow(dpy, DefaultRootWindow(dpy), all.x(), all.y(),
                                           static_cast<unsigned>(all.width()),
                                           static_cast<unsigned>(all.height()), 0, CopyFromParent,
                                           InputOutput, CopyFromParent,
                                           CWOverrideRedirect | CWBackPixel, &attrs);
        XMapRaised(dpy, cover);
        XSync(dpy, False);
        ASSERT_TRUE(waitUntil([&] {
            const std::vector<shown::ShownPicture> now = shown::ShownPictures<CVideoWidget>(window.get());
            return std::none_of(now.begin(), now.end(), [](const auto& p) { return p.code.has_value(); });
        })) << "the cover does not hide the panes";
        XDestroyWindow(dpy, cover);
        XSync(dpy, False);
    }
    std::vector<shown::ShownPicture> again;
    EXPECT_TRUE(waitUntil([&] {
        again = shown::ShownPictures<CVideoWidget>(window.get());
        return again.size() == 4 && std::equal(again.begin(), again.end(), held.begin(),
                                               [](const auto& a, const auto& b) { return a.code == b.code; });
    }, 10000)) << "held:\n" << shown::Describe(held) << "shown after the cover:\n" << shown::Describe(again);
    emit window->toolBar()->commanded(1, 0);
    EXPECT_FALSE(worker->isBusy());
    EXPECT_EQ(lib->getPlayStatus(), 1);

    // Step a frame, and play again out of step mode, again without a post.
    emit window->toolBar()->commanded(6, 0);
    ASSERT_TRUE(waitUntil([&] { return lib->getPlayStatus() == 5; }));
    emit window->toolBar()->commanded(1, 0);
    ASSERT_TRUE(waitUntil([&] { return lib->getPlayStatus() == 1; }));
    EXPECT_EQ(worker->answeredCommands(), answered);
    EXPECT_FALSE(worker->isBusy());

    // Speeds stop at 4 and -4.
    for (int i = 0; i < 6; ++i)
        emit window->toolBar()->commanded(5, 0);
    EXPECT_EQ(lib->getPlaySpeed(), 4);
    for (int i = 0; i < 10; ++i)
        emit window->toolBar()->commanded(4, 0);
    EXPECT_EQ(lib->getPlaySpeed(), -4);
    for (int i = 0; i < 4; ++i)
        emit window->toolBar()->commanded(5, 0);
    EXPECT_EQ(lib->getPlaySpeed(), 0);

    // Sound of the active pane on and off, the icon following.
    const int channel = window->activeChannel();
    emit window->toolBar()->toggleSound();
    EXPECT_TRUE(lib->isSounding(channel));
    EXPECT_TRUE(showsIcon(window->toolBar()->soundButton, "sound.png"));
    shootRoot("04-sound-on");
    emit window->toolBar()->toggleSound();
    EXPECT_FALSE(lib->isSounding(channel));
    EXPECT_TRUE(showsIcon(window->toolBar()->soundButton, "nosound.png"));

    // Stop.
    emit window->toolBar()->commanded(3, 0);
    ASSERT_TRUE(waitUntil([&] { return !worker->isBusy() && lib->getPlayStatus() != 1; }));
    shootRoot("05-stopped");

    // A still of the day into the first pane, read into the picture buffer.
    const RecordFileLists pictures = worker->pictureFileLists();
    ASSERT_FALSE(pictures.isEmpty());
    const RecordFileItem still = pictures.first().first();
    emit window->tabFrame()->showPic(0, still.fileId, still.lengthKB);
    const auto* bytes = reinterpret_cast<const unsigned char*>(window->pictureBuffer());
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8) << "no JPEG picture was read";
    shootRoot("06-still");

    // Escape asks; No keeps the window.
    {
        BoxAnswer no("No", [] { shootRoot("07-exit-question"); });
        QTest::keyClick(window.get(), Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return no.answered(); }));
        EXPECT_TRUE(no.text().contains("Are you sure you want to exit?"));
    }
    EXPECT_TRUE(window->isVisible());

    // The window manager's close during an export asks about the export.
    ASSERT_TRUE(CExportJobRelay::instance()->beginJob());
    {
        BoxAnswer no("No");
        window->close();
        ASSERT_TRUE(waitUntil([&] { return no.answered(); }));
        EXPECT_TRUE(no.text().contains("An export is running")) << no.text().toStdString();
    }
    CExportJobRelay::instance()->endJob();
    EXPECT_TRUE(window->isVisible());

    // The title bar's close and Yes end it and store the window state.
    {
        BoxAnswer yes("Yes");
        window->mainTop()->closeButton->click();
        ASSERT_TRUE(waitUntil([&] { return yes.answered(); })) << yes.text().toStdString();
        ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    }
    EXPECT_EQ(QSettings(configPath(), QSettings::IniFormat).value("Size/max").toInt(), 0);
    window.reset();
    EXPECT_FALSE(Quorbin_Unit()) << "the window left the library running";
    EXPECT_FALSE(CGlobalAppData::instance()->inited);
    CGlobalAppData::release();
}

// The earliest start of the worker's file lists, in seconds of the day.
int firstRecordSecond(const RecordFileLists& lists)
{
    int first = -1;
    for (const QVector<RecordFileItem>& list : lists)
        for (const RecordFileItem& item : list) {
            const int start = item.startHour * 3600 + item.startMinute * 60 + item.startSecond;
            if (first < 0 || start < first)
                first = start;
        }
    return first;
}

// Another day clicked in the calendar during play: the panes play that day
// from its first record, the time line's cursor on it.
TEST_F(MainWindowDemo, ADayPickedDuringPlayPlaysFromItsFirstRecord)
{
    auto window = std::make_unique<Torvane>();
    window->show();
    CDiskRecordThread* worker = CDiskRecordThread::instance();
    CQuorbinApi* lib = CQuorbinApi::instance();
    const QDate fifteenth(2026, 3, 15), fourteenth(2026, 3, 14);
    ASSERT_TRUE(waitUntil([&] {
        return window->calendar()->selectedDate() == fifteenth && !worker->isBusy()
               && !worker->fileLists().isEmpty();
    }));
    const int start15 = firstRecordSecond(worker->fileLists());
    ASSERT_GE(start15, 0);
    window->timeBar()->onSetCurrentTimePos(fifteenth, start15 + 20);
    emit window->toolBar()->commanded(1, 0);
    ASSERT_TRUE(waitUntil([&] {
        return lib->getPlayStatus() == 1 && window->timeBar()->currentTime() >= start15 + 21;
    }));
    // Play shows and its time runs while the worker may still be opening the
    // other channels: a day picked then is refused with the busy toast.
    ASSERT_TRUE(waitUntil([&] { return !worker->isBusy(); }));
    ToastsSeen toasts;

    CDateWidget* grid = window->calendar()->calendarWidget()->dateWidget();
    int cell = -1;
    for (int i = 0; i < CDateWidget::kCells; ++i)
        if (grid->cellDate(i) == fourteenth)
            cell = i;
    ASSERT_GE(cell, 0);
    QToolButton* button = grid->dayButton(cell);
    const QPoint at = button->mapToGlobal(button->rect().center());
    QElapsedTimer sinceClick;
    sinceClick.start();
    xinput::Click(at.x(), at.y());
    // The first pictures of the 14th the panes show, read from the screen.
    const uint32_t day14 = static_cast<uint32_t>(
        QDateTime(fourteenth, QTime(0, 0), Qt::UTC).toSecsSinceEpoch());
    std::vector<shown::ShownPicture> firstShown;
    ASSERT_TRUE(waitUntil([&] {
        firstShown = shown::ShownPictures<CVideoWidget>(window.get());
        return std::any_of(firstShown.begin(), firstShown.end(), [&](const auto& p) {
            return p.code && p.code->stamp >= day14 && p.code->stamp < day14 + 86400;
        });
    })) << "nothing of the 14th shown: " << shownState(window.get()) << "; toasts: "
        << toasts.texts.join(" | ").toStdString();
    // A loaded machine reads the screen late: play has run on since.
    const uint32_t waited = static_cast<uint32_t>(sinceClick.elapsed() / 1000);
    ASSERT_TRUE(waitUntil([&] {
        return CGlobalAppData::instance()->diskDate() == fourteenth && !worker->isBusy();
    })) << shownState(window.get());
    const int start14 = firstRecordSecond(worker->fileLists());
    ASSERT_GE(start14, 0);
    // Each from the day's first record on, not from the 15th's time of day
    // (start15 + 21 on): no further on than the time the screen took to read.
    for (const shown::ShownPicture& pane : firstShown) {
        if (!pane.code || pane.code->stamp < day14 || pane.code->stamp >= day14 + 86400)
            continue;
        EXPECT_GE(pane.code->stamp, day14 + static_cast<uint32_t>(start14));
        EXPECT_LE(pane.code->stamp, day14 + static_cast<uint32_t>(start14) + 3 + waited)
            << "read " << waited << " s after the click\n" << shown::Describe(firstShown);
        EXPECT_LT(pane.code->stamp, day14 + static_cast<uint32_t>(start15) + 21)
            << shown::Describe(firstShown);
    }
    // The cursor follows the new day's play: on the 14th, from its first
    // second, not on with the 15th's time.
    ASSERT_TRUE(waitUntil([&] {
        return lib->getPlayStatus() == 1 && window->timeBar()->canvas->date == fourteenth &&
               window->timeBar()->currentTime() >= start14;
    })) << shownState(window.get());
    const int sinceClickS = static_cast<int>(sinceClick.elapsed() / 1000);
    EXPECT_LE(window->timeBar()->currentTime(), start14 + 3 + sinceClickS) << shownState(window.get());
    EXPECT_LT(window->timeBar()->currentTime(), start15 + 21) << shownState(window.get());
    EXPECT_EQ(window->calendar()->selectedDate(), fourteenth) << shownState(window.get());
    shootRoot("day-change-during-play");
    emit window->toolBar()->commanded(3, 0);
    ASSERT_TRUE(waitUntil([&] { return !worker->isBusy() && lib->getPlayStatus() != 1; }));
    window.reset();
    CGlobalAppData::release();
}

// Pause, Next Frame and Play again with the play bar's buttons, the sound of
// the active pane on: each press moves every pane by exactly one picture,
// and the play given back runs no faster than the speed set, its panes
// together. Leaving frame step used to draw unpaced for seconds, the panes
// parting by several seconds.
struct AfterStepCase {
    const char* name;
    int fasterPresses;  // Fast presses before the pause: x1, x2 ...
};
class MainWindowDemoAfterStep : public MainWindowDemo, public testing::WithParamInterface<AfterStepCase> {};

TEST_P(MainWindowDemoAfterStep, EachPressShowsTheNextPictureAndPlayKeepsTheSpeed)
{
    const AfterStepCase c = GetParam();
    const double speed = std::ldexp(1.0, c.fasterPresses);
    constexpr int kFps = 5;  // the demo recorder's
    auto window = std::make_unique<Torvane>();
    window->show();
    CDiskRecordThread* worker = CDiskRecordThread::instance();
    CQuorbinApi* lib = CQuorbinApi::instance();
    const QDate day(2026, 3, 15);
    ASSERT_TRUE(waitUntil([&] {
        return window->calendar()->selectedDate() == day && !worker->isBusy() &&
               !worker->fileLists().isEmpty() && window->tabFrame()->diskManagePage()->openDay() != nullptr;
    }));
    const int start = firstRecordSecond(worker->fileLists());
    ASSERT_GE(start, 0);
    window->timeBar()->onSetCurrentTimePos(day, start + 5);

    const auto readAll = [&](std::vector<shown::ShownPicture>* panes) {
        *panes = shown::ShownPictures<CVideoWidget>(window.get());
        return panes->size() == 4 && std::all_of(panes->begin(), panes->end(),
                                                  [](const auto& p) { return p.code.has_value(); });
    };
    // Played until the panes are in step, a port that started late having
    // caught up.
    std::vector<shown::ShownPicture> panes;
    std::string why;
    clickCommand(window.get(), Play);
    ASSERT_TRUE(waitUntil([&] {
        return lib->getPlayStatus() == 1 && readAll(&panes) && shown::InStep(panes, kFps, 1, &why);
    })) << why << "\n" << shown::Describe(panes);
    {
        QWidget* sound = window->toolBar()->soundButton;
        clickWidget(sound);
        ASSERT_TRUE(waitUntil([&] { return lib->isSounding(window->activeChannel()); }, 10000));
    }
    for (int i = 0; i < c.fasterPresses; ++i) {
        clickCommand(window.get(), Fast);
        ASSERT_TRUE(waitUntil([&] { return lib->getPlaySpeed() == i + 1; }, 10000));
    }

    // Paused: the panes hold, read twice alike.
    clickCommand(window.get(), Pause);
    ASSERT_TRUE(waitUntil([&] { return lib->getPlayStatus() == 2; }, 10000));
    std::vector<shown::ShownPicture> held;
    ASSERT_TRUE(waitUntil([&] {
        std::vector<shown::ShownPicture> now;
        const bool same = readAll(&now) && held.size() == 4 &&
                          std::equal(now.begin(), now.end(), held.begin(),
                                     [](const auto& a, const auto& b) { return a.code == b.code; });
        held = now;
        return same;
    })) << shown::Describe(held);
    for (const shown::ShownPicture& pane : held)
        EXPECT_EQ(pane.code->channel, static_cast<CVideoWidget*>(pane.pane)->index());

    // Each press: every pane moves on, by one picture. A picture too many
    // shows up at the press after at the latest, as two.
    for (int press = 1; press <= 4; ++press) {
        const std::vector<shown::ShownPicture> before = held;
        clickCommand(window.get(), Next);
        ASSERT_TRUE(waitUntil([&] {
            if (!readAll(&held))
                return false;
            for (size_t i = 0; i < held.size(); ++i)
                if (held[i].code == before[i].code)
                    return false;
            return true;
        }, 20000)) << "press " << press << ": a pane did not move on\nbefore:\n"
                   << shown::Describe(before) << "now:\n" << shown::Describe(held);
        EXPECT_EQ(lib->getPlayStatus(), 5);
        for (size_t i = 0; i < held.size(); ++i)
            EXPECT_EQ(shown::PicturesBetween(*before[i].code, *held[i].code, kFps), 1)
                << "press " << press << ", pane " << i << ": " << framecode::Describe(*before[i].code)
                << " -> " << framecode::Describe(*held[i].code);
    }
    ASSERT_FALSE(HasFailure());

    // Play again: read from the screen for a few seconds, each pane runs no
    // further than the wall time at the speed allows (with a second and a
    // half to spare), and the panes stay within three seconds of each other,
    // as the library's own check of this allows: running ahead, they parted
    // by four to seven seconds within half a second; under load, a port held
    // back for a moment was seen 1.6 s behind.
    const auto t0 = std::chrono::steady_clock::now();
    clickCommand(window.get(), Play);
    bool ranOn = false;
    for (;;) {
        QTest::qWait(250);
        const std::vector<shown::ShownPicture> now = shown::ShownPictures<CVideoWidget>(window.get());
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ASSERT_EQ(now.size(), 4u);
        long lo = 0, hi = 0;
        bool any = false;
        ranOn = true;
        for (size_t i = 0; i < now.size(); ++i) {
            if (!now[i].code) {
                ranOn = false;
                continue;
            }
            const long ran = shown::PicturesBetween(*held[i].code, *now[i].code, kFps);
            EXPECT_LE(static_cast<double>(ran) / kFps, wall * speed + 1.5)
                << "pane " << i << " after " << wall << " s at x" << speed << ": "
                << framecode::Describe(*held[i].code) << " -> " << framecode::Describe(*now[i].code);
            ranOn = ranOn && ran >= kFps;
            // Where the pane stands against the first pane's stepped picture.
            const long at = shown::PicturesBetween(*held[0].code, *now[i].code, kFps);
            lo = any ? std::min(lo, at) : at;
            hi = any ? std::max(hi, at) : at;
            any = true;
        }
        EXPECT_LE(hi - lo, 3 * kFps) << "the panes parted after " << wall << " s at x" << speed
                                         << "\nstepped to:\n" << shown::Describe(held) << "now:\n"
                                         << shown::Describe(now);
        if (HasFailure() || (ranOn && wall >= 4.0) || wall >= 30.0)
            break;
    }
    EXPECT_TRUE(ranOn) << "play did not go on after the steps";
    EXPECT_EQ(lib->getPlayStatus(), 1);

    clickCommand(window.get(), Stop);
    ASSERT_TRUE(waitUntil([&] { return !worker->isBusy() && lib->getPlayStatus() != 1; }));
    window.reset();
    CGlobalAppData::release();
}
INSTANTIATE_TEST_SUITE_P(Speeds, MainWindowDemoAfterStep,
                         testing::Values(AfterStepCase{"X1", 0}, AfterStepCase{"X2", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Holds the job's thread where it reports progress until the test lets it
// go; after that the job runs free.
class ReportLatch {
public:
    // On the job's thread.
    void arrive()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_reached = true;
        m_changed.wait(lock, [this] { return !m_held; });
    }
    bool reached()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reached;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = true;
    bool m_reached = false;
};

// Holds the extraction job in its first progress report until released,
// then lets it go on one 64 KiB piece every 20 ms, so that the job is still
// writing when the window asks the library to stop it.
class HeldJob {
public:
    static void progress(int value, void* user)
    {
        auto* self = static_cast<HeldJob*>(user);
        CExportJobRelay::exportProgressCallback(value, CExportJobRelay::instance());
        if (value > 100)
            return;
        self->m_latch.arrive();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    bool reached() { return m_latch.reached(); }
    void release() { m_latch.release(); }

private:
    ReportLatch m_latch;
};

// The 15th's record files of the demo image by exported name, with their
// sizes in whole sectors, as the raw copy writes them.
std::map<std::string, qint64> demoFilesOfThe15th()
{
    QFile file(QString(TORVANE_DEMO_IMAGE).replace("demo.img", "demo.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    std::map<std::string, qint64> files;
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll())["files"].toArray()) {
        const QJsonObject f = value.toObject();
        const QString start = f["start"].toString();
        if (f["picture"].toBool() || !start.startsWith("2026-03-15"))
            continue;
        const QString name = QString("%1/%2_%3[%4].h264")
                                 .arg(f["channel"].toInt() + 1, 2, 10, QChar('0'))
                                 .arg(start.mid(11).remove(':'),
                                      f["item_end"].toString().mid(11).remove(':'),
                                      f["letter"].toString());
        files[name.toStdString()] = (qint64(f["bytes"].toDouble()) + 511) / 512 * 512;
    }
    return files;
}

// The video files under the export's day folder, by channel folder and name.
std::map<std::string, qint64> exportedFiles(const QString& root)
{
    const QString day = root + "/2026_03_15_2026_03_15/2026_03_15";
    std::map<std::string, qint64> files;
    QDirIterator it(day, {"*.h264"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files[QDir(day).relativeFilePath(it.filePath()).toStdString()] = it.fileInfo().size();
    }
    return files;
}

int rgbSum(unsigned long rgb)
{
    return int((rgb >> 16) & 0xff) + int((rgb >> 8) & 0xff) + int(rgb & 0xff);
}

// Answers the exit question through the X server once the screen shows the
// whole box: its panel where Qt has it, white inside, its text drawn.
class ExitQuestionOnScreen {
public:
    // form: a dimmed dialog's panel the box comes over, to be seen dimmed
    // behind it; shot: the name of the screenshot taken before the answer.
    explicit ExitQuestionOnScreen(QString button, QWidget* form = nullptr,
                                  QString shot = "demo-leave-by-desktop-close")
        : m_button(std::move(button)), m_form(form), m_shot(std::move(shot))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    bool answered() const { return m_answered; }
    bool whole() const { return m_whole; }
    QString text() const { return m_text; }
    // The form's margin beside the box, dimmed, in what the box's layer shows.
    unsigned long formBehind() const { return m_formBehind; }

private:
    void poll()
    {
        auto* box = qobject_cast<CMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        m_timer.stop();
        QWidget* panel = box->panel();
        QLabel* label = panel->findChild<QLabel*>("qt_msgbox_label");
        m_text = label != nullptr ? label->text() : QString();
        m_whole = waitUntil([&] {
            int x = 0, y = 0, w = 0, h = 0;
            if (!panel->isVisible() || label == nullptr ||
                !xinput::RootGeometry(panel->winId(), &x, &y, &w, &h) ||
                QRect(x, y, w, h) != QRect(panel->mapToGlobal(QPoint(0, 0)), panel->size()) ||
                h < 80 || !xinput::IsAbove(panel->winId(), box->winId()))
                return false;
            // The panel's own white below the text, and the text's dark strokes.
            if (rgbSum(xinput::RootPixel(x + 12, y + h - 12)) < 720)
                return false;
            const QPoint row = label->mapToGlobal(QPoint(0, label->height() / 2));
            int dark = 0;
            for (int dx = 0; dx < label->width(); dx += 2)
                dark += rgbSum(xinput::RootPixel(row.x() + dx, row.y())) < 300 ? 1 : 0;
            return dark > 10;
        });
        if (m_form != nullptr) {
            const QPoint margin = m_form->mapToGlobal(QPoint(8, 30));
            m_formBehind = xinput::RootPixel(margin.x(), margin.y());
        }
        shootRoot(QString("%1-%2-%3")
                      .arg(m_shot, DesktopHasWindowManager() ? "openbox" : "bare", m_button));
        for (QAbstractButton* button : panel->findChildren<QAbstractButton*>()) {
            if (button->text() == m_button) {
                m_answered = true;
                clickWidget(button);
                return;
            }
        }
        ADD_FAILURE() << "no button " << m_button.toStdString();
    }

    QString m_button;
    QWidget* m_form;
    QString m_shot;
    QString m_text;
    unsigned long m_formBehind = 0;
    bool m_answered = false;
    bool m_whole = false;
    QTimer m_timer;
};

class MainWindowDemoExport : public MainWindowDemo {
protected:
    void SetUp() override
    {
        MainWindowDemo::SetUp();
        ASSERT_TRUE(out.isValid());
        window = std::make_unique<Torvane>();
        window->show();
        ASSERT_TRUE(waitUntil([&] {
            return window->calendar()->selectedDate() == QDate(2026, 3, 15)
                   && !CDiskRecordThread::instance()->isBusy()
                   && !CDiskRecordThread::instance()->fileLists().isEmpty();
        }));
    }
    void TearDown() override
    {
        window.reset();
        CGlobalAppData::release();
        MainWindowDemo::TearDown();
    }

    // Starts a raw copy of channels 0-3 over the whole 15th, as the export
    // form does.
    void startExport(DiskExtractProgress cb, void* user)
    {
        ASSERT_TRUE(CExportJobRelay::instance()->beginJob());
        DISK_FILE_TIMESPAN span{};
        span.start = {2026, 3, 15, 0, 0, 0, 0};
        span.end = {2026, 3, 15, 23, 59, 59, 0};
        ASSERT_EQ(CQuorbinApi::instance()->extractFile(0, 0xF, 0, &span,
                                                        out.path().toLocal8Bit().constData(),
                                                        cb, user),
                  1);
    }

    QTemporaryDir out;
    std::unique_ptr<Torvane> window;
};

TEST_F(MainWindowDemoExport, QuitDuringAnExportWaitsForItsEndThenCloses)
{
    HeldJob job;
    startExport(&HeldJob::progress, &job);
    ASSERT_TRUE(waitUntil([&] { return job.reached(); }));
    ExitQuestionOnScreen yes("Yes", nullptr, "demo-exit-question-during-export");
    clickClose(window.get());
    ASSERT_TRUE(waitUntil([&] { return window->isWaitingForExport(); }));
    EXPECT_TRUE(yes.whole()) << "the question is not shown whole";
    EXPECT_TRUE(yes.text().contains("An export is running. Are you sure you want to exit?"))
        << yes.text().toStdString();
    EXPECT_TRUE(window->isVisible());
    ASSERT_NE(window->exitNote(), nullptr);
    EXPECT_TRUE(window->exitNote()->isVisible());
    shootRoot("demo-exit-during-export");

    // The job's end value closes the window.
    job.release();
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    EXPECT_GT(window->exitProgress()->value(), 0) << "the bar did not follow the job";
    EXPECT_FALSE(window->isExportCancelled());
    EXPECT_FALSE(CExportJobRelay::isRunning());
    window.reset();
    EXPECT_FALSE(Quorbin_Unit()) << "the window left the library running";
    EXPECT_EQ(exportedFiles(out.path()), demoFilesOfThe15th());
}

TEST_F(MainWindowDemoExport, QuitTwiceCancelsTheExportAndLeavesNoPartialFile)
{
    HeldJob job;
    startExport(&HeldJob::progress, &job);
    ASSERT_TRUE(waitUntil([&] { return job.reached(); }));
    // Held in the middle of its first file.
    const std::map<std::string, qint64> whole = demoFilesOfThe15th();
    const std::map<std::string, qint64> during = exportedFiles(out.path());
    ASSERT_EQ(during.size(), 1u);
    ASSERT_EQ(whole.count(during.begin()->first), 1u);
    EXPECT_LT(during.begin()->second, whole.at(during.begin()->first));

    ExitQuestionOnScreen yes("Yes", nullptr, "demo-exit-twice-during-export");
    clickClose(window.get());
    ASSERT_TRUE(waitUntil([&] { return window->isWaitingForExport(); }));
    EXPECT_TRUE(yes.whole()) << "the question is not shown whole";
    EXPECT_TRUE(window->isVisible());
    ASSERT_NE(window->exitNote(), nullptr);
    EXPECT_TRUE(window->exitNote()->isVisible());

    clickClose(window.get());
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    EXPECT_TRUE(window->isExportCancelled());
    // The job writes on while the window shuts the library down, which
    // stops it in the middle of a file: fewer files than the whole day's
    // are left below.
    job.release();
    window.reset();
    EXPECT_FALSE(CExportJobRelay::isRunning());
    EXPECT_FALSE(Quorbin_Unit()) << "the window left the library running";

    // Only whole files remain: the one being written is gone.
    const std::map<std::string, qint64> left = exportedFiles(out.path());
    EXPECT_EQ(left.count(during.begin()->first), 0u) << "the cut file was left behind";
    EXPECT_LT(left.size(), whole.size());
    for (const auto& [name, size] : left) {
        ASSERT_EQ(whole.count(name), 1u) << name;
        EXPECT_EQ(size, whole.at(name)) << name;
    }
}

// What keeps the export job from reaching its end while a test acts on it.
class JobBrake {
public:
    virtual ~JobBrake() = default;
    // Just before the form's OK starts the job.
    virtual void arm() {}
    // The job is under way, and far from its end.
    virtual bool reached() = 0;
    // The job may run to its end.
    virtual void release() = 0;
};

// Holds the job at its first progress report (on the job's thread) until
// released.
class HoldAtFirstReport : public JobBrake {
public:
    HoldAtFirstReport()
    {
        m_link = QObject::connect(
            CExportJobRelay::instance(), &CExportJobRelay::progress, CExportJobRelay::instance(),
            [this](int value) {
                if (value > 0 && value <= 100)
                    m_latch.arrive();
            },
            Qt::DirectConnection);
    }
    ~HoldAtFirstReport() override
    {
        release();
        QObject::disconnect(m_link);
    }
    bool reached() override { return m_latch.reached(); }
    void release() override { m_latch.release(); }

private:
    QMetaObject::Connection m_link;
    ReportLatch m_latch;
};

// The demo image on a slow drive from the form's OK on: 100 ms a read of
// 64 KiB, about 1.6 s a record file of the 15th and 20 s for the four
// channels' twelve, so the job is still copying when the test acts. Under
// way once one file is whole and the next begun.
class SlowExport : public JobBrake {
public:
    explicit SlowExport(const QString& folder)
        : m_folder(folder), m_drive(TORVANE_DEMO_IMAGE, std::chrono::milliseconds(100))
    {
    }
    void arm() override { m_drive.start(); }
    bool reached() override { return exportedFiles(m_folder).size() >= 2; }
    void release() override { m_drive.stop(); }
    long slowedReads() const { return m_drive.slowedReads(); }

private:
    QString m_folder;
    SlowDrive m_drive;
};

// Opens the export form from the disk page's Export button and runs body
// inside the form's own modal loop, the form filled for a raw copy of
// channels 1-4 over the whole 15th and the job held back by hold.
// Whatever body leaves running is ended before the form closes.
void inExportForm(const QString& folder, JobBrake& hold,
                  const std::function<void(CExportFileDlg*)>& body)
{
    QToolButton* exportButton = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (exportButton == nullptr)
            exportButton = top->findChild<QToolButton*>("DiskToolBtnExport");
    ASSERT_NE(exportButton, nullptr);
    bool ran = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CExportFileDlg* dlg = readyExportForm();
        if (dlg == nullptr)
            return;
        poll.stop();
        [&] {
            // The day in view is loaded: only the disk's four channels are offered.
            for (int n = 0; n < 16; ++n)
                EXPECT_EQ(dlg->channelButtons().at(n)->isEnabled(), n < 4) << n;
            dlg->startTimeEdit()->setDateTime(QDateTime(QDate(2026, 3, 15), QTime(0, 0)));
            dlg->endTimeEdit()->setDateTime(QDateTime(QDate(2026, 3, 15), QTime(23, 59, 59)));
            ASSERT_TRUE(waitUntil([&] { return !dlg->isWaitingForSpan(); }));
            dlg->convertToAviBox()->setChecked(false);
            dlg->pathEdit()->setText(folder);
            for (int n = 0; n < 4; ++n)
                dlg->channelButtons().at(n)->setChecked(true);
            hold.arm();
            dlg->buttonBox()->button(QDialogButtonBox::Ok)->click();
            ASSERT_TRUE(waitUntil([&] { return dlg->isExporting() && hold.reached(); }));
            ASSERT_TRUE(waitUntil([&] { return dlg->cancelExportButton()->isVisible(); }));
            body(dlg);
        }();
        ran = true;
        if (dlg->isVisible()) {
            hold.release();
            BoxAnswer end("OK");
            waitUntil([&] { return !dlg->isExporting(); });
            if (dlg->isVisible())
                dlg->buttonBox()->button(QDialogButtonBox::Cancel)->click();
        }
    });
    poll.start();
    clickWidget(exportButton);
    EXPECT_TRUE(waitUntil([&] { return ran; }));
}

TEST_F(MainWindowDemoExport, CancelOnTheProgressLayerKeepsOnlyWholeFilesAndSaysWhich)
{
    SlowExport slow(out.path());
    const std::map<std::string, qint64> whole = demoFilesOfThe15th();
    inExportForm(out.path(), slow, [&](CExportFileDlg* dlg) {
        QPushButton* cancel = dlg->cancelExportButton();
        // One file whole, the next being written, the rest to come.
        const std::map<std::string, qint64> during = exportedFiles(out.path());
        ASSERT_GE(during.size(), 2u);
        ASSERT_LT(during.size(), whole.size());
        EXPECT_TRUE(CExportJobRelay::isRunning());
        shootRoot("demo-export-progress");

        BoxAnswer ok("OK");
        clickWidget(cancel);
        ASSERT_TRUE(waitUntil([&] { return ok.answered(); })) << "no word after the cancel";
        // The drive at full speed again for what follows.
        slow.release();
        EXPECT_GT(slow.slowedReads(), 0);
        EXPECT_FALSE(CExportJobRelay::isRunning());
        EXPECT_FALSE(dlg->isExporting());
        EXPECT_TRUE(dlg->isVisible()) << "the form closed with the cancel";

        // Only whole files are left, and the message names them.
        const std::map<std::string, qint64> left = exportedFiles(out.path());
        EXPECT_LT(left.size(), whole.size());
        EXPECT_FALSE(left.empty()) << "the file whole before the cancel is gone";
        for (const auto& [name, size] : left) {
            ASSERT_EQ(whole.count(name), 1u) << name;
            EXPECT_EQ(size, whole.at(name)) << name << " was left cut";
        }
        EXPECT_TRUE(ok.text().contains("Export cancelled.")) << ok.text().toStdString();
        EXPECT_TRUE(ok.text().contains(QString("%1 whole file(s) kept").arg(left.size())))
            << ok.text().toStdString();
        if (!left.empty()) {
            const std::string first = "2026_03_15/" + left.begin()->first;
            EXPECT_TRUE(ok.text().contains(QString::fromStdString(first)))
                << ok.text().toStdString();
        }

        // The library is back with the disk: the same export runs to its end.
        EXPECT_EQ(Quorbin_GetDiskNum(), 1);
        ASSERT_TRUE(waitUntil([] { return !CDiskRecordThread::instance()->isBusy(); }));
        BoxAnswer done("OK");
        dlg->buttonBox()->button(QDialogButtonBox::Ok)->click();
        ASSERT_TRUE(waitUntil([&] { return done.answered(); }));
        EXPECT_TRUE(done.text().contains("Export success")) << done.text().toStdString();
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(exportedFiles(out.path()), whole);
    });
}

void closeByDesktop(Window window);

TEST_F(MainWindowDemoExport, LeavingWithTheExportFormOpenAsksAboutTheExport)
{
    HoldAtFirstReport hold;
    const std::map<std::string, qint64> whole = demoFilesOfThe15th();
    Torvane* main = window.get();
    inExportForm(out.path(), hold, [&](CExportFileDlg* dlg) {
        // Escape on the form asks the main window's question; No goes on.
        {
            ExitQuestionOnScreen no("No", dlg->contentFrame(), "demo-leave-by-escape");
            xinput::Key(XK_Escape);
            ASSERT_TRUE(waitUntil([&] { return no.answered(); })) << "Escape did nothing";
            EXPECT_TRUE(no.text().contains("An export is running. Are you sure you want to exit?"))
                << no.text().toStdString();
            EXPECT_TRUE(no.whole()) << "the question is not shown whole";
        }
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_TRUE(dlg->isExporting());
        EXPECT_TRUE(main->isVisible());
        EXPECT_FALSE(main->isWaitingForExport());

        // The form's close asks again; Yes waits for the job, then leaves.
        ExitQuestionOnScreen yes("Yes", dlg->contentFrame(), "demo-leave-during-export");
        closeByDesktop(dlg->contentFrame()->winId());
        ASSERT_TRUE(waitUntil([&] { return yes.answered(); })) << "the close did nothing";
        EXPECT_TRUE(yes.text().contains("An export is running. Are you sure you want to exit?"))
            << yes.text().toStdString();
        ASSERT_TRUE(waitUntil([&] { return main->isWaitingForExport(); }));
        EXPECT_TRUE(CExportJobRelay::isRunning());
        hold.release();
        ASSERT_TRUE(waitUntil([&] { return !main->isVisible() && !dlg->isVisible(); }, 30000))
            << "main " << main->isVisible() << " form " << dlg->isVisible() << " modal "
            << (QApplication::activeModalWidget() ? QApplication::activeModalWidget()->metaObject()->className() : "none");
    });
    EXPECT_FALSE(window->isExportCancelled());
    window.reset();
    EXPECT_EQ(exportedFiles(out.path()), whole);
}

TEST_F(MainWindowDemoExport, LeavingTwiceWithTheExportFormOpenClosesEverythingAndKeepsNoCutFile)
{
    HoldAtFirstReport hold;
    const std::map<std::string, qint64> whole = demoFilesOfThe15th();
    Torvane* main = window.get();
    inExportForm(out.path(), hold, [&](CExportFileDlg* dlg) {
        {
            ExitQuestionOnScreen yes("Yes", dlg->contentFrame(), "demo-leave-twice-by-escape");
            xinput::Key(XK_Escape);
            ASSERT_TRUE(waitUntil([&] { return yes.answered(); })) << "Escape did nothing";
            EXPECT_TRUE(yes.whole()) << "the question is not shown whole";
        }
        ASSERT_TRUE(waitUntil([&] { return main->isWaitingForExport(); }));
        // Asked again, the export is given up: the form goes with the window.
        xinput::Key(XK_Escape);
        ASSERT_TRUE(waitUntil([&] { return !main->isVisible() && !dlg->isVisible(); }))
            << "main " << main->isVisible() << " form " << dlg->isVisible();
        EXPECT_TRUE(main->isExportCancelled());
    });
    // The job writes on until the window shuts the library down.
    hold.release();
    window.reset();
    EXPECT_FALSE(CExportJobRelay::isRunning());
    for (const auto& [name, size] : exportedFiles(out.path())) {
        ASSERT_EQ(whole.count(name), 1u) << name;
        EXPECT_EQ(size, whole.at(name)) << name << " was left cut";
    }
}

// Closes a window as the desktop does: a window manager is asked with
// _NET_CLOSE_WINDOW, as a pager or a frame's close button asks it; without
// one the X server carries WM_DELETE_WINDOW to the window itself.
void closeByDesktop(Window window)
{
    Display* display = xinput::Dpy();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.format = 32;
    event.xclient.window = window;
    if (DesktopHasWindowManager()) {
        event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = 2;  // a pager's request
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
    }
    XSync(display, False);
}

// The form's light margin under its progress veil and the question's layer
// sums to about 180; the black panes beneath it, to about 0.
constexpr int kFormDimmed = 90;

TEST_F(MainWindowDemoExport, ClosingTheExportFormByTheDesktopShowsTheWholeQuestion)
{
    HoldAtFirstReport hold;
    const std::map<std::string, qint64> whole = demoFilesOfThe15th();
    Torvane* main = window.get();
    inExportForm(out.path(), hold, [&](CExportFileDlg* dlg) {
        // No: the form and its export go on.
        {
            ExitQuestionOnScreen no("No", dlg->contentFrame());
            closeByDesktop(dlg->contentFrame()->winId());
            ASSERT_TRUE(waitUntil([&] { return no.answered(); })) << "the close did nothing";
            EXPECT_TRUE(no.whole()) << "the question is not shown whole";
            EXPECT_GT(rgbSum(no.formBehind()), kFormDimmed) << "the form is not behind the question: "
                                                             << std::hex << no.formBehind();
            EXPECT_TRUE(no.text().contains("An export is running. Are you sure you want to exit?"))
                << no.text().toStdString();
            ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() != nullptr &&
                                              !qobject_cast<CMessageBox*>(QApplication::activeModalWidget()); }));
        }
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_TRUE(dlg->isExporting());
        EXPECT_TRUE(main->isVisible());
        EXPECT_FALSE(main->isWaitingForExport());

        // Yes: the window waits for the job, then everything goes.
        // Closed again at once, while the form is drawn again after the
        // first question: the second question shows it behind it too.
        ExitQuestionOnScreen yes("Yes", dlg->contentFrame());
        closeByDesktop(dlg->contentFrame()->winId());
        ASSERT_TRUE(waitUntil([&] { return yes.answered(); })) << "the close did nothing";
        EXPECT_TRUE(yes.whole()) << "the question is not shown whole";
        EXPECT_GT(rgbSum(yes.formBehind()), kFormDimmed) << "the form is not behind the question: "
                                                          << std::hex << yes.formBehind();
        ASSERT_TRUE(waitUntil([&] { return main->isWaitingForExport(); }));
        EXPECT_TRUE(CExportJobRelay::isRunning());
        hold.release();
        ASSERT_TRUE(waitUntil([&] { return !main->isVisible() && !dlg->isVisible(); }, 30000));
    });
    EXPECT_FALSE(window->isExportCancelled());
    window.reset();
    EXPECT_EQ(exportedFiles(out.path()), whole);
}

// Maximised by the title bar's own button, the window's close asks the exit
// question whole on the screen; No keeps the window maximised, Yes closes it
// and stores the maximised state.
TEST_F(MainWindowDemo, TheExitQuestionOfAMaximisedWindowIsShownWholeAndAnswered)
{
    auto window = std::make_unique<Torvane>();
    window->show();
    CDiskRecordThread* worker = CDiskRecordThread::instance();
    ASSERT_TRUE(waitUntil([&] {
        return window->isVisible() && !worker->isBusy() &&
               window->tabFrame()->diskManagePage()->openDay() != nullptr;
    }));
    const QRect screen = QApplication::primaryScreen()->geometry();
    // Pressed only where the server has the window where Qt has it.
    auto clickOn = [&](QWidget* button) {
        EXPECT_TRUE(waitUntil([&] {
            int x = 0, y = 0, w = 0, h = 0;
            return xinput::RootGeometry(window->winId(), &x, &y, &w, &h) &&
                   QPoint(x, y) == window->mapToGlobal(QPoint(0, 0));
        }));
        clickWidget(button);
    };
    clickOn(window->mainTop()->maxButton);
    // Only a window manager gives a maximised window the screen's width.
    ASSERT_TRUE(waitUntil([&] {
        int x = 0, y = 0, w = 0, h = 0;
        return window->isMaximized() && xinput::RootGeometry(window->winId(), &x, &y, &w, &h) &&
               QRect(x, y, w, h) == window->geometry() &&
               (!DesktopHasWindowManager() || w == screen.width());
    })) << "the window was not maximised";

    {
        ExitQuestionOnScreen no("No");
        clickOn(window->mainTop()->closeButton);
        ASSERT_TRUE(waitUntil([&] { return no.answered(); })) << "the close did nothing";
        EXPECT_TRUE(no.whole()) << "the question is not shown whole";
        EXPECT_TRUE(no.text().contains("Are you sure you want to exit?")) << no.text().toStdString();
        ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    }
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMaximized());

    {
        ExitQuestionOnScreen yes("Yes");
        clickOn(window->mainTop()->closeButton);
        ASSERT_TRUE(waitUntil([&] { return yes.answered(); })) << "the second close did nothing";
        EXPECT_TRUE(yes.whole()) << "the question is not shown whole";
        ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    }
    EXPECT_EQ(QSettings(configPath(), QSettings::IniFormat).value("Size/max").toInt(), 1);
    window.reset();
}

} // namespace
