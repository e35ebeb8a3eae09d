// The folder page and the tab frame against the scripted library.
#include "FakeQuorbin.h"
#include "PagesTestSupport.h"

#include "CDirectoryManagePage.h"
#include "CDiskManagePage.h"
#include "CQuorbinApi.h"
#include "CTabFrame.h"
#include "CTipDlg.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QThread>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using pages_test::Answers;
using pages_test::BoxCatcher;
using pages_test::holdWorker;

namespace {

// Drives the folder page, the disk page and the tab frame around them through a scripted library,
// with the real worker thread in between. A test acts on a page, a tab or a frame signal, lets
// answers wait until the worker has dealt with the commands posted, and then reads the trees and
// the dates and mode kept in CGlobalAppData. The count given to wait() is the number of commands
// the step posts, and quiet() stands where a step must post none. The library, the worker, the tip
// and the folder picker are process-wide, so each test sets them up and takes them down again.
class TabFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pages_test::resetState();
        // The fake goes in before the worker starts, so the worker's very first library call
        // already reaches it.
        CQuorbinApi::setInstance(&fake);
        worker = CDiskRecordThread::instance();
        // A fixed today keeps the results independent of the calendar; it is set before the thread
        // runs.
        worker->setToday(QDate(2026, 3, 20));
        worker->startWork();
        answers = std::make_unique<Answers>(worker);
        // Channels count from 0 here and from 1 in the tree: channel 0 is shown as "01", and
        // channel 3 of /backup/two as "04".
        fake.addLocalFile("/backup/one", 2026, 3, 14, 0, FakeQuorbin::file(7, 0, 0, 7, 0, 59));
        fake.addLocalFile("/backup/one", 2026, 3, 15, 1, FakeQuorbin::file(8, 0, 0, 8, 0, 59));
        fake.addLocalFile("/backup/one", 2026, 3, 15, 1, FakeQuorbin::file(9, 0, 0, 9, 0, 30));
        fake.addLocalFile("/backup/two", 2026, 4, 1, 3, FakeQuorbin::file(6, 0, 0, 6, 0, 59));
        frame = std::make_unique<CTabFrame>();
        // The tip outlives a single step, so it starts empty; the busy text found later can then
        // come only from the click under test.
        CTipDlg::instance()->setTipText(QString());
    }

    void TearDown() override
    {
        // A failed assertion can leave the worker held inside the fake, so it is let go before the
        // worker is released below.
        fake.release();
        // The pages go before the worker whose signals they receive, and the fake is taken out
        // only after the worker is gone.
        frame.reset();
        // The picker is static and would carry this test's lambda into the next one.
        CDirectoryManagePage::setFolderPicker(nullptr);
        CDiskRecordThread::release();
        CQuorbinApi::setInstance(nullptr);
        CTipDlg::release();
        pages_test::resetState();
    }

    // Picks folder in the page's dialog and waits for the worker's answer.
    void add(const QString& folder)
    {
        // The lambda holds folder by value because the picker stays installed after add() returns.
        CDirectoryManagePage::setFolderPicker([folder](QWidget*, const QString&) { return folder; });
        // The spy must exist before onAdd() posts the command, or the answer could be missed.
        QSignalSpy added(worker, &CDiskRecordThread::sigAddLocalDircotry);
        frame->directoryManagePage()->onAdd();
        ASSERT_TRUE(answers->wait());
        ASSERT_EQ(added.count(), 1);
    }

    // Flattens a subtree depth first, two spaces for each level, so one comparison covers both
    // texts and nesting: a file at depth 3 gets six spaces. A null item gives an empty list, which
    // fails the comparison instead of crashing.
    static QStringList lines(QTreeWidgetItem* item, int depth = 0)
    {
        QStringList out;
        if (item == nullptr)
            return out;
        out << QString(depth * 2, ' ') + item->text(0);
        for (int i = 0; i < item->childCount(); ++i)
            out << lines(item->child(i), depth + 1);
        return out;
    }

    FakeQuorbin fake;
    CDiskRecordThread* worker = nullptr;
    std::unique_ptr<Answers> answers;
    std::unique_ptr<CTabFrame> frame;
};

