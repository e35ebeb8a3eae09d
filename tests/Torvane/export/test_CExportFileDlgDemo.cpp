// The export dialog on the real library and the demo disk image: a span
// exported and read back as a backup folder, as demo.json predicts; a span
// without records; a folder that cannot be written.
#include "CCheckButton.h"
#include "CDiskRecordThread.h"
#include "CExportFileDlg.h"
#include "CExportJobRelay.h"
#include "CQuorbinLibrary.h"
#include "ExportTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

using export_test::MessageCatcher;
using worker_test::demoDir;
using export_test::spinUntil;

namespace {

class ExportDemo : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile file(demoDir() + "/demo.json");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "demo image missing";
        manifest = QJsonDocument::fromJson(file.readAll()).object();
        setenv("QUORBIN_DRIVES", (demoDir() + "/demo.img").toLocal8Bit().constData(), 1);
        ASSERT_TRUE(Quorbin_Init(0, 0));
        ASSERT_TRUE(Quorbin_Refresh(true));
        ASSERT_EQ(Quorbin_GetDiskNum(), 1);
        export_test::resetState();
        CQuorbinApi::setInstance(nullptr);
        worker = CDiskRecordThread::instance();
        worker->setLibrary(CQuorbinLibrary::instance());
        worker->startWork();
        CGlobalAppData::instance()->setPlayDate(QDate(2026, 3, 14));
        ASSERT_TRUE(out.isValid());
    }
    void TearDown() override
    {
        // The job must be over before the library goes.
        EXPECT_TRUE(spinUntil([] { return !CExportFileDlg::isExportRunning(); }));
        CDiskRecordThread::release();
        export_test::resetState();
        Quorbin_Unit();
        setenv("QUORBIN_DRIVES", "/nonexistent", 1);
    }

    // Exports channels of the span as stream files into folder; returns the
    // messages shown, the job's end included.
    QStringList exportSpan(CExportFileDlg& dlg, const QDateTime& from, const QDateTime& to,
                           std::initializer_list<int> channels, const QString& folder)
    {
        MessageCatcher messages;
        dlg.startTimeEdit()->setDateTime(from);
        dlg.endTimeEdit()->setDateTime(to);
        EXPECT_TRUE(spinUntil([&] { return !dlg.isWaitingForSpan(); }));
        dlg.convertToAviBox()->setChecked(false);
        dlg.pathEdit()->setText(folder);
        for (int n : channels)
            dlg.channelButtons().at(n)->setChecked(true);
        dlg.buttonBox()->button(QDialogButtonBox::Ok)->click();
        EXPECT_TRUE(spinUntil([&] { return !messages.texts().isEmpty(); }));
        EXPECT_TRUE(spinUntil([] { return !CExportFileDlg::isExportRunning(); }));
        return messages.texts();
    }

    // Names of the stream files that the manifest puts whole on channel and
    // day between from and to (hh:mm:ss), as the export names them.
    std::set<std::string> predicted(int channel, const QString& day, const QString& from,
                                const QString& to) const
    {
        std::set<std::string> names;
        for (const QJsonValue& value : manifest.value("files").toArray()) {
            const QJsonObject f = value.toObject();
            if (f.value("channel").toInt() != channel || f.value("picture").toBool() ||
                f.value("overwritten").toBool())
                continue;
            const QString start = f.value("start").toString();
            const QString end = f.value("end").toString();
            // Named by the index's times: start and end of the file's item.
            const QString itemEnd = f.value("item_end").toString().mid(11);
            if (!start.startsWith(day) || start.mid(11) >= to || itemEnd <= from)
                continue;
            names.insert(QString("%1_%2[%3].h264")
                             .arg(QString(start.mid(11)).remove(':'), QString(itemEnd).remove(':'),
                                  f.value("letter").toString())
                             .toStdString());
        }
        return names;
    }

    QJsonObject manifest;
    CDiskRecordThread* worker = nullptr;
    QTemporaryDir out;
};

std::set<std::string> filesIn(const QString& folder)
{
    std::set<std::string> names;
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        names.insert(name.toStdString());
    return names;
}

