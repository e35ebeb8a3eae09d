// An export over a disk image cut inside its record files (a failing disk,
// an interrupted copy), through the export form as a user fills it: the
// message names each channel and the seconds not copied and the files kept,
// never "Export success", and every kept file holds the pictures of the
// seconds its name gives.
#include "MainWindowTestSupport.h"

#include "CCalendar.h"
#include "CDiskRecordThread.h"
#include "CCheckButton.h"
#include "CExportFileDlg.h"
#include "CExportJobRelay.h"
#include "CGlobalAppData.h"
#include "CMessageBox.h"
#include "CQuorbinApi.h"
#include "Torvane.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include <sys/types.h>
#include <unistd.h>

#include "FrameSource.h"
#include "support/Recsim.h"

// Last: the X headers define macros that clash with the ones above.
#include "support/XInput.h"

namespace {

constexpr uint64_t kClusterSectors = 4096; // 2 MiB clusters

QString configFile()
{
    return QCoreApplication::applicationDirPath() + "/config.ini";
}

// "10:00:03" of a manifest time.
QString clock(const nlohmann::json& time)
{
    return QString::fromStdString(time.get<std::string>()).mid(11);
}

class MainWindowExportOverCut : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Two channels of 3-second files right after the reserved
        // clusters, which end at about 58 % of the disk; the image is cut
        // at 60 %, inside the day's files.
        std::string why;
        ASSERT_TRUE(RecordScenario(
            "torvane-cut", "cut",
            "[recorder]\nname = cut\ndate = 2026-05-04\nstart = 10:00:00\ndays = 1\n"
            "channels = 2\nfiles_per_day = 8\nfile_seconds = 3\ngap_seconds = 0\n"
            "width = 320\nheight = 240\nfps = 25\ngop = 25\nqp = 10\nnoise = 100\n"
            "pictures_per_day = 0\nseed = 5\njobs = 2\n\n"
            "[disk]\nsize_mib = 1024\nwrap = bare\n\n[backup]\nenabled = 0\n",
            &s_disk, &why))
            << why;
        ASSERT_TRUE(CutCopyOf(s_disk, "cut.img.short", &s_cut, &why)) << why;
    }
    static void TearDownTestSuite() { RemoveScenario(&s_disk); }

    void SetUp() override
    {
        ASSERT_FALSE(s_disk.manifest.is_null());
        ASSERT_TRUE(out.isValid());
        qputenv("QUORBIN_DRIVES", QByteArray::fromStdString(s_cut.image));
        CQuorbinApi::setInstance(nullptr);
        CGlobalAppData::release();
        QFile::remove(configFile());
    }
    void TearDown() override
    {
        CExportFileDlg::setFolderPicker({});
        CGlobalAppData::release();
        QFile::remove(configFile());
    }

    // Whether the file's bytes lie wholly before the cut.
    static bool inside(const nlohmann::json& f)
    {
        const uint64_t last = f["bytes"].get<uint64_t>() - 1;
        const uint64_t cluster = f["clusters"].at(last / (kClusterSectors * 512)).get<uint64_t>();
        const uint64_t sector =
            s_cut.dataStart + cluster * kClusterSectors + last % (kClusterSectors * 512) / 512;
        return sector < s_cut.cutSector;
    }

    static SimulatedDisk s_disk;
    static CutCopy s_cut;
    QTemporaryDir out;
};

SimulatedDisk MainWindowExportOverCut::s_disk;
CutCopy MainWindowExportOverCut::s_cut;

