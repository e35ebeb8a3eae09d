/*
 * Shows two values from an INI file in a panel that floats over the dialog, the dialog itself
 * being only the dimmed backdrop. The constructor reads the file once and builds the panel;
 * showing the dialog positions the panel and then brings it up. Closing works the other way round:
 * the dialog finishes first and the panel is hidden after it.
 */
#include "CVersionInfoDlg.h"

#include "DimmingLayer.h"

#include "RoundedPanel.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSettings>
#include <QStringList>

namespace {

// The value as text, "0" when absent. An unquoted value holding commas is
// read by QSettings as a list: it is shown as written.
QString versionValue(const QSettings& file, const QString& key)
{
    // An unquoted 1, 2, 3 arrives as a list of three strings and is joined back to "1, 2, 3".
    const QVariant value = file.value(key, 0);
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

}  // namespace

CVersionInfoDlg::CVersionInfoDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setWindowOpacity(0.5);
    setStyleSheet(QStringLiteral("CVersionInfoDlg{background:black;}QLineEdit{border:1px solid gray;}"));

    // The window flags make the panel a window of its own although the dialog is its parent: the
    // dialog's 0.5 opacity does not reach it, yet it is deleted with the dialog.
    m_panel = new QFrame(this, Qt::Dialog | Qt::FramelessWindowHint);
    m_panel->setMinimumSize(400, 150);
    m_panel->installEventFilter(this);
    // Not kept in a member: the layer object is a child of this dialog and is deleted with it.
    new DimmingLayer(this, m_panel, Qt::black);
    auto* grid = new QGridLayout(m_panel);
    grid->setContentsMargins(24, 24, 24, 20);
    grid->setSizeConstraint(QLayout::SetNoConstraint);

    // Looked up beside the executable, whatever the working directory; if the file is missing both
    // labels read "0".
    const QSettings file(QCoreApplication::applicationDirPath() + "/version.ini", QSettings::IniFormat);
    m_dateValue = new QLabel(versionValue(file, "version/date"), m_panel);
    m_numberValue = new QLabel(versionValue(file, "version/No"), m_panel);
    grid->addWidget(new QLabel(tr("Compilation date"), m_panel), 0, 0);
    grid->addWidget(new QLabel(tr("version number"), m_panel), 1, 0);
    grid->addWidget(m_dateValue, 0, 2);
    grid->addWidget(m_numberValue, 1, 2);

    m_buttonBox = new QDialogButtonBox(m_panel);
    m_buttonBox->setCenterButtons(true);
    // A custom button in ActionRole triggers neither accepted nor rejected, so the box's clicked
    // signal is what closes the dialog.
    m_buttonBox->addButton(tr("Yes"), QDialogButtonBox::ActionRole);
    connect(m_buttonBox, &QDialogButtonBox::clicked, this, &CVersionInfoDlg::_q_buttonClicked);

    // Empty row 2 takes the spare height and keeps the line and the button at the bottom.
    grid->setRowStretch(2, 100);
    auto* line = new QFrame(m_panel);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    grid->addWidget(line, 3, 0, 1, 3);
    grid->addWidget(m_buttonBox, 4, 0, 1, 3);

    m_panel->adjustSize();
}

CVersionInfoDlg::~CVersionInfoDlg() = default;

QString CVersionInfoDlg::dateText() const
{
    return m_dateValue->text();
}

QString CVersionInfoDlg::numberText() const
{
    return m_numberValue->text();
}

// The box has no standard button for a custom one and returns NoButton, so the dialog ends with
// result 0, the value of QDialog::Rejected.
void CVersionInfoDlg::_q_buttonClicked(QAbstractButton* button)
{
    // The panel goes after its modal layer (see CMessageBox).
    done(static_cast<int>(m_buttonBox->standardButton(button)));
    m_panel->hide();
}

// Hiding the dialog does not hide the panel, which is a separate window, so it is hidden
// explicitly here too.
void CVersionInfoDlg::reject()
{
    QDialog::reject();
    m_panel->hide();
}

bool CVersionInfoDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panel && panelWindowEvent(this, m_panel, event, dialogPanelFill()))
        return true;
    return QDialog::eventFilter(watched, event);
}

void CVersionInfoDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    centrePanel();
}

void CVersionInfoDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Positioned before it is shown, so that the panel does not appear elsewhere first.
    centrePanel();
    showPanelWindow(m_panel);
}

void CVersionInfoDlg::centrePanel()
{
    centrePanelOver(this, m_panel);
}
