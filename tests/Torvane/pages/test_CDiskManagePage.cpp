// The disk page against the scripted library.
#include "FakeQuorbin.h"
#include "PagesTestSupport.h"

#include "CDiskManagePage.h"
#include "CExportFileDlg.h"
#include "CExportJobRelay.h"
#include "CQuorbinApi.h"
#include "CTipDlg.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QSignalSpy>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>

using pages_test::Answers;
using pages_test::BoxCatcher;
using pages_test::holdWorker;

namespace {

// 8 GiB, used in two units: divided by 512 it is the fake disk's capacity (16777216), undivided it
// is the size the probe gives for /dev/sdb, so both describe one drive.
constexpr uint64_t kDiskBytes = 8ull << 30;

class DiskManagePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pages_test::resetState();
        // The fake is in place before the worker starts and the page is made, so both find it from
        // their first call.
        CQuorbinApi::setInstance(&fake);
        fake.setDiskCap(kDiskBytes / 512);
        worker = CDiskRecordThread::instance();
        worker->setToday(QDate(2026, 3, 20));
        worker->startWork();
        // Takes the worker's count as it stands now, so wait(n) means n commands posted by the
        // test's own steps.
        answers = std::make_unique<Answers>(worker);
        probe.drives = {{"/dev/sda", 500ull << 30, "SystemSSD"}, {"/dev/sdb", kDiskBytes, "RecDisk"}};
        // The lambda copies the member each time it is called, so a test can change probe.mounts
        // or probe.drives later and the next probe sees it.
        CDiskManagePage::setDriveProber([this] { return probe; });
        page = std::make_unique<CDiskManagePage>();
        // The tip is a singleton; emptying it ensures that a text found later was set during this
        // test.
        CTipDlg::instance()->setTipText(QString());
    }

    void TearDown() override
    {
        // A test that ends early after holdWorker() leaves the worker waiting in StopPlay. Letting
        // it go comes first, so that the thread can finish when it is released below.
        fake.release();
        // The page goes while the worker and the fake still exist, since it uses both.
        page.reset();
        CDiskRecordThread::release();
        CDiskManagePage::setDriveProber(nullptr);
        CQuorbinApi::setInstance(nullptr);
        CTipDlg::release();
        pages_test::resetState();
    }

    // 2026-03-14: channel 0; 2026-03-15: channels 0 and 2 with video and
    // pictures, channel 5 with pictures only.
    void scriptDisk()
    {
        // The first six arguments are the start and end times, and the last is the file's id.
        // Channels count from 0 here but from 1 in the tree, so channel 5 shows as "06".
        fake.addDiskFile(2026, 3, 14, 0, FakeQuorbin::file(7, 0, 0, 7, 0, 59));
        fake.addDiskFile(2026, 3, 15, 0, FakeQuorbin::file(8, 0, 0, 8, 0, 59, 0, 1, 80));
        fake.addDiskFile(2026, 3, 15, 0, FakeQuorbin::file(9, 0, 0, 9, 1, 0, 2, 1, 81));
        // In this script a seventh argument of 1 marks a picture. Its start and end are equal, and
        // the tree names it by that one time, as 11:02:03.jpg for the file of channel 5.
        fake.addDiskFile(2026, 3, 15, 0, FakeQuorbin::file(8, 30, 5, 8, 30, 5, 1, 0, 90));
        fake.addDiskFile(2026, 3, 15, 2, FakeQuorbin::file(10, 0, 0, 10, 0, 59, 0, 1, 83));
        fake.addDiskFile(2026, 3, 15, 5, FakeQuorbin::file(11, 2, 3, 11, 2, 3, 1, 0, 95));
    }

    // Refresh: the month scan, then the newest day's files.
    void open()
    {
        // A fatal failure in here returns only from open(), not from the test that called it.
        page->updateDisk(3);
        ASSERT_TRUE(answers->wait(2));
        ASSERT_NE(page->openDay(), nullptr);
    }

    // Follows the texts down from the top level, taking the first match at each step. A missing
    // step gives null, and so does an empty path.
    QTreeWidgetItem* find(const QStringList& path) const
    {
        QTreeWidget* tree = page->treeWidget();
        QTreeWidgetItem* item = nullptr;
        for (const QString& text : path) {
            QTreeWidgetItem* next = nullptr;
            // A null item means the walk is still at the top, where the items belong to the tree
            // and not to a parent item.
            const int n = item ? item->childCount() : tree->topLevelItemCount();
            for (int i = 0; i < n && next == nullptr; ++i) {
                QTreeWidgetItem* c = item ? item->child(i) : tree->topLevelItem(i);
                if (c->text(0) == text)
                    next = c;
            }
            if (next == nullptr)
                return nullptr;
            item = next;
        }
        return item;
    }

    // A null item gives an empty list, so texts(find(...)) on a missing path fails the comparison
    // and does not crash.
    static QStringList texts(QTreeWidgetItem* item)
    {
        QStringList out;
        for (int i = 0; item != nullptr && i < item->childCount(); ++i)
            out << item->child(i)->text(0);
        return out;
    }

    FakeQuorbin fake;
    CDiskRecordThread* worker = nullptr;
    std::unique_ptr<Answers> answers;
    // What the page is told about drives and mounts; tests edit it in place between steps.
    DriveProbe probe;
    std::unique_ptr<CDiskManagePage> page;
};

