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
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using pages_test::BoxCatcher;
using pages_test::settle;
using pages_test::spinUntil;

namespace {

class TabFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pages_test::resetState();
        CQuorbinApi::setInstance(&fake);
        worker = CDiskRecordThread::instance();
        worker->setToday(QDate(2026, 3, 20));
        worker->startWork();
        fake.addLocalFile("/backup/one", 2026, 3, 14, 0, FakeQuorbin::file(7, 0, 0, 7, 0, 59));
        fake.addLocalFile("/backup/one", 2026, 3, 15, 1, FakeQuorbin::file(8, 0, 0, 8, 0, 59));
        fake.addLocalFile("/backup/one", 2026, 3, 15, 1, FakeQuorbin::file(9, 0, 0, 9, 0, 30));
        fake.addLocalFile("/backup/two", 2026, 4, 1, 3, FakeQuorbin::file(6, 0, 0, 6, 0, 59));
        frame = std::make_unique<CTabFrame>();
        CTipDlg::instance()->setTipText(QString());
    }

    void TearDown() override
    {
        fake.release();
        frame.reset();
        CDirectoryManagePage::setFolderPicker(nullptr);
        CDiskRecordThread::release();
        CQuorbinApi::setInstance(nullptr);
        CTipDlg::release();
        pages_test::resetState();
    }

    // Picks folder in the page's dialog and waits for the worker's answer.
    void add(const QString& folder)
    {
        CDirectoryManagePage::setFolderPicker([folder](QWidget*, const QString&) { return folder; });
        QSignalSpy added(worker, &CDiskRecordThread::sigAddLocalDircotry);
        frame->directoryManagePage()->onAdd();
        ASSERT_TRUE(spinUntil([&] { return added.count() > 0; }));
    }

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
    EXPECT_TRUE(top->child(1)->child(0)->isExpanded());

    // A double click on a file plays the folder from its start.
    QTreeWidgetItem* file = top->child(1)->child(0)->child(1);
    EXPECT_EQ(file->data(0, CDirectoryManagePage::DateTimeRole).toDateTime(),
              QDateTime(QDate(2026, 3, 15), QTime(9, 0, 0)));
    QSignalSpy playInfo(worker, &CDiskRecordThread::playInfo);
    QSignalSpy relayed(frame.get(), &CTabFrame::playInfo);
    page->onTreeDClicked(top->child(1));
    ASSERT_TRUE(settle(worker));
    EXPECT_EQ(fake.count("LocalStartPlay"), 0);
    page->onTreeDClicked(file);
    ASSERT_TRUE(spinUntil([&] { return playInfo.count() > 0; }));
    EXPECT_EQ(playInfo.at(0).at(0).toDate(), QDate(2026, 3, 15));
    EXPECT_TRUE(fake.playing());

    // A second folder replaces the first; a folder that is no backup, or a
    // cancelled dialog, leaves the tree alone.
    add("/backup/two");
    EXPECT_EQ(lines(tree->topLevelItem(0)),
              QStringList({"/backup/two", "  2026-04-01", "    04", "      06:00:00-06:00:59"}));
    {
        BoxCatcher boxes;
        add("/tmp/not-a-backup");
        EXPECT_EQ(boxes.texts(), QStringList({"Selected directory is not a backup-dir!"}));
    }
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "/backup/two");
    CDirectoryManagePage::setFolderPicker([](QWidget*, const QString&) { return QString(); });
    page->onAdd();
    EXPECT_FALSE(worker->isBusy());
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "/backup/two");
}

