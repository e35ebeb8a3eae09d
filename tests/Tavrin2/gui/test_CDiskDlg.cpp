// The disk dialog on simulator cards and the demo card: sources opened and
// listed, raw and AVI backups read back, refusals, search and AutoPlay.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AppConfig.h"
#include "CConfigDlg.h"
#include "CDiskDlg.h"
#include "CDvxCtrl.h"
#include "CardRecords.h"
#include "CFormatDlg.h"
#include "CMainDlg.h"
#include "CMapDlg.h"
#include "CVxSkinSldButton.h"
#include "CardDisk.h"
#include "CardIndex.h"
#include "DeviceChangeHandler.h"
#include "DriveMounts.h"
#include "DvxCtrl.h"
#include "MainDlgLayout.h"
#include "ObdRecord.h"
#include "PasswordGate.h"
#include "RecordList.h"
#include "StoDrive.h"
#include "TimeZoneTable.h"
#include "Tavrin2/DrivesEnv.h"
#include "Tavrin2/ScopedTz.h"

#ifdef QUORBIN_CARD_SCENARIOS
#include <nlohmann/json.hpp>

#include "Tavrin2/DemoCard.h"

#include "support/Recsim.h"
#include "support/QtWait.h"

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const std::string& path, uint64_t off, size_t n)
{
    std::string out(n, '\0');
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(off));
    in.read(out.data(), std::streamsize(n));
    out.resize(size_t(in.gcount()));
    return out;
}

std::string Shell(const std::string& cmd)
{
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

// A main dialog with its disk dialog; messages are collected, no box shows.
struct DiskDlgFixture {
    explicit DiskDlgFixture(const std::string& drives) : env(drives)
    {
        main.Ctrl()->SetAudioDevice("null");
        main.report = [this](const QString& t) { mainShown << t; };
        disk = main.DiskDlg();
        disk->report = [this](const QString& t) { shown << t; };
        // The repair question is answered No.
        SetFormatUi({[this](QWidget*, const QString& t) {
                         asked << t;
                         return false;
                     },
                     [this](QWidget*, const QString& t) { told << t; }});
    }
    ~DiskDlgFixture() { SetFormatUi({}); }
    // Waits for the backup's end message.
    void WaitForBackup()
    {
        WAIT_VERIFY(!main.backupRunning, 120000);
        WAIT_VERIFY(disk->BackupButton()->isEnabled(), 10000);
    }
    DrivesEnv env;
    CMainDlg main;
    CDiskDlg* disk = nullptr;
    QStringList shown;
    QStringList mainShown;
    QStringList asked;
    QStringList told;
};

SimulatedDisk MakeCard(const std::string& name, const std::string& cardKeys)
{
    const std::string ini =
        "[recorder]\nname = t\ndate = 2026-05-02\nstart = 08:00:00\nchannels = 1\nfiles_per_day = 3\n"
        "file_seconds = 6\ngap_seconds = 30\nwidth = 352\nheight = 288\nfps = 5\nspeed_kmh = 40\n"
        "[card]\nenabled = 1\nblocks = 8\nno_picture_channels = 0\n" + cardKeys + "\n";
    SimulatedDisk sim;
    std::string why;
    EXPECT_TRUE(RecordScenario("diskdlg-" + name, "t", ini, &sim, &why)) << why;
    return sim;
}

TEST(CDiskDlg, DemoCardFromTheLocalListFillsBothLists)
{
    const std::string card = DemoCard();
    ASSERT_FALSE(card.empty()) << "no demo card";
    DiskDlgFixture f(card);
    f.disk->FillDriveLists();
    ASSERT_EQ(f.disk->LocalList()->findText(QString::fromStdString(card)), 0);
    EXPECT_EQ(f.disk->RemovableList()->count(), 0);
    ASSERT_TRUE(f.disk->OpenSource(QString::fromStdString(card)));
    EXPECT_EQ(f.main.currentDrive, 0);
    EXPECT_TRUE(f.main.gatePassed);
    EXPECT_EQ(f.main.zoneOffset, 3600);

    const QVector<RecordItem>& items = f.disk->Items();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].type, "G Sensor By Not Overwrite");
    EXPECT_EQ(items[1].type, "Push Button By Not Overwrite");
    QTreeWidget* list = f.disk->RecordListCtrl();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // Card times shown with the card's zone (+1 h).
    EXPECT_EQ(list->topLevelItem(0)->text(1), "2026-03-14 10:30:00");
    EXPECT_EQ(list->topLevelItem(0)->text(3), "2026-03-14 10:30:11");
    EXPECT_EQ(list->topLevelItem(0)->text(4), "00:00:11");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "2");
    EXPECT_EQ(list->topLevelItem(1)->text(3), "2026-03-14 10:31:08");
    ASSERT_EQ(f.main.Records().size(), 2);
    EXPECT_EQ(f.main.RecordListCtrl()->topLevelItemCount(), 2);
    EXPECT_EQ(f.main.Records()[1].end, items[1].end);
    // Row 0 selected: the pickers show its range.
    EXPECT_EQ(f.disk->RangeStart(), items[0].start + 3600);
    EXPECT_EQ(f.disk->RangeEnd(), items[0].end + 3600);
    EXPECT_TRUE(f.shown.isEmpty());
}