TEST_F(MainWindowExportOverCut, TheMessageNamesWhatWasNotCopiedAndEveryKeptFileHoldsItsName)
{
    // What the cut leaves of each channel: the files wholly inside, then
    // from one file to the day's end nothing.
    std::map<int, std::set<QString>> whole;
    std::map<int, QString> lostFrom, lostTo;
    for (const nlohmann::json& f : s_disk.manifest["files"]) {
        const int channel = f["channel"].get<int>();
        if (inside(f)) {
            ASSERT_EQ(lostFrom.count(channel), 0u) << "a whole file after a lost one";
            whole[channel].insert(clock(f["start"]).remove(':'));
        } else {
            if (lostFrom.count(channel) == 0)
                lostFrom[channel] = clock(f["start"]);
            lostTo[channel] = clock(f["item_end"]);
        }
    }
    ASSERT_EQ(lostFrom.size(), 2u);
    ASSERT_FALSE(whole.empty());

    auto window = std::make_unique<Torvane>();
    window->show();
    ASSERT_TRUE(waitUntil([&] {
        return window->calendar()->selectedDate() == QDate(2026, 5, 4) &&
               !CDiskRecordThread::instance()->isBusy();
    }));
    const QString folder = out.path();
    CExportFileDlg::setFolderPicker(
        [folder](QWidget*, const QString&, const QString&) { return folder; });

    QToolButton* exportButton = window->findChild<QToolButton*>("DiskToolBtnExport");
    ASSERT_NE(exportButton, nullptr);
    QString message;
    bool ran = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CExportFileDlg* dlg = readyExportForm();
        if (dlg == nullptr)
            return;
        poll.stop();
        [&] {
            QWidget* form = dlg->contentFrame();
            ASSERT_TRUE(waitUntil([&] {
                int x = 0, y = 0, w = 0, h = 0;
                return form->isVisible() && xinput::IsAbove(form->winId(), dlg->winId()) &&
                       xinput::RootGeometry(form->winId(), &x, &y, &w, &h) &&
                       QPoint(x, y) == form->mapToGlobal(QPoint(0, 0));
            }));
            // The whole day, both channels, as stream files.
            dlg->startTimeEdit()->setDateTime(QDateTime(QDate(2026, 5, 4), QTime(0, 0)));
            dlg->endTimeEdit()->setDateTime(QDateTime(QDate(2026, 5, 4), QTime(23, 59, 59)));
            ASSERT_TRUE(waitUntil([&] { return !dlg->isWaitingForSpan(); }));
            clickWidget(dlg->convertToAviBox());
            ASSERT_TRUE(waitUntil([&] { return !dlg->convertToAviBox()->isChecked(); }, 5000));
            for (int n : {0, 1}) {
                clickWidget(dlg->channelButtons().at(n));
                ASSERT_TRUE(waitUntil([&] { return dlg->channelButtons().at(n)->isChecked(); },
                                      5000));
            }
            clickWidget(dlg->browseButton());
            ASSERT_TRUE(waitUntil([&] { return !dlg->pathEdit()->text().isEmpty(); }, 5000));

            // The job's end message, answered through the X server once its
            // panel is shown. (The form itself is a modal widget too: only
            // a message box counts.)
            bool answered = false;
            QTimer boxWatch;
            boxWatch.setInterval(20);
            QObject::connect(&boxWatch, &QTimer::timeout, [&] {
                CMessageBox* box = nullptr;
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (auto* b = qobject_cast<CMessageBox*>(top); b != nullptr && b->isVisible())
                        box = b;
                if (box == nullptr || !box->panel()->isVisible())
                    return;
                boxWatch.stop();
                message = box->text();
                shootRoot("export-over-cut");
                QAbstractButton* ok = nullptr;
                for (QAbstractButton* button : box->panel()->findChildren<QAbstractButton*>())
                    if (button->isVisible() && button->text() == "OK")
                        ok = button;
                if (ok != nullptr)
                    clickWidget(ok);
                answered = waitUntil([&] { return !box->isVisible(); }, 5000);
                if (!answered)
                    box->reject();
            });
            boxWatch.start();
            clickWidget(dlg->buttonBox()->button(QDialogButtonBox::Ok));
            ASSERT_TRUE(waitUntil([&] { return answered; })) << "no word at the job's end";
            EXPECT_FALSE(CExportJobRelay::isRunning());
            EXPECT_TRUE(dlg->isVisible()) << "the form closed as after a success";
            dlg->buttonBox()->button(QDialogButtonBox::Cancel)->click();
        }();
        ran = true;
    });
    poll.start();
    clickWidget(exportButton);
    ASSERT_TRUE(waitUntil([&] { return ran; }));
    window.reset();
    if (HasFatalFailure())
        return;

    const std::string text = message.toStdString();
    EXPECT_FALSE(message.contains("Export success")) << text;
    EXPECT_TRUE(message.contains("These records could not be copied:")) << text;
    for (const auto& [channel, from] : lostFrom)
        EXPECT_TRUE(message.contains(
            QString("Channel %1: 2026-05-04 %2-%3").arg(channel + 1).arg(from, lostTo[channel])))
            << channel << "\n" << text;

    // The files kept are the whole ones, each named in the message and
    // holding the pictures of its name's seconds, from its first to its last.
    const QString span = out.path() + "/2026_05_04_2026_05_04";
    size_t kept = 0;
    QDirIterator it(span, {"*.h264"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(span).relativeFilePath(path);
        const QString name = it.fileName();
        const int channel = it.fileInfo().dir().dirName().toInt() - 1;
        SCOPED_TRACE(relative.toStdString());
        ++kept;
        EXPECT_TRUE(message.contains(relative)) << text;
        EXPECT_EQ(whole[channel].count(name.left(6)), 1u) << "a file of lost seconds was kept";
        const QTime from = QTime::fromString(name.left(6), "HHmmss");
        const QTime to = QTime::fromString(name.mid(7, 6), "HHmmss");
        std::set<int> seconds;
        std::string error;
        int pictures = 0;
        ASSERT_TRUE(framecode::ForEachPicture(
            path.toStdString(),
            [&](const framecode::GrayPicture& picture) {
                ++pictures;
                const std::optional<framecode::FrameCode> code =
                    framecode::ReadCode(picture.View());
                if (!code) {
                    ADD_FAILURE() << "picture " << pictures << " has no code";
                    return;
                }
                EXPECT_EQ(code->channel, channel);
                const QDateTime at = QDateTime::fromSecsSinceEpoch(code->stamp, Qt::UTC);
                EXPECT_EQ(at.date(), QDate(2026, 5, 4));
                seconds.insert(from.secsTo(at.time()));
            },
            &error))
            << error;
        ASSERT_FALSE(seconds.empty());
        // Every second from the name's start up to its end, none outside.
        EXPECT_EQ(*seconds.begin(), 0);
        EXPECT_EQ(*seconds.rbegin(), from.secsTo(to) - 1);
        EXPECT_EQ(int(seconds.size()), from.secsTo(to));
    }
    size_t wholeFiles = 0;
    for (const auto& [channel, names] : whole)
        wholeFiles += names.size();
    EXPECT_EQ(kept, wholeFiles);
    EXPECT_TRUE(message.contains(QString("%1 whole file(s) kept in").arg(kept))) << text;
}

} // namespace
