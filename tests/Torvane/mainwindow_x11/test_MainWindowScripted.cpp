// The window over the scripted library: disk notices settle into one
// refresh that waits for a day load, play commands that resume without a
// post, the sound icon after each open and close, and a picture buffer
// that cannot be had.
#include "MainWindowTestSupport.h"

#include "AppConfig.h"
#include "CCalendar.h"
#include "CDeviceMonitor.h"
#include "CDiskRecordThread.h"
#include "CDisplayBox.h"
#include "CExportJobRelay.h"
#include "CGlobalAppData.h"
#include "CMainTop.h"
#include "CCommandButton.h"
#include "CTimeBar.h"
#include "CTimeCanvas.h"
#include "CTabFrame.h"
#include "CVideoWindow.h"
#include "CVideoWnd.h"
#include "CToolBar.h"
#include "FakeQuorbin.h"
#include "SystemInfo.h"
#include "Torvane.h"

#include <QFile>
#include <QMenu>
#include <QProgressBar>
#include <QSignalSpy>
#include <QSlider>
#include <QComboBox>
#include <gtest/gtest.h>

#include <map>
#include <string>

// Last: the X headers define macros that clash with the ones above.
#include "support/XInput.h"

void clickWidget(QWidget* widget)
{
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    xinput::Click(at.x(), at.y());
}

void clickClose(Torvane* window)
{
    clickWidget(window->mainTop()->closeButton);
}

void clickCommand(Torvane* window, int command)
{
    for (CCommandButton* button : window->toolBar()->findChildren<CCommandButton*>()) {
        if (button->command() == command) {
            clickWidget(button);
            return;
        }
    }
    ADD_FAILURE() << "no command button " << command;
}

namespace {

class MainWindowScripted : public testing::Test {
protected:
    void SetUp() override
    {
        qputenv("QUORBIN_DRIVES", TORVANE_DEMO_IMAGE);
        CGlobalAppData::release();
        QFile::remove(configPath());
        fake.setDiskCount(1);
        fake.setRefreshFollowsDisks(true);
        for (int channel = 0; channel < 2; ++channel) {
            fake.addDiskFile(2026, 3, 14, channel, FakeQuorbin::file(9, 0, 0, 9, 10, 0));
            fake.addDiskFile(2026, 3, 15, channel, FakeQuorbin::file(8, 0, 0, 8, 10, 0));
        }
        // The newest day holds channels 0, 1 and 5: six panes, six rows.
        fake.addDiskFile(2026, 3, 15, 5, FakeQuorbin::file(8, 0, 0, 8, 10, 0));
        CQuorbinApi::setInstance(&fake);
        window = std::make_unique<Torvane>();
        monitor = new CDeviceMonitor;
        window->setDeviceMonitor(monitor);
        window->setNewDiskCount([this] { return newDiskCount; });
        window->show();
        worker = CDiskRecordThread::instance();
        ASSERT_TRUE(waitUntil([this] {
            return window->calendar()->selectedDate() == QDate(2026, 3, 15) && !worker->isBusy()
                   && window->timeBar()->itemCount == 6;
        }));
    }
    void TearDown() override
    {
        fake.release();
        window.reset();
        CQuorbinApi::setInstance(nullptr);
        CGlobalAppData::release();
        QFile::remove(configPath());
    }

