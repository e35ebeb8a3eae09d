// The export dialog against the scripted library: the span's days are
// loaded before the channel query and the extraction, the end values are
// told truthfully, and the dialog may go while the job still reports.
#include "AppConfig.h"
#include "CCheckButton.h"
#include "CDiskRecordThread.h"
#include "CExportFileDlg.h"
#include "CExportJobRelay.h"
#include "CTipDlg.h"
#include "ExportTestSupport.h"
#include "FakeQuorbin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <thread>

using export_test::MessageCatcher;
using export_test::spinUntil;

namespace {

class ExportDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        export_test::resetState();
        // Channels 1 and 2 on the 14th, channel 3 on the 15th.
        fake.addDiskFile(2026, 3, 14, 0, FakeQuorbin::file(8, 0, 0, 8, 0, 59));
        fake.addDiskFile(2026, 3, 14, 1, FakeQuorbin::file(8, 0, 0, 8, 0, 59));
        fake.addDiskFile(2026, 3, 15, 2, FakeQuorbin::file(8, 0, 0, 8, 0, 59));
        CQuorbinApi::setInstance(&fake);
        worker = CDiskRecordThread::instance();
        worker->setLibrary(&fake);
        worker->startWork();
        CGlobalAppData::instance()->setPlayDate(QDate(2026, 3, 14));
    }
    void TearDown() override
    {
        // No job may outlive a test.
        if (CExportJobRelay::isRunning())
            fake.reportExtract(-88);
        worker->stopWork();
        worker->wait();
        CDiskRecordThread::release();
        CQuorbinApi::setInstance(nullptr);
        CExportFileDlg::setFolderPicker({});
    }
    // Runs the query for first .. last and waits for its answer.
    void pickSpan(CExportFileDlg& dlg, const QDate& first, const QDate& last)
    {
        const quint64 answered = worker->answeredCommands();
        dlg.startTimeEdit()->setDate(first); // moves the end to the same day
        if (last != first)
            dlg.endTimeEdit()->setDate(last);
        ASSERT_TRUE(spinUntil([&] {
            return worker->answeredCommands() > answered && !dlg.isWaitingForSpan();
        }));
    }
    // Fills the form for channels and presses Ok; waits until the job runs
    // or a message came.
    void exportChannels(CExportFileDlg& dlg, std::initializer_list<int> channels,
                        MessageCatcher& messages)
    {
        dlg.pathEdit()->setText("/tmp");
        for (int n : channels)
            dlg.channelButtons().at(n)->setChecked(true);
        dlg.buttonBox()->button(QDialogButtonBox::Ok)->click();
        ASSERT_TRUE(spinUntil([&] {
            return dlg.isExporting() || !messages.texts().isEmpty();
        }));
    }

    FakeQuorbin fake;
    CDiskRecordThread* worker = nullptr;
};

TEST_F(ExportDialog, SpanOverADayNotLoadedKeepsItsChannels)
{
    const QDate diskDate = CGlobalAppData::instance()->diskDate();
    CExportFileDlg dlg;
    MessageCatcher messages;
    pickSpan(dlg, QDate(2026, 3, 14), QDate(2026, 3, 15));
    // Both days were loaded before the query; channels 1-3 stay usable.
    EXPECT_EQ(fake.count("LoadDiskFileByDate"), 2);
    EXPECT_EQ(fake.count("QueryChannelFileSize"), 1);
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(dlg.channelButtons().at(n)->isEnabled(), n <= 2) << n;
    // Neither the worker's lists nor its day were touched.
    EXPECT_TRUE(worker->videoFileLists().isEmpty());
    EXPECT_EQ(CGlobalAppData::instance()->diskDate(), diskDate);

    // Ok: the days are loaded (already), then the job starts with the
    // channels asked for.
    fake.clearCalls();
    exportChannels(dlg, {0, 2}, messages);
    ASSERT_TRUE(dlg.isExporting());
    EXPECT_TRUE(CExportFileDlg::isExportRunning());
    EXPECT_TRUE(dlg.baffle()->isVisible() || !dlg.isVisible());
    const std::vector<std::string> calls = fake.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ExtractFile /tmp mask=0x5 type=1"),
              calls.end());

    // Progress arrives queued from the job's thread, in order, to its end.
    QSignalSpy progress(&dlg, &CExportFileDlg::progress);
    std::thread job([this] {
        for (int value : {0, 40, 100, 10000})
            fake.reportExtract(value);
    });
    job.join();
    ASSERT_TRUE(spinUntil([&] { return !dlg.isExporting(); }));
    ASSERT_EQ(progress.count(), 4);
    EXPECT_EQ(progress.at(2).at(0).toInt(), 100);
    EXPECT_EQ(dlg.progressBar()->value(), 100);
    EXPECT_EQ(messages.texts(), QStringList{"Export success"});
    EXPECT_EQ(dlg.result(), int(QDialogButtonBox::Ok));
    EXPECT_FALSE(CExportFileDlg::isExportRunning());
}