// Drive numbers: every digit counts, a path that is no drive fails with
// empty lists and no current drive, a zone group out of range gives no
// offset.
TEST(CDiskDlg, DriveLookupAndZoneGroup)
{
    SimulatedDisk sim = MakeCard("zone", "settings = 1");
    ASSERT_FALSE(sim.card.empty());
    {
        // No zone-offset field: the group decides; one past the table.
        CStoDrive d;
        ASSERT_TRUE(d.OpenFile(sim.card, true));
        CardSettingsRecord r{};
        ASSERT_TRUE(ReadSettingsRecord(d, &r));
        std::memset(r.digits, 0, sizeof r.digits);
        r.zoneIndex = 0xFFFFFFF0u;
        d.Close();
        DrivesEnv env(sim.card);
        ASSERT_TRUE(WriteSettingsRecord(0, r));
    }
    std::string drives;
    for (int i = 0; i < 12; ++i)
        drives += sim.dir + "/absent" + std::to_string(i) + ".img:";
    drives += sim.card;
    struct Case {
        std::string path;
        bool opens;
        int drive;
    };
    const Case cases[] = {
        {sim.card, true, 12},
        {sim.dir + "/absent3.img", false, -1},  // listed, but not there: said so
        {sim.dir + "/not-a-drive.img", false, -1},
        {"", false, -1},
    };
    DiskDlgFixture f(drives);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        f.main.currentDrive = 5;
        f.main.zoneOffset = 777;
        EXPECT_EQ(f.disk->OpenSource(QString::fromStdString(c.path)), c.opens);
        EXPECT_EQ(f.main.currentDrive, c.drive);
        if (c.drive == 12) {
            EXPECT_EQ(f.main.zoneOffset, 0);
            EXPECT_EQ(f.disk->Items().size(), 1);  // three runs in a row: one item
        } else {
            EXPECT_TRUE(f.disk->Items().isEmpty());
            EXPECT_EQ(f.disk->RecordListCtrl()->topLevelItemCount(), 0);
            EXPECT_TRUE(f.main.Records().isEmpty());
        }
    }
    fs::remove_all(sim.dir);
}

// The zone offset: the card's own when set and within a day's zones, else
// its zone group's, none for a group past the table.
TEST(CDiskDlg, ZoneOffsetFromTheCard)
{
    SimulatedDisk sim = MakeCard("zones", "settings = 1");
    ASSERT_FALSE(sim.card.empty());
    struct Case {
        const char* digits;
        uint32_t field;
        uint32_t group;
        int64_t offset;
    };
    const Case cases[] = {
        {"1000", 43200 - 5 * 3600, 0xFFFFFFF0u, -5 * 3600},
        {"1000", 43200 + 14 * 3600, 3, 14 * 3600},
        {"1000", 0xFFFFFFFFu, 0xFFFFFFF0u, 0},
        {"", 43200 + 3600, 0xFFFFFFF0u, 0},
        {"", 0, kTimeZoneGroups, 0},
    };
    DiskDlgFixture f(sim.card);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.digits) + " " + std::to_string(c.field) + " " + std::to_string(c.group));
        CardSettingsRecord r{};
        ASSERT_TRUE(ReadSettingsRecord(0, &r));
        std::memset(r.digits, 0, sizeof r.digits);
        std::memcpy(r.digits, c.digits, std::strlen(c.digits));
        r.zoneOffset = c.field;
        r.zoneIndex = c.group;
        ASSERT_TRUE(WriteSettingsRecord(0, r));
        f.main.zoneOffset = 777;
        ASSERT_TRUE(f.disk->OpenSource(QString::fromStdString(sim.card)));
        EXPECT_EQ(f.main.zoneOffset, c.offset);
    }
    fs::remove_all(sim.dir);
}

// A card whose front differs from the boot image is named in the repair
// question; answered No, it is opened and listed and nothing is written.
TEST(CDiskDlg, CardWithAWrongFrontOpensAndListsUnwritten)
{
    SimulatedDisk sim = MakeCard("front", "bad_front = 1\nsettings = 1");
    ASSERT_FALSE(sim.card.empty());
    const std::string front = ReadBytes(sim.card, 0, 1 << 20);
    const std::string records = ReadBytes(sim.card, kCardDiskInfo1, 1 << 20);
    const auto stamp = fs::last_write_time(sim.card);
    {
        DiskDlgFixture f(sim.card);
        ASSERT_TRUE(f.disk->OpenSource(QString::fromStdString(sim.card)));
        EXPECT_EQ(f.disk->Items().size(), 1);
        ASSERT_EQ(f.asked.size(), 1);
        EXPECT_EQ(f.asked[0], "found Tavrin2 data, but disk format error, force format - " +
                                  QString::fromStdString(sim.card) + "?");
        EXPECT_TRUE(f.told.isEmpty());
    }
    EXPECT_EQ(ReadBytes(sim.card, 0, 1 << 20), front);
    EXPECT_EQ(ReadBytes(sim.card, kCardDiskInfo1, 1 << 20), records);
    EXPECT_EQ(fs::last_write_time(sim.card), stamp);
    fs::remove_all(sim.dir);
}

// The last record is still open: its item ends at its last chunk, never
// before its start.
TEST(CDiskDlg, OpenNewestRecordEndsAtItsLastChunk)
{
    SimulatedDisk sim = MakeCard("open", "open = 1");
    ASSERT_FALSE(sim.card.empty());
    DiskDlgFixture f(sim.card);
    ASSERT_TRUE(f.disk->OpenSource(QString::fromStdString(sim.card)));
    const QVector<RecordItem>& items = f.disk->Items();
    ASSERT_FALSE(items.isEmpty());
    const auto& runs = sim.manifest["card"]["runs"];
    const RecordItem& last = items.back();
    EXPECT_GT(last.end, last.start);
    EXPECT_EQ(f.disk->RecordListCtrl()->topLevelItem(items.size() - 1)->text(3).toStdString(),
              QDateTime::fromSecsSinceEpoch(last.end + f.main.zoneOffset).toString("yyyy-MM-dd HH:mm:ss").toStdString());
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(last.end, Qt::UTC).toString("yyyy-MM-dd HH:mm:ss").toStdString(),
              runs.back()["end"].get<std::string>());
    fs::remove_all(sim.dir);
}

