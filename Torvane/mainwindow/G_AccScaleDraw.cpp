/*
 * Draws the scale in white through a recoloured copy of the palette, leaving the caller's palette
 * as it was.
 */
#include "G_AccScaleDraw.h"

#include <QPainter>
#include <QPalette>

G_AccScaleDraw::G_AccScaleDraw() = default;

void G_AccScaleDraw::draw(QPainter* painter, const QPalette& palette) const
{
    QPalette white(palette);
    white.setColor(QPalette::Text, Qt::white);
    white.setColor(QPalette::WindowText, Qt::white);
    painter->setPen(Qt::white);
    QwtScaleDraw::draw(painter, white);
}
