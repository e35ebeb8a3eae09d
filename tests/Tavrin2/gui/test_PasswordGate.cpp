// The password gate on cards whose settings record has accounts, and its
// prompt.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

#include "CConfirmDlg.h"
#include "CardDisk.h"
#include "PasswordGate.h"
#include "StoDrive.h"
#include "Tavrin2/engine/CardTestImage.h"

#ifdef QUORBIN_CARD_SCENARIOS
#include "support/Recsim.h"
#endif

namespace {

// Holds bare pointers; the entries are string literals, which live as long as the program.
struct Typed {
    bool ok;  // OK rather than Cancel
    const char* user;
    const char* password;
};

// Answers the prompt with one entry and records what the gate did.
class GateScript {
public:
    explicit GateScript(Typed t)
    {
        GateUi ui;
        // The lambdas keep the address of this object, so it must stay where it is until its
        // destructor has run. The entry is copied, and its texts are handed over on Cancel as
        // well.
        ui.ask = [this, t](QWidget*, QString* user, QString* password) {
            ++asked;
            *user = QString::fromLatin1(t.user);
            *password = QString::fromLatin1(t.password);
            return t.ok;
        };
        ui.refuse = [this](QWidget*, const QString& text) {
            ++refused;
            message = text;
        };
        SetGateUi(ui);
    }
    // Puts the default prompt back, since the installed lambdas would otherwise point at a dead
    // object in the next test.
    ~GateScript() { SetGateUi(GateUi()); }
    int asked = 0;
    int refused = 0;
    QString message;
};

void SetText(char (&field)[16], const char* text)
{
    // Clearing the field and copying at most 15 characters leaves a NUL in the last byte. A
    // 15-character password fits whole; a longer one would be cut.
    std::memset(field, 0, sizeof field);
    std::strncpy(field, text, sizeof field - 1);
}

CardSettingsRecord Accounts(const char* u1, const char* p1, const char* u2, const char* p2)
{
    // Everything but the four texts stays zero, the magic and format id included, so card tests
    // set those themselves.
    CardSettingsRecord r{};
    SetText(r.user1, u1);
    SetText(r.password1, p1);
    SetText(r.user2, u2);
    SetText(r.password2, p2);
    return r;
}

struct GateCase {
    const char* name;
    CardSettingsRecord record;
    Typed typed;
    bool asked;
    bool passes;
    // Kept apart from passes because Cancel fails the gate without a message.
    bool refusedWithMessage;
};

// One non-empty password is enough to bring up the prompt, and name and password must match the
// same account with the same case. An account with an empty password admits nobody once the other
// has one: "alice" with no password is refused while bob's is set. An empty name is accepted if
// its account has a password.
const GateCase kGateCases[] = {
    {"NoPasswordsAsksNothing", Accounts("alice", "", "bob", ""), {true, "x", "y"}, false, true, false},
    {"User1", Accounts("alice", "secret1", "bob", "pw2"), {true, "alice", "secret1"}, true, true, false},
    {"User2", Accounts("alice", "secret1", "bob", "pw2"), {true, "bob", "pw2"}, true, true, false},
    {"CrossedAccounts", Accounts("alice", "secret1", "bob", "pw2"), {true, "alice", "pw2"}, true, false, true},
    {"NameCaseMatters", Accounts("alice", "secret1", "bob", "pw2"), {true, "Alice", "secret1"}, true, false, true},
    {"PasswordCaseMatters", Accounts("alice", "secret1", "bob", "pw2"), {true, "alice", "Secret1"}, true, false,
     true},
    {"CancelRefusesSilently", Accounts("alice", "secret1", "bob", "pw2"), {false, "alice", "secret1"}, true, false,
     false},
    {"OnlyUser2SetAcceptsUser2", Accounts("alice", "", "bob", "pw2"), {true, "bob", "pw2"}, true, true, false},
    {"OnlyUser2SetRefusesUser1Empty", Accounts("alice", "", "bob", "pw2"), {true, "alice", ""}, true, false, true},
    {"EmptyNameWithPassword", Accounts("", "secret1", "", ""), {true, "", "secret1"}, true, true, false},
    {"FifteenCharacters", Accounts("operator", "ABCDEFGHIJKLMNO", "", ""), {true, "operator", "ABCDEFGHIJKLMNO"},
     true, true, false},
    {"PrefixOfPasswordRefused", Accounts("alice", "secret1", "", ""), {true, "alice", "secret"}, true, false, true},
};

// googletest finds this overload through the argument's namespace and prints the case name instead
// of the raw bytes of the record.
void PrintTo(const GateCase& c, std::ostream* os)
{
    *os << c.name;
}

class PasswordGateCases : public testing::TestWithParam<GateCase> {};

TEST_P(PasswordGateCases, GateAnswers)
{
    const GateCase& c = GetParam();
    GateScript script(c.typed);
    EXPECT_EQ(PasswordGate(&c.record, nullptr), c.passes);
    EXPECT_EQ(script.asked, c.asked ? 1 : 0);
    EXPECT_EQ(script.refused, c.refusedWithMessage ? 1 : 0);
    if (c.refusedWithMessage) {
        EXPECT_EQ(script.message, "Password Protected! Please input right password...");
    }
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Record, PasswordGateCases, testing::ValuesIn(kGateCases),
                         [](const testing::TestParamInfo<GateCase>& i) { return i.param.name; });

TEST(PasswordGate, NullRecordIsTheMainDialogsSettings)
{
    CardSettingsRecord main = Accounts("alice", "secret1", "", "");
    // The gate now refers to a local record, so the defaults are taken away again before the test
    // returns.
    SetGateDefaults(&main, nullptr);
    {
        // The inner scope ends this script before the next one is made; otherwise its destructor
        // would remove the prompt the second script installed.
        GateScript script({true, "alice", "wrong"});
        EXPECT_FALSE(PasswordGate(nullptr, nullptr));
        EXPECT_EQ(script.refused, 1);
    }
    SetGateDefaults(nullptr, nullptr);
    GateScript script({true, "alice", "wrong"});
    EXPECT_TRUE(PasswordGate(nullptr, nullptr));  // no card: nothing to guard
    EXPECT_EQ(script.asked, 0);
}

// A device event that opens a card while the prompt is open does not
// prompt again inside it.
TEST(PasswordGate, PromptDoesNotReenter)
{
    CardSettingsRecord r = Accounts("alice", "secret1", "", "");
    int asked = 0;
    // Starts as true so that the final check proves the nested call returned false.
    bool inner = true;
    GateUi ui;
    ui.ask = [&](QWidget*, QString* user, QString* password) {
        ++asked;
        // Runs while the outer prompt is still open. It must come back false without asking, which
        // keeps asked at 1, and must not spoil the outer answer.
        inner = PasswordGate(&r, nullptr);
        *user = "alice";
        *password = "secret1";
        return true;
    };
    SetGateUi(ui);
    EXPECT_TRUE(PasswordGate(&r, nullptr));
    // The lambda refers to locals of this test, so it is removed before they go.
    SetGateUi(GateUi());
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(inner);
}

// A full 16-byte field without its NUL is read no further than the field.
TEST(PasswordGate, UnterminatedFieldStopsAtItsEnd)
{
    CardSettingsRecord r{};
    std::memset(r.user1, 'u', sizeof r.user1);
    std::memset(r.password1, 'p', sizeof r.password1);
    // If a read ran on from password1 into an adjoining password2, it would give 16 p followed by
    // 16 q, which is the password the last check expects to be refused.
    std::memset(r.password2, 'q', sizeof r.password2);
    EXPECT_TRUE(AccountsAccept(r, QString(16, 'u'), QString(16, 'p')));
    EXPECT_FALSE(AccountsAccept(r, QString(16, 'u'), QString(16, 'p') + QString(16, 'q')));
}

TEST(CConfirmDlg, EditsTakeFifteenCharactersAndDialogRuns)
{
    CConfirmDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), "Confirm Password");
    // Sixteen letters are typed and the P is dropped; of the eighteen characters typed for the
    // name, fifteen stay.
    QTest::keyClicks(dlg.PasswordEdit(), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(dlg.Password(), "ABCDEFGHIJKLMNO");
    QTest::keyClicks(dlg.UserNameEdit(), "0123456789abcdefgh");
    EXPECT_EQ(dlg.UserName().size(), 15);

    // The real prompt through the gate: typed and confirmed with Return.
    CardSettingsRecord r = Accounts("bob", "pw2", "", "");
    // The gate blocks in the modal dialog, so the answer is queued beforehand and runs inside the
    // dialog's own event loop. No GateScript is alive here, so the default prompt opens.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<CConfirmDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->UserNameEdit()->setText("bob");
        d->PasswordEdit()->setText("pw2");
        d->accept();
    });
    EXPECT_TRUE(PasswordGate(&r, nullptr));
    // Closing the same prompt by reject must fail the gate although the record has not changed.
    QTimer::singleShot(0, [] {
        if (auto* d = qobject_cast<CConfirmDlg*>(QApplication::activeModalWidget()))
            d->reject();
    });
    EXPECT_FALSE(PasswordGate(&r, nullptr));
}

