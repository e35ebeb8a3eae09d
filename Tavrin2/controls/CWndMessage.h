#pragma once
// Window messages of the control kit as queued Qt events: the numbers are
// the ones the receivers switch on.
#include <QEvent>
#include <QPointer>
#include <QtGlobal>

class QObject;
class QWidget;

enum : unsigned {
    WM_NOTIFY = 0x4E,
    WM_SKIN_UNCHECK = 0x500,
    WM_SLIDER_PRESSED = 0xC00,
    WM_SLIDER_RELEASED = 0xC01,
    WM_SLIDER_DRAGGING = 0xC02,
};

class CWndMessage : public QEvent {
public:
    CWndMessage(unsigned message, quintptr wParam, qintptr lParam, QObject* from = nullptr);

    // The one event type that carries message numbers.
    static QEvent::Type eventType();

    unsigned message() const { return m_message; }
    quintptr wParam() const { return m_wParam; }
    qintptr lParam() const { return m_lParam; }
    // The window that posted or sent it (the notification header's window).
    QObject* from() const { return m_from; }

private:
    unsigned m_message;
    quintptr m_wParam;
    qintptr m_lParam;
    QPointer<QObject> m_from;
};

// Posts (queued) or sends (at once) a message; false without a receiver.
bool PostWndMessage(QObject* to, unsigned message, quintptr wParam, qintptr lParam, QObject* from = nullptr);
bool SendWndMessage(QObject* to, unsigned message, quintptr wParam, qintptr lParam, QObject* from = nullptr);

// The control identifier of a dialog item (0 when none was given).
void SetDlgCtrlID(QWidget* w, int id);
int GetDlgCtrlID(const QWidget* w);

// The group marker: a dialog item with it starts a group; the group runs
// through the following sibling items up to the next marker.
void SetGroupStart(QWidget* w, bool start);
bool IsGroupStart(const QWidget* w);
// The next item of w's group after w, wrapping to the group's first item.
QWidget* GetNextDlgGroupItem(QWidget* w);
