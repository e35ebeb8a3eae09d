/*
 * Shows a cell's full text in a frameless window over the owner and acts as a go-between for input
 * that lands on it. Show places the tip, and moves, leaving or a key take it down through Hide. A
 * press on the owner's area stores m_pClickTarget, and until the last button is up that widget
 * receives the mouse events while Hide only records that it is wanted.
 */
#include "CTitleTip.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

CTitleTip::CTitleTip(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_pParentWnd(owner)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Tracking delivers moves with no button down, which the hover test in mouseMoveEvent depends
    // on.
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
    // The text has to fit beside the offset. In a cell 100 wide with xoffset 20, padded text of 90
    // gives w = 110, so the tip appears, 20 pixels into the cell and 110 - 20 + 2 = 92 wide.
    if (w <= rectTitle.width())
        return; // the cell shows it all
    m_strTitle = title;
    m_rectHover = rectHover;
    m_text = ToQColor(textColour);
    m_back = ToQColor(backColour);
    setFont(font);
    // xoffset: where the text starts in the cell (after its image).
    const QPoint topLeft = m_pParentWnd->mapToGlobal(rectTitle.topLeft() + QPoint(xoffset, 0));
    setGeometry(QRect(topLeft, QSize(w - xoffset + 2, rectTitle.height())));
    show();
    update();
}

void CTitleTip::Hide()
{
    // Hiding now would cut the click short; mouseReleaseEvent calls again once the target is
    // cleared.
    if (m_pClickTarget) {
        m_bHidePending = true;
        return;
    }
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

QWidget* CTitleTip::WidgetUnder(QPoint global) const
{
    // The tip itself lies under the cursor, so widgetAt would find it; over the owner the search
    // goes through the owner's children instead.
    const QPoint inOwner = m_pParentWnd->mapFromGlobal(global);
    if (m_pParentWnd->rect().contains(inOwner)) {
        QWidget* child = m_pParentWnd->childAt(inOwner);
        return child && child != this ? child : m_pParentWnd;
    }
    return QApplication::widgetAt(global);
}

void CTitleTip::Forward(QWidget* to, QMouseEvent* e, QEvent::Type type)
{
    QMouseEvent fwd(type, to->mapFromGlobal(e->globalPos()), e->globalPos(), e->button(), e->buttons(),
                    e->modifiers());
    QApplication::sendEvent(to, &fwd);
}

void CTitleTip::mouseMoveEvent(QMouseEvent* e)
{
    if (m_pClickTarget) {
        Forward(m_pClickTarget, e, QEvent::MouseMove);
        return;
    }
    const QPoint inOwner = m_pParentWnd->mapFromGlobal(e->globalPos());
    if (!m_rectHover.contains(inOwner)) {
        // Hide comes first so that widgetAt finds the window beneath and not the tip.
        Hide();
        if (QWidget* under = QApplication::widgetAt(e->globalPos()))
            Forward(under, e, QEvent::MouseMove);
    }
}

void CTitleTip::mousePressEvent(QMouseEvent* e)
{
    if (m_pClickTarget) {
        // Another button during the click.
        Forward(m_pClickTarget, e, e->type());
        return;
    }
    QWidget* under = WidgetUnder(e->globalPos());
    // The tip is a window of its own, so isAncestorOf does not count it as part of the owner, and
    // finding the tip here also takes this branch.
    if (!under || (under != m_pParentWnd && !m_pParentWnd->isAncestorOf(under))) {
        // Off the owner: the tip goes at once and the press alone is passed.
        Hide();
        if ((under = QApplication::widgetAt(e->globalPos())))
            Forward(under, e, e->type());
        return;
    }
    // The tip keeps the pointer till the release (the X server's grab of
    // the press): it stays up and hands every event of the click on.
    m_pClickTarget = under;
    m_bHidePending = true;
    Forward(under, e, e->type());
}

void CTitleTip::mouseReleaseEvent(QMouseEvent* e)
{
    if (!m_pClickTarget)
        return;
    // The local copy keeps the receiver while the member is cleared ahead of the call, so a Hide
    // made by the receiver's release handler takes effect at once.
    QPointer<QWidget> target = m_pClickTarget;
    if (e->buttons() == Qt::NoButton)
        m_pClickTarget = nullptr; // the click is over
    Forward(target, e, QEvent::MouseButtonRelease);
    if (!m_pClickTarget && m_bHidePending) {
        m_bHidePending = false;
        Hide();
    }
}

// The event's own type is passed on, so the target gets a double click and not a second plain
// press.
void CTitleTip::mouseDoubleClickEvent(QMouseEvent* e)
{
    // The second press of a double click on the tip.
    mousePressEvent(e);
}

void CTitleTip::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    if (!m_pClickTarget && !m_rectHover.contains(m_pParentWnd->mapFromGlobal(QCursor::pos())))
        Hide();
}

void CTitleTip::keyPressEvent(QKeyEvent* e)
{
    Hide();
    // Posted, so the owner handles the key after this handler has returned; Qt deletes the event.
    QCoreApplication::postEvent(m_pParentWnd,
                                new QKeyEvent(QEvent::KeyPress, e->key(), e->modifiers(), e->text()));
}
