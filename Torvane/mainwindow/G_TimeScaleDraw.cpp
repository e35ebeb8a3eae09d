/*
 * Turns axis values, in seconds after a base time, into clock labels drawn in white.
 */
#include "G_TimeScaleDraw.h"

#include <QPainter>
#include <QPalette>

G_TimeScaleDraw::G_TimeScaleDraw(QTime base)
    : baseTime(base)
{
}

QwtText G_TimeScaleDraw::label(double value) const
{
    // addSecs wraps at midnight: base 23:59:50 with value 20 gives 00:00:10.
    return baseTime.addSecs(static_cast<int>(value)).toString();
}

void G_TimeScaleDraw::draw(QPainter* painter, const QPalette& palette) const
{
    QPalette white(palette);
    white.setColor(QPalette::Text, Qt::white);
    white.setColor(QPalette::WindowText, Qt::white);
    painter->setPen(Qt::white);
    QwtScaleDraw::draw(painter, white);
}
