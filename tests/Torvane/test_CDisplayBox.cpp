// The display box over a scripted library: channel bindings, the pane
// buttons, colours, stills and full screen.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "CDisplayBox.h"
#include "CGlobalAppData.h"
#include "CMonitorWidget.h"
#include "CTipDlg.h"
#include "CVideoWnd.h"
#include "FakeQuorbin.h"
#include "QSubWidget.h"

namespace {

// Builds a display box over a fake library for each test. The tests act on the panes or call the
// box's slots, then read the fake's call log, where an entry is the call's name followed by its
// arguments separated by spaces.
class DisplayBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake has to be in place before the box is built, because the box already makes its
        // binding calls during this set-up.
        CQuorbinApi::setInstance(&fake);
        CDisplayBox::setOpenCaptures(false);
        ASSERT_TRUE(folder.isValid());
        // The application data is a singleton that outlives a test, so both paths are pointed at
        // the new temporary folder each time.
        CGlobalAppData::instance()->setCapturePath(folder.path() + "/capture");
        CGlobalAppData::instance()->setRecordPath(folder.path() + "/record");
        QDir().mkpath(folder.path() + "/capture");
        box = std::make_unique<CDisplayBox>();
        box->resize(800, 600);
        box->show();
        // Borrowed from the box: the pointer is dead once the box is reset.
        grid = box->videoWnd();
    }
    void TearDown() override
    {
        // The box goes first, so that whatever it calls while being destroyed still reaches the
        // fake.
        box.reset();
        CTipDlg::release();
        CQuorbinApi::setInstance(nullptr);
    }
    // Goes from index to window handle to pane. The cast gives null if the grid has no such pane,
    // and the tests use the result without checking.
    CMonitorWidget* pane(int n) const
    {
        return qobject_cast<CMonitorWidget*>(grid->paneOf(grid->wndOfIndex(n)));
    }
    // Picks the log entries for one call, in call order. An entry matches as the bare name or as
    // the name plus a space, so a longer name with the same beginning is not taken along.
    std::vector<std::string> callsNamed(const std::string& name) const
    {
        std::vector<std::string> out;
        for (const std::string& c : fake.calls())
            if (c == name || c.rfind(name + " ", 0) == 0)
                out.push_back(c);
        return out;
    }

    FakeQuorbin fake;
    QTemporaryDir folder;
    std::unique_ptr<CDisplayBox> box;
    CVideoWnd* grid = nullptr;
};

TEST_F(DisplayBox, BindsSixteenChannelsInOrder)
{
    const std::vector<std::string> binds = callsNamed("BindChannelWnd");
    ASSERT_EQ(binds.size(), 16u);
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(binds[n], "BindChannelWnd " + std::to_string(n) + " window");
    // Sixteen channels are bound although only four panes are in use; showing more panes later
    // needs no new binding.
    EXPECT_EQ(box->paneCount(), 4);
    box->onScreenCount(16);
    EXPECT_EQ(box->paneCount(), 16);
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(grid->indexOfWnd(grid->wndOfIndex(n)), n);
}

TEST_F(DisplayBox, RecordFollowsTheLibrary)
{
    // Status 1 is the one under which these tests expect a record to start; statuses 2 and 3 are
    // shown below to refuse it.
    fake.setPlayStatus(1);
    pane(2)->recordButton()->click();
    EXPECT_TRUE(pane(2)->recordButton()->isChecked());
    const std::vector<std::string> starts = callsNamed("StartRecord");
    ASSERT_EQ(starts.size(), 1u);
    // rfind with position 0 tests for a prefix. Channel and folder are fixed, while the rest of
    // the file name varies from run to run.
    EXPECT_EQ(starts[0].rfind("StartRecord 2 " + folder.path().toStdString() + "/record/", 0), 0u)
        << starts[0];
    EXPECT_NE(starts[0].find(".h264"), std::string::npos);
    // Clicking a pane's button also makes that pane the active one.
    EXPECT_EQ(grid->activeIndex(), 2);

    pane(2)->recordButton()->click();
    EXPECT_FALSE(pane(2)->recordButton()->isChecked());
    EXPECT_EQ(callsNamed("StopRecord"), (std::vector<std::string>{"StopRecord 2"}));

    // A record started twice within a second gets a second name.
    pane(2)->recordButton()->click();
    const std::vector<std::string> again = callsNamed("StartRecord");
    ASSERT_EQ(again.size(), 2u);
    EXPECT_NE(again[0], again[1]);
}