TEST_F(ExportDialog, EndValuesAreToldTruthfully)
{
    struct Case {
        int result;      // of extractFile
        int end;         // the job's end value (when it started)
        int fileType;    // 0 video, 1 pictures
        QString message;
    };
    const Case cases[] = {
        {1, -88, 0, "Video file not exist in this timespan!"},
        {1, -88, 1, "Picture file not exist in this timespan!"},
        {1, -1, 0, "No file could be written to the export folder!"},
        {0, 0, 0, "An export is still running or could not be started, please try again later!"},
        {-1, 0, 0, "Failed to obtain export file size"},
        {-2, 0, 0, "Failed to obtain the current export path disk size"},
        {-3, 0, 0, "Insufficient disk space and memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        fake.setExtractResult(c.result);
        CExportFileDlg dlg;
        dlg.fileTypeBox()->setCurrentIndex(c.fileType);
        MessageCatcher messages;
        exportChannels(dlg, {0}, messages);
        if (c.result > 0) {
            ASSERT_TRUE(dlg.isExporting());
            fake.reportExtract(c.end);
            ASSERT_TRUE(spinUntil([&] { return !messages.texts().isEmpty(); }));
        }
        EXPECT_EQ(messages.texts(), QStringList{c.message});
        // The dialog stays for another try, its inputs kept.
        EXPECT_FALSE(dlg.isExporting());
        EXPECT_FALSE(dlg.baffle()->isVisible());
        EXPECT_EQ(dlg.pathEdit()->text(), "/tmp");
        EXPECT_TRUE(dlg.channelButtons().at(0)->isChecked());
        EXPECT_FALSE(CExportFileDlg::isExportRunning());
    }
}

TEST_F(ExportDialog, InputsAreCheckedInOrder)
{
    CExportFileDlg dlg;
    MessageCatcher messages;
    QPushButton* ok = dlg.buttonBox()->button(QDialogButtonBox::Ok);
    dlg.startTimeEdit()->setDateTime(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    dlg.endTimeEdit()->setDateTime(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    ok->click();
    dlg.endTimeEdit()->setTime(QTime(10, 0));
    ok->click(); // no path and no channel: the path is named
    dlg.pathEdit()->setText("/tmp");
    ok->click();
    ASSERT_TRUE(spinUntil([&] { return messages.texts().size() == 3; }));
    EXPECT_EQ(messages.texts(), (QStringList{"Start time must be before end time!",
                                             "Export path can't be empty!",
                                             "You must select one channel at least!"}));
    EXPECT_EQ(fake.count("ExtractFile"), 0);

    // The folder dialog fills the path; a cancelled one changes nothing.
    CGlobalAppData::instance()->setCapturePath("/tmp/pictures");
    QString startedIn;
    CExportFileDlg::setFolderPicker([&](QWidget*, const QString&, const QString& start) {
        startedIn = start;
        return QString("/tmp/out");
    });
    dlg.browseButton()->click();
    EXPECT_EQ(startedIn, "/tmp/pictures");
    EXPECT_EQ(dlg.pathEdit()->text(), "/tmp/out");
    CExportFileDlg::setFolderPicker([](QWidget*, const QString&, const QString&) { return QString(); });
    dlg.browseButton()->click();
    EXPECT_EQ(dlg.pathEdit()->text(), "/tmp/out");
}

TEST_F(ExportDialog, ClosingDuringAnExportDoesNoHarm)
{
    auto* dlg = new CExportFileDlg;
    dlg->show();
    {
        MessageCatcher messages;
        exportChannels(*dlg, {1}, messages);
        ASSERT_TRUE(dlg->isExporting());
    }
    dlg->buttonBox()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_FALSE(dlg->contentFrame()->isVisible());
    delete dlg;
    EXPECT_TRUE(CExportFileDlg::isExportRunning());

    // The job goes on reporting into the relay, then ends.
    std::thread job([this] {
        fake.reportExtract(50);
        fake.reportExtract(10000);
    });
    job.join();
    QCoreApplication::processEvents();
    EXPECT_FALSE(CExportFileDlg::isExportRunning());

    // A new dialog exports again.
    CExportFileDlg again;
    MessageCatcher messages;
    exportChannels(again, {1}, messages);
    EXPECT_TRUE(again.isExporting());
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(ExportDialog, ABusyWorkerShowsTheBusyTip)
{
    CExportFileDlg dlg;
    MessageCatcher messages;
    fake.hold("LoadDiskFileByDate");
    dlg.startTimeEdit()->setDate(QDate(2026, 3, 15));
    fake.waitHeld();
    EXPECT_TRUE(dlg.isWaitingForSpan());
    // Ok while the worker loads: refused with the busy tip, nothing started.
    CTipDlg::instance()->setTipText(QString());
    dlg.pathEdit()->setText("/tmp");
    dlg.channelButtons().at(2)->setChecked(true);
    dlg.buttonBox()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(CTipDlg::instance()->tipText(), worker->busyMessage());
    EXPECT_FALSE(CTipDlg::instance()->tipText().isEmpty());
    EXPECT_TRUE(messages.texts().isEmpty());
    fake.release();
    ASSERT_TRUE(spinUntil([&] { return !dlg.isWaitingForSpan(); }));
    EXPECT_EQ(fake.count("QueryChannelFileSize"), 1);
    EXPECT_TRUE(dlg.channelButtons().at(2)->isEnabled());
    EXPECT_FALSE(dlg.channelButtons().at(0)->isEnabled());
    EXPECT_EQ(fake.count("ExtractFile"), 0);
    CTipDlg::release();
}

// Play must stop before an export: paused play asks, and Cancel starts
// nothing; play stopped at the day's end (3) does not ask.
TEST_F(ExportDialog, PlayingAsksToStopFirst)
{
    struct Case {
        int status;
        int answer; // 0 OK, 1 Cancel
        bool asks;
        bool starts;
    };
    const Case cases[] = {{2, 1, true, false}, {2, 0, true, true}, {3, 0, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status * 10 + c.answer);
        fake.setPlayStatus(c.status);
        fake.clearCalls();
        CExportFileDlg dlg;
        MessageCatcher messages(c.answer);
        dlg.pathEdit()->setText("/tmp");
        dlg.channelButtons().at(0)->setChecked(true);
        dlg.buttonBox()->button(QDialogButtonBox::Ok)->click();
        if (c.starts)
            ASSERT_TRUE(spinUntil([&] { return dlg.isExporting(); }));
        else
            QCoreApplication::processEvents();
        EXPECT_EQ(messages.texts(), c.asks ? QStringList{"You must stop playing before export files!"}
                                           : QStringList{});
        EXPECT_EQ(fake.count("ExtractFile"), c.starts ? 1 : 0);
        EXPECT_EQ(fake.count("StopPlay"), c.asks && c.starts ? 1 : 0);
        if (c.starts)
            fake.reportExtract(10000);
        ASSERT_TRUE(spinUntil([&] { return !CExportFileDlg::isExportRunning(); }));
    }
    fake.setPlayStatus(-1);
}

// The file type and the channels reach the library as chosen.
TEST_F(ExportDialog, TypeAndChannelMaskReachTheExtraction)
{
    struct Case {
        int fileType; // 0 video, 1 pictures
        bool avi;
        std::initializer_list<int> channels;
        const char* call;
    };
    const Case cases[] = {
        {0, false, {0}, "ExtractFile /tmp mask=0x1 type=0"},
        {0, true, {1, 2}, "ExtractFile /tmp mask=0x6 type=1"},
        {1, true, {0, 2}, "ExtractFile /tmp mask=0x5 type=3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        fake.clearCalls();
        CExportFileDlg dlg;
        dlg.fileTypeBox()->setCurrentIndex(c.fileType);
        dlg.convertToAviBox()->setChecked(c.avi);
        MessageCatcher messages;
        exportChannels(dlg, c.channels, messages);
        ASSERT_TRUE(dlg.isExporting());
        const std::vector<std::string> calls = fake.calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), c.call), calls.end());
        fake.reportExtract(10000);
        ASSERT_TRUE(spinUntil([&] { return !CExportFileDlg::isExportRunning(); }));
    }
}

TEST_F(ExportDialog, AFailedChannelQueryIsTold)
{
    fake.setDiskCount(0);
    CExportFileDlg dlg;
    MessageCatcher messages;
    dlg.startTimeEdit()->setDate(QDate(2026, 3, 15));
    ASSERT_TRUE(spinUntil([&] { return !messages.texts().isEmpty(); }));
    EXPECT_EQ(messages.texts(), QStringList{"Failed to search for the video file"});
}

// The six-channel variant: buttons 7 to 16 hidden, their bits never sent.
TEST_F(ExportDialog, SixChannelVariantSendsOnlyTheFirstSix)
{
    const int saved = oemCustom;
    oemCustom = 1;
    CExportFileDlg dlg;
    oemCustom = saved;
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(dlg.channelButtons().at(n)->isHidden(), n >= 6) << n;
    pickSpan(dlg, QDate(2026, 3, 14), QDate(2026, 3, 15));
    // A hidden button checked behind the operator's back still counts not.
    dlg.channelButtons().at(9)->setChecked(true);
    fake.clearCalls();
    MessageCatcher messages;
    exportChannels(dlg, {2}, messages);
    ASSERT_TRUE(dlg.isExporting());
    const std::vector<std::string> calls = fake.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ExtractFile /tmp mask=0x4 type=1"),
              calls.end());
    fake.reportExtract(10000);
    ASSERT_TRUE(spinUntil([&] { return !CExportFileDlg::isExportRunning(); }));
}

} // namespace