// A raw backup of a range inside the first record: the ".sd" holds its
// block, byte for byte; the source cannot change while it runs.
TEST(CDiskDlg, RawBackupReadsBackBlockForBlock)
{
    const std::string card = DemoCard();
    ASSERT_FALSE(card.empty());
    QTemporaryDir out;
    DiskDlgFixture f(card);
    ASSERT_TRUE(f.disk->OpenSource(QString::fromStdString(card)));
    f.disk->ShowPage(CDiskDlg::kBackup);
    f.disk->SetBackupFolder(out.path());
    f.disk->SetBackupFormat(CDiskDlg::kRawFormat);
    const RecordItem first = f.disk->Items()[0];
    f.disk->SetRange(first.start + f.main.zoneOffset + 2, first.end + f.main.zoneOffset - 2);
    const QString path = f.disk->Backup();
    ASSERT_FALSE(path.isEmpty()) << f.shown.join("|").toStdString();
    EXPECT_TRUE(path.endsWith(".sd"));
    EXPECT_FALSE(f.disk->BackupButton()->isEnabled());
    // While it runs the source stays: no other source cuts it short.
    EXPECT_FALSE(f.disk->LocalList()->isEnabled());
    EXPECT_FALSE(f.disk->OpenSource(QString::fromStdString(card)));
    EXPECT_EQ(f.disk->Items().size(), 2);
    f.WaitForBackup();
    EXPECT_EQ(f.disk->Progress()->value(), 100);
    EXPECT_TRUE(f.disk->LocalList()->isEnabled());
    EXPECT_FALSE(f.disk->RemovableList()->isEnabled());
    ASSERT_EQ(f.mainShown.size(), 1);
    EXPECT_TRUE(f.mainShown[0].contains("Completed!")) << f.mainShown[0].toStdString();

    CStoDrive sd;
    ASSERT_TRUE(sd.OpenFile(path.toStdString(), false));
    CCardIndex backup;
    ASSERT_TRUE(backup.LoadBackup(sd));
    ASSERT_EQ(backup.Blocks().size(), 1u);
    const CardBlock& b = backup.Blocks()[0];
    EXPECT_EQ(b.rec.sequence, first.first->rec.sequence);
    EXPECT_EQ(b.rec.startCounter, first.first->rec.startCounter);
    EXPECT_EQ(b.rec.endCounter, first.first->rec.endCounter);
    const uint32_t chunks = first.first->rec.endCounter - first.first->rec.startCounter + 1;
    EXPECT_EQ(ReadBytes(path.toStdString(), b.dataPos, size_t(chunks) * kCardChunkSize),
              ReadBytes(card, first.first->dataPos, size_t(chunks) * kCardChunkSize));
}

// An AVI backup of a range inside the second record: four AVIs that
// ffprobe reads.
TEST(CDiskDlg, AviBackupOfARangeOpensInFfprobe)
{
    const std::string card = DemoCard();
    ASSERT_FALSE(card.empty());
    QTemporaryDir out;
    DiskDlgFixture f(card);
    ASSERT_TRUE(f.disk->OpenSource(QString::fromStdString(card)));
    f.disk->ShowPage(CDiskDlg::kBackup);
    f.disk->SetBackupFolder(out.path());
    f.disk->SetBackupFormat(CDiskDlg::kAviFormat);
    EXPECT_TRUE(f.disk->IncludeAudio()->isEnabled());
    f.disk->RecordListCtrl()->setCurrentItem(f.disk->RecordListCtrl()->topLevelItem(1));
    const RecordItem second = f.disk->Items()[1];
    f.disk->SetRange(second.start + f.main.zoneOffset + 2, second.end + f.main.zoneOffset - 3);
    const QString path = f.disk->Backup();
    ASSERT_FALSE(path.isEmpty()) << f.shown.join("|").toStdString();
    f.WaitForBackup();
    ASSERT_EQ(f.mainShown.size(), 1);
    EXPECT_TRUE(f.mainShown[0].contains("Completed!")) << f.mainShown[0].toStdString();
    EXPECT_GT(f.disk->Progress()->value(), 0);
    const QStringList avis = QDir(out.path()).entryList({"*.avi"}, QDir::Files);
    ASSERT_EQ(avis.size(), 4) << avis.join(" ").toStdString();
    for (const QString& a : avis) {
        const std::string file = QDir(out.path()).filePath(a).toStdString();
        EXPECT_EQ(Shell("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 '" +
                        file + "'"),
                  "h264\n")
            << file;
        const double seconds = std::atof(
            Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "'").c_str());
        EXPECT_GT(seconds, 2.0) << file;
        EXPECT_LT(seconds, 9.0) << file;
    }
}

// Refusals: nothing is written and the operator is told.
TEST(CDiskDlg, BackupRefusals)
{
    const std::string card = DemoCard();
    ASSERT_FALSE(card.empty());
    QTemporaryDir out;
    DiskDlgFixture f(card);
    ASSERT_TRUE(f.disk->OpenSource(QString::fromStdString(card)));
    f.disk->SetBackupFolder(out.path());
    const QVector<RecordItem> items = f.disk->Items();
    const int64_t zone = f.main.zoneOffset;
    struct Case {
        const char* name;
        int format;
        int row;
        int64_t start, end;
        const char* message;
    };
    const Case cases[] = {
        {"raw range between the records", CDiskDlg::kRawFormat, 0, items[0].end + zone + 5, items[1].start + zone - 5,
         "Please select valid time, and check some items"},
        {"AVI range leaving its item", CDiskDlg::kAviFormat, 0, items[0].start + zone, items[0].end + zone + 1,
         "Backup cannot across one-record-item"},
        {"AVI range before its item", CDiskDlg::kAviFormat, 1, items[1].start + zone - 1, items[1].end + zone,
         "Backup cannot across one-record-item"},
        {"AVI range ending before it starts", CDiskDlg::kAviFormat, 1, items[1].start + zone + 5,
         items[1].start + zone + 2, "Please select valid time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.shown.clear();
        f.disk->SetBackupFormat(c.format);
        f.disk->RecordListCtrl()->setCurrentItem(f.disk->RecordListCtrl()->topLevelItem(c.row));
        f.disk->SetRange(c.start, c.end);
        EXPECT_TRUE(f.disk->Backup().isEmpty());
        EXPECT_EQ(f.shown, QStringList{c.message});
        EXPECT_FALSE(f.main.backupRunning);
        EXPECT_TRUE(f.disk->BackupButton()->isEnabled());
        EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty());
    }
}

// A backup folder under a regular file: the backup is reported failed.
TEST(CDiskDlg, BackupThatCannotBeWrittenIsReportedFailed)
{
    const std::string card = DemoCard();
    ASSERT_FALSE(card.empty());
    QTemporaryDir out;
    const QString blocker = QDir(out.path()).filePath("file");
    std::ofstream(blocker.toStdString()) << "x";
    for (int format : {int(CDiskDlg::kRawFormat), int(CDiskDlg::kAviFormat)}) {
        SCOPED_TRACE(format);
        DiskDlgFixture f(card);
        ASSERT_TRUE(f.disk->OpenSource(QString::fromStdString(card)));
        f.disk->SetBackupFolder(blocker + "/backups");
        f.disk->SetBackupFormat(format);
        const RecordItem first = f.disk->Items()[0];
        f.disk->SetRange(first.start + f.main.zoneOffset, first.end + f.main.zoneOffset);
        const QString path = f.disk->Backup();
        if (!path.isEmpty())
            f.WaitForBackup();
        const QStringList all = f.shown + f.mainShown;
        ASSERT_EQ(all.size(), 1) << all.join("|").toStdString();
        EXPECT_TRUE(all[0].contains("Failed!")) << all[0].toStdString();
        EXPECT_TRUE(f.disk->BackupButton()->isEnabled());
    }
}