    FakeQuorbin fake;
    std::unique_ptr<Torvane> window;
    CDeviceMonitor* monitor = nullptr;
    CDiskRecordThread* worker = nullptr;
    int newDiskCount = 1;
};

TEST_F(MainWindowScripted, DiskNoticesSettleIntoOneRefreshThatWaitsForADayLoad)
{
    QSignalSpy refreshes(window.get(), &Torvane::updateDisk);

    // A notice that changes no disk count refreshes nothing.
    emit monitor->deviceEvent(CDeviceMonitor::Arrival);
    QTest::qWait(Torvane::kDeviceSettleMs * 3);
    EXPECT_EQ(refreshes.count(), 0);

    // A burst of notices (a card in a reader: add and change) is one refresh.
    newDiskCount = 2;
    for (int i = 0; i < 3; ++i)
        emit monitor->deviceEvent(CDeviceMonitor::Arrival);
    ASSERT_TRUE(waitUntil([&] { return refreshes.count() == 1; }));
    QTest::qWait(Torvane::kDeviceSettleMs * 2);
    ASSERT_EQ(refreshes.count(), 1);
    EXPECT_EQ(refreshes.first().first().toInt(), 1);
    ASSERT_TRUE(waitUntil([&] { return !worker->isBusy(); }));

    // A removal during a day load waits for the load before the refresh
    // deletes the disk objects, and stops play.
    refreshes.clear();
    fake.hold("LoadDiskFileByDate");
    const DISK_FILE_DATETIME at{2026, 3, 14, 0, 0, 0, 0};
    ASSERT_TRUE(worker->postCommand(CmdLoadDay, &at, 1, QString()));
    fake.waitHeld();
    const int refreshCalls = fake.count("Refresh");
    const int stops = fake.count("StopPlay");
    newDiskCount = 0;
    emit monitor->deviceEvent(CDeviceMonitor::Removal);
    QTest::qWait(Torvane::kDeviceSettleMs * 3);
    EXPECT_EQ(refreshes.count(), 0);
    EXPECT_TRUE(window->isDiskRefreshPending());
    EXPECT_EQ(fake.count("Refresh"), refreshCalls);
    fake.release();
    ASSERT_TRUE(waitUntil([&] { return refreshes.count() == 1; }));
    EXPECT_EQ(refreshes.first().first().toInt(), 2);
    EXPECT_GT(fake.count("StopPlay"), stops);
    EXPECT_FALSE(window->isDiskRefreshPending());
}

TEST_F(MainWindowScripted, PlayResumesPauseAndStepWithoutAPostAndSpeedsStopAtTheLimits)
{
    const quint64 answered = worker->answeredCommands();
    struct Case {
        int status;
        const char* call;
    } cases[] = {{2, "PausePlay"}, {5, "SetNextFrame"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        fake.setPlayStatus(c.status);
        fake.clearCalls();
        emit window->toolBar()->commanded(1, 0);
        EXPECT_EQ(fake.count(c.call), 1);
        EXPECT_FALSE(worker->isBusy());
        EXPECT_EQ(worker->answeredCommands(), answered);
    }

    fake.setPlayStatus(1);
    fake.clearCalls();
    for (int i = 0; i < 6; ++i)
        emit window->toolBar()->commanded(5, 0);
    EXPECT_EQ(fake.count("SetPlaySpeed"), 4);
    // "Faster" sends the play mode again each time it changes the speed.
    EXPECT_EQ(fake.count("SetPlayMode"), 4);
    fake.clearCalls();
    for (int i = 0; i < 10; ++i)
        emit window->toolBar()->commanded(4, 0);
    EXPECT_EQ(fake.count("SetPlaySpeed"), 8);
    EXPECT_EQ(fake.count("SetPlayMode"), 0);
}

TEST_F(MainWindowScripted, SoundIconFollowsTheLibraryAfterEachOpenAndClose)
{
    fake.setPlaying(true);
    fake.setPlayStatus(1);
    CToolBar* toolBar = window->toolBar();
    emit toolBar->toggleSound();
    EXPECT_TRUE(showsIcon(toolBar->soundButton, "sound.png"));
    // Closing answers true ("switched off"): the icon must still go off.
    emit toolBar->toggleSound();
    EXPECT_TRUE(showsIcon(toolBar->soundButton, "nosound.png"));
    // The slider to 0 closes the sound, above 0 opens it.
    emit toolBar->changeVolume(40);
    EXPECT_TRUE(showsIcon(toolBar->soundButton, "sound.png"));
    emit toolBar->changeVolume(0);
    EXPECT_TRUE(showsIcon(toolBar->soundButton, "nosound.png"));
    // Paused, the slider changes nothing.
    fake.setPlayStatus(2);
    fake.clearCalls();
    emit toolBar->changeVolume(60);
    EXPECT_EQ(fake.count("OpenSound"), 0);
}

TEST_F(MainWindowScripted, AStillLongerThanThePictureBufferIsNotRead)
{
    fake.clearCalls();
    emit window->tabFrame()->showPic(0, 7, Torvane::kPictureBufferBytes / 1024);
    EXPECT_EQ(fake.count("GetPicBuff"), 0);
    emit window->tabFrame()->showPic(0, 7, -5);
    EXPECT_EQ(fake.count("GetPicBuff"), 0);
    emit window->tabFrame()->showPic(0, 7, Torvane::kPictureBufferBytes / 1024 - 1);
    EXPECT_EQ(fake.count("GetPicBuff"), 1);
}

TEST(MainWindowBuffer, AFailedPictureBufferEndsWithAMessageBeforeAnythingIsBuilt)
{
    CGlobalAppData::release();
    Torvane::setPictureBufferAllocator([](size_t) { return nullptr; });
    BoxAnswer ok("OK");
    EXPECT_THROW(Torvane(), PictureBufferError);
    Torvane::setPictureBufferAllocator({});
    EXPECT_TRUE(ok.answered());
    EXPECT_TRUE(ok.text().contains("No Memery!"));
    EXPECT_FALSE(CGlobalAppData::instance()->inited) << "the library was started";
    CGlobalAppData::release();
}

// The grid and the time line follow the day shown: six for the newest day
// (channels 0, 1 and 5), four panes and two rows after a click on the 14th.
TEST_F(MainWindowScripted, TheSplitFollowsTheChannelsOfTheDayPicked)
{
    CVideoWindow* page = window->displayBox()->videoWnd()->pageAt(0);
    EXPECT_EQ(window->timeBar()->itemCount, 6);
    EXPECT_EQ(page->shownCount(), 6);
    CDateWidget* grid = window->calendar()->calendarWidget()->dateWidget();
    fake.clearCalls();
    grid->dayButton(grid->firstDayIndex() + 13)->click();
    ASSERT_TRUE(waitUntil([&] {
        return window->timeBar()->itemCount == 2 && !worker->isBusy();
    }));
    EXPECT_EQ(page->shownCount(), 4);
    EXPECT_EQ(window->calendar()->selectedDate(), QDate(2026, 3, 14));
    EXPECT_GE(fake.count("LoadDiskFileByDate") + fake.count("IsLoadDiskFileByDate"), 1);
}

TEST_F(MainWindowScripted, TimeLinePickActiveChannelAndRefreshReachTheLibrary)
{
    // A pick on the time line plays from there.
    fake.clearCalls();
    emit window->timeBar()->posTheTime(8 * 3600 + 60);
    ASSERT_TRUE(waitUntil([&] { return fake.count("StartPlay") == 1 && !worker->isBusy(); }));

    // Another pane made active: the sound and record state of its channel.
    fake.setPlaying(true);
    fake.setPlayStatus(1);
    ASSERT_TRUE(fake.openSound(5));
    fake.clearCalls();
    emit window->displayBox()->activeWndNo(5);
    EXPECT_EQ(window->activeChannel(), 5);
    EXPECT_EQ(fake.count("OpenSound"), 1);
    EXPECT_EQ(fake.count("IsRecording"), 1);
    EXPECT_TRUE(showsIcon(window->toolBar()->soundButton, "sound.png"));

    // A refresh after a new play asks again for the active channel.
    fake.clearCalls();
    CGlobalAppData::instance()->emitRefreshPlay();
    ASSERT_TRUE(waitUntil([&] { return fake.count("IsRecording") == 1; }));
    EXPECT_EQ(fake.count("IsSounding"), 1);

    // A channel whose volume is 0: the sound opens and closes at once.
    fake.closeSound(5);
    fake.setVolume(5, 0);
    emit window->toolBar()->toggleSound();
    EXPECT_FALSE(fake.isSounding(5));
    EXPECT_TRUE(showsIcon(window->toolBar()->soundButton, "nosound.png"));
}

// Full screen left from the grid's own menu: the tool bar's button follows,
// and its next click goes full screen again.
TEST_F(MainWindowScripted, TheFullScreenButtonFollowsTheGridsMenu)
{
    CVideoWnd* grid = window->displayBox()->videoWnd();
    QAbstractButton* button = window->toolBar()->fullScreenButton;
    // A window manager places and sizes the window after it is shown: click
    // only once the server has the window where Qt thinks it is.
    const auto clickButton = [&] {
        QWidget* top = button->window();
        ASSERT_TRUE(waitUntil([&] {
            int x = 0, y = 0, w = 0, h = 0;
            return xinput::RootGeometry(top->winId(), &x, &y, &w, &h) &&
                   QPoint(x, y) == top->mapToGlobal(QPoint(0, 0)) && w == top->width() &&
                   h == top->height();
        }, 10000)) << "the server and Qt disagree on where the window is";
        // The tool bar is a native child window (the panes beside it are
        // native): the server delivers the click by its place, Qt picks the
        // button by its own layout of it.
        QWidget* native = button->nativeParentWidget();
        int nx = 0, ny = 0, nw = 0, nh = 0;
        ASSERT_TRUE(waitUntil([&] {
            return xinput::RootGeometry(native->winId(), &nx, &ny, &nw, &nh) &&
                   QPoint(nx, ny) == native->mapToGlobal(QPoint(0, 0)) && nw == native->width() &&
                   nh == native->height();
        }, 10000)) << "the server has " << qPrintable(native->objectName()) << " at " << nx << "," << ny << " "
                   << nw << "x" << nh << ", Qt at " << native->mapToGlobal(QPoint(0, 0)).x() << ","
                   << native->mapToGlobal(QPoint(0, 0)).y() << " " << native->width() << "x" << native->height();
        const QPoint at = button->mapToGlobal(button->rect().center());
        // And nothing lies over the button where the click lands.
        Window over = 0;
        const bool onTop = waitUntil([&] {
            const std::vector<Window> chain = xinput::WindowsAt(at.x(), at.y());
            over = chain.empty() ? 0 : chain.front();
            return over == xinput::TopLevelOf(top->winId());
        }, 10000);
        ASSERT_TRUE(onTop) << "window 0x" << std::hex << over << " lies over the button, not 0x"
                           << xinput::TopLevelOf(top->winId());
        xinput::Click(at.x(), at.y());
    };
    const auto isFull = [&] { return grid->isWindow() && grid->isVisible(); };

    // What the click reached, for a failure: Qt's mouse events and whether
    // someone holds the pointer.
    struct MouseTrace : QObject {
        QStringList seen;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            const QEvent::Type t = e->type();
            if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease || t == QEvent::WindowBlocked ||
                t == QEvent::WindowUnblocked)
                seen << QString("%1 %2 %3").arg(int(t)).arg(o->metaObject()->className(), o->objectName());
            return false;
        }
    } trace;
    qApp->installEventFilter(&trace);
    clickButton();
    const bool fullOk = waitUntil([&] { return isFull() && button->isChecked(); }, 20000);
    qApp->removeEventFilter(&trace);
    std::string reached;
    if (!fullOk) {
        Display* dpy = xinput::Dpy();
        const int grab = XGrabPointer(dpy, DefaultRootWindow(dpy), False, ButtonPressMask, GrabModeAsync,
                                      GrabModeAsync, None, None, CurrentTime);
        if (grab == GrabSuccess)
            XUngrabPointer(dpy, CurrentTime);
        QWidget* under = QApplication::widgetAt(button->mapToGlobal(button->rect().center()));
        reached = std::string("pointer ") + (grab == GrabSuccess ? "free" : "held by another client (" + std::to_string(grab) + ")") +
                  ", widget under the button's centre " + (under ? under->metaObject()->className() : "none") +
                  ", mouse events:\n" + trace.seen.join("\n").toStdString();
    }
    ASSERT_TRUE(fullOk)
        << "grid window " << grid->isWindow() << " visible " << grid->isVisible() << " checked "
        << button->isChecked() << " enabled " << button->isEnabled() << " modal "
        << (QApplication::activeModalWidget() != nullptr) << " popup "
        << (QApplication::activePopupWidget() != nullptr) << "\n" << reached;
    shootRoot("full-screen");

