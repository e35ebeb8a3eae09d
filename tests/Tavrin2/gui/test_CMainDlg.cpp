// The main dialog on the demo card: four channels play through the card
// opener, the record list follows the play position, and the engine's
// messages are handled as queued events.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "CAlsaSoundCtx.h"
#include "CChannelPanel.h"
#include "CDvxCtrl.h"
#include "CMainDlg.h"
#include "CVxSkinSldButton.h"
#include "Tavrin2/DrivesEnv.h"
#include "DvxCtrl.h"
#include "MainDlgLayout.h"
#include "RecordList.h"
#include "Tavrin2/OpenCard.h"

#ifdef QUORBIN_CARD_SCENARIOS
#include <nlohmann/json.hpp>

#include "Tavrin2/DemoCard.h"
#include "support/QtWait.h"
#endif

namespace {

// The slider's right end (a full bar) plays loudest, its left end is silent.
TEST(CMainDlg, VolumeRisesToTheRightAndIsNeverPositive)
{
    const int cases[][2] = {{27, 0}, {26, -100}, {13, -1400}, {1, -2600}, {0, -10000}, {-3, -10000}, {40, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CMainDlg::VolumeFromPosition(c[0]), c[1]) << c[0];
    // What the sound output makes of it.
    double last = -1;
    for (int p = 0; p <= 27; ++p) {
        const double gain = CAlsaSoundCtx::Gain(CMainDlg::VolumeFromPosition(p));
        EXPECT_GT(gain, last) << p;
        last = gain;
    }
    EXPECT_DOUBLE_EQ(CAlsaSoundCtx::Gain(CMainDlg::VolumeFromPosition(27)), 1.0);
    EXPECT_LT(CAlsaSoundCtx::Gain(CMainDlg::VolumeFromPosition(0)), 1e-4);

}

// Without a controller the dialog does not initialise (the program ends).
TEST(CMainDlg, WithoutAControllerTheDialogDoesNotInitialise)
{
    CMainDlg::makeController = []() -> CDvxCtrl* { return nullptr; };
    {
        CMainDlg dlg;
        EXPECT_FALSE(dlg.Initialised());
        EXPECT_EQ(dlg.RecordListCtrl(), nullptr);
    }
    CMainDlg::makeController = DvxCtrl_Create;
    CMainDlg dlg;
    EXPECT_TRUE(dlg.Initialised());
}

TEST(CMainDlg, ChunkMessageBoundsItsSampleCountAndQueue)
{
    CMainDlg dlg;
    DvxMessage m;
    m.id = kDvxChunk;
    m.chunk.sampleCount = 255;  // past the 50 samples a record holds
    for (int i = 0; i < 150; ++i)
        m.chunk.samples[i] = int16_t(i);
    QSignalSpy handled(&dlg, &CMainDlg::messageHandled);
    for (int k = 0; k < 6; ++k)
        dlg.Post(m);
    WAIT_COMPARE(handled.count(), 6, 5000);
    EXPECT_EQ(dlg.GSensor().size(), size_t(220 * dlg.Scale()));  // 165 when small
    EXPECT_EQ(dlg.GSensor().back().z, 149);
}

TEST(CMainDlg, FinishedBackupReportsItsRealResult)
{
    CMainDlg dlg;
    QStringList shown;
    dlg.report = [&](const QString& t) { shown << t; };
    dlg.sourcePath = "/dev/card";
    DvxMessage failed;
    failed.id = kDvxEnd;
    failed.lParam = -1;
    failed.status = 1;
    failed.text = "No space left on device";
    DvxMessage done = failed;
    done.status = 0;
    done.text.clear();
    DvxMessage channelEnd = done;
    channelEnd.lParam = 2;  // an end mark only
    dlg.Post(failed);
    dlg.Post(channelEnd);
    dlg.Post(done);
    WAIT_COMPARE(shown.size(), 2, 5000);
    EXPECT_TRUE(shown[0].contains("Failed!")) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains("No space left on device"));
    EXPECT_FALSE(shown[0].contains("Completed!"));
    EXPECT_TRUE(shown[1].contains("\"/dev/card\"") && shown[1].contains("Completed!"));
}

#ifdef QUORBIN_CARD_SCENARIOS
TEST(CMainDlg, PlaysTheDemoCardsFourChannelsAndFollowsTheRecordList)
{
    const std::string card = DemoCard();
    ASSERT_FALSE(card.empty()) << "no demo card";
    DrivesEnv drives(card);
    CMainDlg dlg;
    dlg.Ctrl()->SetAudioDevice("null");
    ASSERT_TRUE(OpenListedCard(dlg, 0));
    EXPECT_EQ(dlg.currentDrive, 0);
    ASSERT_GE(dlg.Records().size(), 2);
    EXPECT_EQ(dlg.RecordListCtrl()->topLevelItemCount(), dlg.Records().size());
    EXPECT_LT(dlg.Records()[0].end, dlg.Records()[1].start);

    ASSERT_TRUE(dlg.StartPlay(0));
    for (int ch = 0; ch < 4; ++ch)
        WAIT_VERIFY(dlg.Panel(ch)->Pictures() >= 2, 30000);
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ(dlg.Panel(ch)->LastImage().width(), DvxCtrl_GetVideoWidth(dlg.Ctrl(), ch));
    WAIT_VERIFY(!dlg.GSensor().empty(), 30000);
    WAIT_COMPARE(dlg.FindCurrentItem(), 0, 30000);

    // Into the second record: the current item and the slider follow.
    const RecordItem second = dlg.Records()[1];
    DvxCtrl_SetSeekTime(dlg.Ctrl(), int(second.start + 1));
    WAIT_COMPARE(dlg.FindCurrentItem(), 1, 30000);
    dlg.OnTimer();
    EXPECT_EQ(dlg.PositionSlider()->GetRangeMin(), int(second.start));
    EXPECT_EQ(dlg.PositionSlider()->GetRangeMax(), int(second.end));
    EXPECT_GE(dlg.PositionSlider()->GetPos(), int(second.start));
    EXPECT_EQ(dlg.RecordListCtrl()->indexOfTopLevelItem(dlg.RecordListCtrl()->currentItem()), 1);

    dlg.StopPlay();
    EXPECT_EQ(dlg.FindCurrentItem(), -1);
}

// Channel 1 shows no pictures (its video switched off): the record that
// plays stays the current one, by the channels that show pictures, and
// Next goes on to the record after it.
TEST(CMainDlg, FollowsTheRecordListWithoutChannelOnePictures)
{
    const std::string card = DemoCard();
    ASSERT_FALSE(card.empty()) << "no demo card";
    DrivesEnv drives(card);
    CMainDlg dlg;
    dlg.Ctrl()->SetAudioDevice("null");
    ASSERT_TRUE(OpenListedCard(dlg, 0));
    ASSERT_GE(dlg.Records().size(), 2);
    DvxCtrl_EnableVideo(dlg.Ctrl(), 0, 0);
    const auto current = [&] {
        dlg.OnTimer();
        return dlg.RecordListCtrl()->indexOfTopLevelItem(dlg.RecordListCtrl()->currentItem());
    };

    ASSERT_TRUE(dlg.StartPlay(0));
    WAIT_VERIFY(dlg.Panel(1)->Pictures() >= 2, 30000);
    EXPECT_EQ(dlg.Panel(0)->Pictures(), 0);
    WAIT_COMPARE(current(), 0, 30000);
    EXPECT_EQ(dlg.FindCurrentItem(), 0);

    dlg.OnCommand(MainDlg::kNextFile);
    WAIT_COMPARE(current(), 1, 30000);
    EXPECT_EQ(dlg.FindCurrentItem(), 1);
    WAIT_VERIFY(DvxCtrl_GetPlayTime(dlg.Ctrl(), 1) >= int(dlg.Records()[1].start), 30000);
    EXPECT_EQ(current(), 1);
    dlg.StopPlay();
    DvxCtrl_EnableVideo(dlg.Ctrl(), 1, 0);
}

// A copy of the demo card cut inside its last record on the card: playing
// that record tells, once, what could not be read, and another record
// still plays.
TEST(CMainDlg, TellsWhatCouldNotBeReadDuringPlayAndPlaysOnElsewhere)
{
    const std::string card = DemoCard();
    ASSERT_FALSE(card.empty()) << "no demo card";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string cut = dir.filePath("cut.img").toStdString();
    std::filesystem::copy_file(card, cut);
    DrivesEnv drives(cut);
    CMainDlg dlg;
    dlg.Ctrl()->SetAudioDevice("null");
    QStringList shown;
    dlg.report = [&](const QString& text) { shown << text; };
    dlg.DiskDlg()->report = [](const QString&) {};  // the cut told on opening
    ASSERT_TRUE(OpenListedCard(dlg, 0));
    ASSERT_GE(dlg.Records().size(), 2);

    // the record whose data lies last: cut half way into its first block
    int victim = 0;
    for (int i = 1; i < dlg.Records().size(); ++i)
        if (dlg.Records()[i].first->dataPos > dlg.Records()[victim].first->dataPos)
            victim = i;
    const CardBlockRecord& rec = dlg.Records()[victim].first->rec;
    const uint64_t chunks = rec.endCounter > rec.startCounter ? (rec.endCounter - rec.startCounter) / 2 : 8;
    const uint64_t cutAt = dlg.Records()[victim].first->dataPos + chunks * 16384 + 1000;
    std::filesystem::resize_file(cut, cutAt);
    ASSERT_TRUE(dlg.DiskDlg()->OpenSource(QString::fromStdString(cut)));
    const RecordItem played = dlg.Records()[victim];

    ASSERT_TRUE(dlg.StartPlay(victim));
    WAIT_VERIFY(!shown.isEmpty(), 30000);
    const QString& text = shown[0];
    EXPECT_TRUE(text.contains("\"" + QString::fromStdString(cut) + "\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("cannot be read past")) << text.toStdString();
    EXPECT_TRUE(text.contains("(record of " + ShownTimeText(played.start, dlg.zoneOffset) + ")"))
        << text.toStdString();
    // the last second read lies inside the record
    const int past = text.indexOf("past ") + 5;
    QDateTime last = QDateTime::fromString(text.mid(past, 19), "yyyy-MM-dd HH:mm:ss");
    ASSERT_TRUE(last.isValid()) << text.toStdString();
    last.setTimeSpec(Qt::UTC);
    EXPECT_GE(last, ShownTime(played.start, dlg.zoneOffset));
    EXPECT_LT(last, ShownTime(played.end, dlg.zoneOffset));

    const int other = victim == 0 ? 1 : 0;
    int before[4];
    for (int ch = 0; ch < 4; ++ch)
        before[ch] = dlg.Panel(ch)->Pictures();
    // the operator double-clicks another record in the list
    QTreeWidget* list = dlg.RecordListCtrl();
    emit list->itemDoubleClicked(list->topLevelItem(other), 0);
    for (int ch = 0; ch < 4; ++ch)
        WAIT_VERIFY(dlg.Panel(ch)->Pictures() >= before[ch] + 2, 30000) << ch;
    WAIT_COMPARE(dlg.FindCurrentItem(), other, 30000);
    EXPECT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
    dlg.StopPlay();
}
#endif

}  // namespace
