// The check a card with accounts needs before it is shown, played,
// configured or formatted: the name and password of one of its two users.
#pragma once

#include <QString>

#include <functional>

#include "CardRecords.h"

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
