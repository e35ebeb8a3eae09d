// The main dialog on its skin: layout and scale, the sliders' messages, the
// gauges drawn from the engine's chunk records, AutoPlay on device events
// and captioned snapshots.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <string>

#include "AppConfig.h"
#include "CChannelPanel.h"
#include "CDigiStatic.h"
#include "CDvxCtrl.h"
#include "CMainDlg.h"
#include "CVideoCtx.h"
#include "CVxSkinSldButton.h"
#include "CWndMessage.h"
#include "CheckYDT.h"
#include "DeviceEvents.h"
#include "DvxCtrl.h"
#include "MainDlgLayout.h"
#include "PasswordGate.h"
#include "Tavrin2/OpenCard.h"
#include "Tavrin2/DrivesEnv.h"

#ifdef QUORBIN_CARD_SCENARIOS
#include <nlohmann/json.hpp>

#include "Tavrin2/DemoCard.h"

#include "support/Recsim.h"
#include "support/QtWait.h"
#endif

using namespace MainDlg;

namespace {

// Mode 1 asks for full size and mode 2 for the small one, whatever the screen. The other modes
// tried here, 0, 7 and -1, go by the screen: full size needs at least 1440 x 900, so losing a
// single pixel in either direction (1439 x 900 or 1440 x 899) gives the small dialog.
TEST(CMainDlgSkin, UIModeChoosesTheScale)
{
    const struct {
        int mode;
        QSize screen;
        bool small;
    } cases[] = {
        {1, QSize(800, 600), false},   {2, QSize(2560, 1440), true},  {0, QSize(1440, 900), false},
        {0, QSize(1439, 900), true},   {0, QSize(1440, 899), true},   {7, QSize(1920, 1080), false},
        {-1, QSize(1280, 1024), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SmallInterface(c.mode, c.screen), c.small) << c.mode << " " << c.screen.width();
}

// Corners are multiplied by 0.75 and cut to whole pixels, so kPlay's (216, 633) becomes (162, 474)
// from 474.75. Buttons keep their width and height. The sliders shrink in width, 199 to 149, but
// their heights do not follow the factor: 9 becomes 8, while 18 and 16 stay.
TEST(CMainDlgSkin, SmallPlacesScaleTheCornerButKeepTheSize)
{
    const struct {
        int id;
        QRect full;
        QRect small;
        // Two of the buttons get 6 pixels taken off after the scaling: kSnapShot's 185 gives 138
        // and ends at 132, and kMini's 1211 gives 908 and ends at 902.
        int smallBitmap;
    } cases[] = {
        {kPlay, QRect(216, 633, 32, 22), QRect(162, 474, 32, 22), 146},
        {kSnapShot, QRect(185, 717, 37, 34), QRect(132, 537, 37, 34), 188},  // 6 left
        {kMini, QRect(1211, 2, 28, 24), QRect(902, 1, 28, 24), 135},        // 6 left
        {kClose, QRect(1239, 2, 28, 24), QRect(929, 1, 28, 24), 136},
        {kSpeedSlider, QRect(55, 489, 199, 9), QRect(41, 366, 149, 8), 226},
        {kPositionSlider, QRect(12, 440, 244, 18), QRect(9, 330, 183, 18), 225},
        {kVolumeSlider, QRect(56, 537, 199, 16), QRect(42, 402, 149, 16), 224},
    };
    for (const auto& c : cases) {
        const SkinItem* item = nullptr;
        for (const SkinItem& i : SkinItems())
            if (i.id == c.id)
                item = &i;
        // An assertion that ends the test, because the lines below dereference the item.
        ASSERT_NE(item, nullptr) << c.id;
        EXPECT_EQ(Place(*item, false).rect, c.full) << c.id;
        EXPECT_EQ(Place(*item, false).bitmap, item->bitmap) << c.id;
        EXPECT_EQ(Place(*item, true).rect, c.small) << c.id;
        EXPECT_EQ(Place(*item, true).bitmap, c.smallBitmap) << c.id;
    }
    // A panel's edges are scaled and cut one by one, and the size is their difference. The height
    // is thus 307 - 27 = 280, where scaling the height alone would give 373 * 0.75, cut to 279.
    EXPECT_EQ(ScaleRect(PanelRect(1), 0.75), QRect(582, 27, 954 - 582, 307 - 27));  // (776, 37, 1273, 410)
}

// The dialog chooses its own scale, so the test reads it back and derives the expected places from
// it. It has to pass at either size.
TEST(CMainDlgSkin, DialogIsBuiltOnItsBitmaps)
{
    CMainDlg dlg;
    const double s = dlg.Scale();
    EXPECT_EQ(dlg.size(), s < 1 ? QSize(960, 600) : QSize(1280, 800));
    EXPECT_TRUE(dlg.hasBitmap());
    for (const SkinItem& item : SkinItems()) {
        CVxSkinButton* b = dlg.Button(item.id);
        ASSERT_NE(b, nullptr) << item.id;
        EXPECT_GT(b->frameWidth(), 0) << "bitmap of " << item.id;
        EXPECT_EQ(b->geometry(), Place(item, dlg.SmallInterface()).rect) << item.id;
        EXPECT_FALSE(b->toolTip().isEmpty());
    }
    for (int ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(dlg.Panel(ch)->geometry(), ScaleRect(PanelRect(ch), s));
        // isVisibleTo is asked because the dialog itself is not shown yet: isVisible would be
        // false for a child whether or not it had been hidden.
        EXPECT_FALSE(dlg.Panel(ch)->isVisibleTo(&dlg));  // shown by play only
    }
    EXPECT_EQ(dlg.SpeedSlider()->GetPos(), kNormalSpeedIndex);
    EXPECT_EQ(dlg.VolumeSlider()->GetPos(), kVolumeMax);
    EXPECT_EQ(dlg.SpeedDigits()->text(), "000");

    // The strip at the top folds the record list away for the speed digits.
    dlg.show();
    // isVisible also depends on the parent, so it only tells something after the show above. This
    // starting state has to hold for the two clicks to prove a toggle there and back.
    ASSERT_TRUE(dlg.RecordListCtrl()->isVisible());
    QTest::mouseClick(&dlg, Qt::LeftButton, Qt::NoModifier, QPoint(20, 2));
    EXPECT_FALSE(dlg.RecordListCtrl()->isVisible());
    EXPECT_TRUE(dlg.SpeedDigits()->isVisible());
    QTest::mouseClick(&dlg, Qt::LeftButton, Qt::NoModifier, QPoint(20, 2));
    EXPECT_TRUE(dlg.RecordListCtrl()->isVisible());
}

// Messages and commands are sent straight to the dialog, without a mouse, and the slider positions
// are read back. The steps build on one another: each starts from the position the previous one
// left.
TEST(CMainDlgSkin, SliderMessagesAndSpeedCommands)
{
    CMainDlg dlg;
    // Pairs of the position sent and the position expected. Values outside 0 to 8 are brought to
    // the nearer end, 12 to 8 and -3 to 0. The last pair leaves the slider at 6, from which the
    // step down below reaches 5.
    const int releases[][2] = {{12, 8}, {8, 8}, {-3, 0}, {0, 0}, {6, 6}};
    for (const auto& r : releases) {
        SendWndMessage(&dlg, WM_SLIDER_RELEASED, kNotifySpeed, r[0]);
        EXPECT_EQ(dlg.SpeedSlider()->GetPos(), r[1]) << r[0];
    }
    dlg.OnCommand(kSpeedDown);
    EXPECT_EQ(dlg.SpeedSlider()->GetPos(), 5);
    // At either end of the range a further step must leave the slider where it is, at 8 here and
    // at 0 below.
    dlg.SetSpeedIndex(8);
    dlg.OnCommand(kSpeedUp);
    EXPECT_EQ(dlg.SpeedSlider()->GetPos(), 8);
    dlg.SetSpeedIndex(0);
    dlg.OnCommand(kSpeedDown);
    EXPECT_EQ(dlg.SpeedSlider()->GetPos(), 0);
    dlg.OnCommand(kBackWardPlay);  // plays backwards, the slider shows normal speed
    EXPECT_EQ(dlg.SpeedSlider()->GetPos(), kNormalSpeedIndex);

    // A drag to 40 has to leave the slider at kVolumeMax, where it also starts. The release at 9
    // is what moves it.
    SendWndMessage(&dlg, WM_SLIDER_DRAGGING, kNotifyVolume, 40);
    EXPECT_EQ(dlg.VolumeSlider()->GetPos(), kVolumeMax);
    SendWndMessage(&dlg, WM_SLIDER_RELEASED, kNotifyVolume, 9);
    EXPECT_EQ(dlg.VolumeSlider()->GetPos(), 9);

    // No card: Play, the position release and the file steps stay stopped.
    dlg.OnCommand(kPlay);
    EXPECT_FALSE(dlg.Playing());
    // A press and a release are sent as a pair, as a real drag of the position slider ends, since
    // the release is the point at which play could begin.
    SendWndMessage(&dlg, WM_SLIDER_PRESSED, kNotifyPosition, 0);
    SendWndMessage(&dlg, WM_SLIDER_RELEASED, kNotifyPosition, 5);
    EXPECT_FALSE(dlg.Playing());
    dlg.OnCommand(kNextFile);
    dlg.OnCommand(kPrevFile);
    EXPECT_FALSE(dlg.Playing());
    EXPECT_EQ(dlg.FindCurrentItem(), -1);
}

// Each hook is replaced by one that only notes its name, so no other dialog opens. The lists are
// compared whole, which checks the order of the calls as well: both format and configuration come
// after the disk page call with -1.
TEST(CMainDlgSkin, ToolButtonsReachTheOtherDialogsThroughTheirHooks)
{
    CMainDlg dlg;
    QStringList calls;
    dlg.diskPage = [&](int page) { calls << QString("disk %1").arg(page); };
    dlg.toggleMap = [&] { calls << "map"; };
    dlg.hideMap = [&] { calls << "hide map"; };
    dlg.runFormat = [&](const QString&) { calls << "format"; };
    dlg.runConfiguration = [&] {
        calls << "configuration";
        // The hook returns false all through this test, so the default settings checked at the end
        // do not depend on it returning true.
        return false;
    };
    const struct {
        int id;
        QStringList calls;
    } cases[] = {
        {kPlayback, {"disk 0"}},
        {kBackup, {"disk 1"}},
        {kMap, {"map"}},
        {kFormat, {"hide map", "disk -1", "hide map", "format"}},  // the stop hides the map too
        {kConfiguration, {"disk -1", "hide map", "configuration"}},
    };
    for (const auto& c : cases) {
        // One dialog serves all the cases, so the notes of the previous command must go before the
        // next one runs.
        calls.clear();
        dlg.OnCommand(c.id);
        EXPECT_EQ(calls, c.calls) << c.id;
    }

    // Format closes the source and hands it over: a backup file gives the
    // format dialog its title.
    dlg.sourcePath = "/cards/backup.sd";
    QString handed;
    // Replaces the noting hook from above. The path has to be taken before the source is closed:
    // the hook receives it although sourcePath is empty once the command returns.
    dlg.runFormat = [&](const QString& source) { handed = source; };
    dlg.OnCommand(kFormat);
    EXPECT_EQ(handed, "/cards/backup.sd");
    EXPECT_TRUE(dlg.sourcePath.isEmpty());

    // Configuration without a card: defaults, keeping the zone and the unit.
    CardSettingsRecord& r = dlg.CardSettings();
    // The record is zeroed and then given marked values. 7 and 2 must survive the command, while
    // 99 must be overwritten, which shows that the defaults were really filled in.
    std::memset(&r, 0, sizeof r);
    r.zoneIndex = 7;
    r.speedUnit = 2;
    r.quality = 99;
    dlg.zoneOffset = 3600;
    dlg.gatePassed = false;
    dlg.OnCommand(kConfiguration);
    EXPECT_EQ(r.zoneIndex, 7u);
    EXPECT_EQ(r.speedUnit, 2u);
    EXPECT_NE(r.quality, 99u);
    // Exactly four characters are read, so the check does not need a terminator in the field.
    EXPECT_EQ(std::string(r.digits, 4), "1000");
    // The record holds the zone shifted by 43200 seconds, twelve hours, which keeps zones down to
    // -12:00 from going negative in an unsigned field. One hour east is stored as 46800.
    EXPECT_EQ(r.zoneOffset, 3600u + 43200u);
    EXPECT_TRUE(dlg.gatePassed);  // no passwords in the defaults
}

// A $GPRMC sentence with its checksum.
std::string Gprmc(const char* body)
{
    // The checksum of an NMEA sentence is the exclusive or of the characters between $ and *. The
    // body must therefore come without either, and they are added when the sentence is put
    // together.
    unsigned sum = 0;
    for (const char* p = body; *p; ++p)
        sum ^= static_cast<unsigned char>(*p);
    char out[160];
    std::snprintf(out, sizeof out, "$%s*%02X\r\n", body, sum);
    return out;
}

// Builds a chunk message as the engine would post it, with the same sample repeated. Samples lie
// as triples, of which only the first value is set. The count is narrowed to one byte, so the
// caller must stay within 255 and within the size of the array.
DvxMessage Chunk(const std::string& nmea, int samples, int16_t x)
{
    DvxMessage m;
    m.id = kDvxChunk;
    m.chunk.sampleCount = uint8_t(samples);
    for (int i = 0; i < samples; ++i) {
        m.chunk.samples[3 * i] = x;
        m.chunk.samples[3 * i + 1] = 0;
        m.chunk.samples[3 * i + 2] = 0;
    }
    // Copies at most one byte less than the field holds. A shorter sentence is padded with zeros
    // by strncpy and so ends properly.
    std::strncpy(m.chunk.nmea, nmea.c_str(), sizeof m.chunk.nmea - 1);
    return m;
}

// The last row and column of a QRect belong to it, hence the <= in both loops. The rectangle must
// lie inside the image, because QImage::pixel has no valid answer outside it.
int CountPixels(const QImage& img, const QRect& r, bool (*pred)(QRgb))
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += pred(img.pixel(x, y)) ? 1 : 0;
    return n;
}

bool PureRed(QRgb c)
{
    return qRed(c) > 240 && qGreen(c) < 20 && qBlue(c) < 20;
}

// Asks for a green of 41 to 89 where PureRed wants less than 20, so no pixel can count as both a
// curve and the needle.
bool NeedleRed(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) > 40 && qGreen(c) < 90 && qBlue(c) < 80;
}

