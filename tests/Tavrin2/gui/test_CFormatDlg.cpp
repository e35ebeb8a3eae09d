// The format dialog and the front check on scratch card images: what it
// asks and tells, what it refuses, and what the card reads back as.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "AppConfig.h"
#include "BootImage.h"
#include "CFormatDlg.h"
#include "CardDisk.h"
#include "CardFormat.h"
#include "CardIndex.h"
#include "CheckRawDataImage.h"
#include "DriveClaim.h"
#include "DriveEject.h"
#include "DriveMounts.h"
#include "PasswordGate.h"
#include "StoDrive.h"
#include "Tavrin2/engine/CardTestImage.h"

#ifdef QUORBIN_CARD_SCENARIOS
#include "support/Recsim.h"
#endif

namespace {

// Being 64-bit, it makes card sizes multiply without overflow: the 2576 MiB card below is
// 2701131776 bytes, more than a 32-bit int holds.
constexpr uint64_t kMiB = 1 << 20;
const char* const kMount = "/media/CARD";

// The boxes the dialog shows, answered by the test.
class Boxes {
public:
    // Both handlers capture this object, so it must stay alive and in place for as long as the
    // dialog may show a box. The answer is fixed when the object is built and is given to whatever
    // question comes up.
    explicit Boxes(bool yes = true)
    {
        FormatUi ui;
        ui.ask = [this, yes](QWidget*, const QString& text) {
            asked << text;
            return yes;
        };
        ui.tell = [this](QWidget*, const QString& text) { told << text; };
        SetFormatUi(ui);
    }
    // The handlers are set process-wide, so they are replaced by a default FormatUi here.
    // Otherwise a later test would call into a destroyed object.
    ~Boxes() { SetFormatUi(FormatUi()); }
    QStringList asked, told;
};

// The gate's prompt: typed entries, or a check run while it asks.
class Gate {
public:
    // A null user stands for Cancel.
    Gate(const char* user, const char* password, std::function<void()> whileAsked = nullptr)
    {
        // A prompt is first counted, then the check runs, and then the entries are given. The
        // check therefore sees the card as it is while the user would still be typing, before the
        // gate has an answer.
        GateUi ui;
        ui.ask = [this, user, password, whileAsked](QWidget*, QString* u, QString* p) {
            ++asked;
            if (whileAsked)
                whileAsked();
            // This comes before the assignments, because a null user has no text to hand over;
            // both output strings then stay as the caller passed them.
            if (!user)
                return false;
            *u = user;
            *p = password;
            return true;
        };
        // Counting refusals apart from prompts lets a test tell a rejected password (asked 1,
        // refused 1) from a gate that was never reached.
        ui.refuse = [this](QWidget*, const QString&) { ++refused; };
        SetGateUi(ui);
    }
    ~Gate() { SetGateUi(GateUi()); }
    int asked = 0;
    int refused = 0;
};

// The card stands for a mounted removable card until it is unmounted
// (or, with busy, never).
class MountedCard {
public:
    // Puts a one-entry mount table in place that ties the image path to the mount point, and an
    // unmount hook that acts on that table. Tests can then read from MountTable whether an unmount
    // has happened.
    MountedCard(const std::string& image, bool busy = false, std::string point = kMount)
    {
        SetMountTable({{image, 62 * 512, (62 + 166346) * 512ull, point, 1, true}});
        // A busy card answers EBUSY and keeps its table entry. Any other card succeeds and empties
        // the table, so code that looks at the mounts afterwards finds the card gone.
        SetUnmountHook([busy](const std::string&) {
            if (busy)
                return EBUSY;
            SetMountTable({});
            return 0;
        });
    }
    ~MountedCard()
    {
        // Hook and table outlive this object unless they are undone here, and a later test would
        // then still find a mounted card that has no image behind it.
        SetUnmountHook(nullptr);
        ClearMountTable();
    }
};

// The bytes a format or repair would change.
std::string Snapshot(const CardTestImage& card)
{
    // Joins the boot image, both disk-information sectors, the first 4096 bytes of the index, the
    // settings sector and the start of the zeroed area. Two equal snapshots show that none of
    // these ranges changed; bytes outside them are not compared.
    return card.ReadBytes(0, kBootImageBytes) + card.ReadBytes(kCardDiskInfo1, 512) +
           card.ReadBytes(kCardDiskInfo2, 512) + card.ReadBytes(kCardIndex1, 4096) +
           card.ReadBytes(kCardSettings, 512) + card.ReadBytes(kFormatZeroStart, 4096);
}

// Picks a drive as a user would: radio button, list, entry. It returns false when the entry is not
// offered or when choosing it leaves the Format button disabled, so callers also use it to check
// that a drive is not listed.
bool Choose(CFormatDlg& dlg, bool removable, const std::string& entry)
{
    (removable ? dlg.RemovableRadio() : dlg.LocalRadio())->setChecked(true);
    // The lists are filled again on each call, so a card mounted since the dialog was built shows
    // up under its new name.
    dlg.FillDriveLists();
    QComboBox* list = removable ? dlg.RemovableList() : dlg.LocalList();
    int i = list->findText(QString::fromStdString(entry));
    // A missing entry gives index -1, which clears the combo box's choice, so no earlier selection
    // stays behind.
    list->setCurrentIndex(i);
    return i >= 0 && dlg.FormatButton()->isEnabled();
}

// Puts one account, alice with secret1, on the card so that the password gate has something to ask
// for. Callers pass the id the card was formatted with, which keeps the settings record in step
// with the disk information.
void WriteAccounts(CardTestImage& card, uint32_t id)
{
    // Zeroing the record first leaves the fields that are not set below empty instead of holding
    // stack contents.
    CardSettingsRecord s{};
    InitSettingsRecord(&s, id);
    std::strcpy(s.user1, "alice");
    std::strcpy(s.password1, "secret1");
    card.WriteSettings(s);
}

// Gives the program folder in the form of a mount point, without a trailing slash: "/opt/x/"
// becomes "/opt/x". The own-disk cases use the result both as the mount point and as the path they
// choose or check.
std::string ProgramMount()
{
    QString folder = TheAppConfig().ProgramFolder();
    if (folder.endsWith('/'))
        folder.chop(1);
    return folder.toStdString();
}

TEST(CFormatDlg, ControlsAtStart)
{
    CFormatDlg dlg(nullptr);
    EXPECT_EQ(dlg.windowTitle(), "Format Tool Dialog");
    // A path to an image file changes the title, while the mount point on the next line leaves the
    // usual one.
    EXPECT_EQ(CFormatDlg(nullptr, nullptr, "/cards/backup.SD").windowTitle(), "Please selected valid Disk");
    EXPECT_EQ(CFormatDlg(nullptr, nullptr, "/media/CARD").windowTitle(), "Format Tool Dialog");
    EXPECT_TRUE(dlg.Fat32Box()->isChecked());  // checked even when hidden
    EXPECT_TRUE(dlg.Fat32Box()->isHidden());
    EXPECT_TRUE(dlg.LocalRadio()->isChecked());
    EXPECT_FALSE(dlg.RemovableList()->isEnabled());
    EXPECT_FALSE(dlg.FormatButton()->isEnabled());
    EXPECT_FALSE(dlg.RestoreButton()->isEnabled());
    EXPECT_EQ(dlg.Progress()->maximum(), 100);
    // The label is looked up by its object name. The ASSERT that follows stops the test before a
    // null pointer would be used.
    auto* version = dlg.findChild<QLabel*>("1162");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), "2011-12-28 V2.0.6.6");
    ASSERT_GE(dlg.LanguageList()->count(), 1);
    // The item data holds the language number; the test below picks this same entry and expects 0
    // to be stored.
    EXPECT_EQ(dlg.LanguageList()->itemData(0).toInt(), 0);
    // Switching the radio button must swap the two lists, enabling one and disabling the other, so
    // that a single list is open for choosing.
    dlg.RemovableRadio()->setChecked(true);
    EXPECT_TRUE(dlg.RemovableList()->isEnabled());
    EXPECT_FALSE(dlg.LocalList()->isEnabled());
}

