// The configuration dialog on a simulator card mounted at a scratch folder:
// settings and car_set files saved and read back byte for byte, the
// physical-drive form, no card, and the player copied with failures.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CConfigDlg.h"
#include "CMainDlg.h"
#include "CarSetFiles.h"
#include "CardDisk.h"
#include "DriveMounts.h"
#include "Tavrin2/OpenCard.h"
#include "StoDrive.h"
#include "Tavrin2/DrivesEnv.h"
#include "Tavrin2/ScopedTz.h"

#ifdef QUORBIN_CARD_SCENARIOS
#include "support/Recsim.h"
#endif

namespace {

// A file that cannot be opened reads as empty, so comparing it with expected contents fails the
// check and needs no separate test for existence.
QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray Bytes(const std::vector<uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}

// A short write counts as a failure too, not only a file that cannot be opened.
bool WriteText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// The stored 512 bytes of the card's settings record.
QByteArray StoredSettings(const std::string& card)
{
    // Reads the image itself and not the main dialog's copy, so that comparisons see what was
    // really stored. An empty array means that the read failed.
    CStoDrive d;
    QByteArray b(512, 0);
    if (!d.OpenFile(card, false) || !d.Read(kCardSettings, b.data(), 512))
        return {};
    return b;
}

TEST(CConfigDlg, CardRootFolderOnlyForAMountPoint)
{
    QTemporaryDir mount;
    ASSERT_TRUE(mount.isValid());
    // The table makes the scratch folder pass for the mount point of a card; no real mount is
    // needed. It is shared by the whole process, so each test that sets it clears it again.
    SetMountTable({{"/tmp/card.img", 0, UINT64_MAX, mount.path().toStdString(), 0, true}});
    EXPECT_EQ(CardRootFolder(mount.path()), mount.path() + "/");
    EXPECT_EQ(CardRootFolder(mount.path() + "/"), mount.path() + "/");
    EXPECT_EQ(CardRootFolder("/tmp/card.img"), "");          // the physical-drive form
    EXPECT_EQ(CardRootFolder(mount.path() + "/sub"), "");    // not the volume's root
    EXPECT_EQ(CardRootFolder(QDir::tempPath()), "");         // a folder no card is mounted at
    EXPECT_EQ(CardRootFolder(""), "");
    ClearMountTable();
}

TEST(CConfigDlg, WithoutACardOnlyTheMainCopyChanges)
{
    CMainDlg main;
    // Set before the dialog is built, because the dialog takes its initial state from the main
    // copy.
    main.CardSettings().speedUnit = 1;
    CConfigDlg dlg(&main, 1);
    EXPECT_FALSE(dlg.CardOpen());
    EXPECT_EQ(dlg.save->text(), "OK");
    EXPECT_FALSE(dlg.quality->isEnabled());
    EXPECT_FALSE(dlg.copy->isEnabled());
    EXPECT_TRUE(dlg.audioOn->isChecked());
    EXPECT_EQ(dlg.gsensor->currentIndex(), 3);
    EXPECT_EQ(dlg.sensor->currentIndex(), 2);
    EXPECT_TRUE(dlg.speedUnit[1]->isChecked());
    EXPECT_TRUE(dlg.fahrenheit->isChecked());
    // The units are the main dialog's own: they change without a card.
    for (QRadioButton* b : dlg.speedUnit)
        EXPECT_TRUE(b->isEnabled());
    dlg.speedUnit[2]->setChecked(true);
    dlg.zone->setCurrentIndex(9);  // +05:30
    QStringList shown;
    dlg.report = [&](const QString& t) { shown << t; };
    EXPECT_TRUE(dlg.SaveCardConfig());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(shown.isEmpty());
    // +05:30 is 19800 s. The record holds it plus 43200, that is 63000, so that zones west of
    // Greenwich also fit an unsigned field.
    EXPECT_EQ(main.zoneOffset, 5 * 3600 + 1800);
    EXPECT_EQ(main.CardSettings().zoneOffset, uint32_t(5 * 3600 + 1800 + 43200));
    EXPECT_EQ(std::string(main.CardSettings().digits, 4), "1000");
    // The unit is the second constructor argument, 1, which is shown as Fahrenheit and handed back
    // unchanged.
    EXPECT_EQ(dlg.TemperatureUnit(), 1);
    EXPECT_EQ(main.CardSettings().speedUnit, 2u);
}

TEST(CConfigDlg, InitialisationBoundsWhatTheRecordHolds)
{
    CMainDlg main;
    main.currentDrive = 0;  // nothing is written: Save is not pressed
    main.sourcePath = "/dev/null";
    CardSettingsRecord& r = main.CardSettings();
    // Starts from a sound record, so that each value below is the only reason for what its control
    // shows.
    InitSettingsRecord(&r, kFirstFormatId);

    r.magic = 0;  // damaged
    r.videoFormat = 0;  // "D1"
    r.frameRate = 30;   // not offered with "D1"
    r.zoneIndex = 999;  // a group past the table
    r.speedUnit = 7;
    r.quality = 9;
    // The byte just before carInfo is normally a blank. Filled with 'X' it joins the text, and the
    // field shows "XYZ".
    r.blank = 'X';  // the text then starts one byte early
    std::memcpy(r.carInfo, "YZ", 3);
    {
        CConfigDlg dlg(&main, 0);
        EXPECT_TRUE(dlg.windowTitle().contains("[/dev/null]"));
        EXPECT_TRUE(dlg.windowTitle().endsWith("Warning: last config is damaged"));
        EXPECT_EQ(dlg.frameRate->count(), 3);
        // A rate that is not in the list selects nothing; it is not replaced by a neighbour.
        EXPECT_EQ(dlg.frameRate->currentIndex(), -1);
        // Out-of-range values are treated field by field: the zone falls back to row 0, the
        // quality selects nothing, and the speed unit 7 becomes the last choice, 2.
        EXPECT_EQ(dlg.zone->currentIndex(), 0);
        EXPECT_EQ(dlg.quality->currentIndex(), -1);
        EXPECT_TRUE(dlg.speedUnit[2]->isChecked());
        EXPECT_EQ(dlg.carInfo->text(), "XYZ");
        EXPECT_FALSE(dlg.copy->isEnabled());
        EXPECT_FALSE(dlg.clock->isEnabled());
        dlg.timeSetting->setChecked(true);
        EXPECT_TRUE(dlg.clock->isEnabled());
        // A format change offers its rates and selects the last.
        dlg.format->setCurrentIndex(1);
        EXPECT_EQ(dlg.frameRate->count(), 6);
        EXPECT_EQ(dlg.frameRate->currentText(), "30");
        // Typing a control character cuts the text there.
        dlg.carInfo->setText("AB\tCD");
        // setText() does not emit textEdited, so the signal is sent by hand to run the check that
        // typing would trigger.
        emit dlg.carInfo->textEdited(dlg.carInfo->text());
        EXPECT_EQ(dlg.carInfo->text(), "AB");
    }
    // The stored zone row wins over the group when marked valid.
    r.magic = kSettingsMagic;
    std::memcpy(r.digits, "1000", 4);
    // -03:30 is -12600 s, stored as 30600. The digits "1000" mark this offset as valid, so it is
    // used although zoneIndex still holds 999.
    r.zoneOffset = uint32_t(-3 * 3600 - 1800 + 43200);
    CConfigDlg dlg(&main, 0);
    EXPECT_EQ(dlg.zone->currentIndex(), 29);  // -03:30
}

TEST(CConfigDlg, PasswordWithoutPlaybackPasswordAsksFirst)
{
    CMainDlg main;
    CConfigDlg dlg(&main, 0);
    dlg.password2->setText("pw");
    int asked = 0;
    // Answers No. The save must then stop before it changes anything, which the byte comparison of
    // the whole record checks.
    dlg.ask = [&](const QString& t) {
        ++asked;
        EXPECT_EQ(t, "Warning: Not Select Playback Password Before Saving ?");
        return false;
    };
    const CardSettingsRecord before = main.CardSettings();
    EXPECT_FALSE(dlg.SaveCardConfig());
    EXPECT_EQ(asked, 1);
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(std::memcmp(&before, &main.CardSettings(), sizeof before), 0);
    // With the playback password selected there is nothing to ask, so the counter stays at 1 and
    // the save goes through.
    dlg.playbackPassword->setChecked(true);
    EXPECT_TRUE(dlg.SaveCardConfig());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(CardText(main.CardSettings().password2, 16), "pw");
}

// A scratch program folder and a scratch card. The program folder holds files that must be copied
// and some that must not, and a valid settings record is in place, without which copying is not
// allowed.
class ProgramFolders : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(program.isValid() && card.isValid());
        SetMountTable({{"/tmp/card.img", 0, UINT64_MAX, card.path().toStdString(), 0, true}});
        const QString p = program.path() + "/";
        ASSERT_TRUE(WriteText(p + "Tavrin2", "player"));
        // The execute bit is set so that the test can see it survive the copy.
        QFile::setPermissions(p + "Tavrin2", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(WriteText(p + "Config.ini", "[Config]\nAutoPlay=1\n"));
        ASSERT_TRUE(WriteText(p + "unins000.dat", "uninstaller"));
        ASSERT_TRUE(QDir().mkpath(p + "Language"));
        ASSERT_TRUE(WriteText(p + "Language/English.ini", "[Text]\n"));
        ASSERT_TRUE(QDir().mkpath(p + "map"));  // folders but Language are not copied
        main.currentDrive = 0;
        main.sourcePath = card.path();
        InitSettingsRecord(&main.CardSettings(), kFirstFormatId);
    }
    void TearDown() override { ClearMountTable(); }