TEST_F(TabFrameTest, TabSwitchSetsTheModeAndPostsItsDay)
{
    CGlobalAppData* state = CGlobalAppData::instance();
    state->setDiskDate(QDate(2026, 3, 15));
    state->setLocalDate(QDate(2026, 3, 14));
    QButtonGroup* group = frame->tabButtons();
    EXPECT_EQ(group->button(0)->text(), "Disks");
    EXPECT_EQ(group->button(1)->text(), "Directory");
    EXPECT_EQ(group->button(0)->objectName(), "TabBtnDiskRecord");
    EXPECT_TRUE(group->button(0)->isChecked());

    // The tab shown already posts nothing.
    group->button(0)->click();
    EXPECT_FALSE(worker->isBusy());
    EXPECT_EQ(frame->stack()->currentIndex(), 0);

    group->button(1)->click();
    EXPECT_EQ(frame->stack()->currentIndex(), 1);
    EXPECT_TRUE(state->localMode);
    DISK_FILE_DATETIME posted{};
    worker->commandDateTime(&posted);
    EXPECT_EQ(QDate(posted.year, posted.month, posted.day), QDate(2026, 3, 14));
    ASSERT_TRUE(settle(worker));

    // Busy: the tip, and the page stays.
    fake.hold("LoadDiskFileByDate");
    DISK_FILE_DATETIME t{};
    t.year = 2026, t.month = 3, t.day = 15;
    ASSERT_TRUE(worker->postCommand(CmdLoadDay, &t, 1, QString()));
    fake.waitHeld();
    group->button(0)->click();
    EXPECT_EQ(frame->stack()->currentIndex(), 1);
    EXPECT_TRUE(state->localMode);
    EXPECT_EQ(CTipDlg::instance()->tipText(), worker->busyMessage());
    fake.release();
    ASSERT_TRUE(settle(worker));

    group->button(0)->click();
    EXPECT_EQ(frame->stack()->currentIndex(), 0);
    EXPECT_FALSE(state->localMode);
    worker->commandDateTime(&posted);
    EXPECT_EQ(QDate(posted.year, posted.month, posted.day), QDate(2026, 3, 15));
    ASSERT_TRUE(settle(worker));
}

TEST_F(TabFrameTest, RelaysReachTheDiskPage)
{
    fake.addDiskFile(2026, 2, 3, 0, FakeQuorbin::file(8, 0, 0, 8, 0, 59));
    fake.addDiskFile(2026, 3, 15, 1, FakeQuorbin::file(8, 0, 0, 8, 0, 59));
    fake.addDiskFile(2026, 3, 15, 1, FakeQuorbin::file(8, 5, 0, 8, 5, 0, 1, 0, 70));
    CDiskManagePage* page = frame->diskManagePage();
    QTreeWidget* tree = page->treeWidget();
    QSignalSpy rebuilt(worker, &CDiskRecordThread::sigUpdateDiskTree);
    QSignalSpy files(worker, &CDiskRecordThread::sigUpdateDiskTreeFile);
    emit frame->updateDisk(2);
    ASSERT_TRUE(spinUntil([&] { return files.count() > 0; }));
    ASSERT_TRUE(settle(worker));
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), "2026-03-15");

    emit frame->monthChanged(QDate(2026, 2, 1));
    ASSERT_TRUE(spinUntil([&] { return rebuilt.count() > 1; }));
    ASSERT_TRUE(settle(worker));
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), "2026-02-03");

    emit frame->monthChanged(QDate(2026, 3, 1));
    ASSERT_TRUE(spinUntil([&] { return rebuilt.count() > 2; }));
    ASSERT_TRUE(settle(worker));
    files.clear();
    QTreeWidgetItem* day = tree->topLevelItem(0)->child(0);
    day->setExpanded(false);
    frame->onExpandDiskDate(QDate(2026, 3, 15));
    EXPECT_TRUE(day->isExpanded());

    QSignalSpy pics(frame.get(), &CTabFrame::showPic);
    QTreeWidgetItem* picture = day->child(0)->child(1)->child(0);
    ASSERT_NE(picture, nullptr);
    page->onTreeDClicked(picture);
    ASSERT_EQ(pics.count(), 1);
    EXPECT_EQ(pics.at(0).at(0).toInt(), 1);
    EXPECT_EQ(pics.at(0).at(1).toInt(), 70);
}

} // namespace