TEST(CFormatDlg, LanguageChoiceTakesEffectAtRestart)
{
    CFormatDlg dlg(nullptr);
    Boxes boxes;
    // The configuration object is shared by all tests in the process, so the old choice is kept
    // here and put back at the end.
    const int before = TheAppConfig().ChosenLanguage();
    // Emitting activated directly stands for the user picking the entry. It works even when entry
    // 0 is already the current one, where setting the index would signal no change.
    emit dlg.LanguageList()->activated(0);
    EXPECT_EQ(TheAppConfig().ChosenLanguage(), 0);
    EXPECT_EQ(boxes.told, QStringList{"After change language settings please restart program"});
    TheAppConfig().SetChosenLanguage(before);
}

// Every drive the disk dialog offers: a listed image by its path, with or
// without a partition table; a mounted one by its mount point only.
TEST(CFormatDlg, DriveListsOfferWhatTheDiskDialogOffers)
{
    CardTestImage card("card.img", 1024 * kMiB);
    CFormatDlg dlg(nullptr);
    EXPECT_TRUE(Choose(dlg, false, card.Path()));
    // With a boot image at offset 0 the same file now has a partition table, and it must still be
    // offered under its path.
    std::vector<uint8_t> front = BuildBootImage();
    card.WriteBytes(0, front.data(), front.size());
    EXPECT_TRUE(Choose(dlg, false, card.Path()));
    MountedCard mounted(card.Path());
    // Once mounted, the image path has to disappear from the local list; the card is found under
    // its mount point among the removable drives instead.
    EXPECT_FALSE(Choose(dlg, false, card.Path()));
    EXPECT_TRUE(Choose(dlg, true, kMount));
    EXPECT_TRUE(dlg.RestoreButton()->isEnabled());
}