TEST_F(DiskManagePageTest, TreeOfDaysChannelsAndFilesWithTheirRoles)
{
    scriptDisk();
    open();
    QTreeWidgetItem* disk = find({"Disk1"});
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(CDiskManagePage::itemLevel(disk), 0);
    // Days stand in ascending order, so the newest one, which opens by itself, is the last.
    EXPECT_EQ(texts(disk), QStringList({"2026-03-14", "2026-03-15"}));
    QTreeWidgetItem* day = find({"Disk1", "2026-03-15"});
    EXPECT_EQ(CDiskManagePage::itemLevel(day), 1);
    EXPECT_EQ(page->openDay(), day);
    EXPECT_TRUE(day->isExpanded());
    // The picture-only channel 06 is reachable.
    EXPECT_EQ(texts(day), QStringList({"01", "03", "06"}));
    EXPECT_EQ(texts(find({"Disk1", "2026-03-15", "01"})), QStringList({"Video", "Picture"}));
    EXPECT_EQ(texts(find({"Disk1", "2026-03-15", "01", "Video"})),
              QStringList({"08:00:00-08:00:59", "09:00:00-09:01:00"}));
    EXPECT_EQ(texts(find({"Disk1", "2026-03-15", "06", "Picture"})), QStringList({"11:02:03.jpg"}));

    QTreeWidgetItem* video = find({"Disk1", "2026-03-15", "01", "Video", "09:00:00-09:01:00"});
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->data(0, CDiskManagePage::DateTimeRole).toDateTime(),
              QDateTime(QDate(2026, 3, 15), QTime(9, 0, 0)));
    // The role counts disks from 0, although the label of the same disk is "Disk1".
    EXPECT_EQ(video->data(0, CDiskManagePage::DiskRole).toInt(), 0);
    EXPECT_EQ(video->data(0, CDiskManagePage::IsPictureRole).toInt(), 0);
    // The script gave this video id 81, but only picture items carry an id in the tree.
    EXPECT_FALSE(video->data(0, CDiskManagePage::FileIdRole).isValid());
    QTreeWidgetItem* picture = find({"Disk1", "2026-03-15", "06", "Picture", "11:02:03.jpg"});
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->data(0, CDiskManagePage::IsPictureRole).toInt(), 1);
    EXPECT_EQ(picture->data(0, CDiskManagePage::ChannelRole).toInt(), 5);
    EXPECT_EQ(picture->data(0, CDiskManagePage::FileIdRole).toInt(), 95);
    EXPECT_GE(picture->data(0, CDiskManagePage::SizeRole).toInt(), 1);

    // A selected picture shows while play is stopped, and only then.
    QSignalSpy pics(page.get(), &CDiskManagePage::showPic);
    page->treeWidget()->setCurrentItem(video);
    page->treeWidget()->setCurrentItem(picture);
    ASSERT_EQ(pics.count(), 1);
    EXPECT_EQ(pics.at(0).at(0).toInt(), 5);
    EXPECT_EQ(pics.at(0).at(1).toInt(), 95);
    fake.setPlayStatus(1);
    // The picture is still current, so selecting it again would change nothing. Going by way of
    // the video makes it a real change, and the count that stays at 1 is then due to the play
    // status.
    page->treeWidget()->setCurrentItem(video);
    page->treeWidget()->setCurrentItem(picture);
    EXPECT_EQ(pics.count(), 1);

    // A double click on a video file plays the disk from its start.
    fake.setPlayStatus(-1);
    QSignalSpy playInfo(worker, &CDiskRecordThread::playInfo);
    // Calls the slot directly with the second video; its start, 09:00:00, must reach the library,
    // not the day's first file at 08:00:00.
    page->onTreeDClicked(video);
    ASSERT_TRUE(answers->wait());
    ASSERT_EQ(playInfo.count(), 1);
    EXPECT_EQ(playInfo.at(0).at(0).toDate(), QDate(2026, 3, 15));
    EXPECT_TRUE(fake.playing());
    const std::vector<std::string> calls = fake.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "StartPlay 2026-03-15 09:00:00"), calls.end());
    // Folders do nothing.
    page->onTreeDClicked(find({"Disk1", "2026-03-15", "01"}));
    EXPECT_TRUE(answers->quiet());
}