    // Right click on the grid, then the menu's only entry through the server.
    QString entry;
    QTimer menuWatch;
    menuWatch.setInterval(20);
    QObject::connect(&menuWatch, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || menu->actions().isEmpty() || !menu->isVisible())
            return;
        menuWatch.stop();
        QAction* action = menu->actions().first();
        entry = action->text();
        // Where the server has the menu, once Qt agrees.
        waitUntil([&] {
            int x = 0, y = 0, w = 0, h = 0;
            return xinput::RootGeometry(menu->winId(), &x, &y, &w, &h) &&
                   QPoint(x, y) == menu->mapToGlobal(QPoint(0, 0));
        }, 5000);
        const QPoint at = menu->mapToGlobal(menu->actionGeometry(action).center());
        xinput::Click(at.x(), at.y());
    });
    menuWatch.start();
    const QPoint centre = grid->mapToGlobal(grid->rect().center());
    xinput::Click(centre.x(), centre.y(), 3);
    ASSERT_TRUE(waitUntil([&] { return !grid->isWindow(); }, 10000)) << qPrintable(entry);
    EXPECT_EQ(entry, QStringLiteral("Quit from fullscreen"));
    EXPECT_FALSE(button->isChecked()) << "the button still shows full screen";

    // One click on the button goes full screen again.
    ASSERT_TRUE(waitUntil([&] { return grid->isVisible(); }));
    clickButton();
    EXPECT_TRUE(waitUntil([&] { return isFull(); }, 10000)) << "the click did nothing";
    EXPECT_TRUE(button->isChecked());
    window->displayBox()->onFullScreen(false);
    EXPECT_FALSE(button->isChecked());
}