// A prepared card listed in QUORBIN_DRIVES formats as a drive.
TEST(CFormatDlg, ListedImageWithAFrontFormats)
{
    CardTestImage card("card.img", 1024 * kMiB);
    // The card gets an id and 32 blocks first, and the front is written over its start afterwards,
    // so the format meets a card that has both.
    card.Format(10005, 32);
    std::vector<uint8_t> front = BuildBootImage();
    card.WriteBytes(0, front.data(), front.size());
    CFormatDlg dlg(nullptr);
    ASSERT_TRUE(Choose(dlg, false, card.Path()));
    Boxes boxes;
    dlg.FormatDisk();
    EXPECT_EQ(boxes.told, QStringList{"Format Finished, Please re-Insert This Disk"});
    CardDiskInfoRecord info{};
    EXPECT_TRUE(ReadDiskInfoPair(0, &info));
    // A format raises the id by 5, so 10005 becomes 10010. Reading the pair also requires the two
    // copies to agree.
    EXPECT_EQ(info.formatId, 10010u);
}

// A blank card of more than 128 blocks gets 10000, chosen as a drive: the
// front is written even without the FAT32 box.
TEST(CFormatDlg, BlankCardGetsTheFirstId)
{
    // The size is 384 + 137 * 16 = 2576 MiB, the figure the question shows. Of the 137 units of 16
    // MiB, 129 come back as the block count, just past 128.
    CardTestImage card("card.img", (384 + (129 + 8) * 16) * kMiB);
    CFormatDlg dlg(nullptr);
    dlg.Fat32Box()->setChecked(false);
    ASSERT_TRUE(Choose(dlg, false, card.Path()));
    Boxes boxes;
    dlg.FormatDisk();
    // This must be an ASSERT, since the next line indexes the first question and would run off an
    // empty list.
    ASSERT_EQ(boxes.asked.size(), 1);
    EXPECT_EQ(boxes.asked[0], QString("Format this disk - %1 (2576 MB)?").arg(QString::fromStdString(card.Path())));
    EXPECT_EQ(boxes.told, QStringList{"Format Finished, Please re-Insert This Disk"});
    CardDiskInfoRecord info{};
    EXPECT_TRUE(ReadDiskInfoPair(0, &info));
    EXPECT_EQ(info.formatId, 10000u);
    EXPECT_EQ(info.blockCount, 129);
    // The front is read back from the card itself, which shows it was written although the box was
    // cleared above.
    std::string s0 = card.ReadBytes(0, 512);
    EXPECT_TRUE(CardFrontSound(reinterpret_cast<const uint8_t*>(s0.data())));
    EXPECT_EQ(dlg.Progress()->value(), 100);
    // After a finished format the list is empty, so another format needs the drives to be listed
    // and chosen again, as GateBeforeAnyWrite does after its refusal.
    EXPECT_EQ(dlg.LocalList()->count(), 0);
    EXPECT_EQ(dlg.windowTitle(), "Format Tool Dialog");
}

// One way a format can be turned down: the card to build, how it is presented, the answer to the
// question, and the texts expected. The question is compared as a prefix and the message as a
// whole.
struct RefusalCase {
    const char* name;
    uint64_t mib;
    uint32_t formatId;  // 0: blank
    enum { Drive, Mounted, Busy, Locked, OwnDisk, Nothing } how;
    bool answer;
    const char* asked;  // "" when nothing is asked
    const char* told;   // "" when nothing is told
};

// Together the rows pin the order of the checks. Nothing chosen and the player's own disk stop
// before the question, and the size is judged after it but before the unmount. For that reason the
// mounted 400 MiB card is busy: had the unmount been tried first, its message would differ. A
// blank card of 1024 MiB has (1024 - 384) / 16 - 8 = 32 blocks and is refused, whereas an already
// formatted card of that size is accepted elsewhere.
const RefusalCase kRefusals[] = {
    {"CardOf400MiB", 400, 10005, RefusalCase::Drive, true, "Format this disk", "Sorry, this disk is too low space"},
    {"BlankCardOf32Blocks", 1024, 0, RefusalCase::Drive, true, "Format this disk",
     "Sorry, this disk is too low space"},
    {"MountedCardOf400MiBStaysMounted", 400, 10005, RefusalCase::Busy, true, "Format this disk",
     "Sorry, this disk is too low space"},
    {"AnsweredNo", 1024, 10005, RefusalCase::Drive, false, "Format this disk", ""},
    {"UnmountRefused", 1024, 10005, RefusalCase::Busy, true, "Format this disk",
     "Please close all file in this disk, and retry"},
    {"ImageInUse", 1024, 10005, RefusalCase::Locked, true, "Format this disk",
     "Please close all file in this disk, and retry"},
    {"PlayersOwnDisk", 1024, 10005, RefusalCase::OwnDisk, true, "",
     "Error, Player's path is the same as this format disk"},
    {"NothingChosen", 1024, 10005, RefusalCase::Nothing, true, "", "Please Select a Device"},
};