    QTemporaryDir program, card;
    CMainDlg main;
};

TEST_F(ProgramFolders, CopyReplacesEachFileOnlyOnceItsCopyIsWhole)
{
    const QString dest = card.path() + "/Sarnvel/";
    ASSERT_TRUE(QDir().mkpath(dest));
    ASSERT_TRUE(WriteText(dest + "Config.ini", "old"));
    ASSERT_TRUE(WriteText(dest + "Tavrin2", "old player"));

    CConfigDlg dlg(&main, 0);
    dlg.programFolder = program.path();
    ASSERT_TRUE(dlg.CopyAllowed());
    QStringList shown, opened;
    dlg.report = [&](const QString& t) { shown << t; };
    dlg.openFolder = [&](const QString& f) { opened << f; };
    // Config.ini leaves two bytes behind and reports failure. The old file survives this only if
    // the copy goes to a temporary name first and replaces the real one after success.
    dlg.copyFile = [](const QString& from, const QString& to) {
        if (from.endsWith("Config.ini"))  // the card is pulled half way
            return WriteText(to, "ol") && false;
        // QFile::copy() refuses to overwrite, so an existing target is removed first.
        QFile::remove(to);
        return QFile::copy(from, to);
    };
    // One failed file makes the whole result false, but the remaining files are still copied and
    // the folder is opened at the end.
    EXPECT_FALSE(dlg.CopyPlayerToCard());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(dest + "Config.ini")) << shown[0].toStdString();
    EXPECT_EQ(FileBytes(dest + "Config.ini"), "old");  // the old copy is kept whole
    EXPECT_FALSE(QFile::exists(dest + "Config.ini.part"));
    EXPECT_EQ(FileBytes(dest + "Tavrin2"), "player");
    EXPECT_TRUE(QFileInfo(dest + "Tavrin2").isExecutable());
    EXPECT_FALSE(QFile::exists(dest + "unins000.dat"));
    EXPECT_FALSE(QFile::exists(dest + "map"));
    EXPECT_EQ(FileBytes(dest + "Language/English.ini"), "[Text]\n");
    EXPECT_EQ(opened, QStringList{dest});

    // Without the fault every file arrives; a folder in a file's way is
    // reported and left as it is.
    ASSERT_TRUE(QDir().mkpath(dest + "Language/English.ini.part"));
    // Without a hook the dialog does its own copying.
    dlg.copyFile = nullptr;
    shown.clear();
    EXPECT_FALSE(dlg.CopyPlayerToCard());
    EXPECT_EQ(FileBytes(dest + "Config.ini"), "[Config]\nAutoPlay=1\n");
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(dest + "Language/English.ini"));
    ASSERT_TRUE(QDir(dest + "Language/English.ini.part").removeRecursively());
    shown.clear();
    EXPECT_TRUE(dlg.CopyPlayerToCard());
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(ProgramFolders, NoCopyInThePhysicalDriveFormNorOntoTheProgramsVolume)
{
    main.sourcePath = "/tmp/card.img";
    {
        CConfigDlg dlg(&main, 0);
        EXPECT_EQ(dlg.CardFolder(), "");
        EXPECT_FALSE(dlg.copy->isEnabled());
        EXPECT_FALSE(dlg.CopyPlayerToCard());
        // This is the name that would result if the drive path were taken for a folder and the
        // subfolder's name simply appended.
        EXPECT_FALSE(QFile::exists("/tmp/card.imgSarnvel"));
    }
    main.sourcePath = card.path();
    CConfigDlg dlg(&main, 0);
    dlg.programFolder = program.path();
    EXPECT_TRUE(dlg.CopyAllowed());
    // The program folder now lies under the card's mount point, so source and target share a
    // volume and the copy is refused.
    dlg.programFolder = card.path() + "/Sarnvel";  // the player runs from the card
    EXPECT_FALSE(dlg.CopyAllowed());
    EXPECT_FALSE(dlg.CopyPlayerToCard());
    // The folders are fine again here; the damaged record alone has to forbid the copy.
    main.CardSettings().magic = 0;  // a damaged record
    dlg.programFolder = program.path();
    EXPECT_FALSE(dlg.CopyAllowed());
}