// Search finds the ".sd" whose records hold the range start.
TEST(CDiskDlg, SearchOverBackupFiles)
{
    const std::string card = DemoCard();
    ASSERT_FALSE(card.empty());
    QTemporaryDir folder;
    const QString sd = QDir(folder.path()).filePath("b-demo.sd");
    fs::create_symlink(DemoCardDir() + "/demo_card.sd", sd.toStdString());
    std::ofstream(QDir(folder.path()).filePath("a-empty.sd").toStdString()) << "not a backup";
    DiskDlgFixture f(card);
    ASSERT_TRUE(f.disk->OpenSource(QString::fromStdString(card)));
    const QVector<RecordItem> items = f.disk->Items();
    f.disk->SetBackupFolder(folder.path());
    const int64_t zone = f.main.zoneOffset;

    f.disk->SetRange(items[0].start + zone - 3600, items[0].start + zone - 3000);  // before every record
    f.disk->Search();
    EXPECT_TRUE(f.disk->BackupFileField()->text().isEmpty());
    EXPECT_TRUE(f.disk->Items().isEmpty());
    EXPECT_EQ(f.main.currentDrive, -1);
    EXPECT_EQ(f.disk->RangeStart(), items[0].start + zone - 3600);

    f.disk->SetRange(items[1].start + zone + 1, items[1].end + zone);
    f.disk->Search();
    EXPECT_EQ(f.disk->BackupFileField()->text(), sd);
    EXPECT_EQ(f.disk->SourceMode(), CDiskDlg::kBackupFile);
    EXPECT_EQ(f.disk->Items().size(), 2);
    EXPECT_EQ(f.main.Records().size(), 2);
}

// A ".sd" backup opened as the Browse button does lists its records.
TEST(CDiskDlg, BackupFileOpens)
{
    const std::string card = DemoCard();
    ASSERT_FALSE(card.empty());
    DiskDlgFixture f(card);
    f.main.currentDrive = 0;
    ASSERT_TRUE(f.disk->OpenBackupFile(QString::fromStdString(DemoCardDir() + "/demo_card.sd")));
    EXPECT_EQ(f.main.currentDrive, -1);
    EXPECT_EQ(f.disk->Items().size(), 2);
    EXPECT_EQ(f.main.CardSettings().formatId, 0u);
}

// A removable card arrives: with AutoPlay it is opened and played; with
// AutoPlay 0, or another source mode, nothing opens.
TEST(CDiskDlg, AutoPlayOnArrival)
{
    const std::string card = DemoCard();
    ASSERT_FALSE(card.empty());
    MountEntry m;
    m.device = card;
    m.mountPoint = "/media/tavrin2-card";
    m.partition = 1;
    m.removable = true;
    SetMountTable({m});
    struct Case {
        int autoPlay;
        int mode;
        bool plays;
    };
    for (const Case c : {Case{0, CDiskDlg::kRemovable, false}, Case{1, CDiskDlg::kLocalDisk, false},
                         Case{1, CDiskDlg::kRemovable, true}}) {
        SCOPED_TRACE(std::to_string(c.autoPlay) + "/" + std::to_string(c.mode));
        ASSERT_TRUE(WriteConfigInt("AutoPlay", c.autoPlay));
        DiskDlgFixture f(card);
        // The card by its mount point, and not again by its path.
        EXPECT_EQ(f.disk->RemovableList()->count(), 1);
        EXPECT_EQ(f.disk->LocalList()->count(), 0);
        f.disk->SetMode(c.mode);
        f.disk->ShowPage(CDiskDlg::kPlayback);
        emit f.main.DeviceHandler()->deviceChange(kDeviceArrival);
        if (!c.plays) {
            EXPECT_EQ(f.main.currentDrive, -1);
            EXPECT_TRUE(f.main.Records().isEmpty());
            continue;
        }
        EXPECT_EQ(f.disk->RemovableList()->currentText(), "/media/tavrin2-card");
        EXPECT_EQ(f.main.currentDrive, 0);
        EXPECT_EQ(f.main.Records().size(), 2);
        EXPECT_FALSE(f.disk->isVisible());
        WAIT_COMPARE(f.main.FindCurrentItem(), 0, 30000);
        f.main.StopPlay();
    }
    WriteConfigInt("AutoPlay", 1);
    ClearMountTable();
}

// The start and end pickers' texts.
QStringList PickerTexts(CDiskDlg* disk)
{
    QStringList t;
    for (QDateTimeEdit* e : disk->findChildren<QDateTimeEdit*>())
        t << e->text();
    return t;
}

int CurrentRow(QTreeWidget* list)
{
    return list->indexOfTopLevelItem(list->currentItem());
}

