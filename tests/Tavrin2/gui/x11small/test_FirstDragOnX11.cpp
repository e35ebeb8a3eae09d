// The program itself on a 1366 x 768 screen, started as the operator starts
// it: where the desktop places its main dialog, the first drag on the skin's
// title strip moves it by the drag, and so does a later one. The dialog is
// read and driven through the X server alone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

#include <functional>

#include "Tavrin2/OnX11.h"
#include "support/XDesktop.h"
#include "support/XInput.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

#ifdef TAVRIN2_PROGRAM

int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;  // a window that went away while the tree was read
}

bool HasProperty(Window w, const char* name)
{
    Display* d = xinput::Dpy();
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const bool has = XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1, False, AnyPropertyType, &type,
                                        &format, &n, &after, &data) == Success &&
                     type != None;
    if (data)
        XFree(data);
    return has;
}

// The largest viewable window of the process (by its _NET_WM_PID); 0 when
// it shows none.
Window ProgramWindow(qint64 pid)
{
    Display* d = xinput::Dpy();
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    XSync(d, False);
    auto* old = XSetErrorHandler(IgnoreXError);
    Window best = 0;
    long bestArea = 0;
    std::function<void(Window)> walk = [&](Window w) {
        Atom type = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
                Success &&
            data) {
            XWindowAttributes a{};
            if (n == 1 && format == 32 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid) &&
                XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && long(a.width) * a.height > bestArea) {
                best = w;
                bestArea = long(a.width) * a.height;
            }
            XFree(data);
        }
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(d, w, &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i)
                walk(children[i]);
            if (children)
                XFree(children);
        }
    };
    walk(DefaultRootWindow(d));
    XSync(d, False);
    XSetErrorHandler(old);
    return best;
}

QRect RootRect(Window w)
{
    int x = 0, y = 0, width = 0, height = 0;
    xinput::RootGeometry(w, &x, &y, &width, &height);
    return QRect(x, y, width, height);
}

// A drag as a hand makes it, from `from` by `by`, each step held until the
// window has followed it (or the step is seen to go wrong).
void HeldDrag(Window w, const QPoint& from, const QPoint& by)
{
    const QRect start = RootRect(w);
    xinput::MoveTo(from.x(), from.y());
    xinput::Press();
    for (int i = 1; i <= 12; ++i) {
        const QPoint step(by.x() * i / 12, by.y() * i / 12);
        xinput::MoveTo(from.x() + step.x(), from.y() + step.y());
        // Within the drag distance a press is still a click: the window stays.
        const QPoint expected = step.manhattanLength() >= QApplication::startDragDistance() ? step : QPoint();
        QPoint moved;
        const bool followed = WaitFor(
            [&] {
                moved = RootRect(w).topLeft() - start.topLeft();
                return (moved - expected).manhattanLength() <= 2;
            },
            5000);
        if (!followed) {
            ADD_FAILURE() << "step " << i << ": moved by " << moved.x() << "," << moved.y() << " for "
                          << expected.x() << "," << expected.y();
            break;
        }
    }
    xinput::Release();
}

TEST(FirstDrag, MovesTheMainDialogByTheDrag)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath("Tavrin2");
    ASSERT_TRUE(QFile::copy(TAVRIN2_PROGRAM, program));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORBIN_DRIVES", dir.filePath("no-card.img"));
    env.remove("QT_QPA_PLATFORM");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, QStringList());
    ASSERT_TRUE(p.waitForStarted(30000));

    // Shown, and under a window manager taken into its frame and placed.
    const bool managed = DesktopHasWindowManager();
    Window w = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            w = ProgramWindow(p.processId());
            return w != 0 && RootRect(w).width() > 300 &&
                   (!managed || (xinput::TopLevelOf(w) != w && HasProperty(w, "WM_STATE")));
        },
        60000))
        << "no main dialog";
    const QPoint by[] = {QPoint(100, 40), QPoint(-60, 30)};
    for (const QPoint& step : by) {
        const QRect before = RootRect(w);
        SCOPED_TRACE(testing::Message() << "from " << before.x() << "," << before.y() << " by " << step.x() << ","
                                        << step.y());
        HeldDrag(w, before.topLeft() + QPoint(before.width() / 2, 8), step);
        QPoint moved;
        EXPECT_TRUE(WaitFor([&] {
            moved = RootRect(w).topLeft() - before.topLeft();
            return (moved - step).manhattanLength() <= 2;
        })) << "moved by " << moved.x() << "," << moved.y();
    }
    p.terminate();
    EXPECT_TRUE(p.waitForFinished(30000));
}
#endif

}  // namespace
