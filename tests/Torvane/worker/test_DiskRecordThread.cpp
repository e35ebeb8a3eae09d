// The record worker against the scripted library.
#include "FakeQuorbin.h"
#include "WorkerTestSupport.h"

#include "CTipDlg.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using worker_test::at;
using worker_test::runCommand;
using worker_test::spinUntil;

namespace {

// Drives the single record worker with posted commands while FakeQuorbin plays the library, and
// reads the outcome from signal spies, the worker's getters, CGlobalAppData and the fake's call
// log. Most tests script some files, run a month scan to fill the lists, then send further
// commands. runCommand returns only once a command has been answered and its signals delivered, so
// the spies can be read right after it. The tests that need overlap use postCommand instead and
// wait with spinUntil.
class DiskRecordThreadTest : public ::testing::Test {
protected:
    // The library and the date are set before startWork, so no command can run against anything
    // but the fake. The spies are attached before it too, so no early signal is missed.
    void SetUp() override
    {
        worker_test::resetState();
        worker = CDiskRecordThread::instance();
        worker->setLibrary(&fake);
        // A fixed today keeps the scans of the current month independent of the clock.
        worker->setToday(QDate(2026, 3, 20));
        timeItems = std::make_unique<QSignalSpy>(worker, &CDiskRecordThread::sigUpdateTimeItems);
        diskTree = std::make_unique<QSignalSpy>(worker, &CDiskRecordThread::sigUpdateDiskTree);
        treeFile = std::make_unique<QSignalSpy>(worker, &CDiskRecordThread::sigUpdateDiskTreeFile);
        addedDir = std::make_unique<QSignalSpy>(worker, &CDiskRecordThread::sigAddLocalDircotry);
        playInfo = std::make_unique<QSignalSpy>(worker, &CDiskRecordThread::playInfo);
        playFailed = std::make_unique<QSignalSpy>(worker, &CDiskRecordThread::sigPlayFailed);
        refreshPlay = std::make_unique<QSignalSpy>(CGlobalAppData::instance(),
                                                   &CGlobalAppData::refreshPlay);
        stopStatus = std::make_unique<QSignalSpy>(CGlobalAppData::instance(),
                                                  &CGlobalAppData::updateStopStatus);
        worker->startWork();
    }

    // The fake is released first: a test that left early after hold() would otherwise leave the
    // worker stuck inside a library call while it is being ended. The state is reset last, when
    // the worker can no longer write to it.
    void TearDown() override
    {
        fake.release();
        CDiskRecordThread::release();
        worker_test::resetState();
    }

    // Two channels on 2026-03-15 and one on 2026-03-14.
    void scriptDisk()
    {
        fake.addDiskFile(2026, 3, 14, 0, FakeQuorbin::file(8, 0, 0, 8, 0, 59));
        // After the start and end times come the record type, the video flag and the file id, so
        // this is a type 0 video with id 80. The entry with flag 0 and id 90 is a picture, and it
        // starts and ends in the same second.
        fake.addDiskFile(2026, 3, 15, 0, FakeQuorbin::file(8, 0, 0, 8, 0, 59, 0, 1, 80));
        fake.addDiskFile(2026, 3, 15, 0, FakeQuorbin::file(9, 0, 0, 9, 0, 59, 2, 1, 81));
        fake.addDiskFile(2026, 3, 15, 0, FakeQuorbin::file(8, 30, 5, 8, 30, 5, 1, 0, 90));
        fake.addDiskFile(2026, 3, 15, 3, FakeQuorbin::file(8, 0, 0, 8, 0, 59, 0, 1, 83));
    }

    // The argument of a month scan is the number of disks. A failing ASSERT in here leaves only
    // this helper, and the calling test runs on.
    void scan(const DISK_FILE_DATETIME& when, int disks = 1)
    {
        ASSERT_TRUE(runCommand(worker, CmdMonthScan, when, disks));
    }

