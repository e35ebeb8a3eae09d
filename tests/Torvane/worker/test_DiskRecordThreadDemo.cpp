// The record worker on the real library and the demo disk image: month
// scan, day lists, the backup folder and a play start, against demo.json.
#include "WorkerTestSupport.h"

#include "CQuorbinLibrary.h"
#include "XvfbWindows.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <thread>
#include <tuple>

using worker_test::at;
using worker_test::demoDir;
using worker_test::runCommand;

namespace {

// Zero padding makes text order equal time order, so the sorted rows run by start time. It also
// gives the shape that expected() cuts out of the manifest: 8, 0, 5 becomes "08:00:05".
std::string hms(int h, int m, int s)
{
    return QString::asprintf("%02d:%02d:%02d", h, m, s).toStdString();
}

// One file as the test compares it: start, end, record type, then the disk
// fields (0 for local files).
using FileRow = std::tuple<std::string, std::string, int, int, int, int>;

// The field order must match the one expected() builds. The last four fields are all int, so a
// swapped pair would still compile and only show up as failed comparisons.
FileRow row(const RecordFileItem& f)
{
    return {hms(f.startHour, f.startMinute, f.startSecond),
            hms(f.endHour, f.endMinute, f.endSecond),
            f.recordType,
            f.lengthKB,
            f.fileId,
            f.partition};
}

// Used for printed listings only. The two-string arg() fills %1 and %2 together, then each later
// arg() takes the lowest marker still left.
QString text(const FileRow& r)
{
    return QString("%1-%2 type %3 %4 KB id %5 part %6")
        .arg(QString::fromStdString(std::get<0>(r)), QString::fromStdString(std::get<1>(r)))
        .arg(std::get<2>(r))
        .arg(std::get<3>(r))
        .arg(std::get<4>(r))
        .arg(std::get<5>(r));
}

// Each test starts the library on the demo image and a worker with a fixed date, and takes both
// down again. The manifest is the reference that the worker's results are compared with.
class DiskRecordThreadDemo : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile file(demoDir() + "/demo.json");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "demo image missing";
        manifest = QJsonDocument::fromJson(file.readAll()).object();
        // Text that does not parse gives an empty object, so this stops on broken JSON as well as
        // on an empty manifest.
        ASSERT_FALSE(manifest.isEmpty());
        // Set ahead of Quorbin_Init and Quorbin_Refresh, so the image is already named when the
        // library looks for drives. The count of one disk below confirms that it was found.
        setenv("QUORBIN_DRIVES", (demoDir() + "/demo.img").toLocal8Bit().constData(), 1);
        ASSERT_TRUE(Quorbin_Init(0, 0));
        ASSERT_TRUE(Quorbin_Refresh(true));
        ASSERT_EQ(Quorbin_GetDiskNum(), 1);
        worker_test::resetState();
        worker = CDiskRecordThread::instance();
        // Library and date are handed over before startWork(), so they are in place before the
        // first command. The fixed date keeps results independent of the clock and lies after both
        // recorded days.
        worker->setLibrary(CQuorbinLibrary::instance());
        worker->setToday(QDate(2026, 3, 20));
        worker->startWork();
    }

    // GoogleTest calls this even after a failed ASSERT in SetUp, so it has to cope with a
    // half-built fixture. The worker goes first, so that it issues no commands while play is
    // stopped and the channels are unbound; the library itself is closed last.
    void TearDown() override
    {
        CDiskRecordThread::release();
        Quorbin_StopPlay();
        // The windows are destroyed with the fixture, after TearDown, so the channels let go of
        // them while they still exist.
        if (bound)
            for (int channel = 0; channel < channels(); ++channel)
                Quorbin_BindChannelWnd(channel, nullptr);
        worker_test::resetState();
        Quorbin_Unit();
        setenv("QUORBIN_DRIVES", "/nonexistent", 1);
    }

    // The manifest's files of a day and channel; local: those in the backup.
    std::vector<FileRow> expected(const QString& day, int channel, bool video, bool local) const
    {
        std::vector<FileRow> out;
        // A key that is absent reads as false, 0 or an empty string, so an entry without
        // "backup_path" counts as not backed up.
        for (const QJsonValue& v : manifest["files"].toArray()) {
            const QJsonObject f = v.toObject();
            // The picture test skips on equality: with video true, an entry whose picture is true
            // is dropped. The day is matched as a prefix of the start time, so a file running past
            // midnight belongs to the day it began.
            if (f["channel"].toInt() != channel || !f["start"].toString().startsWith(day) ||
                f["picture"].toBool() == video || f["overwritten"].toBool())
                continue;
            if (local && f["backup_path"].toString().isEmpty())
                continue;
            // The record's end is its directory item's end.
            const QString end = f[local ? "end" : "item_end"].toString();
            // mid(11) skips the ten characters of the date and one separator, leaving the time as
            // hms() writes it. Local rows carry zeros in the three disk fields.
            out.emplace_back(f["start"].toString().mid(11).toStdString(),
                             end.mid(11).toStdString(),
                             f["kind"].toInt(), local ? 0 : f["length_kb"].toInt(),
                             local ? 0 : f["first_cluster"].toInt(),
                             local ? 0 : f["partition"].toInt());
        }
        // Sorted here and in rows(), so the comparison ignores list order. Duplicates stay in, so
        // a file listed twice makes the vectors differ.
        std::sort(out.begin(), out.end());
        return out;
    }

    static std::vector<FileRow> rows(const QVector<RecordFileItem>& files)
    {
        std::vector<FileRow> out;
        for (const RecordFileItem& f : files)
            out.push_back(row(f));
        std::sort(out.begin(), out.end());
        return out;
    }

    static void print(const char* what, int channel, const std::vector<FileRow>& files)
    {
        std::printf("  %s channel %d: %zu\n", what, channel, files.size());
        for (const FileRow& r : files)
            std::printf("    %s\n", qPrintable(text(r)));
    }

    int channels() const { return manifest["channels"].toInt(); }

    // Channels play only into bound windows: plain X windows on a private
    // Xvfb server.
    bool bindWindows()
    {
        std::string why;
        if (!windows.Start(channels(), 176, 144, &why)) {
            // ASSERT macros return void and cannot be used in a function returning bool. The
            // failure is recorded here, and the caller's ASSERT_TRUE ends the test.
            ADD_FAILURE() << why;
            return false;
        }
        for (int channel = 0; channel < channels(); ++channel)
            Quorbin_BindChannelWnd(channel, reinterpret_cast<HWND>(windows.Id(channel)));
        bound = true;
        return true;
    }

    QJsonObject manifest;
    // Not owned through this pointer: it is the shared instance, given up by release() in
    // TearDown.
    CDiskRecordThread* worker = nullptr;
    CXvfbWindows windows;
    // Set once every channel has its window; tells TearDown whether there is anything to unbind.
    bool bound = false;
};

} // namespace