// The gate on a card: the settings record's own checksum and magic decide
// whether its accounts hold, whatever the disk-information pair says (a
// format stopped between its two writes leaves the pair disagreeing).
struct CardGateCase {
    const char* name;
    uint32_t info1, info2;  // 0: no record
    uint32_t settingsId;
    bool accounts;
    bool broken;  // the stored record's checksum is wrong
    bool asked;
    bool valid;  // what ReadSettingsRecord says
};

// In each row asked is true when there are accounts and the record is not broken, whatever the ids
// say. valid needs more: both disk-information copies and the settings record must carry the same
// id, as in "PairAgrees" alone.
const CardGateCase kCardGateCases[] = {
    {"PairAgrees", 10005, 10005, 10005, true, false, true, true},
    {"StoppedAfterTheFirstCopy", 10010, 10005, 10005, true, false, true, false},
    {"StoppedBeforeTheSecondCopy", 10010, 10005, 10010, true, false, true, false},
    {"NoDiskInformation", 0, 0, 10005, true, false, true, false},
    {"SettingsOfAnotherFormat", 10010, 10010, 10005, true, false, true, false},
    {"NoAccounts", 10010, 10005, 10005, false, false, false, false},
    {"BrokenSettings", 10010, 10005, 10005, true, true, false, false},
};

