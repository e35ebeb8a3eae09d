/*
 * Cuts a tool button to a slanted shape with a mask and sizes it from its text. setText and a
 * resize to another height both go through fitWidth, whose QToolButton::resize then leads to a new
 * mask in resizeEvent.
 */
#include "CParalleButton.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QRegion>

CParalleButton::CParalleButton(QWidget* parent)
    : QToolButton(parent)
{
    QFont font = this->font();
    font.setPointSize(12);
    font.setFamily(QStringLiteral("Helvetica Neue"));
    setFont(font);
    setFocusPolicy(Qt::NoFocus);
}

CParalleButton::~CParalleButton() = default;

void CParalleButton::setText(const QString& text)
{
    QToolButton::setText(text);
    fitWidth(height());
}

void CParalleButton::resize(int w, int h)
{
    if (h == height())
        QToolButton::resize(w, h);
    else
        fitWidth(h);
}

void CParalleButton::fitWidth(int h)
{
    const QFontMetrics metrics(font());
    // Text 40 wide and 20 high in a height of 30 gives 40 + 10 + 25 = 75. A height below the
    // font's leaves the size unchanged.
    const int extra = h - metrics.height();
    if (extra >= 0)
        QToolButton::resize(metrics.horizontalAdvance(text()) + extra + 25, h);
}

void CParalleButton::mousePressEvent(QMouseEvent* event)
{
    QToolButton::mousePressEvent(event);
}

void CParalleButton::mouseReleaseEvent(QMouseEvent* event)
{
    QToolButton::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton)
        emit RClicked(m_index);
}

void CParalleButton::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    QPainter painter(this);
    painter.setPen(Qt::gray);
    painter.drawLine(kSlant, 0, 0, height());
}

void CParalleButton::resizeEvent(QResizeEvent* event)
{
    QToolButton::resizeEvent(event);
    // At 100 by 30 the corners are (12,0), (0,30), (88,30) and (100,0); clicks outside them reach
    // the widget beneath.
    const QPolygon shape({QPoint(kSlant, 0), QPoint(0, height()),
                          QPoint(width() - kSlant, height()), QPoint(width(), 0)});
    setMask(QRegion(shape, Qt::OddEvenFill));
}