    // Collects the first argument of each emission in order, so one comparison checks both how
    // often a signal came and with which days.
    static QList<QDate> dates(const QSignalSpy& spy)
    {
        QList<QDate> out;
        for (const auto& args : spy)
            out.append(args.at(0).toDate());
        return out;
    }

    FakeQuorbin fake;
    // Not owned: instance() hands it out and TearDown ends it through release().
    CDiskRecordThread* worker = nullptr;
    std::unique_ptr<QSignalSpy> timeItems, diskTree, treeFile, addedDir, playInfo, playFailed,
        refreshPlay, stopStatus;
};

} // namespace

TEST_F(DiskRecordThreadTest, MonthScans)
{
    struct Case {
        const char* name;
        DISK_FILE_DATETIME request;
        std::vector<QDate> recordDays; // on the disk
        int scannedDays;               // IsDateExitRecord calls
        QList<QDate> found;
        QDate loaded;
    };
    const QDate today(2026, 3, 20);
    // The loaded day is the newest one found, or the requested date if the month has none. March
    // 2026 is asked up to the 20th, so the record on the 25th is never seen. A zero date takes the
    // month of the newest record and stops at that day: with 12 February as the newest, 12 days
    // are asked. Months after today ask for no day at all.
    const std::vector<Case> cases = {
        {"leap February", at(2024, 2, 10), {QDate(2024, 2, 3), QDate(2024, 2, 29)}, 29,
         {QDate(2024, 2, 3), QDate(2024, 2, 29)}, QDate(2024, 2, 29)},
        {"year end", at(2025, 12, 5), {QDate(2025, 12, 31), QDate(2026, 1, 1)}, 31,
         {QDate(2025, 12, 31)}, QDate(2025, 12, 31)},
        {"no record day", at(2025, 11, 7), {QDate(2025, 12, 1)}, 30, {}, QDate(2025, 11, 7)},
        {"current month stops at today", at(2026, 3, 1),
         {QDate(2026, 3, 15), QDate(2026, 3, 25)}, 20, {QDate(2026, 3, 15)}, QDate(2026, 3, 15)},
        {"future month", at(2026, 4, 2), {QDate(2026, 4, 2)}, 0, {}, QDate(2026, 4, 2)},
        {"next year", at(2027, 1, 9), {QDate(2027, 1, 9)}, 0, {}, QDate(2027, 1, 9)},
        {"newest day's month", at(0, 0, 0), {QDate(2026, 2, 10), QDate(2026, 2, 12)}, 12,
         {QDate(2026, 2, 10), QDate(2026, 2, 12)}, QDate(2026, 2, 12)},
        {"empty disk", at(0, 0, 0), {}, 0, {}, today},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new script for each case starts with an empty call log, so the day count below belongs
        // to this scan alone.
        FakeQuorbin script;
        for (const QDate& d : c.recordDays)
            script.addDiskFile(d.year(), d.month(), d.day(), 1,
                               FakeQuorbin::file(1, 0, 0, 1, 0, 59));
        worker->setLibrary(&script);
        // A stale day planted on purpose: the key comparison below fails unless the scan replaces
        // the old record days.
        CGlobalAppData::instance()->setRecordDay(QDate(1999, 1, 1));
        timeItems->clear();
        diskTree->clear();
        scan(c.request);
        EXPECT_EQ(script.count("IsDateExitRecord"), c.scannedDays);
        const QVector<QDate> listed = worker->recordDays(0);
        EXPECT_EQ(QList<QDate>(listed.begin(), listed.end()), c.found);
        EXPECT_EQ(CGlobalAppData::instance()->recordDays().keys(), c.found);
        EXPECT_EQ(CGlobalAppData::instance()->playDate(), c.loaded);
        EXPECT_EQ(dates(*timeItems), QList<QDate>{c.loaded});
        ASSERT_EQ(diskTree->count(), 1);
        EXPECT_EQ(diskTree->at(0).at(0).toInt(), 0);
        EXPECT_EQ(worker->videoFileLists().isEmpty(), c.found.isEmpty());
        // The script dies at the end of this round, so the worker is handed back the fixture's
        // fake first.
        worker->setLibrary(&fake);
    }
}

