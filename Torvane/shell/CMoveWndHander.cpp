/*
 * Turns a left-button drag into toMove steps: a press records the global start point, and each
 * later move emits its offset from that point less the part already reported.
 */
#include "CMoveWndHander.h"

#include <QMouseEvent>

CMoveWndHander::CMoveWndHander(QWidget* parent)
    : QFrame(parent)
{
}

CMoveWndHander::~CMoveWndHander() = default;

void CMoveWndHander::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_lastX = 0;
    m_lastY = 0;
    m_pressPos = event->globalPos();
}

void CMoveWndHander::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = false;
}

void CMoveWndHander::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return;
    const QPoint delta = event->globalPos() - m_pressPos;
    // Offsets of 5 and then 8 pixels emit 5 and then 3.
    emit toMove(delta.x() - m_lastX, delta.y() - m_lastY);
    m_lastX = delta.x();
    m_lastY = delta.y();
}
