/*
 * Offers pane commands on the left and a choice of pane counts on the right. Stop, capture and
 * record clicks leave as wndBtnClicked with a button code, picks of a count as changePageNum. The
 * six count buttons and the two entries of the More menu work through actions of one exclusive
 * group, each holding its count as data, so one handler serves them all. SetShowWndNo and
 * setWndBtnState bring state back in from outside without emitting those signals.
 */
#include "CMonitorToolBar.h"

#include <QAction>
#include <QActionGroup>
#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QToolButton>

#include "CVoiceControl.h"
#include "PanesResources.h"

namespace {

// The index ties a count to its action, its button and its picture number: index 3 means 8 panes
// and the button4 pictures. The loops below use the literal 6, so a new entry means changing them
// as well.
constexpr int kPaneCounts[6] = {1, 4, 6, 8, 9, 16};

QToolButton* commandButton(QWidget* bar, const QString& text, const QString& icon, int width)
{
    auto* button = new QToolButton(bar);
    button->setFixedSize(width, 25);
    button->setText(text);
    button->setIcon(QIcon(icon));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QFont font = button->font();
    font.setBold(true);
    button->setFont(font);
    return button;
}

}  // namespace

CMonitorToolBar::CMonitorToolBar(QWidget* parent) : QFrame(parent), m_voice(new CVoiceControl)
{
    initPanesResources();
    setFixedHeight(25);
    setStyleSheet(QStringLiteral(
        "QWidget{border-bottom:1px solid #cccccc;background:qlineargradient(spread:pad, x1:0, "
        "y1:0, x2:0, y2:1, stop:0 rgba(249, 249, 249, 255),stop:1 rgba(221, 218, 217, 255));}"
        "QToolButton{border-top:0px;border-left:1px outset #dddddd;border-right:1px outset "
        "#cccccc}QToolButton:checked{border-left:1px inset #dddddd;border-right:1px inset "
        "#cccccc}"));

    const QString images = QStringLiteral(":/resources/images/");
    stopButton = commandButton(this, tr("Stop"), images + "stop.png", 75);
    captureButton = commandButton(this, tr("Capture"), images + "snapshot.png", 80);
    recordButton = commandButton(this, tr("Record"), images + "unrecord.png", 75);
    recordButton->setCheckable(true);
    audioButton = commandButton(this, tr("Audio"), images + "audio.png", 75);
    audioButton->setCheckable(true);
    volumeButton = new QToolButton(this);
    volumeButton->setFixedSize(15, 25);
    volumeButton->setMenu(m_voice.get());
    volumeButton->setPopupMode(QToolButton::InstantPopup);

    paneGroup = new QActionGroup(this);
    paneGroup->setExclusive(true);
    for (int i = 0; i < 6; ++i) {
        // An action created with the group as its parent joins the group by itself; the two menu
        // entries are children of the menu and must be added by hand.
        paneActions[i] = new QAction(paneGroup);
        paneActions[i]->setCheckable(true);
        paneActions[i]->setData(kPaneCounts[i]);
        paneButtons[i] = new QToolButton(this);
        paneButtons[i]->setFixedSize(41, 25);
        paneButtons[i]->setDefaultAction(paneActions[i]);
        // Quoted: the image names hold blanks.
        paneButtons[i]->setStyleSheet(
            QStringLiteral("QToolButton{background-image:url(\":/resources/images/button%1 "
                           "normal.png\")}QToolButton:checked{background-image:url(\":/"
                           "resources/images/button%1 press.png\")}")
                .arg(i + 1));
    }
    moreButton = new QToolButton(this);
    moreButton->setFixedSize(50, 25);
    moreButton->setText(tr("More"));
    moreButton->setPopupMode(QToolButton::InstantPopup);
    moreButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator {image: None;}"));
    auto* more = new QMenu(moreButton);
    action25 = more->addAction(QStringLiteral("25"));
    action36 = more->addAction(QStringLiteral("36"));
    // Sharing the group means that picking 25 or 36 unchecks the count button, and the other way
    // round.
    for (auto [action, count] : {std::pair{action25, 25}, std::pair{action36, 36}}) {
        action->setCheckable(true);
        action->setData(count);
        paneGroup->addAction(action);
    }
    moreButton->setMenu(more);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QToolButton* button : {stopButton, captureButton, recordButton, audioButton, volumeButton})
        layout->addWidget(button);
    layout->addStretch();
    for (QToolButton* button : paneButtons)
        layout->addWidget(button);
    layout->addWidget(moreButton);

    // Qt 5's action group reports a pick by triggered.
    connect(paneGroup, SIGNAL(triggered(QAction*)), this, SLOT(onFrameButtonClick(QAction*)));
    for (QToolButton* button : {stopButton, captureButton, recordButton})
        connect(button, SIGNAL(clicked()), this, SLOT(OnWndBtnClicked()));
}

// Members are destroyed before the child widgets, so m_voice goes while volumeButton still exists.
CMonitorToolBar::~CMonitorToolBar()
{
    // The menu goes before the button that shows it.
    volumeButton->setMenu(nullptr);
}

// The pane-count buttons and the More menu are left as they are.
void CMonitorToolBar::setButtonsEnabled(bool enabled)
{
    for (QToolButton* button : {stopButton, captureButton, recordButton, audioButton, volumeButton})
        button->setEnabled(enabled);
}

// Shows a count without announcing it: setChecked raises toggled, not triggered, so changePageNum
// is not sent. The old check is cleared first, so a count with no entry, such as 7, leaves nothing
// checked.
void CMonitorToolBar::SetShowWndNo(int nNum)
{
    if (checkedButton) {
        checkedButton->setChecked(false);
        checkedButton->defaultAction()->setChecked(false);
        checkedButton = nullptr;
    }
    // checkedButton records only a count set here that has its own button; a user's pick or a menu
    // entry is found through the group.
    if (QAction* checked = paneGroup->checkedAction())
        checked->setChecked(false);
    for (int i = 0; i < 6; ++i) {
        if (kPaneCounts[i] == nNum) {
            paneActions[i]->setChecked(true);
            paneButtons[i]->setChecked(true);
            checkedButton = paneButtons[i];
            return;
        }
    }
    if (nNum == 25)
        action25->setChecked(true);
    else if (nNum == 36)
        action36->setChecked(true);
}

void CMonitorToolBar::onFrameButtonClick(QAction* action)
{
    emit changePageNum(action->data().toInt());
}

void CMonitorToolBar::OnWndBtnClicked()
{
    // sender() is set only while a signal is calling the slot. On a direct call it is null, and
    // the code stays BTN_STOP, just as for stopButton.
    const QObject* from = sender();
    Btn_Type_EX type = BTN_STOP;
    if (from == captureButton)
        type = BTN_CAPTURE;
    else if (from == recordButton)
        type = BTN_RECORD;
    else if (from == audioButton)
        type = BTN_SOUND;
    emit wndBtnClicked(type);
}

void CMonitorToolBar::setWndBtnState(Btn_Type_EX btnType, int nState)
{
    // Codes other than these two are ignored. A checkable button toggles itself on a click before
    // clicked is sent, so this call lets the owner set it back to the real state; setChecked does
    // not raise clicked, so nothing loops.
    if (btnType == BTN_RECORD)
        recordButton->setChecked(nState != 0);
    else if (btnType == BTN_SOUND)
        audioButton->setChecked(nState != 0);
}
