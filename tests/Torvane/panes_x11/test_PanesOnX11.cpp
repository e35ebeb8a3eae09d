// The panes' native windows on X: another client paints each bound window
// id a colour of its own, as the library does from its render threads, and
// the screen shows channel n in pane n, through full screen, floating and
// docking; then the real library plays the demo disk image into the grid.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScreen>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "CDisplayBox.h"
#include "CGlobalAppData.h"
#include "CVideoWidget.h"
#include "CVideoWnd.h"
#include "FakeQuorbin.h"
#include "QSubWidget.h"
#include "Quorbin.h"

// Last: Xlib's macros clash with Qt's names.
#include "support/XInput.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/Xutil.h>

namespace {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator<(const Rgb& o) const
    {
        return r != o.r ? r < o.r : (g != o.g ? g < o.g : b < o.b);
    }
};

std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    return os << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

Rgb channelColour(int n)
{
    return {16 * n + 8, 255 - 16 * n, (n % 2) * 200 + 30};
}

// Paints every window of a list its channel's colour, again and again, on
// an X connection of its own.
class Painter {
public:
    explicit Painter(std::vector<unsigned long> windows)
        : m_windows(std::move(windows))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~Painter()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    void run()
    {
        Display* dpy = XOpenDisplay(nullptr);
        if (!dpy)
            return;
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        GC gc = XCreateGC(dpy, DefaultRootWindow(dpy), 0, nullptr);
        while (!m_stop) {
            for (size_t n = 0; n < m_windows.size(); ++n) {
                const Rgb c = channelColour(static_cast<int>(n));
                XSetForeground(dpy, gc, (c.r << 16) | (c.g << 8) | c.b);
                XFillRectangle(dpy, m_windows[n], gc, 0, 0, 4000, 4000);
            }
            XSync(dpy, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XFreeGC(dpy, gc);
        XCloseDisplay(dpy);
    }

    std::vector<unsigned long> m_windows;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class Screen {
public:
    Screen() { m_dpy = XOpenDisplay(nullptr); }
    ~Screen()
    {
        if (m_dpy)
            XCloseDisplay(m_dpy);
    }
    bool ok() const { return m_dpy != nullptr; }

    // The colours of the screen in a global rectangle, sampled every 3rd pixel.
    std::set<Rgb> colours(const QRect& r)
    {
        std::set<Rgb> out;
        XImage* image = XGetImage(m_dpy, DefaultRootWindow(m_dpy), r.x(), r.y(), r.width(),
                                  r.height(), AllPlanes, ZPixmap);
        if (!image)
            return out;
        for (int y = 0; y < r.height(); y += 3)
            for (int x = 0; x < r.width(); x += 3) {
                const unsigned long p = XGetPixel(image, x, y);
                out.insert({static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                            static_cast<int>(p & 0xFF)});
            }
        XDestroyImage(image);
        return out;
    }
    Rgb at(QPoint p)
    {
        const std::set<Rgb> c = colours(QRect(p, QSize(1, 1)));
        return c.empty() ? Rgb{-1, -1, -1} : *c.begin();
    }
    bool viewable(unsigned long window)
    {
        XWindowAttributes a;
        return XGetWindowAttributes(m_dpy, window, &a) && a.map_state == IsViewable;
    }
    // A left click sent to the window, as the server would deliver it.
    void click(unsigned long window, QPoint local, QPoint global)
    {
        for (int type : {ButtonPress, ButtonRelease}) {
            XEvent e{};
            e.xbutton.type = type;
            e.xbutton.display = m_dpy;
            e.xbutton.window = window;
            e.xbutton.root = DefaultRootWindow(m_dpy);
            e.xbutton.time = CurrentTime;
            e.xbutton.x = local.x();
            e.xbutton.y = local.y();
            e.xbutton.x_root = global.x();
            e.xbutton.y_root = global.y();
            e.xbutton.button = Button1;
            e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
            e.xbutton.same_screen = True;
            XSendEvent(m_dpy, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
        }
        XFlush(m_dpy);
    }

private:
    Display* m_dpy = nullptr;
};

// Processes events until done() holds; false after a generous minute.
bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 60000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

// The global rectangle of a pane's native frame, inset from its edges.
QRect frameRect(CVideoWidget* pane, int inset = 6)
{
    QWidget* frame = pane->surface()->nativeFrame();
    return QRect(frame->mapToGlobal(QPoint(0, 0)), frame->size()).adjusted(inset, inset, -inset, -inset);
}

class PanesOnX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(screen.ok());
        CQuorbinApi::setInstance(&fake);
        box = std::make_unique<CDisplayBox>();
        box->setGeometry(0, 0, 1024, 768);
        box->show();
        grid = box->videoWnd();
        box->onScreenCount(16);
        for (int n = 0; n < 16; ++n)
            ids.push_back(reinterpret_cast<unsigned long>(grid->wndOfIndex(n)));
    }
    void TearDown() override
    {
        painter.reset();
        box.reset();
        CQuorbinApi::setInstance(nullptr);
    }
    CVideoWidget* pane(int n) { return grid->paneOf(grid->wndOfIndex(n)); }
    // Every shown pane shows its channel's colour, and only that.
    bool panesShowTheirChannels(int count)
    {
        for (int n = 0; n < count; ++n)
            if (screen.colours(frameRect(pane(n))) != std::set<Rgb>{channelColour(n)})
                return false;
        return true;
    }

    FakeQuorbin fake;
    Screen screen;
    std::unique_ptr<CDisplayBox> box;
    CVideoWnd* grid = nullptr;
    std::vector<unsigned long> ids;
    std::unique_ptr<Painter> painter;
};

TEST_F(PanesOnX11, ChannelNShowsInPaneN)
{
    painter = std::make_unique<Painter>(ids);
    ASSERT_TRUE(waitFor([&] { return panesShowTheirChannels(16); }))
        << "pane 5 shows " << *screen.colours(frameRect(pane(5))).begin() << " viewable "
        << screen.viewable(ids[5]) << " at " << frameRect(pane(5)).x() << "," << frameRect(pane(5)).y()
        << " " << frameRect(pane(5)).width() << "x" << frameRect(pane(5)).height()
        << " hidden " << pane(5)->surface()->nativeFrame()->isHidden() << " colours "
        << screen.colours(frameRect(pane(5))).size();

    // Four panes: the first four keep their channels; the library's
    // painting over the frame does not stop clicks reaching the panes.
    box->onScreenCount(4);
    ASSERT_TRUE(waitFor([&] { return panesShowTheirChannels(4); }));
    const QRect r = frameRect(pane(2), 0);
    screen.click(ids[2], QPoint(10, 10), r.topLeft() + QPoint(10, 10));
    ASSERT_TRUE(waitFor([&] { return grid->activeIndex() == 2; }));
}

TEST_F(PanesOnX11, WindowIdsSurviveFullScreenFloatingAndDocking)
{
    painter = std::make_unique<Painter>(ids);
    box->onScreenCount(4);
    ASSERT_TRUE(waitFor([&] { return panesShowTheirChannels(4); }));
    auto idsKept = [&] {
        for (int n = 0; n < 16; ++n)
            if (static_cast<unsigned long>(pane(n)->surface()->nativeFrame()->winId()) != ids[n]
                || pane(n)->handle() != reinterpret_cast<void*>(ids[n])) {
                ADD_FAILURE() << "pane " << n << " now has window "
                              << pane(n)->surface()->nativeFrame()->winId() << " for " << ids[n];
                return false;
            }
        return true;
    };

    box->onFullScreen(true);
    EXPECT_TRUE(grid->isWindow());
    EXPECT_TRUE(grid->windowState() & Qt::WindowFullScreen);
    EXPECT_TRUE(idsKept());
    ASSERT_TRUE(waitFor([&] { return screen.viewable(ids[0]) && panesShowTheirChannels(4); }));

    box->onFullScreen(false);
    EXPECT_FALSE(grid->isWindow());
    EXPECT_TRUE(idsKept());
    ASSERT_TRUE(waitFor([&] { return panesShowTheirChannels(4); }));

    // Pane 1 floats out as a window of its own and keeps drawing.
    grid->setWndFloating(grid->wndOfIndex(1), true);
    QSubWidget* floating = pane(1)->surface();
    EXPECT_TRUE(floating->isWindow());
    EXPECT_TRUE(grid->isPaneFloating(grid->wndOfIndex(1)));
    EXPECT_TRUE(idsKept());
    ASSERT_TRUE(waitFor([&] {
        return screen.viewable(ids[1])
               && screen.colours(frameRect(pane(1))) == std::set<Rgb>{channelColour(1)};
    }));

    // Closing the floating window docks it back.
    floating->close();
    ASSERT_TRUE(waitFor([&] { return !floating->isWindow(); }));
    EXPECT_FALSE(grid->isPaneFloating(grid->wndOfIndex(1)));
    EXPECT_FALSE(floating->isHidden());
    EXPECT_TRUE(idsKept());
    ASSERT_TRUE(waitFor([&] { return screen.viewable(ids[1]) && panesShowTheirChannels(4); }));
}

// Full screen and back by the operator's Escape key, under whatever
// desktop runs: the grid covers the screen, then lies in the display box
// again, neither a window nor full screen, and every pane draws its channel
// through the same window id.
TEST_F(PanesOnX11, FullScreenAndBackByEscapeKeepsThePanesDrawing)
{
    painter = std::make_unique<Painter>(ids);
    ASSERT_TRUE(waitFor([&] { return panesShowTheirChannels(16); }));
    const QRect docked = grid->geometry();

    box->onFullScreen(true);
    const QRect screenArea = box->screen()->geometry();
    ASSERT_TRUE(waitFor([&] { return grid->isWindow() && grid->geometry() == screenArea; }))
        << grid->geometry().width() << "x" << grid->geometry().height();
    ASSERT_TRUE(waitFor([&] { return panesShowTheirChannels(16); }));

    const QPoint middle = screenArea.center();
    xinput::MoveTo(middle.x(), middle.y());
    xinput::Key(XK_Escape);
    ASSERT_TRUE(waitFor([&] { return !grid->isWindow(); }));
    EXPECT_EQ(grid->parentWidget(), box.get());
    EXPECT_FALSE(grid->windowState() & Qt::WindowFullScreen);
    EXPECT_TRUE(waitFor([&] { return grid->geometry() == docked; }))
        << grid->geometry().x() << "," << grid->geometry().y() << " " << grid->geometry().width()
        << "x" << grid->geometry().height();
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(static_cast<unsigned long>(pane(n)->surface()->nativeFrame()->winId()), ids[n]);
    EXPECT_TRUE(waitFor([&] { return panesShowTheirChannels(16); }));
}

QString demoImage()
{
    const char* build = std::getenv("QUORBIN_BINARY_DIR");
    return QString::fromLocal8Bit(build != nullptr ? build : ".") + "/demo/demo.img";
}

// The real library plays the demo disk's four channels into the grid.
TEST(PanesOnX11Demo, DemoPlaysIntoFourAndSixteenPanes)
{
    if (!QFileInfo::exists(demoImage()))
        GTEST_SKIP() << "no demo image at " << demoImage().toStdString();
    Screen screen;
    ASSERT_TRUE(screen.ok());
    CQuorbinApi::setInstance(nullptr);
    setenv("QUORBIN_DRIVES", demoImage().toLocal8Bit().constData(), 1);
    // Bound before the library starts.
    auto box = std::make_unique<CDisplayBox>();
    box->setGeometry(0, 0, 1024, 768);
    box->show();
    CVideoWnd* grid = box->videoWnd();
    ASSERT_TRUE(Quorbin_Init(0, 0));
    ASSERT_TRUE(Quorbin_Refresh(true));
    ASSERT_EQ(Quorbin_GetDiskNum(), 1);
    const DISK_FILE_DATE day{2026, 3, 15};
    ASSERT_TRUE(Quorbin_LoadDiskFileByDate(0, day));
    const DISK_FILE_DATETIME at{2026, 3, 15, 8, 0, 10, 0};
    ASSERT_TRUE(Quorbin_StartPlay(0, &at, 0, 0, false));

    auto pane = [&](int n) { return grid->paneOf(grid->wndOfIndex(n)); };
    // A picture has many colours; a blank frame one.
    auto drawn = [&](int n) { return screen.colours(frameRect(pane(n))).size() > 8; };
    auto picture = [&](int n) { return screen.colours(frameRect(pane(n))); };

    EXPECT_TRUE(waitFor([&] { return drawn(0) && drawn(1) && drawn(2) && drawn(3); }));

    box->onScreenCount(16);
    EXPECT_TRUE(waitFor([&] { return drawn(0) && drawn(1) && drawn(2) && drawn(3); }));
    // Panes without a channel stay black.
    auto blank = [&] {
        for (int n = 4; n < 16; ++n)
            if (picture(n) != std::set<Rgb>{{0, 0, 0}})
                return false;
        return true;
    };
    EXPECT_TRUE(waitFor(blank));

    // Full screen and a floating pane keep drawing: their pictures change.
    box->onFullScreen(true);
    const std::set<Rgb> before = picture(0);
    EXPECT_TRUE(waitFor([&] { return drawn(0) && picture(0) != before; }));
    box->onFullScreen(false);
    // Back in the box, the pictures go on moving.
    EXPECT_TRUE(waitFor([&] { return !grid->isWindow() && grid->parentWidget() == box.get(); }));
    const std::set<Rgb> back = picture(0);
    EXPECT_TRUE(waitFor([&] { return drawn(0) && picture(0) != back; }));
    grid->setWndFloating(grid->wndOfIndex(2), true);
    const std::set<Rgb> floatingBefore = picture(2);
    EXPECT_TRUE(waitFor([&] { return drawn(2) && picture(2) != floatingBefore; }));
    grid->setWndFloating(grid->wndOfIndex(2), false);
    const std::set<Rgb> docked = picture(2);
    EXPECT_TRUE(waitFor([&] { return drawn(2) && picture(2) != docked; }));

    Quorbin_StopPlay();
    box.reset();
    for (int channel = 0; channel < 16; ++channel)
        Quorbin_BindChannelWnd(channel, nullptr);
    Quorbin_Unit();
    setenv("QUORBIN_DRIVES", "/nonexistent", 1);
}

} // namespace