#ifdef QUORBIN_CARD_SCENARIOS
// A recorded card mounted at a scratch folder, opened in the main dialog.
class SimulatorCard : public testing::Test {
protected:
    // The order matters: the card image is made first, then listed as a drive and entered in the
    // mount table, and only then does the main dialog open it as drive 0.
    void SetUp() override
    {
        const std::string ini =
            "[recorder]\nname = t\ndate = 2026-05-02\nstart = 08:00:00\nchannels = 1\nfiles_per_day = 1\n"
            "file_seconds = 4\nwidth = 352\nheight = 288\nfps = 5\nspeed_kmh = 40\n"
            "[card]\nenabled = 1\nblocks = 8\nno_picture_channels = 0\nsettings = 1\ncar_info = TRUCK 7\n";
        std::string why;
        ASSERT_TRUE(RecordScenario("config", "t", ini, &sim, &why)) << why;
        ASSERT_FALSE(sim.card.empty());
        ASSERT_TRUE(mount.isValid());
        drives = std::make_unique<DrivesEnv>(sim.card);
        // The card's file-system volume lies before its recorder area.
        SetMountTable({{sim.card, 62 * 512, (62 + 166346) * 512ull, mount.path().toStdString(), 1, true}});
        main = std::make_unique<CMainDlg>();
        ASSERT_TRUE(OpenListedCard(*main, 0));
    }
    // Takes things down in reverse, the dialog before the tables it was opened with. This also
    // runs when SetUp() failed half way, hence the check for an empty folder name.
    void TearDown() override
    {
        main.reset();
        ClearMountTable();
        drives.reset();
        if (!sim.dir.empty())
            std::filesystem::remove_all(sim.dir);
    }
    QString CarSet(const char* name) const { return mount.path() + "/car_set/" + name; }