// One card in three computer zones: both lists, the pickers and the tool
// tip show the card's time with its zone, the playing record is the one
// highlighted, and Next and Previous walk the records in order.
TEST(CDiskDlg, OneClockInEveryComputerZone)
{
    const std::string card = DemoCard();
    ASSERT_FALSE(card.empty()) << "no demo card";
    for (const char* zone : {"UTC", "Europe/Berlin", "Asia/Shanghai"}) {
        SCOPED_TRACE(zone);
        ScopedTz tz(zone);
        DiskDlgFixture f(card);
        ASSERT_TRUE(f.disk->OpenSource(QString::fromStdString(card)));
        QTreeWidget* rows = f.disk->RecordListCtrl();
        QTreeWidget* list = f.main.RecordListCtrl();
        ASSERT_EQ(rows->topLevelItemCount(), 2);
        ASSERT_EQ(list->topLevelItemCount(), 2);
        EXPECT_EQ(rows->topLevelItem(0)->text(1), "2026-03-14 10:30:00");
        EXPECT_EQ(rows->topLevelItem(1)->text(3), "2026-03-14 10:31:08");
        for (int n = 0; n < 2; ++n) {
            EXPECT_EQ(list->topLevelItem(n)->text(0), rows->topLevelItem(n)->text(1)) << n;
            rows->setCurrentItem(rows->topLevelItem(n));
            EXPECT_EQ(PickerTexts(f.disk),
                      QStringList({rows->topLevelItem(n)->text(1), rows->topLevelItem(n)->text(3)}))
                << n;
        }

        struct Step {
            int command;  // 0: play row 0
            int current;
        };
        const Step steps[] = {{0, 0}, {MainDlg::kPrevFile, 0}, {MainDlg::kNextFile, 1}, {MainDlg::kNextFile, 1},
                              {MainDlg::kPrevFile, 0}, {MainDlg::kNextFile, 1}};
        for (const Step& s : steps) {
            SCOPED_TRACE(s.command);
            if (s.command == 0)
                ASSERT_TRUE(f.main.StartPlay(0));
            else
                f.main.OnCommand(s.command);
            WAIT_COMPARE(f.main.FindCurrentItem(), s.current, 30000);
            f.main.OnTimer();
            EXPECT_EQ(CurrentRow(list), s.current);
            const QString tip = f.main.PositionSlider()->toolTip();
            // The tip lies in the playing record: from its start, before the next one's.
            EXPECT_GE(tip, rows->topLevelItem(s.current)->text(1));
            if (s.current + 1 < rows->topLevelItemCount()) {
                EXPECT_LT(tip, rows->topLevelItem(s.current + 1)->text(1));
            }
        }
        f.main.StopPlay();
    }
}

// The start and end texts of the disk dialog's rows, then the main
// dialog's list texts.
QStringList ListTimes(DiskDlgFixture& f)
{
    QStringList t;
    QTreeWidget* rows = f.disk->RecordListCtrl();
    for (int n = 0; n < rows->topLevelItemCount(); ++n)
        t << rows->topLevelItem(n)->text(1) << rows->topLevelItem(n)->text(3);
    QTreeWidget* list = f.main.RecordListCtrl();
    for (int n = 0; n < list->topLevelItemCount(); ++n)
        t << list->topLevelItem(n)->text(0);
    return t;
}

