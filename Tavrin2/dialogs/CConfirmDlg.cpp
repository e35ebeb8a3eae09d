/*
 * Builds a two-field login prompt and hands back what was typed. It checks nothing itself: OK and
 * Cancel only end the dialog as accepted or rejected, and the caller then reads the two texts.
 */
#include "CConfirmDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "AppConfig.h"
#include "InterfaceScale.h"

CConfirmDlg::CConfirmDlg(QWidget* parent)
    : QDialog(parent), m_user(new QLineEdit(this)), m_password(new QLineEdit(this))
{
    setWindowTitle(TranslateText("Confirm Password"));
    // The icon comes from the parent's top-level window, as the parent may be a nested widget;
    // without a parent the default icon stays.
    if (parent)
        setWindowIcon(parent->window()->windowIcon());
    m_user->setObjectName("1092");
    m_password->setObjectName("1094");
    // Both fields stop at kMaxText characters, so a 16th is not taken.
    m_user->setMaxLength(kMaxText);
    m_password->setMaxLength(kMaxText);
    m_password->setEchoMode(QLineEdit::Password);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(TranslateText("UserName"), this), 0, 0);
    grid->addWidget(m_user, 0, 1);
    grid->addWidget(new QLabel(TranslateText("Password"), this), 1, 0);
    grid->addWidget(m_password, 1, 1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(TranslateText("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(TranslateText("Cancel"), QDialogButtonBox::RejectRole);
    // Enter in either field presses OK.
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 2, 0, 1, 2);
    FollowInterfaceScale(this);
}

QString CConfirmDlg::UserName() const
{
    return m_user->text();
}

QString CConfirmDlg::Password() const
{
    return m_password->text();
}