// Posts one chunk and compares pictures of the gauges from before and after it. The areas to look
// at are computed from the dialog's scale with the same cutting to whole pixels, so the test works
// at either size.
TEST(CMainDlgSkin, GaugesFollowTheChunkRecords)
{
    CMainDlg dlg;
    const double s = dlg.Scale();
    const QRect curves(int(9 * s), int(281 * s), int(251 * s), int(73 * s));
    const QImage before = dlg.GaugesImage();
    // No pure red may be there beforehand. Otherwise the count after the chunk would not prove
    // that the samples drew it.
    EXPECT_EQ(CountPixels(before, curves, PureRed), 0);

    // 54 knots is 100 km/h; course 90: the needle points east.
    QSignalSpy handled(&dlg, &CMainDlg::messageHandled);
    dlg.Post(Chunk(Gprmc("GPRMC,093058,A,3110.0000,N,12130.0000,E,54.0,90.0,140326,,,A"), 40, 300));
    // The posted message is handled from the event loop, so the values and the picture may only be
    // read after the signal has come.
    WAIT_COMPARE(handled.count(), 1, 5000);
    // NMEA writes degrees and minutes together: 3110.0000 is 31 degrees and 10 minutes, 31 + 10 /
    // 60 = 31.1667.
    EXPECT_NEAR(dlg.Latitude(), 31.1667, 1e-3);
    EXPECT_NEAR(dlg.Course(), 90.0, 1e-9);
    const QImage after = dlg.GaugesImage();
    EXPECT_GT(CountPixels(after, curves, PureRed), 20);

    // The needle's turning point, (133, 103) at full size. The two boxes start some pixels away
    // from it, one to the right and one above, so the hub itself cannot count for either
    // direction.
    const QPointF pivot(int(25 * s) + 108 * s, int(16 * s) + 87 * s);
    const QRect east(int(pivot.x()) + 15, int(pivot.y()) - 3, 20, 6);
    const QRect north(int(pivot.x()) - 2, int(pivot.y()) - 30, 4, 20);
    EXPECT_GT(CountPixels(after, east, NeedleRed), 10);
    EXPECT_EQ(CountPixels(after, north, NeedleRed), 0);

    const struct {
        uint32_t unit;
        const char* digits;
    } units[] = {{0, "100"}, {1, " 62"}, {2, " 54"}};
    // The same 54 knots in each unit: 54 * 1.852 is 100 km/h and about 62 miles per hour.
    // Two-digit speeds are filled up to three places with a blank. The digits change while the
    // gauges are drawn, so GaugesImage has to run before the text is read.
    for (const auto& u : units) {
        dlg.CardSettings().speedUnit = u.unit;
        dlg.GaugesImage();
        EXPECT_EQ(dlg.SpeedDigits()->text(), u.digits) << u.unit;
    }

    // The volume bar: lit from its left up to the volume.
    const QPoint firstBar(int(54 * s + 0.5) + 2, int(554 * s + 0.5) + int(38 * s));
    dlg.SetVolumePosition(0);
    EXPECT_LT(qGreen(dlg.GaugesImage().pixel(firstBar)), 100);
    dlg.SetVolumePosition(kVolumeMax);
    EXPECT_GT(qGreen(dlg.GaugesImage().pixel(firstBar)), 150);
}

