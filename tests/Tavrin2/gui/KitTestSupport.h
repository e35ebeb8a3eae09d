/*
 * SendMouse() delivers its event before it returns, whereas posted events reach a MessageRecorder
 * only once the queue is run, which DrainPosted() does without waiting for new ones.
 */
#pragma once
// Helpers of the control-kit tests: a widget that records the window
// messages it receives, and mouse events sent straight to a widget.
#include "CWndMessage.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <vector>

struct KitMessage {
    unsigned message;
    quintptr wParam;
    qintptr lParam;
    QObject* from;
};

class MessageRecorder : public QWidget {
public:
    using QWidget::QWidget;
    std::vector<KitMessage> messages;

protected:
    // Recorded messages are reported as handled and do not reach QWidget; other events take their
    // usual way.
    bool event(QEvent* e) override
    {
        if (e->type() == CWndMessage::eventType()) {
            auto* m = static_cast<CWndMessage*>(e);
            messages.push_back({m->message(), m->wParam(), m->lParam(), m->from()});
            return true;
        }
        return QWidget::event(e);
    }
};

inline void SendMouse(QWidget* w, QEvent::Type type, int x, int y = 5,
                      Qt::MouseButton button = Qt::LeftButton)
{
    // Qt gives the buttons held after the event: none after a release, the pressed one after a
    // press. A move always counts as a drag with the left button, whatever button was passed.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton
        : type == QEvent::MouseMove ? Qt::MouseButtons(Qt::LeftButton) : Qt::MouseButtons(button);
    const QPointF local(x, y);
    QMouseEvent e(type, local, local, w->mapToGlobal(QPoint(x, y)), type == QEvent::MouseMove ? Qt::NoButton : button,
                  held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

inline void DrainPosted()
{
    QCoreApplication::sendPostedEvents();
}