// The second click ends the clip and the operator reads where it went, or
// that the library kept nothing.
TEST_F(DisplayBox, SecondRecordClickStopsTheClipAndTellsTheOperator)
{
    fake.setPlayStatus(1);
    for (const bool saves : {true, false}) {
        SCOPED_TRACE(saves ? "saved" : "nothing saved");
        // The tip is a singleton too; releasing it keeps the first round's text from satisfying
        // the second round.
        CTipDlg::release();
        fake.setStopRecordSaves(saves);
        // A separate channel per round keeps the rounds apart, as the call log is not cleared
        // between them.
        const int channel = saves ? 1 : 3;
        pane(channel)->recordButton()->click();
        const std::vector<std::string> starts = callsNamed("StartRecord");
        ASSERT_FALSE(starts.empty());
        const std::string prefix = "StartRecord " + std::to_string(channel) + " ";
        ASSERT_EQ(starts.back().rfind(prefix, 0), 0u) << starts.back();
        // The path is cut out of the log entry, so the tip must name exactly the file that was
        // handed to the library.
        const QString path = QString::fromStdString(starts.back().substr(prefix.size()));

        pane(channel)->recordButton()->click();
        EXPECT_EQ(callsNamed("StopRecord").back(), "StopRecord " + std::to_string(channel));
        EXPECT_FALSE(fake.isRecording(channel));
        EXPECT_FALSE(pane(channel)->recordButton()->isChecked());
        CTipDlg* tip = CTipDlg::instance();
        EXPECT_TRUE(tip->isVisible());
        // Channels are shown counting from 1 with two digits: channel 1 gives "Ch:02 ". From here
        // to the end of the block this string hides the pane() helper.
        const QString pane = QString::asprintf("Ch:%02d ", channel + 1);
        if (saves)
            EXPECT_EQ(tip->tipText(), pane + "clip saved to " + path);
        else
            EXPECT_EQ(tip->tipText(), pane + "nothing was saved");
    }
}

TEST_F(DisplayBox, StopSetsEveryRecordButtonFromTheLibrary)
{
    fake.setPlayStatus(1);
    pane(1)->recordButton()->click();
    pane(2)->recordButton()->click();
    ASSERT_TRUE(pane(1)->recordButton()->isChecked());
    ASSERT_TRUE(pane(2)->recordButton()->isChecked());
    fake.stopRecord(1); // the library ended channel 1's record, not 2's
    // The active pane is 2, yet its button must stay checked. What counts is the record state the
    // library holds for each channel, not which pane is active.
    box->stopActiveRecord();
    EXPECT_FALSE(pane(1)->recordButton()->isChecked());
    EXPECT_TRUE(pane(2)->recordButton()->isChecked()) << "channel 2 still records";
    EXPECT_TRUE(pane(2)->recording());
}

TEST_F(DisplayBox, RecordWhileNotPlayingDoesNothing)
{
    fake.setPlayStatus(2);
    // The click checks the button by itself, so the box has to set it back when no record starts.
    pane(1)->recordButton()->click();
    EXPECT_FALSE(pane(1)->recordButton()->isChecked());
    EXPECT_EQ(fake.count("StartRecord"), 0);
}

TEST_F(DisplayBox, StatusThreeOnlyResetsTheButton)
{
    fake.setPlayStatus(3);
    // Checked by hand, without a click, so that the reset below has something to undo and no
    // request goes out beforehand.
    pane(0)->recordButton()->setChecked(true);
    box->onWndBtnClicked(grid->wndOfIndex(0), BTN_RECORD);
    box->onWndBtnClicked(grid->wndOfIndex(0), BTN_CAPTURE);
    box->onWndBtnClicked(grid->wndOfIndex(0), BTN_SOUND);
    EXPECT_FALSE(pane(0)->recordButton()->isChecked());
    EXPECT_EQ(fake.count("StartRecord") + fake.count("CapturePic") + fake.count("OpenSound"), 0);
    box->onWndBtnClicked(nullptr, BTN_RECORD); // no pane: nothing
}