// The speed unit's picture ("MILE/H", "KNOT") lies beside the digits in the
// left column at either scale: nothing of it reaches channel 1's place,
// which shows the background while the panels are hidden.
TEST(CMainDlgSkin, UnitPictureStaysInTheLeftColumn)
{
    // The rectangles are checked at both scales by calculation alone. The drawing below can only
    // be checked at the scale the dialog has chosen.
    for (bool small : {false, true}) {
        const QRect unit = UnitImageRect(small);
        const QRect ch1 = ScaleRect(PanelRect(0), Scale(small));
        EXPECT_LT(unit.right(), ch1.left() - 2) << small;
        EXPECT_EQ(unit.size(), QSize(int(114 * Scale(small)), int(19 * Scale(small)))) << small;
        EXPECT_GE(unit.left(), int(10 * Scale(small))) << small;
    }
    CMainDlg dlg;
    const QRect ch1 = ScaleRect(PanelRect(0), dlg.Scale());
    // The bare background in the dialog's size serves as the reference: a pixel of the gauges
    // picture that differs from it has been drawn by a gauge.
    const QImage background = dlg.ComposeBackground(dlg.width(), dlg.height());
    for (uint32_t speedUnit : {1u, 2u}) {
        dlg.CardSettings().speedUnit = speedUnit;
        const QImage gauges = dlg.GaugesImage();
        int changedRight = 0, changedUnit = 0;
        for (int y = 0; y < gauges.height(); ++y)
            for (int x = 0; x < gauges.width(); ++x)
                if (gauges.pixel(x, y) != background.pixel(x, y)) {
                    // Counted at any height: from two pixels left of channel 1 to the right edge,
                    // nothing may differ from the background. The comparison adds 0 or 1.
                    changedRight += x >= ch1.left() - 2;
                    changedUnit += UnitImageRect(dlg.SmallInterface()).contains(x, y);
                }
        EXPECT_EQ(changedRight, 0) << speedUnit;
        EXPECT_GT(changedUnit, 20) << speedUnit;  // its name is drawn
    }
}