TEST_F(TabFrameTest, FolderPageShowsTheBackupAndPlaysIt)
{
    CDirectoryManagePage* page = frame->directoryManagePage();
    QTreeWidget* tree = page->treeWidget();
    add("/backup/one");
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* top = tree->topLevelItem(0);
    EXPECT_EQ(top->text(0), "/backup/one");  // no backslash: the whole path
    EXPECT_EQ(top->toolTip(0), "/backup/one");
    EXPECT_EQ(lines(top), QStringList({"/backup/one", "  2026-03-14", "    01",
                                       "      07:00:00-07:00:59", "  2026-03-15", "    02",
                                       "      08:00:00-08:00:59", "      09:00:00-09:00:30"}));
    // Item 1 is the 15th and its only child is channel 02, which must be open without a click.
    EXPECT_TRUE(top->child(1)->child(0)->isExpanded());

    // A double click on a file plays the folder from its start.
    QTreeWidgetItem* file = top->child(1)->child(0)->child(1);
    // The item carries its full start time in a role, since its text holds the time of day but no
    // date.
    EXPECT_EQ(file->data(0, CDirectoryManagePage::DateTimeRole).toDateTime(),
              QDateTime(QDate(2026, 3, 15), QTime(9, 0, 0)));
    QSignalSpy playInfo(worker, &CDiskRecordThread::playInfo);
    // A day item is no file, so a double click on it must not reach the worker.
    page->onTreeDClicked(top->child(1));
    EXPECT_TRUE(answers->quiet());
    page->onTreeDClicked(file);
    ASSERT_TRUE(answers->wait());
    ASSERT_EQ(playInfo.count(), 1);
    EXPECT_EQ(playInfo.at(0).at(0).toDate(), QDate(2026, 3, 15));
    EXPECT_TRUE(fake.playing());

    // A second folder replaces the first, named as added even when another
    // command was posted before the answer arrived; a folder that is no
    // backup, or a cancelled dialog, leaves the tree alone.
    CDirectoryManagePage::setFolderPicker([](QWidget*, const QString&) { return "/backup/two"; });
    // Taken before onAdd(), so the loop below can tell when the add command itself has been
    // answered.
    const quint64 before = worker->answeredCommands();
    page->onAdd();
    QElapsedTimer timer;
    timer.start();
    // Spins without running the event loop: the worker has answered, but the page has not yet
    // handled that answer when the next command is posted. Sixty seconds bound the wait.
    while (worker->answeredCommands() == before && timer.elapsed() < 60000)
        QThread::yieldCurrentThread();
    ASSERT_TRUE(worker->postCommand(CmdStop, nullptr, 0, QString()));
    // Two answers are due, one for the added folder and one for CmdStop.
    ASSERT_TRUE(answers->wait(2));
    EXPECT_EQ(lines(tree->topLevelItem(0)),
              QStringList({"/backup/two", "  2026-04-01", "    04", "      06:00:00-06:00:59"}));
    {
        // The catcher lives only in this block, around the one step that is expected to raise a
        // message box.
        BoxCatcher boxes;
        // add() still counts one sigAddLocalDircotry, because a refused folder is answered with
        // the same signal.
        add("/tmp/not-a-backup");
        EXPECT_EQ(boxes.texts(), QStringList({"Selected directory is not a backup-dir!"}));
    }
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "/backup/two");
    // An empty path is what the page gets from a cancelled dialog.
    CDirectoryManagePage::setFolderPicker([](QWidget*, const QString&) { return QString(); });
    page->onAdd();
    EXPECT_TRUE(answers->quiet());
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "/backup/two");
}