TEST_F(DiskRecordThreadDemo, MonthScanAndDayListsEqualTheManifest)
{
    const QList<QDate> days = {QDate(2026, 3, 14), QDate(2026, 3, 15)};
    // The same month is asked for by number and as 0, which stands for the newest month. Both must
    // give the same two days.
    for (const DISK_FILE_DATETIME& request : {at(2026, 3, 1), at(0, 0, 0)}) {
        ASSERT_TRUE(runCommand(worker, CmdMonthScan, request, 1));
        const QVector<QDate> found = worker->recordDays(0);
        std::printf("month scan of %s:", request.month == 0 ? "the newest month" : "2026-03");
        for (const QDate& d : found)
            std::printf(" %s", qPrintable(d.toString(Qt::ISODate)));
        std::printf("\n");
        EXPECT_EQ(QList<QDate>(found.begin(), found.end()), days);
        EXPECT_EQ(CGlobalAppData::instance()->recordDays().keys(), days);
        // The request names no particular day to open, yet the current date ends up on the newest
        // day found.
        EXPECT_EQ(CGlobalAppData::instance()->diskDate(), QDate(2026, 3, 15));
    }
    // The scan loaded the newest day, the 15th.
    const RecordFileLists videos = worker->videoFileLists();
    const RecordFileLists pictures = worker->pictureFileLists();
    std::printf("2026-03-15:\n");
    int total = 0;
    for (int channel = 0; channel < channels(); ++channel) {
        const std::vector<FileRow> v = rows(videos.value(channel));
        const std::vector<FileRow> p = rows(pictures.value(channel));
        print("video", channel, v);
        print("pictures", channel, p);
        // value() gives an empty list for a channel without an entry, which then equals an empty
        // expectation.
        EXPECT_EQ(v, expected("2026-03-15", channel, true, false)) << "channel " << channel;
        EXPECT_EQ(p, expected("2026-03-15", channel, false, false)) << "channel " << channel;
        total += int(v.size() + p.size());
    }
    // Without this, an empty result matched against an empty expectation would pass for every
    // channel.
    EXPECT_GT(total, 0);
    // The loop above visits known channels only, so entries under a higher channel number would
    // otherwise go unnoticed.
    for (int channel : videos.keys())
        EXPECT_LT(channel, channels());

    // The 14th through command 8, and back to the 15th after a refresh.
    ASSERT_TRUE(runCommand(worker, CmdLoadDay, at(2026, 3, 14)));
    for (int channel = 0; channel < channels(); ++channel)
        EXPECT_EQ(rows(worker->videoFileLists().value(channel)),
                  expected("2026-03-14", channel, true, false));
    ASSERT_TRUE(runCommand(worker, CmdLoadDay, at(2026, 3, 15)));
    // The 15th is loaded on both sides of the refresh, so the second command cannot depend on the
    // date having changed. The library must hold that day afterwards.
    ASSERT_TRUE(Quorbin_Refresh(true));
    ASSERT_TRUE(runCommand(worker, CmdLoadDay, at(2026, 3, 15)));
    DISK_FILE_DATE day{2026, 3, 15};
    EXPECT_TRUE(Quorbin_IsLoadDiskFileByDate(0, day)) << "the day was loaded again";
}

