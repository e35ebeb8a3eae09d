/*
 * Draws a splitter handle from a skin image chosen by kind, checked state and mouse position.
 * paintEvent() asks imageName() for the file, takes the pixmap from the cache or loads it, and
 * centres it along the bar.
 */
#include "CHandle.h"

#include "CStyle.h"

#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

CHandle::CHandle(QWidget* parent)
    : QToolButton(parent)
{
    setCheckable(true);
}

CHandle::~CHandle() = default;

void CHandle::setDirection(int kind)
{
    m_kind = kind;
    // The bar stretches along its length and keeps its thickness; a kind outside 0 to 3 leaves the
    // size policy as it was.
    if (kind == 0 || kind == 1)
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    else if (kind == 2 || kind == 3)
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString CHandle::imageName(int kind, bool checked, bool hovered)
{
    if (kind < 0 || kind > 3)
        return QString();
    // Kinds 0 and 2 show image a unchecked and b checked; 1 and 3 the reverse.
    const int a = kind < 2 ? 1 : 3;
    // Kind 2 has images 3 and 4: unchecked gives handle03.png, checked handle04.png, and checked
    // under the mouse handle04_1.png.
    const int b = a + 1;
    const bool first = (kind == 0 || kind == 2) ? !checked : checked;
    return QStringLiteral("handle%1%2.png")
        .arg(first ? a : b, 2, 10, QLatin1Char('0'))
        .arg(hovered ? QStringLiteral("_1") : QString());
}

QString CHandle::imageName() const
{
    return imageName(m_kind, isChecked(), underMouse());
}

void CHandle::paintEvent(QPaintEvent*)
{
    const QString name = imageName();
    if (name.isEmpty())
        return;
    QPixmap pixmap;
    if (!QPixmapCache::find(name, &pixmap)) {
        // A failed load is not cached, so the next paint tries again.
        if (!pixmap.load(QStringLiteral("%1/icon/%2").arg(CStyle::skinDir(), name)))
            return;
        QPixmapCache::insert(name, pixmap);
    }
    QPainter painter(this);
    if (m_kind < 2)
        painter.drawPixmap(0, (height() - pixmap.height()) / 2, pixmap);
    else
        painter.drawPixmap((width() - pixmap.width()) / 2, 0, pixmap);
}