TEST_F(ExportDemo, SpanIsExportedAndReadsBackAsABackupFolder)
{
    CExportFileDlg dlg;
    QSignalSpy progress(&dlg, &CExportFileDlg::progress);
    const QStringList messages =
        exportSpan(dlg, QDateTime(QDate(2026, 3, 14), QTime(8, 0)),
                   QDateTime(QDate(2026, 3, 14), QTime(9, 0)), {0, 1}, out.path());
    EXPECT_EQ(messages, QStringList{"Export success"});
    EXPECT_EQ(dlg.result(), int(QDialogButtonBox::Ok));
    // The bar moved forward only, and ended full.
    ASSERT_GE(progress.count(), 2);
    int last = 0;
    for (const QList<QVariant>& args : progress) {
        const int value = args.at(0).toInt();
        if (value > 100)
            continue;
        EXPECT_GE(value, last);
        last = value;
    }
    EXPECT_EQ(progress.last().at(0).toInt(), 10000);
    EXPECT_EQ(dlg.progressBar()->value(), 100);

    const QString span = out.path() + "/2026_03_14_2026_03_14";
    for (int channel : {0, 1}) {
        const std::set<std::string> want = predicted(channel, "2026-03-14", "08:00:00", "09:00:00");
        EXPECT_EQ(want.size(), 2u);
        EXPECT_EQ(filesIn(QString("%1/2026_03_14/%2").arg(span).arg(channel + 1, 2, 10, QChar('0'))),
                  want);
    }
    EXPECT_FALSE(QDir(span + "/2026_03_14/03").exists());

    void* dir = Quorbin_AddLocalDir(span.toLocal8Bit().constData());
    ASSERT_NE(dir, nullptr);
    DISK_FILE_DATE day{};
    ASSERT_TRUE(Quorbin_GetLocalFileFirstDate(dir, &day));
    EXPECT_EQ(QDate(day.year, day.month, day.day), QDate(2026, 3, 14));
    std::set<int> channels;
    for (int c = Quorbin_GetLocalFirstChannel(dir, day); c >= 0;
         c = Quorbin_GetLocalNextChannel(dir, day))
        channels.insert(c);
    EXPECT_EQ(channels, (std::set<int>{0, 1}));
    EXPECT_TRUE(Quorbin_DelLocalDir(dir));
}

TEST_F(ExportDemo, SpanOverADayNotLoadedBefore)
{
    // Nothing is loaded: the 15th's channels stay usable and its files go out.
    CExportFileDlg dlg;
    dlg.startTimeEdit()->setDate(QDate(2026, 3, 15));
    ASSERT_TRUE(spinUntil([&] { return !dlg.isWaitingForSpan(); }));
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(dlg.channelButtons().at(n)->isEnabled(), n < 4) << n;
    const QStringList messages =
        exportSpan(dlg, QDateTime(QDate(2026, 3, 14), QTime(8, 30)),
                   QDateTime(QDate(2026, 3, 15), QTime(8, 10)), {3}, out.path());
    EXPECT_EQ(messages, QStringList{"Export success"});
    const QString span = out.path() + "/2026_03_14_2026_03_15";
    EXPECT_EQ(filesIn(span + "/2026_03_15/04"),
              predicted(3, "2026-03-15", "00:00:00", "08:10:00"));
    EXPECT_FALSE(filesIn(span + "/2026_03_14/04").empty());
}

TEST_F(ExportDemo, NothingToExportOrNothingWritten)
{
    {
        CExportFileDlg dlg;
        const QStringList messages =
            exportSpan(dlg, QDateTime(QDate(2026, 3, 16), QTime(0, 0)),
                       QDateTime(QDate(2026, 3, 16), QTime(23, 0)), {0}, out.path());
        EXPECT_EQ(messages, QStringList{"Video file not exist in this timespan!"});
        EXPECT_NE(dlg.result(), int(QDialogButtonBox::Ok));
    }
    {
        // A file where the folder should be: files qualify, none is written.
        const QString notAFolder = out.path() + "/file";
        QFile file(notAFolder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        CExportFileDlg dlg;
        const QStringList messages =
            exportSpan(dlg, QDateTime(QDate(2026, 3, 14), QTime(8, 0)),
                       QDateTime(QDate(2026, 3, 14), QTime(8, 10)), {0}, notAFolder);
        EXPECT_EQ(messages, QStringList{"No file could be written to the export folder!"});
    }
}

TEST_F(ExportDemo, OpeningOffersTheChannelsOfALoadedDayAtOnce)
{
    // The demo disk records channels 1-4. A day whose index the library
    // holds offers only those; one it does not hold offers all sixteen
    // until a date is changed. Neither waits for the worker.
    for (const bool loaded : {true, false}) {
        SCOPED_TRACE(loaded ? "day loaded" : "day not loaded");
        const QDate day = loaded ? QDate(2026, 3, 14) : QDate(2026, 3, 15);
        if (loaded) {
            ASSERT_TRUE(Quorbin_LoadDiskFileByDate(0, DISK_FILE_DATE{2026, 3, 14}));
        }
        ASSERT_EQ(Quorbin_IsLoadDiskFileByDate(0, DISK_FILE_DATE{2026, 3, 15}), false);
        CGlobalAppData::instance()->setPlayDate(day);
        CExportFileDlg dlg;
        EXPECT_FALSE(dlg.isWaitingForSpan());
        for (int n = 0; n < 16; ++n)
            EXPECT_EQ(dlg.channelButtons().at(n)->isEnabled(), !loaded || n < 4) << n;
    }
}

} // namespace
