/*
 * Shows a modal message box made of two top-level windows: this dialog is a half-transparent black
 * backdrop, and m_panel carries the icon, text and buttons. The static functions build a box on
 * the stack, add up to three buttons and run exec(). A click ends in _q_buttonClicked() and any
 * other way of closing in reject(); both pass the answer to done() and then hide the panel. For
 * custom buttons the answer is the position in m_customButtons, so the order in which they are
 * added is part of the contract with callers.
 */
#include "CMessageBox.h"

#include "DimmingLayer.h"

#include "RoundedPanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>

namespace {

QRect desktopRect()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 0, 0);
}

QPoint centredOnDesktop(const QSize& size)
{
    const QRect desk = desktopRect();
    // A 300 x 150 panel on a 1920 x 1080 desktop at (0, 0) lands at (810, 465).
    return QPoint(desk.x() + (desk.width() - size.width()) / 2,
                  desk.y() + (desk.height() - size.height()) / 2);
}

} // namespace

CMessageBox::CMessageBox(int icon, const QString& title, const QString& text,
                         QDialogButtonBox::StandardButtons buttons, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    // Comes first because the icon, size and button calls below use the widgets it creates.
    buildWidgets(title, text);
    setIcon(icon);
    if (parent) {
        setGeometry(parent->geometry());
    } else {
        // Without a parent the backdrop shrinks to the panel's own size and lies behind it.
        m_panel->adjustSize();
        setGeometry(QRect(centredOnDesktop(m_panel->size()), m_panel->size()));
    }
    setStandardButtons(buttons);
}

CMessageBox::CMessageBox(QWidget* parent)
    : QDialog(parent)
{
    // No icon or buttons are set here; the caller adds them before showing the box.
    buildWidgets(QString(), QString());
    if (parent)
        setGeometry(parent->geometry());
}

CMessageBox::~CMessageBox() = default;

void CMessageBox::buildWidgets(const QString& title, const QString& text)
{
    // The window flag makes this a separate window although the dialog is its parent: it is
    // deleted with the dialog but takes screen coordinates and its own opacity.
    m_panel = new QFrame(this, Qt::Window | Qt::FramelessWindowHint);
    m_panel->installEventFilter(this);
    m_panel->setObjectName(QStringLiteral("CMessageBox"));
    m_panel->setMinimumWidth(250);

    m_label = new QLabel(m_panel);
    m_label->setObjectName(QStringLiteral("qt_msgbox_label"));
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_label->setOpenExternalLinks(true);
    m_label->setContentsMargins(2, 0, 30, 0);
    m_label->setIndent(9);

    m_iconLabel = new QLabel(m_panel);
    m_iconLabel->setObjectName(QStringLiteral("msgboxex_icon_label"));
    m_iconLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_buttonBox = new QDialogButtonBox(m_panel);
    m_buttonBox->setObjectName(QStringLiteral("msgbox_buttonbox"));
    m_buttonBox->setCenterButtons(true);
    // One slot serves standard and custom buttons alike; it tells them apart itself.
    connect(m_buttonBox, &QDialogButtonBox::clicked, this, &CMessageBox::_q_buttonClicked);

    auto* grid = new QGridLayout(m_panel);
    grid->addWidget(m_iconLabel, 0, 0, Qt::AlignTop);
    grid->addWidget(m_label, 0, 1);
    // The empty row 1 takes up spare height, which keeps the line and the buttons at the bottom.
    grid->setRowStretch(1, 100);
    auto* line = new QFrame(m_panel);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    grid->addWidget(line, 2, 0, 1, 2);
    grid->addWidget(m_buttonBox, 3, 0, 1, 2);
    grid->setSizeConstraint(QLayout::SetNoConstraint);

    if (!title.isEmpty() || !text.isEmpty()) {
        setWindowTitle(title);
        m_panel->setWindowTitle(title);
        setText(text);
    }
    setModal(true);
    setWindowOpacity(0.5);
    new DimmingLayer(this, m_panel, Qt::black);
}

void CMessageBox::setText(const QString& text)
{
    m_label->setText(text);
    const Qt::TextFormat format = m_label->textFormat();
    // Plain text is not wrapped, so its own line breaks decide how wide the panel gets; text that
    // looks like HTML is wrapped.
    m_label->setWordWrap(format == Qt::RichText
                         || (format == Qt::AutoText && Qt::mightBeRichText(text)));
}

QString CMessageBox::text() const
{
    return m_label->text();
}

void CMessageBox::setIcon(int kind)
{
    // The number is taken as a QMessageBox::Icon value, so the two numberings must agree.
    setIconPixmap(QMessageBox::standardIcon(static_cast<QMessageBox::Icon>(kind)));
}

void CMessageBox::setIconPixmap(const QPixmap& pixmap)
{
    m_iconLabel->setPixmap(pixmap);
}

void CMessageBox::setStandardButtons(QDialogButtonBox::StandardButtons buttons)
{
    m_buttonBox->setStandardButtons(buttons);
}