TEST_F(DiskRecordThreadTest, MonthScanOfNoDiskOnlyDropsTheLists)
{
    scriptDisk();
    scan(at(2026, 3, 1));
    // Makes sure there is a list to drop; without it the empty check below would prove nothing.
    ASSERT_EQ(worker->recordDays(0).size(), 2);
    timeItems->clear();
    diskTree->clear();
    scan(at(2026, 3, 1), 0);
    // With 0 disks the worker empties its own list, but the application's record days stay and no
    // page is told to update.
    EXPECT_TRUE(worker->recordDays(0).isEmpty());
    EXPECT_EQ(CGlobalAppData::instance()->recordDays().size(), 2) << "recordDays kept";
    EXPECT_EQ(timeItems->count(), 0);
    EXPECT_EQ(diskTree->count(), 0);
}

TEST_F(DiskRecordThreadTest, DayLoadHandsOverValuesAndCaches)
{
    scriptDisk();
    scan(at(2026, 3, 1));
    const RecordFileLists videos = worker->videoFileLists();
    // The scan has already loaded 15 March, its newest day, so the lists are there without a
    // separate day load.
    ASSERT_EQ(videos.keys(), (QList<int>{0, 3}));
    ASSERT_EQ(videos[0].size(), 2);
    EXPECT_EQ(videos[0][1].startHour, 9);
    EXPECT_EQ(videos[0][1].recordType, 2);
    EXPECT_EQ(videos[0][1].fileId, 81);
    EXPECT_EQ(videos[0][1].isVideo, 1);
    const RecordFileLists pictures = worker->pictureFileLists();
    ASSERT_EQ(pictures[0].size(), 1);
    EXPECT_EQ(pictures[0][0].fileId, 90);
    EXPECT_EQ(pictures[0][0].startMinute, 30);
    // Channel 3 has no picture. The map is const, so [] on a missing key gives an empty list and
    // adds nothing.
    EXPECT_TRUE(pictures[3].isEmpty());

    // The same day again: no new load while the library keeps its index.
    const int loads = fake.count("LoadDiskFileByDate");
    ASSERT_TRUE(runCommand(worker, CmdLoadDay, at(2026, 3, 15)));
    EXPECT_EQ(fake.count("LoadDiskFileByDate"), loads);
    // The receivers are told although nothing was read again. The list holds one date, so the scan
    // before did not send this signal.
    EXPECT_EQ(dates(*treeFile), QList<QDate>{QDate(2026, 3, 15)});

    // Another day replaces the lists; the copy taken before stays whole.
    ASSERT_TRUE(runCommand(worker, CmdLoadDay, at(2026, 3, 14)));
    EXPECT_EQ(worker->videoFileLists().keys(), QList<int>{0});
    // Still 2 files although the worker now holds 14 March: a getter's result is a value of its
    // own, not a view into the worker.
    EXPECT_EQ(videos[0].size(), 2);

    // A day without records: empty lists, no library load.
    const int before = fake.count("LoadDiskFileByDate");
    ASSERT_TRUE(runCommand(worker, CmdLoadDay, at(2026, 3, 16)));
    // 16 March is not among the scanned record days, so the worker clears its lists without asking
    // the library.
    EXPECT_EQ(fake.count("LoadDiskFileByDate"), before);
    EXPECT_TRUE(worker->videoFileLists().isEmpty());
    EXPECT_TRUE(worker->pictureFileLists().isEmpty());
}