#ifdef QUORBIN_CARD_SCENARIOS
// AutoPlay over the listed drives by number (image files are not in the
// disk dialog's removable list); each is opened by the disk dialog.
void StandInDrives(CMainDlg& dlg)
{
    dlg.localDriveText = nullptr;
    dlg.removableSource = nullptr;
    dlg.removableDrives = nullptr;
}

TEST(CMainDlgSkin, AutoPlayOpensTheInsertedCardOnArrivalOnly)
{
    const std::string card = DemoCard();
    ASSERT_FALSE(card.empty()) << "no demo card";
    // Two drives separated by a colon: number 0 is a path that does not exist and number 1 is the
    // card, so AutoPlay has to get past a failure.
    DrivesEnv drives("/nonexistent/card.img:" + card);
    CMainDlg dlg;
    dlg.Ctrl()->SetAudioDevice("null");
    StandInDrives(dlg);
    QVector<int> opened;
    // Notes the drive number, then opens it for real through the disk dialog, so the result that
    // AutoPlay sees is a genuine one.
    dlg.openSource = [&](int drive) {
        opened << drive;
        return dlg.DiskDlg()->OpenSource(QString::fromStdString(DrivePath(drive)), true);
    };

    dlg.AutoPlay(kDeviceRemoveComplete);
    // With this text set even an arrival must open nothing. The check below covers both this call
    // and the removal before it.
    dlg.localDriveText = [] { return QString("/dev/sdz"); };
    dlg.AutoPlay(kDeviceArrival);
    EXPECT_TRUE(opened.isEmpty());

    dlg.localDriveText = nullptr;
    dlg.AutoPlay(kDeviceArrival);
    // Drive 0 is tried first and fails, then drive 1 opens and the search ends there, with play
    // started and the four panels shown.
    EXPECT_EQ(opened, QVector<int>({0, 1}));
    EXPECT_EQ(dlg.currentDrive, 1);
    EXPECT_TRUE(dlg.Playing());
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_TRUE(dlg.Panel(ch)->isVisibleTo(&dlg));
    dlg.StopPlay();
}