// The usage figures change every second and the row is tight at 1280
// pixels: a new figure must not move the buttons, or a click aimed at one
// lands on its neighbour.
TEST_F(MainWindowScripted, TheToolBarsButtonsStayPutAsTheUsageFiguresChange)
{
    CToolBar* bar = window->toolBar();
    const auto places = [&] {
        std::map<QWidget*, QRect> at;
        for (QWidget* w : bar->findChildren<QWidget*>())
            if (w->isVisible() && (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                                   qobject_cast<QSlider*>(w)))
                at[w] = QRect(w->mapTo(bar, QPoint(0, 0)), w->size());
        return at;
    };
    QApplication::processEvents();
    const std::map<QWidget*, QRect> before = places();
    const struct {
        double cpu;
        qulonglong bytes;
    } figures[] = {{100.0, 99999ull << 20}, {1.0, 1ull << 20}, {99.9, 123ull << 20}, {12.5, 4096ull << 20}};
    for (const auto& f : figures) {
        // Through the sampler's own signal.
        emit bar->systemInfo->UpdateSystemInfo(f.cpu, f.bytes);
        QApplication::processEvents();
        std::string moved;
        for (const auto& [w, now] : places()) {
            const QRect was = before.count(w) ? before.at(w) : QRect();
            if (now != was)
                moved += std::string(" ") + w->metaObject()->className() + " " +
                         w->toolTip().toStdString() + " from x " + std::to_string(was.x()) + " to " +
                         std::to_string(now.x()) + ";";
        }
        EXPECT_EQ(moved, "") << "after " << (bar->cpuLabel->text() + " " + bar->memoryLabel->text()).toStdString();
    }
}