TEST_F(DiskRecordThreadTest, RefreshMakesTheDayLoadAgain)
{
    scriptDisk();
    scan(at(2026, 3, 1));
    ASSERT_FALSE(worker->videoFileLists().isEmpty());
    // Called on the fake behind the worker's back. The worker may not trust that the day it loaded
    // last is still loaded in the library.
    fake.refresh(true); // Repair, a format or a disk change
    const int loads = fake.count("LoadDiskFileByDate");
    ASSERT_TRUE(runCommand(worker, CmdPlayDiskDay, at(2026, 3, 15, 8, 0, 10)));
    // One more load shows that the play command fetched the day again before starting; had it
    // skipped that, the start would have had no loaded day.
    EXPECT_EQ(fake.count("LoadDiskFileByDate"), loads + 1);
    EXPECT_TRUE(fake.playing());
    EXPECT_EQ(playFailed->count(), 0);
    EXPECT_EQ(worker->videoFileLists()[0].size(), 2);
}

TEST_F(DiskRecordThreadTest, ValuesFromTheDiskAreCheckedBeforeUse)
{
    fake.addDiskFile(2026, 3, 15, 0, FakeQuorbin::file(8, 0, 0, 8, 0, 59));
    // The bad entries in turn: hour 25, minutes 61 and 62, record type 12, then channels 16 and
    // 99, both past the sixteen channels 0 to 15. Each must be skipped alone, without losing the
    // good file before them.
    fake.addDiskFile(2026, 3, 15, 0, FakeQuorbin::file(25, 0, 0, 25, 0, 59));
    fake.addDiskFile(2026, 3, 15, 0, FakeQuorbin::file(8, 61, 0, 8, 62, 0));
    fake.addDiskFile(2026, 3, 15, 0, FakeQuorbin::file(8, 0, 0, 8, 0, 59, 12));
    fake.addDiskFile(2026, 3, 15, 16, FakeQuorbin::file(8, 0, 0, 8, 0, 59));
    fake.addDiskFile(2026, 3, 15, 99, FakeQuorbin::file(8, 0, 0, 8, 0, 59));
    scan(at(2026, 3, 1));
    const RecordFileLists videos = worker->videoFileLists();
    EXPECT_EQ(videos.keys(), QList<int>{0});
    EXPECT_EQ(videos[0].size(), 1);
}

TEST_F(DiskRecordThreadTest, BusyPostsAreRefusedWithoutBlocking)
{
    scriptDisk();
    CTipDlg::instance(nullptr);
    // Set before the post, so the worker is certain to stop inside the load.
    fake.hold("LoadDiskFileByDate");
    // No scan has run here, and a day that is not marked as a record day never reaches the
    // library, so the held call would never come.
    CGlobalAppData::instance()->setRecordDay(QDate(2026, 3, 15));
    const DISK_FILE_DATETIME day = at(2026, 3, 15);
    ASSERT_TRUE(worker->postCommand(CmdLoadDay, &day, 0, QString()));
    // Waits until the worker really is inside the held call, so the posts below meet a busy worker
    // every time and not by luck.
    fake.waitHeld();
    // Returns at once although the worker is inside its command.
    EXPECT_TRUE(worker->isBusy());
    const DISK_FILE_DATETIME other = at(2026, 3, 14);
    EXPECT_FALSE(worker->postCommand(CmdPlayDiskDay, &other, 0, QString()));
    EXPECT_FALSE(worker->postCommand(CmdMonthScan, &other, 1, QString("x")));
    EXPECT_EQ(CTipDlg::instance()->tipText(),
              QString("Searching for disk video files, please try again later"));
    EXPECT_TRUE(CTipDlg::instance()->isVisible());
    // Still the empty text of the first post, so the refused "x" was not stored.
    EXPECT_EQ(worker->commandText(), QString());
    DISK_FILE_DATETIME posted{};
    worker->commandDateTime(&posted);
    EXPECT_EQ(posted.day, 15) << "the refused post overwrote nothing";
    fake.release();
    // The held load must finish before the calls are counted, so that a refused command which had
    // been queued after all would have its chance to show.
    ASSERT_TRUE(spinUntil([&] { return treeFile->count() == 1; }));
    EXPECT_EQ(fake.count("StartPlay"), 0);
    // These two calls belong to a month scan; with none of them, the refused scan did not run
    // later either.
    EXPECT_EQ(fake.count("GetFileLastDate") + fake.count("IsDateExitRecord"), 0);
    CTipDlg::release();
}