// The password prompt runs its own loop: a device event delivered there
// does not open the card a second time.
TEST(CMainDlgSkin, AutoPlayIsNotReenteredFromThePasswordPrompt)
{
    // The card carries one user with a password, which is what makes opening it bring up the
    // prompt.
    const std::string ini =
        "[recorder]\nname = t\ndate = 2026-05-02\nstart = 08:00:00\nchannels = 1\nfiles_per_day = 1\n"
        "file_seconds = 4\nwidth = 352\nheight = 288\nfps = 5\nspeed_kmh = 40\n"
        "[card]\nenabled = 1\nblocks = 8\nno_picture_channels = 0\nsettings = 1\n"
        "user1 = alice\npassword1 = secret1\n";
    SimulatedDisk sim;
    std::string why;
    ASSERT_TRUE(RecordScenario("autoplay", "t", ini, &sim, &why)) << why;
    DrivesEnv drives(sim.card);
    {
        CMainDlg dlg;
        dlg.Ctrl()->SetAudioDevice("null");
        StandInDrives(dlg);
        int opens = 0, asked = 0;
        dlg.openSource = [&](int drive) {
            ++opens;
            return dlg.DiskDlg()->OpenSource(QString::fromStdString(DrivePath(drive)), true);
        };
        GateUi ui;
        ui.ask = [&](QWidget*, QString* user, QString* password) {
            ++asked;
            // If this inner call were let through, it would open the card again and come back to
            // this prompt, over and over. The counts of 1 below show that it returned without
            // doing either.
            dlg.AutoPlay(kDeviceArrival);  // as the prompt's loop would deliver it
            *user = "alice";
            *password = "secret1";
            return true;
        };
        ui.refuse = [](QWidget*, const QString&) { ADD_FAILURE() << "refused"; };
        SetGateUi(ui);
        dlg.AutoPlay(kDeviceArrival);
        // The prompt functions are set globally and refer to local variables of this block, so
        // they must be replaced before the block ends.
        SetGateUi(GateUi());
        EXPECT_EQ(opens, 1);
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(dlg.gatePassed);
        EXPECT_TRUE(dlg.Playing());
        dlg.StopPlay();
    }
    std::filesystem::remove_all(sim.dir);
}

