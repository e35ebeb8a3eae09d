// The password prompt of a card with accounts: user name and password.
#pragma once

#include <QDialog>

class QLineEdit;

class CConfirmDlg : public QDialog {
    Q_OBJECT
public:
    explicit CConfirmDlg(QWidget* parent = nullptr);

    QString UserName() const;
    QString Password() const;
    QLineEdit* UserNameEdit() const { return m_user; }
    QLineEdit* PasswordEdit() const { return m_password; }

    static constexpr int kMaxText = 15;

private:
    QLineEdit* m_user;      // control 1092
    QLineEdit* m_password;  // control 1094
};