TEST_F(DiskRecordThreadDemo, BackupFolderDaysAndFiles)
{
    CGlobalAppData* state = CGlobalAppData::instance();
    state->localMode = true;
    // The spy is connected before the command runs, so the signal cannot slip by unseen.
    QSignalSpy added(worker, &CDiskRecordThread::sigAddLocalDircotry);
    const QString folder = demoDir() + "/demo_backup";
    ASSERT_TRUE(runCommand(worker, CmdAddLocalDir, at(0, 0, 0), 0, folder));
    ASSERT_EQ(added.count(), 1);
    ASSERT_TRUE(added.at(0).at(0).toBool());
    const LocalFileTree tree = worker->localFileTree();
    const QList<QDate> days = {QDate(2026, 3, 14), QDate(2026, 3, 15)};
    EXPECT_EQ(tree.keys(), days);
    EXPECT_EQ(state->localRecordDays().keys(), days);
    EXPECT_EQ(state->localDate(), QDate(2026, 3, 15));
    for (const QDate& d : days) {
        std::printf("demo_backup %s:\n", qPrintable(d.toString(Qt::ISODate)));
        for (int channel = 0; channel < channels(); ++channel) {
            const std::vector<FileRow> files = rows(tree.value(d).value(channel));
            print("files", channel, files);
            // Only videos are expected here, so a picture in the tree would appear as an extra row
            // and fail.
            EXPECT_EQ(files, expected(d.toString(Qt::ISODate), channel, true, true))
                << "channel " << channel;
        }
    }

    // Local play of the 14th, then stop.
    ASSERT_TRUE(bindWindows());
    QSignalSpy failed(worker, &CDiskRecordThread::sigPlayFailed);
    ASSERT_TRUE(runCommand(worker, CmdPlayLocal, at(2026, 3, 14, 8, 0, 10)));
    EXPECT_EQ(failed.count(), 0);
    // Adding the folder left the local date on the 15th; playing the 14th has to move it.
    EXPECT_EQ(state->localDate(), QDate(2026, 3, 14));
    ASSERT_TRUE(runCommand(worker, CmdStop, at(0, 0, 0)));
    EXPECT_EQ(Quorbin_GetPlayStatus(), 0);
}