TEST(CMainDlgSkin, SnapshotIsCaptionedAndItsFolderOpenedThroughTheHook)
{
    const std::string card = DemoCard();
    ASSERT_FALSE(card.empty()) << "no demo card";
    DrivesEnv drives(card);
    CMainDlg dlg;
    dlg.Ctrl()->SetAudioDevice("null");
    QStringList opened;
    dlg.openFolder = [&](const QString& f) { opened << f; };
    // With the panel hidden the command returns an empty name and does not call the folder hook,
    // which is checked before a card is opened.
    EXPECT_TRUE(dlg.SnapShot().isEmpty());  // channel 1 hidden: nothing
    EXPECT_TRUE(opened.isEmpty());

    ASSERT_TRUE(OpenListedCard(dlg, 0));
    QSignalSpy handled(&dlg, &CMainDlg::messageHandled);
    ASSERT_TRUE(dlg.StartPlay(0));
    dlg.show();
    // A latitude other than 0 shows that a position record has been handled, so there is something
    // to write in the caption.
    WAIT_VERIFY(dlg.Latitude() != 0, 30000);
    const QString folder = dlg.SnapShot();
    ASSERT_EQ(folder, TheAppConfig().SnapshotFolder());
    ASSERT_EQ(opened, QStringList({folder}));
    QDir dir(folder);
    // Reads the folder anew at each call, because the picture file appears some time after
    // SnapShot has returned.
    auto taken = [&] { return dir.entryList({"img-*_ch*.bmp"}, QDir::Files); };
    WAIT_VERIFY(taken().size() >= 1, 30000);
    dlg.StopPlay();
    for (const QString& f : taken())
        dir.remove(f);
}