TEST_F(TabFrameTest, TabSwitchSetsTheModeAndPostsItsDay)
{
    CGlobalAppData* state = CGlobalAppData::instance();
    // The two days differ, so the day found in a posted command tells which mode it was taken
    // from: the 15th for the disk, the 14th for the folder.
    state->setDiskDate(QDate(2026, 3, 15));
    state->setLocalDate(QDate(2026, 3, 14));
    QButtonGroup* group = frame->tabButtons();
    EXPECT_EQ(group->button(0)->text(), "Disks");
    EXPECT_EQ(group->button(1)->text(), "Directory");
    EXPECT_EQ(group->button(0)->objectName(), "TabBtnDiskRecord");
    EXPECT_TRUE(group->button(0)->isChecked());

    // The tab shown already posts nothing.
    group->button(0)->click();
    EXPECT_TRUE(answers->quiet());
    EXPECT_EQ(frame->stack()->currentIndex(), 0);

    // The button's id is also the index of its page in the stack.
    group->button(1)->click();
    EXPECT_EQ(frame->stack()->currentIndex(), 1);
    EXPECT_TRUE(state->localMode);
    DISK_FILE_DATETIME posted{};
    // Reads back the command just posted. Its time is the start of the day, hour 0, and its date
    // is the local one.
    worker->commandDateTime(&posted);
    EXPECT_EQ(posted.hour, 0);
    EXPECT_EQ(QDate(posted.year, posted.month, posted.day), QDate(2026, 3, 14));
    ASSERT_TRUE(answers->wait());
    // The worker ran it in local mode: the disk's day stays.
    EXPECT_EQ(state->localDate(), QDate(2026, 3, 14));
    EXPECT_EQ(state->diskDate(), QDate(2026, 3, 15));

    // Busy: the tip, and the page stays.
    ASSERT_TRUE(holdWorker(fake, worker));
    group->button(0)->click();
    EXPECT_EQ(frame->stack()->currentIndex(), 1);
    EXPECT_TRUE(state->localMode);
    // The refused click leaves page and mode as they were, and the tip repeats the worker's own
    // busy text.
    EXPECT_EQ(CTipDlg::instance()->tipText(), worker->busyMessage());
    fake.release();
    // The held command has to be answered first, or the next click would be refused as well.
    ASSERT_TRUE(answers->wait());

    group->button(0)->click();
    EXPECT_EQ(frame->stack()->currentIndex(), 0);
    EXPECT_FALSE(state->localMode);
    worker->commandDateTime(&posted);
    EXPECT_EQ(QDate(posted.year, posted.month, posted.day), QDate(2026, 3, 15));
    ASSERT_TRUE(answers->wait());
}

TEST_F(TabFrameTest, RelaysReachTheDiskPage)
{
    fake.addDiskFile(2026, 2, 3, 0, FakeQuorbin::file(8, 0, 0, 8, 0, 59));
    fake.addDiskFile(2026, 3, 15, 1, FakeQuorbin::file(8, 0, 0, 8, 0, 59));
    // Start and end are equal, and the tree lists this entry under Picture. The closing 70 returns
    // below as the second argument of showPic.
    fake.addDiskFile(2026, 3, 15, 1, FakeQuorbin::file(8, 5, 0, 8, 5, 0, 1, 0, 70));
    CDiskManagePage* page = frame->diskManagePage();
    QTreeWidget* tree = page->treeWidget();
    // A device notification: the refresh, the month scan, the newest day.
    emit frame->updateDisk(2);
    ASSERT_TRUE(answers->wait(2));
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    // The file of 3 February is not listed first here, because the tree holds one month at a time.
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), "2026-03-15");

    // A month change rebuilds the tree for that month and opens its newest day.
    emit frame->monthChanged(QDate(2026, 2, 1));
    ASSERT_TRUE(answers->wait(2));
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), "2026-02-03");
    EXPECT_EQ(page->openDay(), tree->topLevelItem(0)->child(0));

    // Back to March, whose day holds both a video and a picture for the steps below.
    emit frame->monthChanged(QDate(2026, 3, 1));
    ASSERT_TRUE(answers->wait(2));
    QTreeWidgetItem* day = tree->topLevelItem(0)->child(0);
    ASSERT_EQ(page->openDay(), day);
    // Both files of the 15th are on channel 1, so they share one channel item.
    ASSERT_EQ(day->childCount(), 1);

    // A day request of the main window opens the day again.
    day->setExpanded(false);
    frame->onExpandDiskDate(QDate(2026, 3, 15));
    EXPECT_TRUE(day->isExpanded());
    // The day's items were still loaded, so opening it again needs no command.
    EXPECT_TRUE(answers->quiet());

    // A picture's double click reaches the main window.
    QSignalSpy pics(frame.get(), &CTabFrame::showPic);
    // Under the channel item the pictures are the second branch, after the videos.
    QTreeWidgetItem* pictures = day->child(0)->child(1);
    ASSERT_EQ(pictures->text(0), "Picture");
    ASSERT_EQ(pictures->childCount(), 1);
    page->onTreeDClicked(pictures->child(0));
    ASSERT_EQ(pics.count(), 1);
    EXPECT_EQ(pics.at(0).at(0).toInt(), 1);
    EXPECT_EQ(pics.at(0).at(1).toInt(), 70);
}

} // namespace
