// The monitor tool bar: its signals, the pane-count buttons and the volume
// menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QPixmap>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include "CMonitorToolBar.h"
#include "CVoiceControl.h"

namespace {

// The counts whose button or action is checked.
QList<int> checkedCounts(const CMonitorToolBar& bar)
{
    QList<int> counts;
    // A pane button holds no count itself; the number is the data of its default action.
    for (QToolButton* button : bar.paneButtons)
        if (button->isChecked())
            counts << button->defaultAction()->data().toInt();
    // The group also holds counts without a button of their own, such as 25 and 36. The contains()
    // test keeps a count from being listed twice when both its button and its action are checked.
    for (QAction* action : bar.paneGroup->actions())
        if (action->isChecked() && !counts.contains(action->data().toInt()))
            counts << action->data().toInt();
    return counts;
}

TEST(CMonitorToolBar, ImagesAreInTheResource)
{
    CMonitorToolBar bar;
    QStringList names = {"arrow_left", "stop", "snapshot", "unrecord", "audio"};
    // Adds twelve names, a normal and a pressed picture for each of the six pane buttons.
    for (int i = 1; i <= 6; ++i)
        names << QString("button%1 normal").arg(i) << QString("button%1 press").arg(i);
    for (const QString& name : names)
        EXPECT_FALSE(QPixmap(":/resources/images/" + name + ".png").isNull()) << name.toStdString();
}

TEST(CMonitorToolBar, CommandButtonsReportTheirCodes)
{
    CMonitorToolBar bar;
    // The spy stores arguments as QVariant, which requires the enum to be a registered metatype.
    qRegisterMetaType<Btn_Type_EX>();
    QSignalSpy clicked(&bar, &CMonitorToolBar::wndBtnClicked);
    bar.stopButton->click();
    bar.captureButton->click();
    bar.recordButton->click();
    bar.audioButton->click();
    // Four clicks but three signals. The ASSERT also protects the at() calls that follow.
    ASSERT_EQ(clicked.count(), 3) << "the audio button is not connected";
    EXPECT_EQ(clicked.at(0).at(0).value<Btn_Type_EX>(), BTN_STOP);
    EXPECT_EQ(clicked.at(1).at(0).value<Btn_Type_EX>(), BTN_CAPTURE);
    EXPECT_EQ(clicked.at(2).at(0).value<Btn_Type_EX>(), BTN_RECORD);
    // Record and audio are checkable, so a click changes their look even where, as with audio,
    // nothing is reported.
    EXPECT_TRUE(bar.recordButton->isChecked());
    EXPECT_TRUE(bar.audioButton->isChecked());

    // Called directly, without a sender, the code is stop.
    clicked.clear();
    bar.OnWndBtnClicked();
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).value<Btn_Type_EX>(), BTN_STOP);
}

TEST(CMonitorToolBar, ButtonStatesFollowRecordAndSoundOnly)
{
    CMonitorToolBar bar;
    // Stop and capture have no lasting state, so a state given for them must change none of the
    // buttons.
    bar.setWndBtnState(BTN_CAPTURE, 1);
    bar.setWndBtnState(BTN_STOP, 1);
    EXPECT_FALSE(bar.recordButton->isChecked());
    EXPECT_FALSE(bar.audioButton->isChecked());
    EXPECT_FALSE(bar.captureButton->isChecked());
    // A state of 2 checks the button just as 1 does; for sound, 0 clears it again.
    bar.setWndBtnState(BTN_RECORD, 2);
    bar.setWndBtnState(BTN_SOUND, 1);
    EXPECT_TRUE(bar.recordButton->isChecked());
    EXPECT_TRUE(bar.audioButton->isChecked());
    bar.setWndBtnState(BTN_SOUND, 0);
    EXPECT_FALSE(bar.audioButton->isChecked());

    bar.setButtonsEnabled(false);
    for (QToolButton* button : {bar.stopButton, bar.captureButton, bar.recordButton,
                                bar.audioButton, bar.volumeButton})
        EXPECT_FALSE(button->isEnabled());
    // The switch covers the five command buttons. The choice of pane count stays usable while they
    // are disabled.
    EXPECT_TRUE(bar.paneButtons[0]->isEnabled());
    EXPECT_TRUE(bar.moreButton->isEnabled());
    bar.setButtonsEnabled(true);
    EXPECT_TRUE(bar.volumeButton->isEnabled());
}

TEST(CMonitorToolBar, ShowWndNoChecksOneCountOrNone)
{
    struct Case {
        int count;
        QList<int> checked;
    };
    // 25 and 36 are offered as menu actions and not as buttons, yet they must be checked in the
    // same way. A count that is not on offer, such as 7, 0 or -4, clears every check.
    const Case cases[] = {
        {1, {1}}, {4, {4}}, {6, {6}}, {8, {8}}, {9, {9}}, {16, {16}},
        {25, {25}}, {36, {36}}, {7, {}}, {0, {}}, {-4, {}},
    };
    CMonitorToolBar bar;
    QSignalSpy pages(&bar, &CMonitorToolBar::changePageNum);
    for (const Case& c : cases) {
        // Each count is set twice, coming from 4, which has a button, and from 36, which does not.
        // A check left over from either kind would show up in the list.
        bar.SetShowWndNo(4);
        bar.SetShowWndNo(c.count);
        EXPECT_EQ(checkedCounts(bar), c.checked) << c.count;
        bar.SetShowWndNo(36);
        bar.SetShowWndNo(c.count);
        EXPECT_EQ(checkedCounts(bar), c.checked) << "after 36: " << c.count;
    }
    // Only a pick by the user may be reported. If setting the count emitted too, an owner that
    // mirrors its state into the bar would be called back.
    EXPECT_EQ(pages.count(), 0) << "setting the count reports nothing";
}

TEST(CMonitorToolBar, PickingACountReportsIt)
{
    CMonitorToolBar bar;
    QSignalSpy pages(&bar, &CMonitorToolBar::changePageNum);
    // The buttons stand in ascending order of count, so index 2 is 6 panes and index 5 is 16.
    bar.paneButtons[2]->click();
    bar.action36->trigger();
    bar.paneButtons[5]->click();
    bar.action25->trigger();
    ASSERT_EQ(pages.count(), 4);
    EXPECT_EQ(pages.at(0).at(0).toInt(), 6);
    EXPECT_EQ(pages.at(1).at(0).toInt(), 36);
    EXPECT_EQ(pages.at(2).at(0).toInt(), 16);
    EXPECT_EQ(pages.at(3).at(0).toInt(), 25);
    // The picks alternate between buttons and menu actions; the last one must have cleared the
    // checks of both kinds.
    EXPECT_EQ(checkedCounts(bar), QList<int>({25}));
}

TEST(CMonitorToolBar, VolumeButtonOpensTheVoiceMenu)
{
    CMonitorToolBar bar;
    bar.resize(900, 25);
    bar.show();
    EXPECT_EQ(bar.height(), 25);
    CVoiceControl* voice = bar.voiceControl();
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(bar.volumeButton->menu(), voice);
    EXPECT_EQ(voice->parent(), nullptr);
    EXPECT_EQ(voice->size(), QSize(30, 70));
    bool opened = false;
    // Queued before the click because the open menu runs its own event loop and click() does not
    // return until it closes. The timer fires inside that loop, notes that the menu is visible and
    // closes it; without it the test would hang.
    QTimer::singleShot(0, [&] {
        opened = voice->isVisible();
        voice->close();
    });
    bar.volumeButton->click();
    EXPECT_TRUE(opened);
    EXPECT_FALSE(voice->isVisible());
}

}  // namespace
