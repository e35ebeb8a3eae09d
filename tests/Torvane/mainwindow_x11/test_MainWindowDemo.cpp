// The whole window on the demo disk image through the real library:
// start-up to the newest day, play of its four channels with the time
// line, the map and the status display following, the play commands, the
// sound, stop and the exit question.
#include "MainWindowTestSupport.h"

#include "AppConfig.h"
#include "CCalendar.h"
#include "CCarStatusShow.h"
#include "CDiskManagePage.h"
#include "CDiskRecordThread.h"
#include "CDisplayBox.h"
#include "CExportJobRelay.h"
#include "CGlobalAppData.h"
#include "CMainTop.h"
#include "CMapView.h"
#include "CQuorbinApi.h"
#include "CTabFrame.h"
#include "CTimeBar.h"
#include "CToolBar.h"
#include "Torvane.h"

#include <QFile>
#include <QSettings>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <gtest/gtest.h>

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
    ASSERT_TRUE(waitUntil([&] {
        return window->calendar()->selectedDate() == day && !worker->isBusy()
               && !worker->fileLists().isEmpty();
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

    // Pause, and play again: a resume posts no command.
    emit window->toolBar()->commanded(2, 0);
    ASSERT_TRUE(waitUntil([&] { return lib->getPlayStatus() == 2; }));
    const quint64 answered = worker->answeredCommands();
    shootRoot("03-paused");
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

} // namespace