// GoogleTest finds this by argument lookup and prints the case name in failure output instead of
// the raw bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class FormatRefusals : public testing::TestWithParam<RefusalCase> {};

// Builds the card and the obstacle the case asks for, runs the format, and compares both the boxes
// and the card. Whatever the reason for the refusal, the snapshot must be unchanged.
TEST_P(FormatRefusals, NothingWritten)
{
    const RefusalCase& c = GetParam();
    CardTestImage card("card.img", c.mib * kMiB);
    if (c.formatId)
        card.Format(c.formatId, 8);
    const std::string before = Snapshot(card);
    // An optional lets the card be mounted in some cases and not in others, while the mount still
    // lasts to the end of the test.
    std::optional<MountedCard> mounted;
    std::string entry = card.Path();
    bool removable = false;
    if (c.how == RefusalCase::Busy) {
        mounted.emplace(card.Path(), true);
        entry = kMount;
        removable = true;
    } else if (c.how == RefusalCase::OwnDisk) {
        // This mount is also set to refuse unmounting, so if the own-disk check were passed over,
        // another message would appear and the case would fail.
        mounted.emplace(card.Path(), true, ProgramMount());
        entry = ProgramMount();
        removable = true;
    }
    // The player's own reader holds the image open.
    CStoDrive reader;
    // Declared outside the condition, the reader keeps the image open through FormatDisk; opened
    // in an inner scope it would be closed again before the format starts.
    if (c.how == RefusalCase::Locked) {
        ASSERT_TRUE(reader.OpenFile(card.Path(), false));
    }
    CFormatDlg dlg(nullptr);
    // In the Nothing case FormatDisk is called with no drive chosen. The button would be disabled
    // then, so the call has to be direct to reach the message.
    if (c.how != RefusalCase::Nothing) {
        ASSERT_TRUE(Choose(dlg, removable, entry));
    }
    Boxes boxes(c.answer);
    dlg.FormatDisk();
    if (*c.asked) {
        ASSERT_EQ(boxes.asked.size(), 1);
        // The question must name the drive by the entry that was chosen, a mount point or an image
        // path. The size that follows is left unchecked here.
        EXPECT_TRUE(boxes.asked[0].startsWith(QString(c.asked) + " - " + QString::fromStdString(entry)))
            << boxes.asked[0].toStdString();
    } else {
        EXPECT_TRUE(boxes.asked.isEmpty());
    }
    if (*c.told) {
        EXPECT_EQ(boxes.told, QStringList{c.told});
    } else {
        EXPECT_TRUE(boxes.told.isEmpty());
    }
    EXPECT_EQ(Snapshot(card), before);
}

// The case names become test names as they are, and GoogleTest accepts no spaces there, which is
// why they are written as single words.
INSTANTIATE_TEST_SUITE_P(Card, FormatRefusals, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& i) { return i.param.name; });

// The gate runs on the record read from the card before anything is
// written, and a refused gate writes nothing.
TEST(CFormatDlg, GateBeforeAnyWrite)
{
    CardTestImage card("card.img", 1024 * kMiB);
    card.Format(10005, 32);
    WriteAccounts(card, 10005);
    const std::string before = Snapshot(card);
    CFormatDlg dlg(nullptr);
    ASSERT_TRUE(Choose(dlg, false, card.Path()));
    // One set of boxes serves both attempts, so the told list must still be empty after the
    // refusal and holds the final message after the second try.
    Boxes boxes;
    {
        // Starting from false, the flag becomes true only if the gate really asks and the card
        // equals the snapshot at that moment. A gate that is skipped fails the test as well.
        bool unchanged = false;
        Gate gate("alice", "wrong", [&] { unchanged = Snapshot(card) == before; });
        dlg.FormatDisk();
        EXPECT_EQ(gate.asked, 1);
        EXPECT_EQ(gate.refused, 1);
        EXPECT_TRUE(unchanged);
    }
    EXPECT_EQ(Snapshot(card), before);
    EXPECT_TRUE(boxes.told.isEmpty());
    ASSERT_TRUE(Choose(dlg, false, card.Path()));
    {
        bool unchanged = false;
        Gate gate("alice", "secret1", [&] { unchanged = Snapshot(card) == before; });
        dlg.FormatDisk();
        EXPECT_EQ(gate.asked, 1);
        EXPECT_TRUE(unchanged);
    }
    EXPECT_EQ(boxes.told.last(), "Format Finished, Please re-Insert This Disk");
    CardSettingsRecord s{};
    EXPECT_TRUE(ReadSettingsRecord(0, &s));
    // The accounts survive a format: the settings record is written again with the new id 10010
    // and still holds the old password.
    EXPECT_EQ(s.formatId, 10010u);
    EXPECT_STREQ(s.password1, "secret1");
}