TEST_F(DisplayBox, CapturesWithinASecondKeepBothFiles)
{
    fake.setPlayStatus(1);
    // The fake has to leave real files behind, since the test counts what is in the folder.
    fake.setCaptureWrites(true);
    pane(3)->snapshotButton()->click();
    pane(3)->snapshotButton()->click();
    const QStringList files = QDir(folder.path() + "/capture").entryList(QDir::Files);
    // Two files show that the second still got its own name; a shared name would have left one
    // overwritten file.
    EXPECT_EQ(files.size(), 2) << files.join(",").toStdString();
    for (const QString& name : files)
        EXPECT_TRUE(name.endsWith(".bmp"));
    const std::vector<std::string> captures = callsNamed("CapturePic");
    ASSERT_EQ(captures.size(), 2u);
    EXPECT_EQ(captures[0].rfind("CapturePic 3 ", 0), 0u);
}

TEST_F(DisplayBox, SoundToggles)
{
    fake.setPlaying(true);
    // The same request both opens and closes: the first finds the channel silent, the second finds
    // it sounding. The counts below make sure that neither call was repeated.
    box->onWndBtnClicked(grid->wndOfIndex(1), BTN_SOUND);
    EXPECT_TRUE(fake.isSounding(1));
    box->onWndBtnClicked(grid->wndOfIndex(1), BTN_SOUND);
    EXPECT_FALSE(fake.isSounding(1));
    EXPECT_EQ(fake.count("OpenSound"), 1);
    EXPECT_EQ(fake.count("CloseSound"), 1);
}

TEST_F(DisplayBox, ColoursGoToTheActiveChannel)
{
    QSignalSpy active(box.get(), &CDisplayBox::activeWndNo);
    // The click lands on the picture surface, not on a button; that too must activate the pane.
    QTest::mouseClick(pane(3)->surface(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_EQ(active.count(), 1);
    EXPECT_EQ(active.at(0).at(0).toInt(), 3);
    EXPECT_EQ(fake.count("GetColor"), 1) << "the box connects after pane 0 was activated";
    // Emitted straight from the grid, in place of a colour panel. The four values must arrive
    // unchanged and in order, addressed to channel 3, which the click made active.
    emit grid->colorChanged(10, 20, 30, 40);
    EXPECT_EQ(callsNamed("SetColor"), (std::vector<std::string>{"SetColor 3 10 20 30 40"}));
}

TEST_F(DisplayBox, StillsShowInThePaneOfTheirChannel)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    // save() opens the unopened buffer itself and leaves an encoded PNG in the byte array, which
    // stays alive for the calls below.
    image.save(&buffer, "PNG");
    box->StartPictureFromData(1, png.data(), png.size());
    EXPECT_TRUE(pane(1)->surface()->hasPicture());
    EXPECT_FALSE(pane(0)->surface()->hasPicture());
    box->StopPicture(1);
    EXPECT_FALSE(pane(1)->surface()->hasPicture());
    box->StartPictureFromData(9, png.data(), png.size()); // not in use: nothing
}

TEST_F(DisplayBox, KeysLeaveFullScreen)
{
    QSignalSpy full(box.get(), &CDisplayBox::fullScreen);
    QTest::keyClick(grid, Qt::Key_Escape);
    EXPECT_EQ(full.count(), 1) << "Escape emits even outside full screen";

    // Kept for the comparison at the end. The channels are bound to these handles, so a pane that
    // got a new one on the way in or out of full screen would lose its channel.
    void* handle = grid->wndOfIndex(0);
    box->onFullScreen(true);
    EXPECT_TRUE(grid->isWindow());
    EXPECT_TRUE(grid->windowState() & Qt::WindowFullScreen);
    // Every change is reported, whoever asked for it.
    EXPECT_EQ(full.count(), 2);
    EXPECT_TRUE(full.last().at(0).toBool());
    // An ordinary letter is used on purpose: leaving full screen is not reserved for Escape.
    QTest::keyClick(grid, Qt::Key_A);
    EXPECT_FALSE(grid->isWindow());
    // Three in total: Escape at the start, entering full screen, and leaving it.
    EXPECT_EQ(full.count(), 3);
    EXPECT_FALSE(full.last().at(0).toBool());
    EXPECT_EQ(grid->wndOfIndex(0), handle);
}

} // namespace