TEST_F(DiskManagePageTest, OpeningAnotherDayEmptiesTheFirst)
{
    scriptDisk();
    open();
    QTreeWidgetItem* first = find({"Disk1", "2026-03-15"});
    QTreeWidgetItem* other = find({"Disk1", "2026-03-14"});
    // Expanding a day is what posts its load, so one answer is awaited.
    other->setExpanded(true);
    ASSERT_TRUE(answers->wait());
    EXPECT_EQ(page->openDay(), other);
    // Only the open day keeps children. Pointers to day items last across this step, but one to an
    // item below the closed day must not be used again.
    EXPECT_EQ(first->childCount(), 0);
    EXPECT_FALSE(first->isExpanded());
    EXPECT_EQ(texts(other), QStringList({"01"}));
    // Collapsing and expanding the open day posts nothing and keeps it.
    const int loads = fake.count("LoadDiskFileByDate");
    other->setExpanded(false);
    other->setExpanded(true);
    EXPECT_TRUE(answers->quiet());
    EXPECT_EQ(fake.count("LoadDiskFileByDate"), loads);
    EXPECT_EQ(texts(other), QStringList({"01"}));
    // An answer for another day (a late one for the day closed before)
    // leaves both days alone.
    DISK_FILE_DATETIME t{};
    t.year = 2026, t.month = 3, t.day = 15;
    // Posted to the worker directly, past the page, so the page receives files for the 15th while
    // its open day is the 14th.
    ASSERT_TRUE(worker->postCommand(CmdLoadDay, &t, 1, QString()));
    ASSERT_TRUE(answers->wait());
    EXPECT_EQ(texts(other), QStringList({"01"}));
    EXPECT_EQ(first->childCount(), 0);
}

TEST_F(DiskManagePageTest, ARefusedFirstDayPostLetsTheDayOpenAgain)
{
    scriptDisk();
    open();
    // The worker is busy when the next rebuild opens the newest day.
    ASSERT_TRUE(holdWorker(fake, worker));
    // Called directly because the held worker can not run the month scan that would normally lead
    // here. The rebuild replaces the day items, so the day is looked up afterwards.
    page->onUpdateDiskTree(0);
    QTreeWidgetItem* day = find({"Disk1", "2026-03-15"});
    ASSERT_NE(day, nullptr);
    // The refused post must leave no open day. If the day counted as open, expanding it later
    // would post nothing and it would stay empty.
    EXPECT_EQ(page->openDay(), nullptr);
    EXPECT_FALSE(day->isExpanded());
    EXPECT_EQ(day->childCount(), 0);
    EXPECT_EQ(CTipDlg::instance()->tipText(), worker->busyMessage());
    fake.release();
    // This one answer belongs to the held stop command. The refused load is not queued, so the day
    // is still empty afterwards.
    ASSERT_TRUE(answers->wait());
    EXPECT_EQ(day->childCount(), 0);
    page->expandDate(QDate(2026, 3, 15));
    ASSERT_TRUE(answers->wait());
    EXPECT_EQ(page->openDay(), day);
    EXPECT_TRUE(day->isExpanded());
    EXPECT_EQ(texts(day), QStringList({"01", "03", "06"}));
}