// A mounted card refused by the gate (a wrong password, Cancel) is left
// mounted and unwritten, for a format and for a restore; the gate holds even
// when the disk-information pair disagrees.
TEST(CFormatDlg, RefusedGateLeavesTheCardMounted)
{
    // The three loops make eight combinations, each with a fresh card. The trace line names the
    // combination, since all of them fail at the same source lines.
    for (bool restore : {false, true})
        for (bool disagree : {false, true})
            for (const char* user : {"alice", static_cast<const char*>(nullptr)}) {
                SCOPED_TRACE(std::string(restore ? "restore" : "format") + (disagree ? ", pair disagrees" : "") +
                             (user ? ", wrong password" : ", cancelled"));
                CardTestImage card("card.img", 1024 * kMiB);
                card.Format(10005, 32);
                WriteAccounts(card, 10005);
                // Rewriting just the first copy gives 10010 there against 10005 in the second, so
                // the pair disagrees while the accounts remain in the settings record.
                if (disagree)
                    card.WriteDiskInfo(kCardDiskInfo1, 10010, 32);
                const std::string before = Snapshot(card);
                MountedCard mounted(card.Path());
                CFormatDlg dlg(nullptr);
                ASSERT_TRUE(Choose(dlg, true, kMount));
                Boxes boxes;
                Gate gate(user, "wrong");
                restore ? dlg.RestoreDisk() : dlg.FormatDisk();
                EXPECT_EQ(gate.asked, 1);
                // MountedCard's hook would empty the table on an unmount, so one remaining entry
                // proves that no unmount took place before the gate decided.
                EXPECT_EQ(MountTable().size(), 1u);
                EXPECT_TRUE(boxes.told.isEmpty());
                EXPECT_EQ(Snapshot(card), before);
            }
}

// A card chosen by its mount point is ejected after the format (medium
// removal allowed, then START STOP UNIT with the eject bit); a refused
// eject is told. An image has nothing to eject.
TEST(CFormatDlg, FormatEjectsTheCard)
{
    // In the SCSI commands, byte 4 of 0x1E is zero to allow removal, and in 0x1B the value 0x02
    // sets the load/eject bit with the start bit clear.
    const std::vector<uint8_t> allow = {0x1E, 0, 0, 0, 0, 0}, eject = {0x1B, 0, 0, 0, 0x02, 0};
    for (int answer : {0, EIO}) {
        CardTestImage card("card.img", 1024 * kMiB);
        card.Format(10005, 32);
        std::vector<std::vector<uint8_t>> sent;
        SetStandInDevice(card.Path(), [&](const std::vector<uint8_t>& cdb) {
            sent.push_back(cdb);
            return answer;
        });
        {
            MountedCard mounted(card.Path());
            CFormatDlg dlg(nullptr);
            ASSERT_TRUE(Choose(dlg, true, kMount));
            Boxes boxes;
            dlg.FormatDisk();
            // Both commands are expected in both passes: a failure to allow removal does not keep
            // the eject from being sent.
            EXPECT_EQ(sent, (std::vector<std::vector<uint8_t>>{allow, eject}));
            EXPECT_EQ(boxes.told, QStringList{answer == 0 ? QString("Format Finished, Please re-Insert This Disk")
                                                          : QString("Format Finished, Please re-Insert This Disk\n"
                                                                    "This disk could not be ejected, please remove "
                                                                    "it by hand")});
        }
        // The handler refers to the local list of commands, so it has to be removed before that
        // list goes out of scope at the end of the pass.
        SetStandInDevice(card.Path(), nullptr);
        // The format wrote 10010 and the next one would use 10015. That this holds for both
        // answers shows a failed eject does not undo the format.
        EXPECT_EQ(NextFormatId(0), 10015u);
    }
    CardTestImage image("card.img", 1024 * kMiB);
    EXPECT_EQ(EjectDrive(image.Path()), EjectResult::NothingToEject);
    EXPECT_EQ(EjectDrive(image.Folder() + "/missing"), EjectResult::Failed);
}

