// The disk and folder pages on the real library and the demo disk image,
// against demo.json.
#include "PagesTestSupport.h"

#include "CDirectoryManagePage.h"
#include "CDiskManagePage.h"
#include "CQuorbinApi.h"
#include "CTabFrame.h"
#include "CTipDlg.h"
#include "DriveTarget.h"

#ifdef TORVANE_PAGES_RECSIM
#include "support/Recsim.h"
#endif

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using pages_test::Answers;
using pages_test::BoxCatcher;
using worker_test::demoDir;

namespace {

// Runs the pages on the real library and compares their trees with the manifest that describes the
// demo image. Each test chooses its drives and calls start(), which sets the library up before the
// worker and the frame exist. Trees are compared as sorted lists of paths, built once from the
// manifest and once from the tree items. TearDown goes the opposite way: frame, worker, then
// library.
class PagesDemo : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile file(demoDir() + "/demo.json");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "demo image missing";
        manifest = QJsonDocument::fromJson(file.readAll()).object();
        ASSERT_FALSE(manifest.isEmpty());
        pages_test::resetState();
    }

    void start(const QString& drives)
    {
        // The variable has to name the drives before Quorbin_Init runs.
        setenv("QUORBIN_DRIVES", drives.toLocal8Bit().constData(), 1);
        ASSERT_TRUE(Quorbin_Init(0, 0));
        // Set only after a successful init, so TearDown knows whether there is a library to close.
        inited = true;
        worker = CDiskRecordThread::instance();
        // The demo was recorded on 14 and 15 March 2026, so today is placed in the same month.
        worker->setToday(QDate(2026, 3, 20));
        worker->startWork();
        answers = std::make_unique<Answers>(worker);
        frame = std::make_unique<CTabFrame>();
    }

    void TearDown() override
    {
        frame.reset();
        CDirectoryManagePage::setFolderPicker(nullptr);
        CDiskRecordThread::release();
        CTipDlg::release();
        // TearDown also runs when SetUp or start() has failed, and then the library may never have
        // been initialised.
        if (inited) {
            Quorbin_StopPlay();
            Quorbin_Unit();
        }
        // Points to no drive at all, so a later test in this process does not pick up this one's
        // image by accident.
        setenv("QUORBIN_DRIVES", "/nonexistent", 1);
        pages_test::resetState();
    }

    // The manifest's items of a day, as the disk page shows them:
    // "channel/Video/hh:mm:ss-hh:mm:ss" and "channel/Picture/hh:mm:ss.jpg".
    QStringList expected(const QString& day) const
    {
        QStringList out;
        for (const QJsonValue& v : manifest["files"].toArray()) {
            const QJsonObject f = v.toObject();
            // The day is compared as a prefix of the start time. Overwritten recordings are still
            // in the manifest but no longer on the disk, so they are left out.
            if (!f["start"].toString().startsWith(day) || f["overwritten"].toBool())
                continue;
            // Channel 1 of the manifest becomes "02", as the tree counts from 1.
            const QString channel = QString::asprintf("%02d", f["channel"].toInt() + 1);
            // Skips the ten characters of the date and the separator, then takes hh:mm:ss.
            const QString start = f["start"].toString().mid(11, 8);
            if (f["picture"].toBool())
                out << channel + "/Picture/" + start + ".jpg";
            else
                out << channel + "/Video/" + start + "-" + f["item_end"].toString().mid(11, 8);
        }
        // The manifest's order need not be the tree's, so both lists are sorted before they are
        // compared.
        out.sort();
        return out;
    }

    // Walks channel, kind and file below a day and joins their texts in the form expected() uses.
    // A day that is not loaded has no children and gives an empty list.
    static QStringList shown(QTreeWidgetItem* day)
    {
        QStringList out;
        for (int c = 0; c < day->childCount(); ++c)
            for (int k = 0; k < day->child(c)->childCount(); ++k)
                for (int f = 0; f < day->child(c)->child(k)->childCount(); ++f)
                    out << day->child(c)->text(0) + "/" + day->child(c)->child(k)->text(0) + "/" +
                               day->child(c)->child(k)->child(f)->text(0);
        out.sort();
        return out;
    }

    QJsonObject manifest;
    bool inited = false;
    CDiskRecordThread* worker = nullptr;
    std::unique_ptr<Answers> answers;
    std::unique_ptr<CTabFrame> frame;
};