// A BMP of the snapshot writer: bottom-up rows of BGR, rows padded to four
// bytes; empty when it is not one of width x height.
std::vector<uint8_t> ReadBmp(const std::string& name, int width, int height)
{
    std::ifstream in(name, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    // Rounds a row up to a multiple of four bytes: a width of 5 takes 15 bytes and is stored in
    // 16, while 352 takes 1056 and needs no padding.
    const size_t row = (size_t(width) * 3 + 3) & ~size_t(3);
    // The 54 bytes are the two BMP headers. The size is compared first, so a missing file, which
    // reads as empty, is turned away before its first bytes are looked at.
    if (b.size() != 54 + row * size_t(height) || b[0] != 'B' || b[1] != 'M')
        return {};
    return b;
}

struct Ink {
    int x0, y0, x1, y1;  // inclusive, y from the top
};

// Boxes of the pixels that differ between two BMPs of one picture, pixels
// nearer than `join` to a box taken into it (the letters of one caption).
std::vector<Ink> InkBoxes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height,
                          int join)
{
    const size_t row = (size_t(width) * 3 + 3) & ~size_t(3);
    std::vector<Ink> boxes;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows are stored from the bottom up, so the top row, y = 0, is the last one in the
            // file. Both pictures must have the full size for width x height, as ReadBmp ensures.
            const size_t i = 54 + size_t(height - 1 - y) * row + size_t(x) * 3;
            if (std::memcmp(&a[i], &b[i], 3) == 0)
                continue;
            Ink p{x, y, x, y};
            // take in every box within reach, then boxes the grown one reaches
            for (bool grew = true; grew;) {
                grew = false;
                for (size_t k = 0; k < boxes.size(); ++k) {
                    const Ink& q = boxes[k];
                    // Two boxes meet when the distance between their edges is at most `join` in
                    // both directions. With 12, a box ending at x = 10 takes in one starting at 22
                    // but not one at 23.
                    if (q.x0 - join <= p.x1 && p.x0 <= q.x1 + join && q.y0 - join <= p.y1 && p.y0 <= q.y1 + join) {
                        p = {std::min(p.x0, q.x0), std::min(p.y0, q.y0), std::max(p.x1, q.x1), std::max(p.y1, q.y1)};
                        // The union is taken before the erase, which invalidates q. The search
                        // then starts again from the first box, because the indices have shifted
                        // and the larger box may now reach ones already passed over.
                        boxes.erase(boxes.begin() + std::ptrdiff_t(k));
                        grew = true;
                        break;
                    }
                }
            }
            // At this point no box is within reach of another, so the final number of boxes is the
            // number of separate captions.
            boxes.push_back(p);
        }
    return boxes;
}