TEST(CFormatDlg, FailedWriteIsReportedAsFailed)
{
    CardTestImage card("card.img", 1024 * kMiB);
    card.Format(10005, 32);
    CFormatDlg dlg(nullptr);
    ASSERT_TRUE(Choose(dlg, false, card.Path()));
    Boxes boxes;
    // Matching both offset and length makes the write of the second disk-information copy fail,
    // while writes before it go through.
    SetClaimWriteFault([](uint64_t off, uint64_t n) { return off == kCardDiskInfo2 && n == 512; });
    dlg.FormatDisk();
    SetClaimWriteFault(nullptr);
    EXPECT_EQ(boxes.told, QStringList{"Write Disk Error: 0x00000005, Please re-insert Disk!"});
    EXPECT_EQ(NextFormatId(0), 10015u);  // the first copy carries the new id
    CardDiskInfoRecord info{};
    // The first copy holds 10010 and the second still 10005, so reading the pair has to fail.
    EXPECT_FALSE(ReadDiskInfoPair(0, &info));
}

// Restore: chosen by its mount point the card becomes one FAT32 disk;
// chosen as a drive it is left zeroed. A failed write is reported.
TEST(CFormatDlg, Restore)
{
    for (bool byMount : {true, false}) {
        CardTestImage card("card.img", 1024 * kMiB);
        card.Format(10005, 32);
        std::optional<MountedCard> mounted;
        if (byMount)
            mounted.emplace(card.Path());
        CFormatDlg dlg(nullptr);
        // The same image is reached once through its mount point and once through its path; that
        // choice alone decides between the two outcomes checked below.
        ASSERT_TRUE(Choose(dlg, byMount, byMount ? kMount : card.Path()));
        Boxes boxes;
        dlg.RestoreDisk();
        ASSERT_EQ(boxes.asked.size(), 1);
        EXPECT_TRUE(boxes.asked[0].startsWith("Restore this disk - ")) << boxes.asked[0].toStdString();
        EXPECT_EQ(boxes.told, QStringList{"Restore Disk Completed, Please re-Insert This Disk"});
        EXPECT_EQ(card.ReadBytes(kCardDiskInfo1, 512), std::string(512, '\0'));
        std::string mbr = card.ReadBytes(0, 512);
        // Partition entries start at byte 446 of the first sector, and byte 4 of an entry is its
        // type; 0x0C is FAT32 with LBA addressing. Byte 510 is the first half of the 0x55 0xAA
        // signature. On a zeroed card both are 0.
        EXPECT_EQ(uint8_t(mbr[446 + 4]), byMount ? 0x0C : 0x00) << byMount;
        EXPECT_EQ(uint8_t(mbr[510]), byMount ? 0x55 : 0x00) << byMount;
    }
    CardTestImage card("card.img", 1024 * kMiB);
    card.Format(10005, 32);
    CFormatDlg dlg(nullptr);
    ASSERT_TRUE(Choose(dlg, false, card.Path()));
    Boxes boxes;
    // The fault is tied to the offset alone, so a write that starts there fails whatever its
    // length.
    SetClaimWriteFault([](uint64_t off, uint64_t) { return off == kRestoreZeroStart; });
    dlg.RestoreDisk();
    SetClaimWriteFault(nullptr);
    EXPECT_EQ(boxes.told, QStringList{"Write Disk Error: 0x00000005, Please re-insert Disk!"});
}

TEST(CFormatDlg, RestoreRefusedByTheGate)
{
    CardTestImage card("card.img", 1024 * kMiB);
    card.Format(10005, 32);
    WriteAccounts(card, 10005);
    const std::string before = Snapshot(card);
    CFormatDlg dlg(nullptr);
    ASSERT_TRUE(Choose(dlg, false, card.Path()));
    Boxes boxes;
    // The password is alice's but the user is not, so the pair as a whole must match an account.
    Gate gate("bob", "secret1");
    dlg.RestoreDisk();
    EXPECT_EQ(gate.refused, 1);
    EXPECT_EQ(Snapshot(card), before);
}

// The front check: a sound front passes without a question or a write,
// whatever its CHS and boot-flag bytes.
TEST(CheckRawDataImage, SoundFrontPassesWithoutWriting)
{
    CardTestImage card("card.img", 1024 * kMiB);
    std::vector<uint8_t> front = BuildBootImage();
    front[446] = 0x80;      // boot flag
    front[446 + 1] = 0x01;  // CHS bytes
    front[446 + 5] = 0xFE;
    front[446 + 6] = 0xFF;
    front[446 + 7] = 0xFF;
    card.WriteBytes(0, front.data(), front.size());
    const std::string before = Snapshot(card);
    Boxes boxes;
    // The faults make the test stricter than comparing contents: rewriting identical bytes would
    // leave the snapshot equal, but here it would fail and be noticed.
    SetClaimWriteFault([](uint64_t, uint64_t) { return true; });  // any write would fail
    EXPECT_TRUE(CheckRawDataImage(nullptr, QString::fromStdString(card.Path()), 0, true));
    SetClaimWriteFault(nullptr);
    EXPECT_TRUE(boxes.asked.isEmpty());
    EXPECT_TRUE(boxes.told.isEmpty());
    EXPECT_EQ(Snapshot(card), before);
}

