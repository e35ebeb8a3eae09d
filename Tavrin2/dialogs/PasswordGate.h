// The check a card with accounts needs before it is shown, played,
// configured or formatted: the name and password of one of its two users.
#pragma once

#include <QString>

#include <functional>

#include "CardRecords.h"

class CStoDrive;
class QWidget;

// Whether the typed name and password match a user whose password is set
// (exact comparison with the record's ASCII texts).
bool AccountsAccept(const CardSettingsRecord& r, const QString& user, const QString& password);
// Whether neither password is set.
bool AccountsOpen(const CardSettingsRecord& r);

// True without asking when no password is set; else the prompt, and a
// message on a wrong entry. A null record is the main dialog's card
// settings, a null parent the main dialog. A gate called while its prompt
// is open (from a device event) refuses without asking.
bool PasswordGate(const CardSettingsRecord* r, QWidget* parent);

// Reads the card's settings record into *s (ReadSettingsRecord; *valid gets
// its result) and runs the gate. When the record is not valid only because
// of the disk-information pair (a format stopped between its two writes),
// the accounts of the stored record still hold: a record that reads sound
// by its own checksum and magic is gated on.
bool GateCard(CStoDrive& drive, CardSettingsRecord* s, QWidget* parent, bool* valid = nullptr);
bool GateCard(int drive, CardSettingsRecord* s, QWidget* parent, bool* valid = nullptr);

// What a null record and a null parent stand for (the main dialog sets them).
void SetGateDefaults(const CardSettingsRecord* settings, QWidget* mainDlg);

// The prompt and the refusal message; tests put their own in place (an
// empty function restores the dialog and the message box).
struct GateUi {
    // False when the prompt was not ended with OK.
    std::function<bool(QWidget* parent, QString* user, QString* password)> ask;
    std::function<void(QWidget* parent, const QString& text)> refuse;
};
void SetGateUi(const GateUi& ui);