QPushButton* CMessageBox::addButton(const QString& text, QDialogButtonBox::ButtonRole role)
{
    auto* button = new QPushButton(text);
    // The button box takes ownership, so the returned pointer is valid while the button stays in
    // it.
    addButton(button, role);
    return button;
}

void CMessageBox::addButton(QAbstractButton* button, QDialogButtonBox::ButtonRole role)
{
    if (!button)
        return;
    // Adding a button twice moves it to the end with its new role instead of listing it twice,
    // which would upset the result indexes.
    removeButton(button);
    m_buttonBox->addButton(button, role);
    m_customButtons.append(button);
}

void CMessageBox::removeButton(QAbstractButton* button)
{
    if (!button)
        return;
    // Later buttons move down by one, and so do the results they return.
    m_customButtons.removeAll(button);
    if (m_clickedButton == button)
        m_clickedButton = nullptr;
    // The box lets go of the button without deleting it; unless it is added again, the caller has
    // to.
    m_buttonBox->removeButton(button);
}

int CMessageBox::showMessage(int icon, QWidget* parent, const QString& title, const QString& text,
                             const QString& button0, const QString& button1,
                             const QString& button2, int escapeButton)
{
    CMessageBox box(icon, title, text, QDialogButtonBox::NoButton, parent);
    // There is at least one button, even when all three texts are empty.
    const QString first = button0.isEmpty()
        ? QCoreApplication::translate("QDialogButtonBox", "OK") : button0;
    box.addButton(first, QDialogButtonBox::ActionRole);
    if (!button1.isEmpty())
        box.addButton(button1, QDialogButtonBox::ActionRole);
    // Empty texts take no index: with "Yes", "" and "Cancel" the Cancel button returns 1, not 2.
    if (!button2.isEmpty())
        box.addButton(button2, QDialogButtonBox::ActionRole);
    // Counts the buttons actually added, not the parameter positions; reject() checks the range.
    box.setEscapeButton(escapeButton);
    // Blocks in its own event loop; the box and its panel are destroyed on return.
    return box.exec();
}

int CMessageBox::information(QWidget* parent, const QString& title, const QString& text,
                             const QString& button0, const QString& button1,
                             const QString& button2, int, int escapeButton)
{
    return showMessage(Information, parent, title, text, button0, button1, button2, escapeButton);
}

int CMessageBox::warning(QWidget* parent, const QString& title, const QString& text,
                         const QString& button0, const QString& button1,
                         const QString& button2, int, int escapeButton)
{
    return showMessage(Warning, parent, title, text, button0, button1, button2, escapeButton);
}

int CMessageBox::critical(QWidget* parent, const QString& title, const QString& text,
                          const QString& button0, const QString& button1,
                          const QString& button2, int, int escapeButton)
{
    return showMessage(Critical, parent, title, text, button0, button1, button2, escapeButton);
}

int CMessageBox::question(QWidget* parent, const QString& title, const QString& text,
                          const QString& button0, const QString& button1,
                          const QString& button2, int, int escapeButton)
{
    return showMessage(Question, parent, title, text, button0, button1, button2, escapeButton);
}

void CMessageBox::_q_buttonClicked(QAbstractButton* button)
{
    m_clickedButton = button;
    // Yields NoButton for a custom button. Standard values start at 1024, so they do not collide
    // with the small indexes of custom ones.
    const QDialogButtonBox::StandardButton standard = m_buttonBox->standardButton(button);
    const int result = standard != QDialogButtonBox::NoButton
        ? static_cast<int>(standard) : m_customButtons.indexOf(button);
    // The panel goes after its modal layer: the layer's hide looks for the
    // window under the pointer, which must not be a frame going away.
    done(result);
    m_panel->hide();
}

void CMessageBox::reject()
{
    // Closed without a button: never the answer of the first button.
    const bool named = m_escapeButton >= 0 && m_escapeButton < m_customButtons.size();
    // With two buttons an escape value of 1 returns 1, while 2 or a negative value returns -1.
    done(named ? m_escapeButton : -1);
    // Hidden after done() for the same reason as in _q_buttonClicked().
    m_panel->hide();
}

bool CMessageBox::eventFilter(QObject* watched, QEvent* event)
{
    // A true result stops the event here, before the panel's own handler sees it.
    if (watched == m_panel && panelWindowEvent(this, m_panel, event, messagePanelFill()))
        return true;
    return QDialog::eventFilter(watched, event);
}

void CMessageBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

void CMessageBox::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The panel is not in the dialog's layout, so it has to be placed by hand.
    centrePanel();
}

void CMessageBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Text and buttons may have changed since construction, so the panel is fitted to its content
    // before its size is used for centring.
    m_panel->adjustSize();
    centrePanel();
    showPanelWindow(m_panel);
}

void CMessageBox::centrePanel()
{
    // Centred on the primary screen, whatever the parent's position.
    m_panel->move(centredOnDesktop(m_panel->size()));
}