TEST_F(DiskRecordThreadTest, AnAnswersReceiverMayPostAtOnce)
{
    scriptDisk();
    // As the disk page does after a month scan: load the newest day at once.
    QList<bool> accepted;
    // Queued, so the lambda runs from the event loop after the scan's signal. By then the worker
    // must no longer count itself busy, or the post would be refused.
    QObject::connect(worker, &CDiskRecordThread::sigUpdateDiskTree, worker, [&](int) {
        const DISK_FILE_DATETIME newest = at(2026, 3, 15);
        accepted.append(worker->postCommand(CmdLoadDay, &newest, 0, QString()));
    }, Qt::QueuedConnection);
    scan(at(2026, 3, 1));
    ASSERT_TRUE(spinUntil([&] { return treeFile->count() == 1; }));
    // One true means the receiver was called once and its post was taken at the first try.
    EXPECT_EQ(accepted, QList<bool>{true});
}

TEST_F(DiskRecordThreadTest, DiskPlayCommands)
{
    scriptDisk();
    scan(at(2026, 3, 1));
    // The scan has already reported 15 March, so its signals are removed before the play commands
    // are counted.
    timeItems->clear();
    refreshPlay->clear();
    // 0: load the day and play it.
    ASSERT_TRUE(runCommand(worker, CmdPlayDiskDay, at(2026, 3, 14, 8, 0, 5)));
    EXPECT_EQ(dates(*timeItems), QList<QDate>{QDate(2026, 3, 14)});
    EXPECT_EQ(dates(*playInfo), QList<QDate>{QDate(2026, 3, 14)});
    EXPECT_EQ(refreshPlay->count(), 1);
    EXPECT_TRUE(fake.playing());
    EXPECT_FALSE(CGlobalAppData::instance()->localPlaying.load());
    // The fake logs calls with their arguments, so this also checks that the posted time reached
    // the library unchanged.
    EXPECT_EQ(fake.count("StartPlay 2026-03-14 08:00:05"), 1);
    EXPECT_EQ(CGlobalAppData::instance()->diskDate(), QDate(2026, 3, 14));

    // 2: play from a position.
    ASSERT_TRUE(runCommand(worker, CmdPlayPosition, at(2026, 3, 14, 8, 0, 30)));
    EXPECT_EQ(refreshPlay->count(), 2);
    EXPECT_EQ(playFailed->count(), 0);
    // ... of a day the library has not loaded: reported, no refresh.
    ASSERT_TRUE(runCommand(worker, CmdPlayPosition, at(2026, 3, 13, 8, 0, 30)));
    EXPECT_EQ(refreshPlay->count(), 2);
    ASSERT_EQ(playFailed->count(), 1);
    EXPECT_EQ(playFailed->at(0).at(0).toInt(), int(CmdPlayPosition));

    // 3: stops first above speed 3, then plays at speed 0.
    fake.setPlaySpeed(5);
    // Empties the log so that the indices below start at this command.
    fake.clearCalls();
    ASSERT_TRUE(runCommand(worker, CmdPlay, at(2026, 3, 14, 8, 0, 40)));
    const std::vector<std::string> calls = fake.calls();
    // Ends the test here if calls are missing, as the lines below index the list directly.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "GetPlaySpeed");
    EXPECT_EQ(calls[1], "StopPlay");
    EXPECT_EQ(calls[2], "SetPlaySpeed 0");
    EXPECT_EQ(calls[3], "StartPlay 2026-03-14 08:00:40");
    EXPECT_EQ(fake.count("WriteLog CDiskRecordThread::run Quorbin_StartPlay 0"), 1);
    fake.clearCalls();
    ASSERT_TRUE(runCommand(worker, CmdPlay, at(2026, 3, 14, 8, 0, 41)));
    // The command before set the speed to 0, which is not above 3, so this play starts without a
    // stop.
    EXPECT_EQ(fake.count("StopPlay"), 0);

    // 4: stop.
    ASSERT_TRUE(runCommand(worker, CmdStop, at(0, 0, 0)));
    EXPECT_FALSE(fake.playing());
    EXPECT_EQ(stopStatus->count(), 1);

    // 7: select a day loads it on the disk.
    timeItems->clear();
    // Local mode is off after the reset, so the selection loads the day from the disk.
    ASSERT_TRUE(runCommand(worker, CmdSelectDay, at(2026, 3, 15)));
    EXPECT_EQ(dates(*timeItems), QList<QDate>{QDate(2026, 3, 15)});
    EXPECT_EQ(worker->fileLists().keys(), (QList<int>{0, 3}));

    // A failing start is reported.
    fake.setPlayFails(true);
    // Drops the failure reported for 13 March, so the count below is that of this start alone.
    playFailed->clear();
    ASSERT_TRUE(runCommand(worker, CmdPlayDiskDay, at(2026, 3, 15, 8, 0, 0)));
    ASSERT_EQ(playFailed->count(), 1);
    EXPECT_EQ(playFailed->at(0).at(1).toDate(), QDate(2026, 3, 15));

    // Command numbers above 9 and days that do not exist are dropped.
    const DISK_FILE_DATETIME some = at(2026, 3, 15);
    // Numbers outside the range are refused at the post and never reach the worker.
    EXPECT_FALSE(worker->postCommand(10, &some, 0, QString()));
    EXPECT_FALSE(worker->postCommand(-1, &some, 0, QString()));
    treeFile->clear();
    // 30 February is accepted by postCommand and counted as answered, which is why runCommand
    // succeeds, but the worker drops it without a signal.
    ASSERT_TRUE(runCommand(worker, CmdLoadDay, at(2026, 2, 30)));
    EXPECT_EQ(treeFile->count(), 0);
}

