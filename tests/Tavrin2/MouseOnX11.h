// Mouse input through the X server as a hand gives it, and what Qt receives
// of it, for the Tavrin2 programs on a private X server.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

#include "Tavrin2/OnX11.h"

// Counts what Qt receives, so that a test waits for its input to arrive.
class Arrivals : public QObject {
public:
    Arrivals() { qApp->installEventFilter(this); }
    ~Arrivals() override { qApp->removeEventFilter(this); }
    int presses = 0;
    int moves = 0;
    int releases = 0;
    int doubleClicks = 0;
    QWidget* entered = nullptr;
    // Server times of the presses the windows had.
    std::vector<unsigned long> pressTimes;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress && o->isWindowType())
            pressTimes.push_back(static_cast<QMouseEvent*>(e)->timestamp());
        if (e->type() == QEvent::MouseButtonPress)
            ++presses;
        else if (e->type() == QEvent::MouseMove)
            ++moves;
        else if (e->type() == QEvent::MouseButtonRelease)
            ++releases;
        else if (e->type() == QEvent::MouseButtonDblClick)
            ++doubleClicks;
        else if (e->type() == QEvent::Enter && o->isWidgetType())
            entered = static_cast<QWidget*>(o);
        return false;
    }
};

// True when the server would hand a press at the pointer to w's window (or
// one inside it): w is mapped, placed and not covered there.
inline bool PointerIsOn(QWidget& w)
{
    Display* d = xinput::Dpy();
    Window root = 0, child = 0;
    int rx = 0, ry = 0, x = 0, y = 0;
    unsigned mask = 0;
    return XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &x, &y, &mask) &&
           xinput::Shows(w.winId(), rx, ry);
}

// A drag as a hand makes it, from `from` by `by`, on the window `on`: each
// step reaches the program while the button is held.
inline void HeldDrag(QWidget& on, const QPoint& from, const QPoint& by)
{
    Arrivals seen;
    xinput::MoveTo(from.x(), from.y());
    ASSERT_TRUE(WaitFor([&] { return PointerIsOn(*on.window()); }));
    xinput::Press();
    ASSERT_TRUE(WaitFor([&] { return seen.presses >= 1; }));
    for (int i = 1; i <= 12; ++i) {
        const int before = seen.moves;
        xinput::MoveTo(from.x() + by.x() * i / 12, from.y() + by.y() * i / 12);
        ASSERT_TRUE(WaitFor([&] { return seen.moves > before; })) << "step " << i;
    }
    xinput::Release();
    ASSERT_TRUE(WaitFor([&] { return seen.releases >= 1; }));
}