// A click on the time line past the day's last record (08:10) plays nothing
// and tells of no failure; a click on a record plays from there.
TEST_F(MainWindowScripted, AClickPastTheLastRecordPlaysNothingAndSaysNothing)
{
    CTimeBar* bar = window->timeBar();
    const auto clickAt = [&](int seconds) {
        const QPoint at = bar->canvas->mapToGlobal(
            QPoint(static_cast<int>(bar->secondsToX(seconds)), bar->canvas->height() / 2));
        xinput::Click(at.x(), at.y());
    };
    BoxAnswer box("OK");
    fake.clearCalls();
    clickAt(20 * 3600);
    ASSERT_TRUE(waitUntil([&] { return bar->currentTime() >= 20 * 3600 - 120; }));
    clickAt(8 * 3600 + 5 * 60);
    ASSERT_TRUE(waitUntil([&] { return fake.count("StartPlay") >= 1 && !worker->isBusy(); }));
    std::vector<std::string> starts;
    for (const std::string& call : fake.calls())
        if (call.rfind("StartPlay", 0) == 0)
            starts.push_back(call);
    ASSERT_EQ(starts.size(), 1u) << starts.back();
    EXPECT_NE(starts.front().find("2026-03-15 08:0"), std::string::npos) << starts.front();
    EXPECT_FALSE(box.answered()) << box.text().toStdString();
}