TEST_F(DiskRecordThreadTest, LocalFoldersAndLocalPlay)
{
    fake.addLocalFile("/backup/a", 2026, 3, 14, 0, FakeQuorbin::file(8, 0, 0, 8, 0, 59, 0));
    fake.addLocalFile("/backup/a", 2026, 3, 15, 0, FakeQuorbin::file(9, 0, 0, 9, 0, 59, 4));
    fake.addLocalFile("/backup/a", 2026, 3, 15, 2, FakeQuorbin::file(9, 1, 0, 9, 1, 59, 1));
    fake.addLocalFile("/backup/b", 2026, 1, 2, 1, FakeQuorbin::file(7, 0, 0, 7, 0, 59, 3));
    CGlobalAppData* state = CGlobalAppData::instance();
    state->localMode = true;

    // Play before any folder: fails and says so.
    ASSERT_TRUE(runCommand(worker, CmdPlayLocal, at(2026, 3, 14, 8, 0, 0)));
    EXPECT_EQ(playFailed->count(), 1);
    // Cleared by hand, so the steps below start with no local play marked as running.
    state->localPlaying = false;

    // The folder travels in the text and the date is left at zero. The newest day found in the
    // folder becomes the shown day.
    ASSERT_TRUE(runCommand(worker, CmdAddLocalDir, at(0, 0, 0), 0, "/backup/a"));
    ASSERT_EQ(addedDir->count(), 1);
    EXPECT_TRUE(addedDir->at(0).at(0).toBool());
    EXPECT_EQ(state->localDate(), QDate(2026, 3, 15));
    EXPECT_EQ(state->localRecordDays().keys(),
              (QList<QDate>{QDate(2026, 3, 14), QDate(2026, 3, 15)}));
    EXPECT_EQ(worker->commandText(), QString("/backup/a"));
    const LocalFileTree tree = worker->localFileTree();
    ASSERT_EQ(tree.keys(), (QList<QDate>{QDate(2026, 3, 14), QDate(2026, 3, 15)}));
    ASSERT_EQ(tree[QDate(2026, 3, 15)].keys(), (QList<int>{0, 2}));
    const RecordFileItem item = tree[QDate(2026, 3, 15)][0][0];
    EXPECT_EQ(item.recordType, 4);
    EXPECT_EQ(item.startHour, 9);
    EXPECT_EQ(item.endSecond, 59);
    // The local tree leaves the video flag and the length at 0, so these two fields can't be used
    // to tell local files apart.
    EXPECT_EQ(item.isVideo, 0);
    EXPECT_EQ(item.lengthKB, 0);
    // In local mode this getter gives the channels of the shown day, here 0 and 2 of 15 March.
    EXPECT_EQ(worker->fileLists().keys(), (QList<int>{0, 2}));

    // 1 on the shown day: starts the folder's play.
    timeItems->clear();
    ASSERT_TRUE(runCommand(worker, CmdPlayLocal, at(2026, 3, 15, 9, 0, 5)));
    // The day is already shown, but nothing was playing yet, so the time line is still told once.
    EXPECT_EQ(dates(*timeItems), QList<QDate>{QDate(2026, 3, 15)});
    EXPECT_TRUE(fake.playing());
    EXPECT_TRUE(state->localPlaying.load());
    EXPECT_EQ(fake.count("LocalStartPlay /backup/a 2026-03-15 09:00:05"), 1);
    // Again on that day while it plays: the time line stays.
    timeItems->clear();
    ASSERT_TRUE(runCommand(worker, CmdPlayLocal, at(2026, 3, 15, 9, 0, 20)));
    // Same day and already playing: a jump within the day must not rebuild the time line.
    EXPECT_EQ(timeItems->count(), 0);
    // A file of another day moves the time line to that day.
    ASSERT_TRUE(runCommand(worker, CmdPlayLocal, at(2026, 3, 14, 8, 0, 1)));
    EXPECT_EQ(dates(*timeItems), QList<QDate>{QDate(2026, 3, 14)});
    EXPECT_EQ(state->localDate(), QDate(2026, 3, 14));
    EXPECT_EQ(worker->fileLists().keys(), QList<int>{0});

    // 7 in local mode selects the shown day only.
    const int loads = fake.count("LoadDiskFileByDate");
    ASSERT_TRUE(runCommand(worker, CmdSelectDay, at(2026, 3, 15)));
    EXPECT_EQ(state->localDate(), QDate(2026, 3, 15));
    // The disk's loaded day is untouched, so selecting a local day costs no library load.
    EXPECT_EQ(fake.count("LoadDiskFileByDate"), loads);

    // Another folder during the play replaces the first.
    ASSERT_TRUE(runCommand(worker, CmdAddLocalDir, at(0, 0, 0), 0, "/backup/b"));
    EXPECT_TRUE(addedDir->last().at(0).toBool());
    // Only one folder is open at a time: /backup/a is closed when /backup/b comes in, even while
    // it plays.
    EXPECT_EQ(fake.openDirs().size(), 1u);
    EXPECT_EQ(state->localDirs().values(), QStringList{"/backup/b"});
    EXPECT_EQ(worker->localFileTree().keys(), QList<QDate>{QDate(2026, 1, 2)});
    EXPECT_EQ(state->localDate(), QDate(2026, 1, 2));
    ASSERT_TRUE(runCommand(worker, CmdPlayPosition, at(2026, 1, 2, 7, 0, 0)));
    // The same position command that played the disk earlier goes to the open folder in local
    // mode.
    EXPECT_EQ(fake.count("LocalStartPlay /backup/b 2026-01-02 07:00:00"), 1);

    // A folder the library rejects: the old one is released and nothing
    // stale stays listed.
    timeItems->clear();
    ASSERT_TRUE(runCommand(worker, CmdAddLocalDir, at(0, 0, 0), 0, "/not/a/backup"));
    EXPECT_FALSE(addedDir->last().at(0).toBool());
    EXPECT_TRUE(fake.openDirs().empty());
    EXPECT_TRUE(state->localDirs().isEmpty());
    EXPECT_TRUE(state->localRecordDays().isEmpty());
    EXPECT_TRUE(worker->localFileTree().isEmpty());
    // With no folder left there is no local day to show, so the time line falls back to today,
    // which SetUp fixed at 20 March.
    EXPECT_EQ(dates(*timeItems), QList<QDate>{QDate(2026, 3, 20)});
    // One removal for /backup/a when /backup/b replaced it, and one for /backup/b when the
    // rejected folder was tried.
    EXPECT_EQ(fake.count("DelLocalDir"), 2);
    playFailed->clear();
    // No folder is open any more, so the position command has nothing to play and must report
    // that.
    ASSERT_TRUE(runCommand(worker, CmdPlayPosition, at(2026, 1, 2, 7, 0, 0)));
    EXPECT_EQ(playFailed->count(), 1);
}