// An AVI backup of the shown times [from, to] of a row of the open source
// into folder: the text of its CSV and subtitle files, in name order.
QString TextsOfAviBackup(DiskDlgFixture& f, int row, int64_t from, int64_t to, const QString& folder)
{
    EXPECT_TRUE(QDir().mkpath(folder));
    f.disk->ShowPage(CDiskDlg::kBackup);
    f.disk->SetBackupFolder(folder);
    f.disk->SetBackupFormat(CDiskDlg::kAviFormat);
    f.disk->RecordListCtrl()->setCurrentItem(f.disk->RecordListCtrl()->topLevelItem(row));
    f.disk->SetRange(from, to);
    f.mainShown.clear();
    const QString path = f.disk->Backup();
    EXPECT_FALSE(path.isEmpty()) << f.shown.join("|").toStdString();
    if (path.isEmpty())
        return {};
    f.WaitForBackup();
    EXPECT_TRUE(!f.mainShown.isEmpty() && f.mainShown[0].contains("Completed!")) << f.mainShown.join("|").toStdString();
    QString text;
    for (const QString& name : QDir(folder).entryList({"*.csv", "*.srt"}, QDir::Files, QDir::Name)) {
        QFile file(QDir(folder).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        text += name.section('.', -1) + ":" + QString::fromLatin1(file.readAll());
    }
    EXPECT_FALSE(text.isEmpty());
    return text;
}

// A card and its ".sd" backups (the simulator's, and one made on the Backup
// page) keep the card's clock in every computer zone: both lists, and the
// time of every CSV row and every subtitle cue of an AVI backup of the same
// shown range.
TEST(CDiskDlg, BackupsKeepTheirCardsClockInEveryComputerZone)
{
    const std::string card = DemoCard();
    ASSERT_FALSE(card.empty()) << "no demo card";
    for (const char* zone : {"UTC", "Asia/Shanghai", "America/New_York"}) {
        SCOPED_TRACE(zone);
        ScopedTz tz(zone);
        QTemporaryDir out;
        DiskDlgFixture f(card);
        ASSERT_TRUE(f.disk->OpenSource(QString::fromStdString(card)));
        const int64_t cardZone = f.main.zoneOffset;
        const QStringList times = ListTimes(f);
        ASSERT_EQ(times.size(), 6);
        EXPECT_EQ(times[0], "2026-03-14 10:30:00");
        const QVector<RecordItem> items = f.disk->Items();
        const int64_t from = items[1].start + cardZone + 2, to = from + 3;
        const QString texts = TextsOfAviBackup(f, 1, from, to, out.filePath("card"));

        // a raw backup of the whole card
        f.disk->SetBackupFormat(CDiskDlg::kRawFormat);
        f.disk->SetBackupFolder(out.path());
        f.disk->SetRange(items[0].start + cardZone, items[1].end + cardZone);
        const QString made = f.disk->Backup();
        ASSERT_FALSE(made.isEmpty()) << f.shown.join("|").toStdString();
        f.WaitForBackup();

        const QString backups[] = {QString::fromStdString(DemoCardDir() + "/demo_card.sd"), made};
        for (const QString& sd : backups) {
            SCOPED_TRACE(sd.toStdString());
            ASSERT_TRUE(f.disk->OpenBackupFile(sd));
            EXPECT_EQ(f.main.zoneOffset, cardZone);
            EXPECT_EQ(ListTimes(f).join('|').toStdString(), times.join('|').toStdString());
            const QString folder = out.filePath(sd == made ? "made" : "simulator");
            EXPECT_EQ(TextsOfAviBackup(f, 1, from, to, folder).toStdString(), texts.toStdString());
        }
    }
}

// A ".sd" of an older version holds no settings (its last index slot is
// zeros): it takes the zone of the card it was made from when that card was
// opened in the session (the backup's identity record names it), else the
// computer's.
TEST(CDiskDlg, BackupWithoutSettingsTakesTheZoneOfItsKnownCard)
{
    const std::string card = DemoCard();
    ASSERT_FALSE(card.empty()) << "no demo card";
    ScopedTz tz("Asia/Shanghai");
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    // the zeroed slots of the backup: its settings, and its identity too
    const auto olderBackup = [&](const char* name, bool identity) {
        const std::string path = out.filePath(name).toStdString();
        fs::copy_file(DemoCardDir() + "/demo_card.sd", path);
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        const std::vector<char> zeros(512, 0);
        f.seekp(std::streamoff(kSdSettings));
        f.write(zeros.data(), std::streamsize(zeros.size()));
        if (!identity) {
            f.seekp(std::streamoff(kSdDiskInfo));
            f.write(zeros.data(), std::streamsize(zeros.size()));
        }
        EXPECT_TRUE(f.good());
        return QString::fromStdString(path);
    };
    const QString named = olderBackup("named.sd", true), nameless = olderBackup("nameless.sd", false);
    const struct {
        const char* name;
        bool cardFirst;  // the card opened before the backup
        QString backup;
        const char* start;  // the first record's start in the list
    } kCases[] = {
        {"its card not opened", false, named, "2026-03-14 17:30:00"},
        {"its card opened", true, named, "2026-03-14 10:30:00"},
        {"a card opened, the backup naming none", true, nameless, "2026-03-14 17:30:00"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        DiskDlgFixture f(card);
        QStringList cardTimes;
        if (c.cardFirst) {
            ASSERT_TRUE(f.disk->OpenSource(QString::fromStdString(card)));
            ASSERT_EQ(f.main.zoneOffset, 3600);
            cardTimes = ListTimes(f);
        }
        ASSERT_TRUE(f.disk->OpenBackupFile(c.backup));
        const QStringList times = ListTimes(f);
        ASSERT_EQ(times.size(), 6);
        EXPECT_EQ(times[0].toStdString(), c.start);
        EXPECT_EQ(times[4].toStdString(), c.start);
        if (c.backup == named && c.cardFirst) {
            EXPECT_EQ(times.join('|').toStdString(), cardTimes.join('|').toStdString());
        }
        if (QString(c.start).endsWith("17:30:00")) {
            EXPECT_EQ(f.main.zoneOffset, f.main.DefaultZoneOffset());
        }
    }
}

// A zone saved in the configuration dialog shows in both lists and the
// pickers at once.
TEST(CDiskDlg, SavedZoneShowsInBothListsAtOnce)
{
    SimulatedDisk sim = MakeCard("savedzone", "settings = 1\nzone_row = 1");
    ASSERT_FALSE(sim.card.empty());
    DiskDlgFixture f(sim.card);
    ASSERT_TRUE(f.disk->OpenSource(QString::fromStdString(sim.card)));
    ASSERT_EQ(f.main.zoneOffset, 0);
    QTreeWidget* rows = f.disk->RecordListCtrl();
    ASSERT_GE(rows->topLevelItemCount(), 1);
    EXPECT_EQ(rows->topLevelItem(0)->text(1), "2026-05-02 08:00:00");
    {
        CConfigDlg dlg(&f.main, 0);
        QStringList said;
        dlg.report = [&](const QString& t) { said << t; };
        dlg.zone->setCurrentIndex(14);  // +08:00
        ASSERT_TRUE(dlg.SaveCardConfig());
        EXPECT_TRUE(said.isEmpty()) << said.join('|').toStdString();
    }
    EXPECT_EQ(f.main.zoneOffset, 8 * 3600);
    EXPECT_EQ(rows->topLevelItem(0)->text(1), "2026-05-02 16:00:00");
    EXPECT_EQ(f.main.RecordListCtrl()->topLevelItem(0)->text(0), "2026-05-02 16:00:00");
    EXPECT_EQ(PickerTexts(f.disk).value(0), "2026-05-02 16:00:00");
    fs::remove_all(sim.dir);
}

// Closing the source and the Format command (cancelled here) leave both
// dialogs without the card: lists, drive choice and backup-file field.
TEST(CDiskDlg, CloseAndFormatEmptyBothDialogs)
{
    const std::string card = DemoCard();
    ASSERT_FALSE(card.empty());
    DiskDlgFixture f(card);
    int formats = 0;
    f.main.runFormat = [&](const QString&) { ++formats; };
    for (int how : {0, 1}) {
        SCOPED_TRACE(how);
        f.disk->FillDriveLists();
        f.disk->LocalList()->setCurrentIndex(0);
        ASSERT_TRUE(f.disk->OpenSource(QString::fromStdString(card)));
        f.disk->BackupFileField()->setText("/tmp/old.sd");
        ASSERT_EQ(f.disk->RecordListCtrl()->topLevelItemCount(), 2);
        if (how == 0)
            f.main.CloseSource();
        else
            f.main.OnCommand(MainDlg::kFormat);
        EXPECT_EQ(f.disk->RecordListCtrl()->topLevelItemCount(), 0);
        EXPECT_TRUE(f.disk->Items().isEmpty());
        EXPECT_EQ(f.main.RecordListCtrl()->topLevelItemCount(), 0);
        EXPECT_TRUE(f.main.Records().isEmpty());
        EXPECT_EQ(f.disk->LocalList()->currentIndex(), -1);
        EXPECT_EQ(f.disk->RemovableList()->currentIndex(), -1);
        EXPECT_TRUE(f.disk->BackupFileField()->text().isEmpty());
        EXPECT_EQ(f.main.currentDrive, -1);
        // Nothing of the old index is left to back up.
        f.shown.clear();
        EXPECT_TRUE(f.disk->Backup().isEmpty());
    }
    EXPECT_EQ(formats, 1);
}

// The finished box names where the backup went.
TEST(CDiskDlg, FinishedBackupNamesTheDestination)
{
    const std::string card = DemoCard();
    ASSERT_FALSE(card.empty());
    DiskDlgFixture f(card);
    f.disk->SetBackupFolder("/tmp/backups");
    f.main.sourcePath = "/dev/card";
    DvxMessage done;
    done.id = kDvxEnd;
    done.lParam = -1;
    f.main.Post(done);
    WAIT_COMPARE(f.mainShown.size(), 1, 5000);
    EXPECT_EQ(f.mainShown[0], "Backup \"/dev/card\" to \"/tmp/backups\" Completed!");
}

// The speed unit the subtitles of an AVI backup of the first row's first
// seconds are written in; -1 when none or more than one shows.
int SubtitleUnit(DiskDlgFixture& f)
{
    QTemporaryDir out;
    f.disk->ShowPage(CDiskDlg::kBackup);
    f.disk->SetBackupFolder(out.path());
    f.disk->SetBackupFormat(CDiskDlg::kAviFormat);
    f.disk->RecordListCtrl()->setCurrentItem(f.disk->RecordListCtrl()->topLevelItem(0));
    const RecordItem first = f.disk->Items().value(0);
    f.disk->SetRange(first.start + f.main.zoneOffset, first.start + f.main.zoneOffset + 3);
    if (f.disk->Backup().isEmpty())
        return -1;
    f.WaitForBackup();
    const QStringList srt = QDir(out.path()).entryList({"*CHN01.srt"}, QDir::Files);
    if (srt.size() != 1)
        return -1;
    std::ifstream in(QDir(out.path()).filePath(srt[0]).toStdString());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int unit = -1;
    for (int u = 0; u < 3; ++u)
        if (text.find(std::string("Speed: ")) != std::string::npos && text.find(SpeedUnitText(u)) != std::string::npos) {
            if (unit != -1)
                return -1;
            unit = u;
        }
    return unit;
}

// One speed unit for the display, the video text and the export (the
// subtitles of an AVI backup): the card's once its gate is passed,
// "SetEDR_Speed" otherwise.
TEST(CDiskDlg, OneSpeedUnitFromTheCardOrTheConfiguration)
{
    struct Case {
        int card;
        int config;
        bool refused;
        int shown;
    };
    const Case cases[] = {{1, 2, false, 1}, {2, 0, false, 2}, {0, 1, false, 0}, {1, 2, true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.card) + "/" + std::to_string(c.config) + (c.refused ? " refused" : ""));
        SimulatedDisk sim =
            MakeCard("unit" + std::to_string(c.card) + std::to_string(c.config),
                     // its one channel with pictures, so that a backup has subtitles
                     "settings = 1\nno_picture_channels = \nspeed_unit = " + std::to_string(c.card) +
                         (c.refused ? "\nuser1 = op\npassword1 = secret" : ""));
        ASSERT_FALSE(sim.card.empty());
        ASSERT_TRUE(WriteConfigInt("SetEDR_Speed", c.config));
        DiskDlgFixture f(sim.card);
        SetGateUi({[](QWidget*, QString*, QString*) { return false; }, [](QWidget*, const QString&) {}});
        EXPECT_EQ(f.disk->OpenSource(QString::fromStdString(sim.card)), !c.refused);
        SetGateUi({});
        EXPECT_EQ(int(f.main.CardSettings().speedUnit), c.shown);
        EXPECT_EQ(f.main.Ctrl()->Edr().speedUnit, c.shown);
        EXPECT_EQ(f.main.MapDlg()->speed_unit, c.shown);
        if (!c.refused) {
            EXPECT_EQ(SubtitleUnit(f), c.shown);
        }
        // A backup holds no settings: the configuration's unit.
        ASSERT_TRUE(f.disk->OpenBackupFile(QString::fromStdString(DemoCardDir() + "/demo_card.sd")));
        EXPECT_EQ(int(f.main.CardSettings().speedUnit), c.config);
        EXPECT_EQ(f.main.Ctrl()->Edr().speedUnit, c.config);
        EXPECT_EQ(f.main.MapDlg()->speed_unit, c.config);
        EXPECT_EQ(SubtitleUnit(f), c.config);
        fs::remove_all(sim.dir);
    }
    WriteConfigInt("SetEDR_Speed", 0);
}

// A listed image file that is not there cannot be opened, and the message
// says so rather than that it holds no card.
TEST(CDiskDlg, MissingListedFileSaysItDoesNotExist)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath("gone.img");
    DiskDlgFixture f(missing.toStdString());
    EXPECT_FALSE(f.disk->OpenSource(missing));
    EXPECT_TRUE(f.disk->Items().isEmpty());
    ASSERT_EQ(f.shown.size(), 1);
    EXPECT_EQ(f.shown[0], "\"" + missing + "\" " +
                              "does not exist: it cannot be opened; check the file's name and folder");
    EXPECT_EQ(f.main.currentDrive, -1);
}