TEST_F(DiskManagePageTest, OneDriveRuleAndRepairWithoutDisk)
{
    scriptDisk();
    fake.setDiskCount(2);
    BoxCatcher boxes;
    page->updateDisk(3);
    EXPECT_EQ(boxes.texts(), QStringList({"The tool only supports reading from one drive!"}));
    EXPECT_EQ(page->treeWidget()->topLevelItemCount(), 0);
    // With two disks the page stops before posting anything: the tree stays empty and the month
    // scan's GetFileLastDate is not called.
    EXPECT_TRUE(answers->quiet());
    EXPECT_EQ(fake.count("GetFileLastDate"), 0);

    boxes.clear();
    fake.setDiskCount(0);
    fake.setRefreshFollowsDisks(true);
    page->onRepair();
    EXPECT_EQ(boxes.texts(), QStringList({"Insert a disk please!"}));
    // The repair found no disk, so it stays pending and passes its kind of scan on to the next
    // refresh.
    EXPECT_TRUE(page->isRepairPending());
    EXPECT_FALSE(fake.lastRefreshFull());
    // The next refresh of any reason scans every drive again.
    fake.setDiskCount(1);
    page->updateDisk(2);
    // The pending repair is used up by this one refresh: it scans as the repair did, then the flag
    // is cleared.
    EXPECT_FALSE(fake.lastRefreshFull());
    EXPECT_FALSE(page->isRepairPending());
    ASSERT_TRUE(answers->wait(2));
    EXPECT_EQ(find({"Disk1", "2026-03-15"}), page->openDay());
}

TEST_F(DiskManagePageTest, FirstShowWithoutDiskLeavesOnlyRepair)
{
    fake.setDiskCount(0);
    fake.setRefreshFollowsDisks(true);
    {
        // The catcher also keeps an unexpected box from blocking the test, as its timer runs in
        // the box's own event loop and closes it.
        BoxCatcher boxes;
        page->show();
        EXPECT_TRUE(boxes.texts().isEmpty());
    }
    EXPECT_EQ(fake.count("Refresh"), 1);
    EXPECT_FALSE(page->treeWidget()->isVisible());
    EXPECT_FALSE(page->toolPanel()->isVisible());
    EXPECT_TRUE(page->repairPanel()->isVisible());
    EXPECT_TRUE(answers->quiet());
    // Only the first show refreshes.
    page->hide();
    page->show();
    // The count is still 1 after the second show, so hiding the page does not reset its first-show
    // state.
    EXPECT_EQ(fake.count("Refresh"), 1);
}

