/*
 * Adds the command id to mouse events: a press reports state 1, a left-button release reports the
 * checked state, or 0 when not checkable.
 */
#include "CCommandButton.h"

#include <QMouseEvent>
#include <QPainter>

CCommandButton::CCommandButton(QWidget* parent)
    : QToolButton(parent)
{
}

CCommandButton::~CCommandButton() = default;

void CCommandButton::mousePressEvent(QMouseEvent* event)
{
    QToolButton::mousePressEvent(event);
    emit clicked(m_command, 1);
}

void CCommandButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class toggles a checkable button here, so it must run before isChecked() is read.
    QToolButton::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit clicked(m_command, isCheckable() ? int(isChecked()) : 0);
}

void CCommandButton::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    if (!m_showStateText)
        return;
    QPainter painter(this);
    painter.setPen(isChecked() ? Qt::green : Qt::red);
    painter.drawText(rect(), Qt::AlignCenter,
                     isChecked() ? QStringLiteral("ON") : QStringLiteral("OFF"));
}