TEST_F(DiskRecordThreadDemo, PlayStartAndStop)
{
    ASSERT_TRUE(bindWindows());
    QSignalSpy failed(worker, &CDiskRecordThread::sigPlayFailed);
    QSignalSpy info(worker, &CDiskRecordThread::playInfo);
    CGlobalAppData::instance()->setRecordDay(QDate(2026, 3, 15));
    ASSERT_TRUE(runCommand(worker, CmdPlayDiskDay, at(2026, 3, 15, 8, 0, 10)));
    EXPECT_EQ(failed.count(), 0);
    ASSERT_EQ(info.count(), 1);
    EXPECT_EQ(Quorbin_GetPlayStatus(), 1);
    ASSERT_TRUE(runCommand(worker, CmdStop, at(0, 0, 0)));
    EXPECT_EQ(Quorbin_GetPlayStatus(), 0);
    // A start the library refuses (no such disk) is reported.
    CGlobalAppData::instance()->diskIndex = 5;
    ASSERT_TRUE(runCommand(worker, CmdPlayPosition, at(2026, 3, 15, 8, 0, 10)));
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(Quorbin_GetLastError(), QUORBIN_ERR_NO_DISK);
}

TEST_F(DiskRecordThreadDemo, PlayerCallsFromTwoThreads)
{
    ASSERT_TRUE(bindWindows());
    CQuorbinApi* api = CQuorbinLibrary::instance();
    CGlobalAppData::instance()->setRecordDay(QDate(2026, 3, 15));
    ASSERT_TRUE(runCommand(worker, CmdPlayDiskDay, at(2026, 3, 15, 8, 0, 0)));
    // Read before the pane thread starts, because that thread sets the volume to 50.
    EXPECT_EQ(api->getVolume(0), 75);

    // The GUI's pane calls run while the worker starts and stops play.
    std::atomic<bool> done{false};
    // The thread uses locals by reference, so it is joined before they go out of scope. Results of
    // its calls are ignored, since they depend on timing; the test looks at the worker's play
    // commands instead.
    std::thread panes([&] {
        DISK_PLAY_COLOR colour{};
        while (!done.load()) {
            for (int channel = 0; channel < channels(); ++channel) {
                api->setVolume(channel, 50);
                api->getVolume(channel);
                api->openSound(channel);
                api->closeSound(channel);
                api->getColor(channel, &colour);
                api->setColor(channel, &colour);
            }
            api->getPlayStatus();
            api->setPlaySpeed(0);
        }
    });
    QSignalSpy failed(worker, &CDiskRecordThread::sigPlayFailed);
    for (int i = 0; i < 6; ++i) {
        // The start second runs from 0 to 50 over the six rounds, so it stays a valid time.
        ASSERT_TRUE(runCommand(worker, CmdPlayPosition, at(2026, 3, 15, 8, 0, 10 * i)));
        ASSERT_TRUE(runCommand(worker, CmdStop, at(0, 0, 0)));
    }
    // The pane thread is ended before the final checks, so none of its calls can overlap them.
    done = true;
    panes.join();
    EXPECT_EQ(failed.count(), 0);
    EXPECT_EQ(Quorbin_GetPlayStatus(), 0);
}
