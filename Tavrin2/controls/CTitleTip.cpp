#include "CTitleTip.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

CTitleTip::CTitleTip(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_pParentWnd(owner)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMouseTracking(true);
}

void CTitleTip::Show(QRect rectTitle, const QString& title, int xoffset, QRect rectHover, const QFont& font,
                     COLORREF textColour, COLORREF backColour)
{
    if (rectTitle.isEmpty() || title.isEmpty())
        return;
    const QFontMetrics fm(font);
    const QString padded = " " + title + " ";
    const int w = fm.horizontalAdvance(padded) + xoffset;
    if (w <= rectTitle.width())
        return; // the cell shows it all
    m_strTitle = title;
    m_rectHover = rectHover;
    m_text = ToQColor(textColour);
    m_back = ToQColor(backColour);
    setFont(font);
    const QPoint topLeft = m_pParentWnd->mapToGlobal(rectTitle.topLeft());
    setGeometry(QRect(topLeft, QSize(w + 2, rectTitle.height())));
    show();
    update();
}

void CTitleTip::Hide()
{
    hide();
    m_strTitle.clear();
}

void CTitleTip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_back);
    p.setPen(m_text);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.drawText(rect().adjusted(1, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter, " " + m_strTitle + " ");
}

void CTitleTip::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint inOwner = m_pParentWnd->mapFromGlobal(e->globalPos());
    if (!m_rectHover.contains(inOwner)) {
        Hide();
        if (QWidget* under = QApplication::widgetAt(e->globalPos())) {
            QMouseEvent move(QEvent::MouseMove, under->mapFromGlobal(e->globalPos()), e->globalPos(),
                             Qt::NoButton, e->buttons(), e->modifiers());
            QApplication::sendEvent(under, &move);
        }
    }
}

void CTitleTip::mousePressEvent(QMouseEvent* e)
{
    Hide();
    QWidget* under = QApplication::widgetAt(e->globalPos());
    if (!under)
        under = m_pParentWnd;
    QMouseEvent press(e->type(), under->mapFromGlobal(e->globalPos()), e->globalPos(), e->button(),
                      e->buttons(), e->modifiers());
    QApplication::sendEvent(under, &press);
}

void CTitleTip::keyPressEvent(QKeyEvent* e)
{
    Hide();
    QCoreApplication::postEvent(m_pParentWnd,
                                new QKeyEvent(QEvent::KeyPress, e->key(), e->modifiers(), e->text()));
}
