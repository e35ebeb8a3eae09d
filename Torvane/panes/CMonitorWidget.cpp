/*
 * Adds record, snapshot and colour buttons to a pane's bar and turns their clicks into signals
 * that carry the surface's handle. The command slots emit sig_activWnd before sig_OnBtnClick, so
 * the grid hears which pane is meant before it gets the command. The record button shows what
 * CQuorbinApi reports at click time, and slot_setBtnCheck and slot_StopRecord correct it later
 * from outside. One colour panel serves the live panes together.
 */
#include "CMonitorWidget.h"

#include "CColorControlWidget.h"
#include "CQuorbinApi.h"
#include "CStyle.h"
#include "CToolButtonPainter.h"

#include <QBoxLayout>
#include <QIcon>
#include <QPointer>
#include <QToolButton>

namespace {
// The QPointer turns null by itself when the panel is deleted, so the next pane built makes a new
// panel and onColorClick finds no dangling pointer.
QPointer<CColorControlWidget> g_colorPanel;
}

CMonitorWidget::CMonitorWidget(QWidget* parent, int index, int osMajor)
    : CVideoWidget(parent, index, osMajor)
{
    const QString skin = CStyle::skinDir();
    m_record = makeButton(skin + "/image/unrecord.png", skin + "/image/record.png");
    m_record->setCheckable(true);
    m_snapshot = makeButton(skin + "/image/snapshot.png", skin + "/image/snapshot2.png");
    m_color = makeButton(skin + "/image/color.png", skin + "/image/color2.png");
    connect(m_record, &QToolButton::clicked, this, &CMonitorWidget::slot_onRecordClick);
    connect(m_snapshot, &QToolButton::clicked, this, &CMonitorWidget::slot_onCaptureClick);
    connect(m_color, &QToolButton::clicked, this, &CMonitorWidget::onColorClick);
    m_bar->raise();

    if (!g_colorPanel)
        g_colorPanel = new CColorControlWidget(this);
}

// Inserts at count - 1 to keep the stretch last. With title, info label and stretch the count is
// 3, so the first button lands at 2, the next at 3 and the third at 4, all left-aligned in call
// order.
QToolButton* CMonitorWidget::makeButton(const QString& normal, const QString& selected)
{
    auto* button = new QToolButton(m_bar);
    button->setMaximumSize(18, 18);
    button->setFocusPolicy(Qt::TabFocus);
    button->setAutoFillBackground(true);
    button->installEventFilter(CToolButtonPainter::instance());
    button->setStyleSheet("QToolButton{border:0px;background:transparent;}");
    QIcon icon;
    icon.addFile(normal, QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(selected, QSize(), QIcon::Selected, QIcon::On);
    // Normal with On is the entry that an enabled, checked button draws.
    icon.addFile(selected, QSize(), QIcon::Normal, QIcon::On);
    button->setIcon(icon);
    // After the title (and the hidden info label), before the stretch.
    m_barLayout->insertWidget(m_barLayout->count() - 1, button);
    return button;
}

CColorControlWidget* CMonitorWidget::colorPanel()
{
    return g_colorPanel;
}

// The caller's second argument is dropped: the surface gets false for bShow here.
void CMonitorWidget::setActive(bool bActive, bool)
{
    CVideoWidget::setActive(bActive, false);
}

void CMonitorWidget::slot_onAudioClick()
{
    emit sig_activWnd(m_handle);
    emit sig_OnBtnClick(m_handle, BTN_SOUND);
}

void CMonitorWidget::slot_onRecordClick()
{
    // Qt has already toggled the checkable button when clicked arrives, so a refused click must
    // uncheck it again.
    if (CQuorbinApi::instance()->getPlayStatus() != 1) {
        m_record->setChecked(false);
        return;
    }
    // The library's state, not a flag of our own, decides what a click does.
    m_recording = !CQuorbinApi::instance()->isRecording(m_index);
    // Overrides Qt's own toggle. If the library is already recording, m_recording becomes false
    // and the button ends unchecked, even if the click had just checked it.
    m_record->setChecked(m_recording);
    emit sig_activWnd(m_handle);
    emit sig_OnBtnClick(m_handle, BTN_RECORD);
}

void CMonitorWidget::slot_onStopClick()
{
    emit sig_activWnd(m_handle);
    emit sig_OnBtnClick(m_handle, BTN_STOP);
}

void CMonitorWidget::slot_onCaptureClick()
{
    emit sig_activWnd(m_handle);
    emit sig_OnBtnClick(m_handle, BTN_CAPTURE);
}

void CMonitorWidget::onPtzClick()
{
    emit sig_activWnd(m_handle);
}

void CMonitorWidget::onColorClick()
{
    emit sig_activWnd(m_handle);
    if (g_colorPanel)
        g_colorPanel->show();
}

// setChecked does not emit clicked, so a state set here does not run slot_onRecordClick and sends
// no new command.
void CMonitorWidget::slot_setBtnCheck(Btn_Type_EX btnType, bool bCheck)
{
    if (btnType == BTN_RECORD) {
        m_record->setChecked(bCheck);
        m_recording = bCheck;
    } else if (btnType == BTN_SOUND && m_audio) {
        m_audio->setChecked(bCheck);
    }
}

void CMonitorWidget::slot_resetWnd()
{
    m_record->setChecked(false);
    CVideoWidget::slot_resetWnd();
}

void CMonitorWidget::slot_StopRecord()
{
    m_record->setChecked(false);
    m_recording = false;
}