// A drive that holds no recorder file system (zeros, a FAT file system):
// the page says so naming the drive, offers no Repair its scan could not
// act on, and shows no box.
TEST_F(PagesDemo, ADriveWithoutARecorderFileSystemIsNamed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString zeros = dir.filePath("zeros.img");
    const QString fat = dir.filePath("fat32.img");
    for (const QString& path : {zeros, fat}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Growing an empty file to 64 MiB leaves it reading as zeros; only the second file is then
        // given a file system.
        ASSERT_TRUE(file.resize(64ll << 20));
    }
    // Needs the external tool mkfs.vfat; any exit code but 0 ends the test here.
    ASSERT_EQ(QProcess::execute("mkfs.vfat", {"-F", "32", "-n", "CARD", fat}), 0)
        << "mkfs.vfat (dosfstools) is needed";
    start(zeros);
    CDiskManagePage* page = frame->diskManagePage();
    // isVisible() is false for every child of a hidden window, so without show() the checks for
    // hidden panels would pass whatever the page did.
    frame->show();
    for (const QString& path : {zeros, fat}) {
        SCOPED_TRACE(path.toStdString());
        // The library is not started again: updateDisk() has to notice the new drive by itself.
        setenv("QUORBIN_DRIVES", path.toLocal8Bit().constData(), 1);
        // A fresh catcher for each drive, so a box is charged to the drive that raised it.
        BoxCatcher boxes;
        page->updateDisk(3);
        EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
        EXPECT_TRUE(page->noRecorderLabel()->isVisible());
        EXPECT_EQ(page->noRecorderLabel()->text(),
                  QString("The drive %1 holds no recorder file system.").arg(path));
        EXPECT_FALSE(page->repairPanel()->isVisible()) << "Repair cannot take a 64 MiB drive";
        EXPECT_FALSE(page->treeWidget()->isVisible());
        EXPECT_FALSE(page->toolPanel()->isVisible());
    }
    // A recorder drive again: the words go.
    setenv("QUORBIN_DRIVES", (demoDir() + "/demo.img").toLocal8Bit().constData(), 1);
    page->updateDisk(3);
    // The recorder drive brings two commands, as in the tree test below.
    ASSERT_TRUE(answers->wait(2));
    EXPECT_FALSE(page->noRecorderLabel()->isVisible());
    EXPECT_TRUE(page->treeWidget()->isVisible());
}

TEST_F(PagesDemo, DiskTreeEqualsTheManifest)
{
    start(demoDir() + "/demo.img");
    CDiskManagePage* page = frame->diskManagePage();
    page->updateDisk(3);
    ASSERT_TRUE(answers->wait(2));
    QTreeWidget* tree = page->treeWidget();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* disk = tree->topLevelItem(0);
    QStringList days;
    for (int i = 0; i < disk->childCount(); ++i)
        days << disk->child(i)->text(0);
    EXPECT_EQ(days, QStringList({"2026-03-14", "2026-03-15"}));
    QTreeWidgetItem* day = disk->child(1);
    // The newest day is opened without a click.
    EXPECT_EQ(page->openDay(), day);
    EXPECT_EQ(shown(day), expected("2026-03-15"));
    // Keeps the comparison above meaningful: two lists that both lacked pictures would also be
    // equal.
    EXPECT_GT(shown(day).filter("/Picture/").size(), 0);
    // Format would name the image the library reads as disk 0.
    const FormatTarget target =
        FindFormatTarget(ProbeSystemDrives(), 0, false, CQuorbinApi::instance()->getDiskCap(0));
    // The capacity reported for disk 0 must fit exactly one of the probed drives, here the image
    // itself.
    EXPECT_EQ(target.state, FormatTarget::Found);
    EXPECT_EQ(QString::fromStdString(target.drive.path), demoDir() + "/demo.img");

    // The 14th opens through the tree and closes the 15th.
    disk->child(0)->setExpanded(true);
    ASSERT_TRUE(answers->wait());
    EXPECT_EQ(page->openDay(), disk->child(0));
    EXPECT_EQ(shown(disk->child(0)), expected("2026-03-14"));
    // One day is open at a time, and closing a day drops its items, while the day item itself
    // stays in the tree.
    EXPECT_EQ(day->childCount(), 0);
}