    SimulatedDisk sim;
    QTemporaryDir mount;
    std::unique_ptr<DrivesEnv> drives;
    std::unique_ptr<CMainDlg> main;
};

TEST_F(SimulatorCard, SavedConfigurationReadsBackByteForByte)
{
    // The car_set files are written only when the card was opened through a folder; the image path
    // set by the opener would leave them out.
    main->sourcePath = mount.path();  // opened by its mount point
    const QDateTime when(QDate(2026, 12, 13), QTime(8, 30, 5));
    QByteArray firstRecord;
    {
        CConfigDlg dlg(main.get(), 0);
        EXPECT_EQ(dlg.CardFolder(), mount.path() + "/");
        EXPECT_FALSE(dlg.windowTitle().contains("damaged"));
        EXPECT_EQ(dlg.carInfo->text(), "TRUCK 7");
        EXPECT_EQ(dlg.save->text(), "Save");
        dlg.quality->setCurrentIndex(2);
        dlg.format->setCurrentIndex(1);
        dlg.frameRate->setCurrentIndex(3);  // 20
        dlg.zone->setCurrentIndex(14);      // +08:00
        dlg.speedUnit[2]->setChecked(true);
        dlg.audioOff->setChecked(true);
        dlg.gsensor->setCurrentIndex(4);
        dlg.sensor->setCurrentIndex(3);
        dlg.park->setCurrentIndex(2);
        dlg.playbackPassword->setChecked(true);
        dlg.playbackDigits[0]->setCurrentIndex(4);
        dlg.user1->setText("alice");
        dlg.password1->setText("secret");
        dlg.carInfo->setText("ABCDEFGHIJKLMNOPQRST");  // 20 given: 19 kept
        dlg.timeSetting->setChecked(true);
        dlg.clock->setDateTime(when);
        QStringList shown;
        dlg.report = [&](const QString& t) { shown << t; };
        ASSERT_TRUE(dlg.SaveCardConfig());
        EXPECT_TRUE(shown.isEmpty()) << shown.join('|').toStdString();
        firstRecord = StoredSettings(sim.card);
    }

    CardSettingsRecord r{};
    ASSERT_TRUE(ReadSettingsRecord(0, &r));
    EXPECT_EQ(r.quality, 2u);
    EXPECT_EQ(r.videoFormat, 1u);
    EXPECT_EQ(r.frameRate, 20u);
    EXPECT_EQ(r.values[12], 2u);
    EXPECT_EQ(r.values[13], 1u);
    EXPECT_EQ(r.values[14], uint32_t(8 + 11));
    EXPECT_EQ(r.zoneIndex, 21u);
    // 28800 s for +08:00 plus 43200 gives 72000.
    EXPECT_EQ(r.zoneOffset, uint32_t(8 * 3600 + 43200));
    EXPECT_EQ(r.speedUnit, 2u);
    EXPECT_EQ(std::string(r.digits, 4), "1000");
    // The fourth choice is stored as the character '4', not as the number, and a zero ends the
    // text after it.
    EXPECT_EQ(r.channels[0], '4');
    EXPECT_EQ(r.channels[1], 0);
    // Read back through the sub-block checksum: the car text is whole.
    EXPECT_EQ(SettingsCarInfo(r), "ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(CardText(r.user1, 16), "alice");
    EXPECT_EQ(CardText(r.password1, 16), "secret");

    // Each file has a twin whose name ends in 2 and which must hold the same bytes.
    EXPECT_EQ(FileBytes(CarSet("recaudio.acf")), Bytes(EncodeAudioConfig(0)));
    EXPECT_EQ(FileBytes(CarSet("recaudio.acf2")), Bytes(EncodeAudioConfig(0)));
    // The value comes from the gsensor box, set to 4, and not from the sensor box, set to 3.
    EXPECT_EQ(FileBytes(CarSet("sensor.gse")), Bytes(EncodeSensorConfig(4)));
    EXPECT_EQ(FileBytes(CarSet("sensor.gse2")), Bytes(EncodeSensorConfig(4)));
    EXPECT_EQ(FileBytes(CarSet("camera.cfg2")), "carcam01\nw 0x14 0x31\n");
    const QByteArray time = FileBytes(CarSet("cartime.cts"));
    ASSERT_EQ(time.size(), 20);
    EXPECT_EQ(time.left(10), "REZEDARAZO");
    // 08:30:05 at +08:00 is 00:30:05 UTC (tests run with TZ=UTC).
    EXPECT_EQ(time.mid(10, 6), QByteArray("\x7e\x0b\x0d\x00\x1e\x05", 6));
    EXPECT_EQ(FileBytes(CarSet("cartime.cts2")), time);

    // The card read again shows what was saved; saving it unchanged writes
    // the same bytes.
    QMap<QString, QByteArray> files;
    // All eight files are read before the second save overwrites them.
    for (const char* n : {"recaudio.acf", "recaudio.acf2", "sensor.gse", "sensor.gse2", "camera.cfg",
                          "camera.cfg2", "cartime.cts", "cartime.cts2"})
        files[n] = FileBytes(CarSet(n));
    // (Read as the opener reads it: the gate now has an account to ask for.)
    ASSERT_TRUE(ReadSettingsRecord(0, &main->CardSettings()));
    CConfigDlg again(main.get(), 0);
    EXPECT_EQ(again.quality->currentIndex(), 2);
    EXPECT_EQ(again.format->currentIndex(), 1);
    EXPECT_EQ(again.frameRate->currentText(), "20");
    EXPECT_EQ(again.zone->currentIndex(), 14);
    EXPECT_TRUE(again.audioOff->isChecked());
    EXPECT_EQ(again.gsensor->currentIndex(), 4);
    EXPECT_EQ(again.sensor->currentIndex(), 3);
    EXPECT_EQ(again.park->currentIndex(), 2);
    EXPECT_TRUE(again.speedUnit[2]->isChecked());
    EXPECT_EQ(again.carInfo->text(), "ABCDEFGHIJKLMNOPQRS");
    again.timeSetting->setChecked(true);
    // The dialog starts its clock at the present time, so the same moment is set again; otherwise
    // the cartime files would differ.
    again.clock->setDateTime(when);
    QStringList shown;
    again.report = [&](const QString& t) { shown << t; };
    ASSERT_TRUE(again.SaveCardConfig());
    EXPECT_TRUE(shown.isEmpty()) << shown.join('|').toStdString();
    EXPECT_EQ(StoredSettings(sim.card), firstRecord);
    for (auto it = files.begin(); it != files.end(); ++it)
        EXPECT_EQ(FileBytes(CarSet(it.key().toUtf8().constData())), it.value()) << it.key().toStdString();
}

// The clock starts at the card's own local time, whatever this computer's
// zone, and kept as it is sets the recorder's clock (card time) to now.
TEST_F(SimulatorCard, ClockStartsAtAndWritesTheCardsOwnTime)
{
    main->sourcePath = mount.path();
    for (const char* pc : {"UTC", "Asia/Shanghai", "America/New_York"}) {
        SCOPED_TRACE(pc);
        ScopedTz tz(pc);
        main->SetZoneOffset(8 * 3600);
        // The dialog reads the time while it is built, so its clock must lie between these two
        // readings. No fixed tolerance is needed.
        const int64_t before = QDateTime::currentSecsSinceEpoch();
        CConfigDlg dlg(main.get(), 0);
        const int64_t after = QDateTime::currentSecsSinceEpoch();
        dlg.zone->setCurrentIndex(14);  // +08:00, the card's
        // what the operator reads: the card's local time (UTC + 8 h) now
        const std::string shown = dlg.clock->text().toStdString();
        // Adds the card's 8 hours and formats the result as UTC, so this computer's zone has no
        // part in it. Text in this form sorts by time, which lets the checks compare strings.
        const auto at = [](int64_t t) {
            return QDateTime::fromSecsSinceEpoch(t + 8 * 3600, Qt::UTC).toString("yyyy-MM-dd HH:mm:ss").toStdString();
        };
        EXPECT_GE(shown, at(before));
        EXPECT_LE(shown, at(after));

        dlg.timeSetting->setChecked(true);
        QStringList said;
        dlg.report = [&](const QString& t) { said << t; };
        ASSERT_TRUE(dlg.SaveCardConfig());
        EXPECT_TRUE(said.isEmpty()) << said.join('|').toStdString();
        const QByteArray time = FileBytes(CarSet("cartime.cts"));
        ASSERT_EQ(time.size(), 20);
        // Goes through uint8_t because char may be signed: a year byte of 128 or more, from 2028
        // on, would otherwise turn negative.
        const auto field = [&](int i) { return int(uint8_t(time[10 + i])); };
        const QDateTime written(QDate(1900 + field(0), field(1) + 1, field(2)),
                                QTime(field(3), field(4), field(5)), Qt::UTC);
        ASSERT_TRUE(written.isValid());
        EXPECT_GE(written.toSecsSinceEpoch(), before);
        // The upper bound was taken before the save, so this also proves that the time shown was
        // written, not the time of saving.
        EXPECT_LE(written.toSecsSinceEpoch(), after);
        EXPECT_EQ(FileBytes(CarSet("cartime.cts2")), time);
    }
}

TEST_F(SimulatorCard, PhysicalDriveFormWritesTheRecordButNoCarSetFiles)
{
    // The opener sets the source to the image path, which is the physical-drive form. This test
    // leaves it so, unlike its neighbours.
    EXPECT_EQ(main->sourcePath.toStdString(), sim.card);
    CConfigDlg dlg(main.get(), 0);
    EXPECT_EQ(dlg.CardFolder(), "");
    EXPECT_FALSE(dlg.copy->isEnabled());
    dlg.quality->setCurrentIndex(1);
    QStringList shown;
    dlg.report = [&](const QString& t) { shown << t; };
    ASSERT_TRUE(dlg.SaveCardConfig());
    EXPECT_TRUE(shown.isEmpty()) << shown.join('|').toStdString();
    CardSettingsRecord r{};
    ASSERT_TRUE(ReadSettingsRecord(0, &r));
    EXPECT_EQ(r.quality, 1u);
    EXPECT_FALSE(QFile::exists(mount.path() + "/car_set"));
}

TEST_F(SimulatorCard, FailedWritesAreReported)
{
    main->sourcePath = mount.path();
    // A folder with the file's name makes exactly this write fail, whatever rights the tests run
    // with.
    ASSERT_TRUE(QDir().mkpath(CarSet("sensor.gse2")));  // a folder in the file's way
    CConfigDlg dlg(main.get(), 0);
    QStringList shown;
    dlg.report = [&](const QString& t) { shown << t; };
    // The save still returns true; a failed write shows only in the report.
    ASSERT_TRUE(dlg.SaveCardConfig());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("Save Disck Configuration Failed"));
    EXPECT_TRUE(shown[0].contains(CarSet("sensor.gse2")));
    // The line break is part of the search because "sensor.gse" alone would also match inside
    // "sensor.gse2".
    EXPECT_FALSE(shown[0].contains(CarSet("sensor.gse\n")));
    // The first of the pair is written although its twin failed. The 3 is the gsensor setting this
    // card started with.
    EXPECT_EQ(FileBytes(CarSet("sensor.gse")), Bytes(EncodeSensorConfig(3)));

    // The card gone: the record write fails too.
    main->currentDrive = 5;
    CConfigDlg gone(main.get(), 0);
    shown.clear();
    gone.report = [&](const QString& t) { shown << t; };
    ASSERT_TRUE(gone.SaveCardConfig());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(mount.path()));
}
#endif

}  // namespace