// The SnapShot command on a paused card with a route, at the recorder's
// picture sizes: the saved picture's three captions (latitude, longitude,
// speed) lie apart from one another and end inside the picture. The
// captions are what differs from a plain snapshot of the same paused
// picture.
TEST(CMainDlgSkin, SnapshotCaptionsStayApartAndInsideThePicture)
{
    for (const QSize size : {QSize(352, 288), QSize(720, 576)}) {
        const int w = size.width(), h = size.height();
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // The values make long captions: a negative latitude, a longitude with three digits before
        // the point and a speed of three digits.
        const std::string ini =
            "[recorder]\nname = c\ndate = 2026-05-02\nstart = 08:00:00\nchannels = 1\nfiles_per_day = 1\n"
            "file_seconds = 6\nwidth = " + std::to_string(w) + "\nheight = " + std::to_string(h) +
            "\nfps = 5\nspeed_kmh = 123\nroute = -33.8688,151.2093; -33.8500,151.2300\n"
            "[card]\nenabled = 1\nblocks = 8\n";
        SimulatedDisk sim;
        std::string why;
        ASSERT_TRUE(RecordScenario("captions", "c", ini, &sim, &why)) << why;
        DrivesEnv drives(sim.card);
        {
            CMainDlg dlg;
            dlg.Ctrl()->SetAudioDevice("null");
            dlg.openFolder = [](const QString&) {};
            ASSERT_TRUE(OpenListedCard(dlg, 0));
            ASSERT_TRUE(dlg.StartPlay(0));
            dlg.show();
            WAIT_VERIFY(dlg.Latitude() != 0, 30000);
            dlg.Pause();
            // Pause alone is not enough: the picture has to stand still before the first snapshot,
            // or the two files would differ in the picture as well as in the captions.
            WAIT_VERIFY(dlg.Ctrl()->m_sound[0]->Held(), 30000);
            CVideoCtx& video = *dlg.Ctrl()->m_decoder[0];

            const std::string plain = sim.dir + "/plain";
            ASSERT_EQ(DvxCtrl_Snapshot(dlg.Ctrl(), 0, 0, 255, plain.c_str()), 1);
            // The snapshot is written after the call returns. The name of the last one written
            // tells when the file can be read, and the second wait looks for the other name prefix
            // so as not to take this plain picture for the captioned one.
            WAIT_VERIFY(video.LastSnapshot() == plain + "_ch0.bmp", 30000);
            const QString folder = dlg.SnapShot();
            ASSERT_FALSE(folder.isEmpty());
            WAIT_VERIFY(QString::fromStdString(video.LastSnapshot()).startsWith(folder + "img-"), 30000);
            const std::string captioned = video.LastSnapshot();
            const std::vector<uint8_t> a = ReadBmp(plain + "_ch0.bmp", w, h);
            const std::vector<uint8_t> b = ReadBmp(captioned, w, h);
            // Removed before the assertions, so that a failing one does not leave the file in the
            // snapshot folder. The plain picture lies in the card's own folder and goes with it.
            std::filesystem::remove(captioned);
            ASSERT_FALSE(a.empty());
            ASSERT_FALSE(b.empty());
            dlg.StopPlay();

            // letters of a caption lie closer than the caption's height
            const std::vector<Ink> boxes = InkBoxes(a, b, w, h, h / 24);
            ASSERT_EQ(boxes.size(), 3u);
            for (const Ink& k : boxes) {
                // The outermost columns and the last row must stay free of ink, since a caption
                // cut off by the edge would reach them.
                EXPECT_GT(k.x0, 0);
                EXPECT_LT(k.x1, w - 1);
                EXPECT_LT(k.y1, h - 1);
                EXPECT_GE(k.y0, h / 2);  // in the bottom margin
            }
            // Each pair is compared once. Two boxes are apart when a gap separates them in at
            // least one direction, side by side or one above the other.
            for (size_t i = 0; i < boxes.size(); ++i)
                for (size_t j = i + 1; j < boxes.size(); ++j)
                    EXPECT_TRUE(boxes[i].x1 < boxes[j].x0 || boxes[j].x1 < boxes[i].x0 ||
                                boxes[i].y1 < boxes[j].y0 || boxes[j].y1 < boxes[i].y0)
                        << i << " " << j;
        }
        std::filesystem::remove_all(sim.dir);
    }
}
#endif

}  // namespace
