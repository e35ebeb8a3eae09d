/*
 * Carries numbered window messages over Qt events, and keeps a dialog item's number and group
 * marker as dynamic properties of its widget. Both delivery functions wrap their arguments in a
 * CWndMessage, which a receiver recognises by eventType. Group lookup takes the parent's
 * non-window child widgets in child order.
 */
#include "CWndMessage.h"

#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

namespace {
const char* const kCtrlId = "tavrin2CtrlId";
const char* const kGroup = "tavrin2GroupStart";
}

CWndMessage::CWndMessage(unsigned message, quintptr wParam, qintptr lParam, QObject* from)
    : QEvent(eventType()), m_message(message), m_wParam(wParam), m_lParam(lParam), m_from(from)
{
}

QEvent::Type CWndMessage::eventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool PostWndMessage(QObject* to, unsigned message, quintptr wParam, qintptr lParam, QObject* from)
{
    if (!to)
        return false;
    // The event queue takes ownership and deletes the event; SendWndMessage can use the stack
    // because sendEvent returns after delivery.
    QCoreApplication::postEvent(to, new CWndMessage(message, wParam, lParam, from));
    return true;
}

bool SendWndMessage(QObject* to, unsigned message, quintptr wParam, qintptr lParam, QObject* from)
{
    if (!to)
        return false;
    CWndMessage msg(message, wParam, lParam, from);
    QCoreApplication::sendEvent(to, &msg);
    return true;
}

void SetDlgCtrlID(QWidget* w, int id)
{
    if (w)
        w->setProperty(kCtrlId, id);
}

int GetDlgCtrlID(const QWidget* w)
{
    return w ? w->property(kCtrlId).toInt() : 0;
}

void SetGroupStart(QWidget* w, bool start)
{
    if (w)
        w->setProperty(kGroup, start);
}

bool IsGroupStart(const QWidget* w)
{
    return w && w->property(kGroup).toBool();
}

QWidget* GetNextDlgGroupItem(QWidget* w)
{
    if (!w || !w->parentWidget())
        return nullptr;
    QList<QWidget*> items;
    for (QObject* o : w->parentWidget()->children())
        if (o->isWidgetType() && !static_cast<QWidget*>(o)->isWindow())
            items.append(static_cast<QWidget*>(o));
    const int at = items.indexOf(w);
    if (at < 0)
        return nullptr;
    int first = at;
    // Without a marker the group begins at the first sibling. With A and D marked in A, B, C, D,
    // the item after C is A.
    while (first > 0 && !IsGroupStart(items[first]))
        --first;
    const int next = at + 1;
    if (next < items.size() && !IsGroupStart(items[next]))
        return items[next];
    return items[first];
}