TEST_F(PagesDemo, FolderPageOnTheBackupAndOnAFolderWithoutIndex)
{
    start(demoDir() + "/demo.img");
    CDirectoryManagePage* page = frame->directoryManagePage();
    const QString backup = demoDir() + "/demo_backup";
    // Records every answer to an added folder; the first argument tells whether the folder was
    // taken.
    QSignalSpy added(worker, &CDiskRecordThread::sigAddLocalDircotry);
    CDirectoryManagePage::setFolderPicker([backup](QWidget*, const QString&) { return backup; });
    page->onAdd();
    ASSERT_TRUE(answers->wait());
    ASSERT_EQ(added.count(), 1);
    ASSERT_TRUE(added.at(0).at(0).toBool());
    QTreeWidget* tree = page->treeWidget();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* top = tree->topLevelItem(0);
    EXPECT_EQ(top->text(0), backup);
    // Every backed-up file of the manifest, under its day and channel.
    QStringList want;
    for (const QJsonValue& v : manifest["files"].toArray()) {
        const QJsonObject f = v.toObject();
        // Files without a backup path were never copied to the folder, and pictures are not part
        // of this comparison.
        if (f["backup_path"].toString().isEmpty() || f["picture"].toBool())
            continue;
        // The folder tree shows the manifest's end, where the disk tree shows item_end. Its items
        // lie directly under the channel, without a Video or Picture level.
        want << f["start"].toString().left(10) + "/" +
                    QString::asprintf("%02d", f["channel"].toInt() + 1) + "/" +
                    f["start"].toString().mid(11, 8) + "-" + f["end"].toString().mid(11, 8);
    }
    want.sort();
    QStringList got;
    for (int d = 0; d < top->childCount(); ++d)
        for (int c = 0; c < top->child(d)->childCount(); ++c)
            for (int f = 0; f < top->child(d)->child(c)->childCount(); ++f)
                got << top->child(d)->text(0) + "/" + top->child(d)->child(c)->text(0) + "/" +
                           top->child(d)->child(c)->child(f)->text(0);
    got.sort();
    // An empty manifest list would match an empty tree, so at least one file is required.
    EXPECT_FALSE(want.isEmpty());
    EXPECT_EQ(got, want);

    // An existing but empty folder: the refusal comes from the missing index, not from a missing
    // path.
    QTemporaryDir plain;
    ASSERT_TRUE(plain.isValid());
    const QString folder = plain.path();
    CDirectoryManagePage::setFolderPicker([folder](QWidget*, const QString&) { return folder; });
    BoxCatcher boxes;
    // Cleared so that entry 0 below is the answer for the second folder.
    added.clear();
    page->onAdd();
    ASSERT_TRUE(answers->wait());
    ASSERT_EQ(added.count(), 1);
    EXPECT_FALSE(added.at(0).at(0).toBool());
    EXPECT_EQ(boxes.texts(), QStringList({"Selected directory is not a backup-dir!"}));
    // The refused folder leaves the backup added before in place.
    EXPECT_EQ(tree->topLevelItem(0)->text(0), backup);
}

#ifdef TORVANE_PAGES_RECSIM
TEST_F(PagesDemo, ASecondRecorderDiskIsRefused)
{
    SimulatedDisk second;
    std::string why;
    // A recording as small as the test can use: one day, one channel, one file of 3 seconds, no
    // pictures and no backup.
    const std::string ini =
        "[recorder]\nname = two\ndate = 2026-05-01\nstart = 10:00:00\ndays = 1\n"
        "channels = 1\nfiles_per_day = 1\nfile_seconds = 3\ngap_seconds = 60\n"
        "width = 160\nheight = 120\nfps = 5\ngop = 5\nqp = 30\npictures_per_day = 0\n"
        "seed = 5\n\n[disk]\nsize_mib = 1024\nwrap = bare\n\n[backup]\nenabled = 0\n";
    const bool made = RecordScenario("torvane-pages", "two", ini, &second, &why);
    ASSERT_TRUE(made) << why;
    // Drives are separated by a colon, so the library sees the demo image and the new one side by
    // side.
    start(demoDir() + "/demo.img:" + QString::fromStdString(second.image));
    BoxCatcher boxes;
    frame->diskManagePage()->updateDisk(3);
    EXPECT_EQ(boxes.texts(), QStringList({"The tool only supports reading from one drive!"}));
    EXPECT_EQ(frame->diskManagePage()->treeWidget()->topLevelItemCount(), 0);
    // The page refuses before it posts anything, so the worker has nothing to answer and the tree
    // stays empty.
    EXPECT_TRUE(answers->quiet());
    // The simulated disk's directory does not remove itself, unlike a QTemporaryDir.
    QDir(QString::fromStdString(second.dir)).removeRecursively();
}
#endif

} // namespace
