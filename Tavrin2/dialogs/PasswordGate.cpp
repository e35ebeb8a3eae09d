/*
 * Decides whether a card may be used by asking for one of its accounts. GateCard reads the
 * settings record and passes it to PasswordGate, which lets open records through, prompts
 * otherwise and tells the user of a wrong entry. The defaults and the prompt functions are module
 * state set through SetGateDefaults and SetGateUi; g_asking keeps prompts from nesting.
 */
#include "PasswordGate.h"

#include <QMessageBox>

#include <cstring>

#include "AppConfig.h"
#include "CConfirmDlg.h"
#include "CardDisk.h"
#include "StoDrive.h"

namespace {

const CardSettingsRecord* g_settings = nullptr;
QWidget* g_mainDlg = nullptr;
GateUi g_ui;
bool g_asking = false;  // a prompt is open (device events come in while it is)

// The record's text up to its NUL, never past the field.
QString FieldText(const char (&field)[16])
{
    return QString::fromLatin1(field, static_cast<int>(strnlen(field, sizeof field)));
}

bool Matches(const char (&name)[16], const char (&password)[16], const QString& user,
             const QString& typed)
{
    // An account without a password never matches, so an empty entry cannot open a card whose
    // other account has one.
    return password[0] != 0 && user == FieldText(name) && typed == FieldText(password);
}

bool AskDialog(QWidget* parent, QString* user, QString* password)
{
    CConfirmDlg dlg(parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    *user = dlg.UserName();
    *password = dlg.Password();
    return true;
}

// The stored settings record by its own checksum and magic alone.
bool ReadStoredSettings(CStoDrive& drive, CardSettingsRecord* r)
{
    // The checksum is tested on the record as read; the magic is compared only after the swap.
    if (!drive.Read(kCardSettings, r, sizeof *r) || !ChecksumRight(r))
        return false;
    SwapSettingsRecord(r);
    return r->magic == kSettingsMagic;
}

void RefuseBox(QWidget* parent, const QString& text)
{
    QMessageBox::warning(parent, QString(), text);
}

}  // namespace

bool AccountsOpen(const CardSettingsRecord& r)
{
    return r.password1[0] == 0 && r.password2[0] == 0;
}

bool AccountsAccept(const CardSettingsRecord& r, const QString& user, const QString& password)
{
    return Matches(r.user1, r.password1, user, password) || Matches(r.user2, r.password2, user, password);
}

void SetGateDefaults(const CardSettingsRecord* settings, QWidget* mainDlg)
{
    // Only the pointer is kept: the record must outlive its use here, and later changes to it
    // count at the next gate.
    g_settings = settings;
    g_mainDlg = mainDlg;
}

void SetGateUi(const GateUi& ui)
{
    g_ui = ui;
}

bool PasswordGate(const CardSettingsRecord* r, QWidget* parent)
{
    if (!r)
        r = g_settings;
    if (!parent)
        parent = g_mainDlg;
    if (!r || AccountsOpen(*r))
        return true;
    if (g_asking)
        return false;
    QString user, password;
    g_asking = true;
    // The dialog runs its own event loop, so other code runs meanwhile; r is read again afterwards
    // and must still be alive.
    bool asked = g_ui.ask ? g_ui.ask(parent, &user, &password) : AskDialog(parent, &user, &password);
    g_asking = false;
    if (!asked)
        return false;
    if (AccountsAccept(*r, user, password))
        return true;
    const QString text = TranslateText("Password Protected! Please input right password...");
    if (g_ui.refuse)
        g_ui.refuse(parent, text);
    else
        RefuseBox(parent, text);
    return false;
}

bool GateCard(CStoDrive& drive, CardSettingsRecord* s, QWidget* parent, bool* valid)
{
    const bool read = ReadSettingsRecord(drive, s);
    // Set before the gate, so the caller learns it even when the gate refuses.
    if (valid)
        *valid = read;
    if (read)
        return PasswordGate(s, parent);
    CardSettingsRecord stored{};
    if (ReadStoredSettings(drive, &stored))
        return PasswordGate(&stored, parent);
    return true;
}

bool GateCard(int drive, CardSettingsRecord* s, QWidget* parent, bool* valid)
{
    CStoDrive d;
    d.OpenDrive(drive, false);
    return GateCard(d, s, parent, valid);
}
