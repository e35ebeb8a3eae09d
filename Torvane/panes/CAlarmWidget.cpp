/*
 * Adds a stop button to the bar of a video pane and reports its clicks through inherited signals
 * that carry the pane's handle. The second argument of setActive is ignored, and the base class
 * receives false in its place.
 */
#include "CAlarmWidget.h"

#include <QBoxLayout>
#include <QToolButton>

CAlarmWidget::CAlarmWidget(QWidget* parent, int index)
    : CVideoWidget(parent, index, 5)
{
    m_stop = new QToolButton(m_bar);
    m_stop->setMaximumSize(18, 18);
    m_stop->setFocusPolicy(Qt::TabFocus);
    m_stop->setStyleSheet("QToolButton{\n\tborder:0px;\n\tbackground-image:url(:/resources/images/stop.png);\n}\n"
                          "QToolButton:hover{border:1px solid #cccccc;border-radius:3px;}"
                          "QToolButton:pressed{\n\tbackground-image:url(:/resources/images/stop.png);\n}");
    m_barLayout->insertWidget(m_barLayout->count() - 1, m_stop);
    connect(m_stop, &QToolButton::clicked, this, &CAlarmWidget::slot_onStopClick);
}

void CAlarmWidget::setActive(bool bActive, bool)
{
    CVideoWidget::setActive(bActive, false);
}

void CAlarmWidget::setActive(bool bActive)
{
    setActive(bActive, false);
}

void CAlarmWidget::slot_onStopClick()
{
    // Activation goes out first, so directly connected receivers learn of the pane before the stop
    // code arrives.
    emit sig_activWnd(m_handle);
    emit sig_OnBtnClick(m_handle, BTN_STOP);
}
