/*
 * Paints the whole button itself, without the base class's look: text first, then the frame, and
 * the check mark on top when checked.
 */
#include "CCheckButton.h"

#include "CStyle.h"

#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

CCheckButton::CCheckButton(QWidget* parent)
    : QToolButton(parent)
{
}

CCheckButton::~CCheckButton() = default;

void CCheckButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QFont font = painter.font();
    font.setPointSize(11);
    painter.setFont(font);
    painter.drawText(rect(), Qt::AlignCenter, text());
    painter.setPen(Qt::gray);
    // On a 20 x 20 button the outline runs from pixel 1 to 18, leaving one pixel free all round.
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
    if (!isChecked())
        return;
    QPixmap hook;
    if (!QPixmapCache::find(QStringLiteral("hook"), &hook)) {
        if (!hook.load(CStyle::skinDir() + QStringLiteral("/icon/hook.png")))
            return;
        hook = hook.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    painter.drawPixmap(0, 0, hook);
}