TEST_F(MainWindowScripted, AFailedPlayIsToldInAMessage)
{
    struct Case {
        bool local;
        const char* text;
    } cases[] = {{false, "The records of 2026-03-15 could not be played."},
                 {true, "No record folder to play: add a folder first."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fake.setPlayFails(!c.local);
        CGlobalAppData::instance()->localMode = c.local;
        BoxAnswer ok("OK", [&] {
            if (!c.local)
                shootRoot("failed-play");
        });
        emit window->toolBar()->commanded(0, 0);
        ASSERT_TRUE(waitUntil([&] { return ok.answered(); }));
        EXPECT_TRUE(ok.text().contains(c.text)) << ok.text().toStdString();
    }
    CGlobalAppData::instance()->localMode = false;
    fake.setPlayFails(false);
}

// The library's play state turns to stopped while the window follows a play
// (every channel ended on a file it could not read): play stops once and the
// message names the file of the time shown. A stop of the operator's says
// nothing.
TEST_F(MainWindowScripted, APlayThatStopsByItselfIsStoppedOnceAndNamesTheFile)
{
    const QDate day(2026, 3, 15);
    const int frozen = 8 * 3600 + 4 * 60 + 30;
    // Every box that opens is answered and counted: a second one fails the
    // test rather than waiting for ever inside the first.
    BoxesAnswered boxes("OK");
    emit window->toolBar()->commanded(0, 0);
    ASSERT_TRUE(waitUntil([&] { return fake.count("StartPlay") == 1 && !worker->isBusy(); }));
    const quint64 play = worker->playChanges();
    fake.setPlayStatus(1);
    emit window->datetimepos(day, frozen - 1);
    emit window->datetimepos(day, frozen);
    fake.clearCalls();
    fake.setPlayStatus(0);
    emit window->datetimepos(day, frozen);
    ASSERT_TRUE(waitUntil([&] { return boxes.count() >= 1; })) << "no message";
    EXPECT_EQ(boxes.texts().front(),
              "The file of channel 01 from 08:00:00 to 08:10:00 could not be read; play has stopped.");
    // The worker's "started" answer of that play may come only now, and
    // later reports of the stopped play too: they change nothing.
    emit worker->sigPlayStarted(day, frozen, play);
    EXPECT_FALSE(window->followsPlay()) << "the stopped play is followed again";
    emit window->datetimepos(day, frozen);
    emit window->datetimepos(day, frozen);
    QTest::qWait(200);
    EXPECT_EQ(boxes.count(), 1) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(fake.count("StopPlay"), 1);

    // The operator's stop: no message, one stop (the worker's), and the
    // stopped play's late answer arms nothing.
    emit window->toolBar()->commanded(0, 0);
    ASSERT_TRUE(waitUntil([&] { return fake.count("StartPlay") == 1 && !worker->isBusy(); }));
    const quint64 second = worker->playChanges();
    EXPECT_GT(second, play);
    fake.setPlayStatus(1);
    emit window->datetimepos(day, frozen);
    fake.clearCalls();
    emit window->toolBar()->commanded(3, 0);
    ASSERT_TRUE(waitUntil([&] { return fake.count("StopPlay") == 1 && !worker->isBusy(); }));
    fake.setPlayStatus(0);
    emit worker->sigPlayStarted(day, frozen, second);
    EXPECT_FALSE(window->followsPlay()) << "the stopped play is followed again";
    emit window->datetimepos(day, frozen);
    QTest::qWait(200);
    EXPECT_EQ(boxes.count(), 1) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(fake.count("StopPlay"), 1);
    fake.setPlayStatus(-1);
}

// A play that stops by itself while every file of the time shown reads
// whole: no file is named, for none is known to have failed.
TEST_F(MainWindowScripted, APlayThatStopsByItselfNamesNoFileThatReadsWhole)
{
    const QDate day(2026, 3, 15);
    const int frozen = 8 * 3600 + 4 * 60 + 30;
    BoxesAnswered boxes("OK");
    fake.setFilesRead(true);
    emit window->toolBar()->commanded(0, 0);
    ASSERT_TRUE(waitUntil([&] { return fake.count("StartPlay") == 1 && !worker->isBusy(); }));
    fake.setPlayStatus(1);
    emit window->datetimepos(day, frozen);
    fake.setPlayStatus(0);
    emit window->datetimepos(day, frozen);
    ASSERT_TRUE(waitUntil([&] { return boxes.count() >= 1; })) << "no message";
    EXPECT_EQ(boxes.texts().front().toStdString(), "A file could not be read; play has stopped.");
    EXPECT_GT(fake.count("GetPicBuff"), 0);
    fake.setFilesRead(false);
    fake.setPlayStatus(-1);
}

TEST_F(MainWindowScripted, ExitDuringAnExportWaitsVisiblyForTheJob)
{
    CExportJobRelay* relay = CExportJobRelay::instance();
    ASSERT_TRUE(relay->beginJob());
    BoxAnswer yes("Yes");
    clickClose(window.get());
    ASSERT_TRUE(waitUntil([&] { return window->isWaitingForExport(); }));
    EXPECT_TRUE(yes.text().contains("An export is running. Are you sure you want to exit?"));
    EXPECT_TRUE(window->isVisible());
    ASSERT_NE(window->exitNote(), nullptr);
    EXPECT_TRUE(window->exitNote()->isVisible());

    CExportJobRelay::exportProgressCallback(40, relay);
    ASSERT_TRUE(waitUntil([&] { return window->exitProgress()->value() == 40; }));
    shootRoot("exit-during-export");
    EXPECT_TRUE(window->isVisible());

    // The job's end closes the window.
    CExportJobRelay::exportProgressCallback(10000, relay);
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    EXPECT_FALSE(window->isExportCancelled());
    window.reset();
    EXPECT_FALSE(CExportJobRelay::isRunning());
}

TEST_F(MainWindowScripted, AskingAgainDuringTheExportCancelsIt)
{
    ASSERT_TRUE(CExportJobRelay::instance()->beginJob());
    BoxAnswer yes("Yes");
    clickClose(window.get());
    ASSERT_TRUE(waitUntil([&] { return window->isWaitingForExport(); }));
    // No second question: the window goes at once and the shutdown stops
    // the job instead of waiting for it.
    clickClose(window.get());
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }, 5000));
    EXPECT_TRUE(window->isExportCancelled());
    window.reset();
    EXPECT_FALSE(CExportJobRelay::isRunning());
}

} // namespace