// A card that gives no records says why and what mends it: a card of zeros
// holds no identity records; when its two identity records disagree (a format
// cut short between them) neither its record list nor its settings read.
TEST(CDiskDlg, UnreadableCardSaysWhyAndWhatMendsIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString zeros = dir.filePath("zeros.img");
    std::ofstream(zeros.toStdString(), std::ios::binary).close();
    fs::resize_file(zeros.toStdString(), 0x19000000);
    const SimulatedDisk ids =
        MakeCard("ids", "format_id = 10000\nformat_id2 = 10005\nsettings = 1\nuser1 = op\npassword1 = secret");
    ASSERT_FALSE(ids.card.empty());
    const QString card = QString::fromStdString(ids.card);
    DiskDlgFixture f(zeros.toStdString() + ":" + ids.card);
    // The passwords stored on the card still guard it.
    SetGateUi({[](QWidget*, QString* user, QString* password) {
                   *user = "op";
                   *password = "secret";
                   return true;
               },
               [](QWidget*, const QString& t) { ADD_FAILURE() << t.toStdString(); }});
    const struct {
        QString path, shown;
    } cases[] = {
        {zeros,
         "\"" + zeros + "\" holds no card layout: it has not been formatted as a card; formatting it makes it one"},
        {card, "\"" + card +
                   "\" is a card whose two identity records disagree (10000, 10005): neither its record list nor its "
                   "settings can be read; formatting it again mends that, and clears its recordings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        f.shown.clear();
        EXPECT_TRUE(f.disk->OpenSource(c.path));
        EXPECT_TRUE(f.disk->Items().isEmpty());
        EXPECT_EQ(f.disk->RecordListCtrl()->topLevelItemCount(), 0);
        EXPECT_EQ(f.shown.join("\n").toStdString(), c.shown.toStdString());
    }
    SetGateUi({});
    fs::remove_all(ids.dir);
}

// Sources that hold no card say so; a backup takes the default zone.
TEST(CDiskDlg, SourceWithoutACardSaysSo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString noise = dir.filePath("noise.img"), empty = dir.filePath("empty.sd"), cut = dir.filePath("cut.sd");
    {
        std::ofstream out(noise.toStdString(), std::ios::binary);
        uint32_t x = 2463534242u;
        for (int i = 0; i < 1 << 20; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            out.put(char(x));
        }
        std::ofstream(empty.toStdString(), std::ios::binary);
        const std::string whole = ReadBytes(DemoCardDir() + "/demo_card.sd", 0, 300);
        std::ofstream(cut.toStdString(), std::ios::binary) << whole;
    }
    DiskDlgFixture f(noise.toStdString());
    f.main.SetZoneOffset(7 * 3600);
    EXPECT_TRUE(f.disk->OpenSource(noise));
    EXPECT_TRUE(f.disk->Items().isEmpty());
    ASSERT_EQ(f.shown.size(), 1);
    EXPECT_EQ(f.shown[0], "\"" + noise + "\" holds no card layout: it has not been formatted as a card; " +
                              "formatting it makes it one");
    EXPECT_EQ(f.main.zoneOffset, f.main.DefaultZoneOffset());
    f.main.SetZoneOffset(7 * 3600);
    for (const QString& file : {noise, empty, cut}) {
        SCOPED_TRACE(file.toStdString());
        f.shown.clear();
        EXPECT_FALSE(f.disk->OpenBackupFile(file));
        ASSERT_EQ(f.shown.size(), 1);
        EXPECT_TRUE(f.shown[0].endsWith("holds no card layout"));
        EXPECT_EQ(f.main.zoneOffset, f.main.DefaultZoneOffset());
    }
}

// Columns of list that cut their heading or a row's text at the list's font
// (the item view's text margins taken off the column width); a list that
// wraps its texts may take them on several lines.
QStringList CutCells(QTreeWidget* list)
{
    QStringList cut;
    const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    auto need = [&](const QFontMetrics& fm, const QString& text, int width) {
        if (!list->wordWrap())
            return fm.horizontalAdvance(text);
        return fm.boundingRect(QRect(0, 0, std::max(1, width - margin), 1000), Qt::TextWordWrap, text).width();
    };
    for (int c = 0; c < list->columnCount(); ++c) {
        const int width = list->columnWidth(c);
        const QString heading = list->headerItem()->text(c);
        if (need(list->header()->fontMetrics(), heading, width) + margin > width)
            cut << QString("heading %1 in %2 px").arg(heading).arg(width);
        for (int r = 0; r < list->topLevelItemCount(); ++r) {
            const QString text = list->topLevelItem(r)->text(c);
            if (need(list->fontMetrics(), text, width) + margin > width)
                cut << QString("row %1 \"%2\" in %3 px").arg(r).arg(text).arg(width);
        }
    }
    return cut;
}

// Both record lists hold their times and types whole at the program's font,
// for the demo card in several zones and for the widest times and the
// longest type texts.
TEST(CDiskDlg, ListColumnsHoldTheirText)
{
    const std::string card = DemoCard();
    ASSERT_FALSE(card.empty()) << "no demo card";
    for (const char* zone : {"UTC", "Asia/Shanghai", "America/St_Johns"}) {
        SCOPED_TRACE(zone);
        ScopedTz tz(zone);
        DiskDlgFixture f(card);
        ASSERT_TRUE(f.disk->OpenSource(QString::fromStdString(card)));
        ASSERT_GT(f.disk->RecordListCtrl()->topLevelItemCount(), 0);
        EXPECT_EQ(CutCells(f.disk->RecordListCtrl()), QStringList()) << "disk list";
        EXPECT_EQ(CutCells(f.main.RecordListCtrl()), QStringList()) << "main list";

        // Wide digits in every field, each type text, at a zone of +12:45.
        f.main.SetZoneOffset(12 * 3600 + 45 * 60);
        const int64_t wide = QDateTime(QDate(2008, 8, 28), QTime(8, 58, 58), Qt::UTC).toSecsSinceEpoch();
        const struct {
            int type, kind;
        } types[] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {0, 2}, {0, 8}};
        QVector<RecordItem> items;
        for (const auto& t : types) {
            RecordItem it;
            it.start = wide;
            it.end = wide + 3600;
            it.type = EventTypeName(t.type, t.kind, 0);
            items << it;
        }
        f.main.SetRecordList(items);
        EXPECT_EQ(f.main.RecordListCtrl()->topLevelItem(0)->text(0), "2008-08-28 21:43:58");
        EXPECT_EQ(CutCells(f.main.RecordListCtrl()), QStringList()) << "main list, longest texts";
    }
}