TEST_F(DiskManagePageTest, LastErrorBoxesByMeaningOnlyWhenNoDiskWasFound)
{
    // One row gives the error code the library reports, the number of disks the refresh finds, and
    // the box expected; a null box means that none may appear.
    struct Case {
        int code;
        int disks;
        const char* box;
    };
    const Case cases[] = {
        {ENOENT, 0, "Error: The system can not find file."},
        {ENODEV, 0, "Error: System can not find the route."},
        {ENXIO, 0, "Error: System can not find the route."},
        {EACCES, 0, "Error: Unable to read disk, disk access denied."},
        {EPERM, 0, "Error: Unable to read disk, disk access denied."},
        {EIO, 0, nullptr},
        // The Windows code 1 is EPERM here.
        {EINVAL, 0, nullptr},
        {0, 0, nullptr},
        // An old error with a disk found.
        {ENOENT, 1, nullptr},
        {EACCES, 1, nullptr},
    };
    fake.setRefreshFollowsDisks(true);
    for (const Case& c : cases) {
        fake.setDiskCount(c.disks);
        fake.setLastError(c.code);
        BoxCatcher boxes;
        // The argument 1 is the first show's reason, the one for which the last error is looked
        // at.
        page->updateDisk(1);
        // A disk found is scanned; its month holds no day to open.
        ASSERT_TRUE(answers->wait(c.disks));
        // The whole list is compared, so a second box fails the case as well as a wrong text.
        EXPECT_EQ(boxes.texts(), c.box ? QStringList({c.box}) : QStringList())
            << "code " << c.code << " disks " << c.disks;
    }
    // Only the first show's refresh asks.
    fake.setDiskCount(0);
    // Code and disk count equal those of the first case, which did show a box. Only the argument
    // of updateDisk() differs.
    fake.setLastError(ENOENT);
    BoxCatcher boxes;
    page->updateDisk(4);
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(DiskManagePageTest, FormatAndDeleteAskNamingTheDriveAndTellTheTruth)
{
    scriptDisk();
    open();
    {
        BoxCatcher boxes(1);  // NO
        page->onFormat();
        // Exactly one box: after NO there is no result message, and the library's Format is not
        // called.
        ASSERT_EQ(boxes.texts().size(), 1);
        EXPECT_TRUE(boxes.texts()[0].startsWith("Are you sure you want to format the disk?"));
        EXPECT_TRUE(boxes.texts()[0].contains("RecDisk, 8.0 GiB, /dev/sdb")) << qPrintable(boxes.texts()[0]);
        EXPECT_EQ(fake.count("Format"), 0);
    }
    {
        // Button 0 agrees. The same answer also closes the result box, which is why that text is
        // the second in the list.
        BoxCatcher boxes(0);
        page->onFormat();
        // The refresh after the format rebuilds the tree and opens the day.
        ASSERT_TRUE(answers->wait(2));
        ASSERT_NE(page->openDay(), nullptr);
        EXPECT_GT(page->openDay()->childCount(), 0);
        EXPECT_EQ(boxes.texts().value(1), "Format success!");
        EXPECT_EQ(fake.count("Format"), 1);
    }
    {
        fake.setFormatResult(false);
        BoxCatcher boxes(0);
        page->onFormatEx();
        EXPECT_TRUE(boxes.texts().value(0).startsWith(
            "Are you sure you want to delete the partition information of this hard drive?"));
        EXPECT_EQ(boxes.texts().value(1), "Delete error!");
        // Both commands end in the library's Format; this one is told apart by "wipe" in the
        // recorded call.
        const std::vector<std::string> calls = fake.calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), "Format 0 wipe"), calls.end());
        // A failed format posts nothing, so there is no refresh to wait for.
        EXPECT_TRUE(answers->quiet());
    }
}

