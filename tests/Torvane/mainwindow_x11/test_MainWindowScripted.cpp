// The window over the scripted library: disk notices settle into one
// refresh that waits for a day load, play commands that resume without a
// post, the sound icon after each open and close, and a picture buffer
// that cannot be had.
#include "MainWindowTestSupport.h"

#include "AppConfig.h"
#include "CCalendar.h"
#include "CDeviceMonitor.h"
#include "CDiskRecordThread.h"
#include "CGlobalAppData.h"
#include "CTabFrame.h"
#include "CToolBar.h"
#include "FakeQuorbin.h"
#include "Torvane.h"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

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
        CQuorbinApi::setInstance(&fake);
        window = std::make_unique<Torvane>();
        monitor = new CDeviceMonitor;
        window->setDeviceMonitor(monitor);
        window->setNewDiskCount([this] { return newDiskCount; });
        window->show();
        worker = CDiskRecordThread::instance();
        ASSERT_TRUE(waitUntil([this] {
            return window->calendar()->selectedDate() == QDate(2026, 3, 15) && !worker->isBusy();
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

} // namespace