TEST_F(DiskRecordThreadTest, CommandStorm)
{
    scriptDisk();
    fake.addLocalFile("/backup/a", 2026, 3, 15, 0, FakeQuorbin::file(9, 0, 0, 9, 0, 59));
    // Receivers post again at once, as the panels do.
    int acceptedByReceivers = 0;
    auto repost = [&](int command) {
        const DISK_FILE_DATETIME when = at(2026, 3, 15, 8, 0, 0);
        if (worker->postCommand(command, &when, 1, QString("/backup/a")))
            ++acceptedByReceivers;
    };
    QObject::connect(worker, &CDiskRecordThread::sigUpdateDiskTree, worker,
                     [&](int) { repost(CmdLoadDay); });
    QObject::connect(worker, &CDiskRecordThread::sigAddLocalDircotry, worker,
                     [&](bool) { repost(CmdPlayLocal); });
    int accepted = 0;
    int refused = 0;
    const quint64 start = worker->answeredCommands();
    for (int i = 0; i < 3000; ++i) {
        // 7 and 9 share no factor, so any nine rounds in a row give each command from 0 to 8 once:
        // 0, 7, 5, 3, 1, 8, 6, 4, 2.
        const int command = (i * 7) % 9;
        // Every fifth round runs in local mode. As 5 and 9 share no factor either, each command
        // meets both modes within 45 rounds.
        CGlobalAppData::instance()->localMode = (i % 5) == 0;
        // The days go 14, 15 and 16 March in turn; the last has no records, so the storm also
        // passes through the empty case.
        const DISK_FILE_DATETIME when = at(2026, 3, 14 + i % 3, 8, 0, i % 60);
        if (worker->postCommand(command, &when, 1, QString("/backup/a")))
            ++accepted;
        else
            ++refused;
        // Delivers waiting answers between the posts, so the receivers post their own commands in
        // the middle of the storm.
        QCoreApplication::processEvents();
    }
    // Both conditions are needed: the worker must be idle, and its answers must equal all accepted
    // posts, including those made by receivers while this loop spins. A refused post is never
    // answered, so it is left out. A lost or doubled answer keeps the sums apart until the time
    // limit.
    ASSERT_TRUE(spinUntil([&] {
        return !worker->isBusy() &&
               worker->answeredCommands() - start == quint64(accepted + acceptedByReceivers);
    }));
    EXPECT_GT(accepted, 0);
    EXPECT_EQ(accepted + refused, 3000);
    // A refused post brings up the tip dialog, so it is removed before the next test.
    CTipDlg::release();
}
