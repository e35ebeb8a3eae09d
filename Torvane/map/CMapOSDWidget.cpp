/*
 * Paints a bold orange title and, below it, either m_text or a body put together from address,
 * position and speed. The fields are public and plain, so whoever changes one must call update()
 * to have it repainted.
 */
#include "CMapOSDWidget.h"

#include <QPainter>
#include <QStyle>

CMapOSDWidget::CMapOSDWidget(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

QString CMapOSDWidget::bodyText() const
{
    if (!m_text.isEmpty())
        return m_text;
    // One substitution pass: an address that holds "%2" stays as it is.
    return QString("%1(%2 %3)\n%4km")
        .arg(m_address, QString::number(m_lat), QString::number(m_lon), QString::number(m_speed));
}

void CMapOSDWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.translate(0, 5.0);
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(QColor(251, 145, 1));
    painter.setOpacity(1.0);
    painter.drawText(QPointF(5, 10), m_title);
    if (!m_text.isEmpty()) {
        painter.drawText(QPointF(5, 25), m_text);
        return;
    }
    // No text role is passed, so the pen colour set above is kept.
    style()->drawItemText(&painter, QRect(5, 15, width(), height()),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, palette(), true, bodyText());
}
