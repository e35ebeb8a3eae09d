#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace kit_test {

// Sends a mouse event with the given local and global positions.
inline void sendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button,
                      const QPoint& local, const QPoint& global,
                      Qt::MouseButtons buttons = Qt::NoButton)
{
    if (buttons == Qt::NoButton && type != QEvent::MouseButtonRelease)
        buttons = button;
    QMouseEvent event(type, QPointF(local), QPointF(local), QPointF(global), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Runs action on the first visible top-level widget of type T, once one
// appears (inside a modal loop, for instance).
template <class T>
void whenShown(std::function<void(T*)> action)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            T* found = qobject_cast<T*>(widget);
            if (found && found->isVisible()) {
                timer->stop();
                timer->deleteLater();
                action(found);
                return;
            }
        }
    });
    timer->start();
}

} // namespace kit_test