// A backup cut inside its last record lists every record and says where its
// readable data ends, in the zone the lists show.
TEST(CDiskDlg, CutBackupSaysWhereItsDataEnds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cut = dir.filePath("cut.sd");
    const std::string whole = DemoCardDir() + "/demo_card.sd";
    // One byte short of the last block's last chunk.
    CStoDrive file;
    ASSERT_TRUE(file.OpenFile(whole, false));
    CCardIndex index;
    ASSERT_TRUE(index.LoadBackup(file));
    const CardBlock& last = index.Blocks().back();
    const uint64_t size = last.dataPos + (uint64_t(last.rec.endCounter) - last.rec.startCounter + 1) * kCardChunkSize - 1;
    fs::copy_file(whole, cut.toStdString());
    fs::resize_file(cut.toStdString(), size);
    for (const char* zone : {"UTC", "Asia/Shanghai"}) {
        SCOPED_TRACE(zone);
        ScopedTz tz(zone);
        DiskDlgFixture f(cut.toStdString());
        ASSERT_TRUE(f.disk->OpenBackupFile(cut));
        QTreeWidget* rows = f.disk->RecordListCtrl();
        ASSERT_EQ(rows->topLevelItemCount(), 2);
        ASSERT_EQ(f.shown.size(), 1);
        const QString prefix = "\"" + cut + "\" is cut at byte " + QString::number(size) + ": its data ends at ";
        ASSERT_TRUE(f.shown[0].startsWith(prefix)) << f.shown[0].toStdString();
        const QString at = f.shown[0].mid(prefix.size());
        EXPECT_GE(at, rows->topLevelItem(1)->text(1));
        EXPECT_LE(at, rows->topLevelItem(1)->text(3));
    }
}

}  // namespace

#endif