void PrintTo(const CardGateCase& c, std::ostream* os)
{
    *os << c.name;
}

class CardGate : public testing::TestWithParam<CardGateCase> {};

TEST_P(CardGate, AccountsOfASoundRecordAlwaysHold)
{
    const CardGateCase& c = GetParam();
    CardTestImage card(8);
    // An id of 0 skips the write, so that copy is missing from the image.
    if (c.info1)
        card.WriteDiskInfo(kCardDiskInfo1, c.info1, 8);
    if (c.info2)
        card.WriteDiskInfo(kCardDiskInfo2, c.info2, 8);
    CardSettingsRecord r = c.accounts ? Accounts("alice", "secret1", "", "") : Accounts("", "", "", "");
    r.magic = kSettingsMagic;
    r.formatId = c.settingsId;
    card.WriteSettings(r);
    if (c.broken) {
        // Flipping one bit always changes the byte, so the checksum stored by WriteSettings no
        // longer fits. This has to follow that write.
        const char flip = static_cast<char>(card.ReadBytes(kCardSettings + 200, 1)[0] ^ 0x01);
        card.WriteBytes(kCardSettings + 200, &flip, 1);
    }
    // A wrong password, a Cancel and the right entry are tried on each card, with a new script and
    // therefore new counts each time.
    for (const Typed& typed : {Typed{true, "alice", "wrong"}, Typed{false, "", ""}, Typed{true, "alice", "secret1"}}) {
        GateScript script(typed);
        CardSettingsRecord s{};
        // Starts as the opposite of the expected value, so GateCard has to write it for the check
        // to hold.
        bool valid = !c.valid;
        const bool passes = GateCard(0, &s, nullptr, &valid);
        EXPECT_EQ(script.asked, c.asked ? 1 : 0);
        // Without a prompt the gate passes for any entry: on "BrokenSettings" even the wrong
        // password gets through, as nothing was asked.
        EXPECT_EQ(passes, !c.asked || (typed.ok && std::strcmp(typed.password, "secret1") == 0))
            << typed.user << "/" << typed.password;
        EXPECT_EQ(valid, c.valid);
    }
}

INSTANTIATE_TEST_SUITE_P(Card, CardGate, testing::ValuesIn(kCardGateCases),
                         [](const testing::TestParamInfo<CardGateCase>& i) { return i.param.name; });

#ifdef QUORBIN_CARD_SCENARIOS
// A recorded card with two accounts: the record read from the card decides.
TEST(PasswordGate, RecordedCardWithAccounts)
{
    const std::string ini =
        "[recorder]\nname = t\ndate = 2026-05-02\nstart = 08:00:00\nchannels = 1\nfiles_per_day = 1\n"
        "file_seconds = 4\nwidth = 352\nheight = 288\nfps = 5\nspeed_kmh = 40\n"
        "[card]\nenabled = 1\nblocks = 8\nno_picture_channels = 0\nsettings = 1\n"
        "user1 = alice\npassword1 = secret1\nuser2 = bob\npassword2 = pw2\n";
    SimulatedDisk sim;
    std::string why;
    ASSERT_TRUE(RecordScenario("gate", "t", ini, &sim, &why)) << why;
    ASSERT_FALSE(sim.card.empty());
    CardSettingsRecord r{};
    {
        // The block closes the drive once the record is read; the gate then works from the copy in
        // r.
        CStoDrive drive;
        ASSERT_TRUE(drive.OpenFile(sim.card, false));
        ASSERT_TRUE(ReadSettingsRecord(drive, &r));
    }
    // The third entry pairs bob with the password of alice, and the fourth is right but cancelled.
    // Both are refused, and the prompt appears once for each of the four.
    const Typed entries[] = {{true, "alice", "secret1"}, {true, "bob", "pw2"}, {true, "bob", "secret1"},
                             {false, "bob", "pw2"}};
    const bool passes[] = {true, true, false, false};
    for (size_t i = 0; i < std::size(entries); ++i) {
        GateScript script(entries[i]);
        EXPECT_EQ(PasswordGate(&r, nullptr), passes[i]) << entries[i].user << "/" << entries[i].password;
        EXPECT_EQ(script.asked, 1);
    }
    // A failed ASSERT above returns earlier and leaves the recorded files in place.
    std::filesystem::remove_all(sim.dir);
}
#endif

}  // namespace