// The expected result serves twice, as the return value of the check and as whether the card's
// front is sound afterwards, since the check succeeds exactly when the repair was done.
struct RepairCase {
    const char* name;
    enum { Drive, Mounted, Busy, OwnDisk, Failing } how;
    bool answer;
    bool result;
    bool asked;
    const char* told;
};

// The own disk is turned down before any question, as for a format, but with a text of its own.
// Answering no returns false without a message.
const RepairCase kRepairs[] = {
    {"Yes", RepairCase::Drive, true, true, true, ""},
    {"No", RepairCase::Drive, false, false, true, ""},
    {"MountedCardIsUnmounted", RepairCase::Mounted, true, true, true, ""},
    {"UnmountRefused", RepairCase::Busy, true, false, true, "Please close all file in this disk, and retry"},
    {"PlayersOwnDisk", RepairCase::OwnDisk, true, false, false,
     "found Tavrin2 data, but disk format error, please copy player to local disk, and retry"},
    {"WritesFail", RepairCase::Failing, true, false, true, "Write Disk Error: 0x00000005, Please re-insert Disk!"},
};

void PrintTo(const RepairCase& c, std::ostream* os)
{
    *os << c.name;
}

class FrontRepair : public testing::TestWithParam<RepairCase> {};

// A damaged front on a card with records: asked once, naming the drive,
// and refused where the format would be. The records stay readable.
TEST_P(FrontRepair, AskedOnceAndRefusedLikeAFormat)
{
    const RepairCase& c = GetParam();
    CardTestImage card(32);
    card.Format(10005, 32);
    // One record block carrying the card's own format id is written to the index, so there is
    // something to find when the index is loaded at the end.
    card.WriteBlock(kCardIndex1, TestBlock(1, 100, 110, 10005));
    const std::string before = Snapshot(card);
    std::optional<MountedCard> mounted;
    std::string path = card.Path();
    if (c.how == RepairCase::Mounted || c.how == RepairCase::Busy) {
        mounted.emplace(card.Path(), c.how == RepairCase::Busy);
        path = kMount;
    }
    if (c.how == RepairCase::OwnDisk) {
        mounted.emplace(card.Path(), true, ProgramMount());
        path = ProgramMount();
    }
    // The fault covers every write and is cleared straight after the call, so it cannot reach
    // later tests.
    if (c.how == RepairCase::Failing)
        SetClaimWriteFault([](uint64_t, uint64_t) { return true; });
    Boxes boxes(c.answer);
    EXPECT_EQ(CheckRawDataImage(nullptr, QString::fromStdString(path), 0, true), c.result);
    SetClaimWriteFault(nullptr);
    if (c.asked) {
        EXPECT_EQ(boxes.asked, QStringList{QString("found Tavrin2 data, but disk format error, force format - %1?")
                                               .arg(QString::fromStdString(path))});
    } else {
        EXPECT_TRUE(boxes.asked.isEmpty());
    }
    if (*c.told) {
        EXPECT_EQ(boxes.told, QStringList{c.told});
    } else {
        EXPECT_TRUE(boxes.told.isEmpty());
    }
    std::string s0 = card.ReadBytes(0, 512);
    EXPECT_EQ(CardFrontSound(reinterpret_cast<const uint8_t*>(s0.data())), c.result);
    if (!c.result) {
        EXPECT_EQ(Snapshot(card), before);
    }
    // Ending the mount first puts the mount table and the hook back, so that drive 0 is opened
    // below as a plain image again.
    mounted.reset();
    CStoDrive d;
    CCardIndex index;
    ASSERT_TRUE(d.OpenDrive(0, false));
    ASSERT_TRUE(index.LoadCard(d));
    // The block written before the check must still be there whether the front was repaired,
    // refused or failed.
    EXPECT_EQ(index.Blocks().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Card, FrontRepair, testing::ValuesIn(kRepairs),
                         [](const testing::TestParamInfo<RepairCase>& i) { return i.param.name; });

TEST(CheckRawDataImage, WithoutCheckWritesWithoutAsking)
{
    CardTestImage card("card.img", 0x6000000);
    Boxes boxes;
    // With the last argument false the front is written at once, even on this image of 0x6000000
    // bytes (96 MiB) that was never formatted.
    EXPECT_TRUE(CheckRawDataImage(nullptr, QString::fromStdString(card.Path()), 0, false));
    EXPECT_TRUE(boxes.asked.isEmpty());
    // The expected bytes are put into a string because that is what ReadBytes returns, so the
    // whole boot image is compared at once.
    EXPECT_EQ(card.ReadBytes(0, kBootImageBytes), [] {
        std::vector<uint8_t> img = BuildBootImage();
        return std::string(img.begin(), img.end());
    }());
    EXPECT_FALSE(CheckRawDataImage(nullptr, QString::fromStdString(card.Path()), 3, true));  // no such drive
}

#ifdef QUORBIN_CARD_SCENARIOS
// Recorded cards formatted with each option and read back by the card
// layout: the next id, an empty index, the settings kept.
struct RecordedCase {
    const char* name;
    bool byMount;
    bool fat32;
    bool badFront;
    bool frontRewritten;
};

// Chosen by mount point, the FAT32 box decides whether the front is written. Chosen as a drive,
// the front is written even with the box cleared.
const RecordedCase kRecorded[] = {
    {"MountPointWithFat32", true, true, false, true},
    {"MountPointWithoutFat32", true, false, false, false},
    {"DriveWithDamagedFront", false, false, true, true},
};

void PrintTo(const RecordedCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecordedCards : public testing::TestWithParam<RecordedCase> {};

TEST_P(RecordedCards, FormatReadsBackEmptyWithTheNextId)
{
    const RecordedCase& c = GetParam();
    const std::string ini =
        std::string("[recorder]\nname = f\ndate = 2026-05-02\nstart = 08:00:00\nchannels = 1\nfiles_per_day = 1\n"
                    "file_seconds = 4\nwidth = 352\nheight = 288\nfps = 5\nspeed_kmh = 40\n"
                    "[card]\nenabled = 1\nblocks = 8\nno_picture_channels = 0\nsettings = 1\n"
                    "car_info = VAN 7\nformat_id = 10020\nbad_front = ") +
        (c.badFront ? "1" : "0") + "\n";
    SimulatedDisk sim;
    std::string why;
    ASSERT_TRUE(RecordScenario("format", "f", ini, &sim, &why)) << why;
    DrivesEnv drives(sim.card);
    std::optional<MountedCard> mounted;
    if (c.byMount)
        mounted.emplace(sim.card);
    // The old id is read from the recorded card, so the expected new one follows from what is
    // really there. The inner scope closes the drive before the format, which refuses an image
    // that is still open.
    uint32_t oldId = 0;
    {
        CStoDrive d;
        CCardIndex index;
        ASSERT_TRUE(d.OpenDrive(0, false));
        ASSERT_TRUE(index.LoadCard(d));
        // The index must hold blocks now, otherwise finding it empty after the format would prove
        // nothing.
        ASSERT_FALSE(index.Blocks().empty());
        oldId = index.DiskInfo().formatId;
    }
    CStoDrive before;
    std::string front(512, '\0');
    ASSERT_TRUE(before.OpenDrive(0, false));
    ASSERT_TRUE(before.Read(0, front.data(), 512));
    // Closed by hand because this object lives to the end of the test, and an open reader would
    // make the format report the disk as in use.
    before.Close();

    CFormatDlg dlg(nullptr);
    dlg.Fat32Box()->setChecked(c.fat32);
    ASSERT_TRUE(Choose(dlg, c.byMount, c.byMount ? kMount : sim.card));
    Boxes boxes;
    dlg.FormatDisk();
    ASSERT_EQ(boxes.asked.size(), 1);
    EXPECT_EQ(boxes.told, QStringList{"Format Finished, Please re-Insert This Disk"});

    CStoDrive d;
    CCardIndex index;
    ASSERT_TRUE(d.OpenDrive(0, false));
    ASSERT_TRUE(index.LoadCard(d));
    EXPECT_TRUE(index.Blocks().empty());
    EXPECT_EQ(index.DiskInfo().formatId, oldId + 5);
    CardSettingsRecord s{};
    EXPECT_TRUE(ReadSettingsRecord(d, &s));
    EXPECT_EQ(SettingsCarInfo(s), "VAN 7");
    std::string after(512, '\0');
    ASSERT_TRUE(d.Read(0, after.data(), 512));
    if (c.frontRewritten) {
        EXPECT_TRUE(CardFrontSound(reinterpret_cast<const uint8_t*>(after.data())));
    } else {
        // Without a rewrite the first sector must match byte for byte what was read before the
        // format.
        EXPECT_EQ(after, front);
    }
    std::filesystem::remove_all(sim.dir);
}

INSTANTIATE_TEST_SUITE_P(Card, RecordedCards, testing::ValuesIn(kRecorded),
                         [](const testing::TestParamInfo<RecordedCase>& i) { return i.param.name; });
#endif

}  // namespace