TEST_F(DiskManagePageTest, FormatRefusedOnSystemOrMountedDrivesWhileBusyExportingOrPlaying)
{
    scriptDisk();
    open();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> undo;
        QString expected;
    };
    // Set only by the busy case, whose expected text can not stand in the table because it comes
    // from the worker while the command is held.
    bool held = false;
    // Each case brings about one reason for refusal and takes it back, so the next starts from a
    // drive that could be formatted. In the mounted case the root is on /dev/sda, which separates
    // that message from the running system's.
    const Case cases[] = {
        {"system disk",
         [&] { probe.mounts = {{"/dev/sdb", "/"}}; }, [&] { probe.mounts.clear(); },
         "/dev/sdb holds the running system; it is not formatted."},
        {"mounted partition",
         [&] { probe.mounts = {{"/dev/sda", "/"}, {"/dev/sdb", "/media/usb"}}; },
         [&] { probe.mounts.clear(); },
         "/dev/sdb holds a file system mounted on /media/usb; it is not formatted."},
        {"unknown drive",
         [&] { probe.drives.pop_back(); },
         [&] { probe.drives.push_back({"/dev/sdb", kDiskBytes, "RecDisk"}); },
         "The drive of this disk can not be identified; it is not formatted."},
        {"busy worker",
         [&] { held = holdWorker(fake, worker); },
         [&] {
             // The stop's answer is awaited here, so the worker is idle and the answer count is
             // level before the next round.
             fake.release();
             EXPECT_TRUE(answers->wait());
         },
         QString()},
        {"export",
         [&] { CExportJobRelay::instance()->beginJob(); },
         [&] { CExportJobRelay::instance()->endJob(); },
         "An export is running. Please wait until it ends."},
        {"play", [&] { fake.setPlayStatus(1); }, [&] { fake.setPlayStatus(-1); },
         "Stop play first."},
    };
    for (const Case& c : cases) {
        for (bool wipe : {false, true}) {
            c.arrange();
            // Read after arrange(), when the held command is already running.
            const QString expected = held ? worker->busyMessage() : c.expected;
            // Button 0 would agree to a format, so a refusal that came too late would show as a
            // counted Format call.
            BoxCatcher boxes(0);
            if (wipe)
                page->onFormatEx();
            else
                page->onFormat();
            // The reason is the only box: the refusal comes before the question whether to format.
            EXPECT_EQ(boxes.texts(), QStringList({expected})) << c.name;
            EXPECT_EQ(fake.count("Format"), 0) << c.name;
            c.undo();
            held = false;
        }
    }
    // A refresh is refused while the export runs, not taken for a lost disk.
    CExportJobRelay::instance()->beginJob();
    // open() has already refreshed, so the test compares with the count at this point and not with
    // zero.
    const int refreshes = fake.count("Refresh");
    page->updateDisk(2);
    CExportJobRelay::instance()->endJob();
    EXPECT_EQ(fake.count("Refresh"), refreshes);
    // The page itself was never shown, so isVisible() would be false in any case. isVisibleTo()
    // asks whether the tree would appear along with the page.
    EXPECT_TRUE(page->treeWidget()->isVisibleTo(page.get()));
    EXPECT_EQ(CTipDlg::instance()->tipText(), "An export is running. Please wait until it ends.");
}

TEST_F(DiskManagePageTest, AfterRepairTheFormatGoesToTheRepairScansDrive)
{
    // Drives of 1 to 60 GiB in list order: the 500 GiB system disk is not
    // disk 0, the 8 GiB one is.
    fake.setDiskCount(1);
    page->onRepair();
    // No files are scripted, so the month scan is the only command; there is no day to load after
    // it.
    ASSERT_TRUE(answers->wait());
    EXPECT_FALSE(fake.lastRefreshFull());
    // Button 1 declines, since only the drive named in the question matters here.
    BoxCatcher boxes(1);
    page->onFormat();
    EXPECT_TRUE(boxes.texts().value(0).contains("/dev/sdb")) << qPrintable(boxes.texts().value(0));
}

// With no active window (a box just closed, no window manager) the export
// form still opens over the page's own window, inside the screen.
TEST_F(DiskManagePageTest, ExportFormOpensOverThePagesWindow)
{
    QWidget host;
    // The page gets a real top-level window, which the export form must find without help from an
    // active window.
    page->setParent(&host);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Set off from the screen's corner by 40 and 30, so a dialog that merely opened at the origin
    // would not match.
    const QRect place(screen.x() + 40, screen.y() + 30, 700, 500);
    host.setGeometry(place);
    host.show();
    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);

    QRect dialogAt, formAt;
    bool seen = false;
    // onExport() returns only after the dialog has closed, so the checks inside run from this
    // timer, in the dialog's own event loop.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<CExportFileDlg*>(widget);
            if (dialog == nullptr || !dialog->isVisible())
                continue;
            seen = true;
            // The positions are copied while the dialog is up, because it may be gone once
            // onExport() returns.
            dialogAt = dialog->geometry();
            formAt = dialog->contentFrame()->geometry();
            // Ends the dialog and so lets onExport() return without exporting.
            dialog->reject();
        }
    });
    poll.start();
    page->onExport();
    // A parent deletes its children, and the page is owned by the fixture's unique_ptr, so it is
    // taken out before host is destroyed. This stands ahead of the ASSERT, whose early return
    // would skip it.
    page->setParent(nullptr);
    ASSERT_TRUE(seen);
    // The dialog covers exactly the window that holds the page, while the form inside it only has
    // to lie within the screen.
    EXPECT_EQ(dialogAt, place);
    EXPECT_TRUE(screen.contains(formAt)) << formAt.x() << "," << formAt.y();
}

} // namespace
