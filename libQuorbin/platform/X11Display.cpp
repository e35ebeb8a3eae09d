#include "platform/X11Display.h"

#include "platform/X11Watch.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace {
int OnError(Display* display, XErrorEvent* event);
int OnIoError(Display* display);
void OnIoExit(Display* display, void* user);

struct Registry {
    std::mutex lock;
    std::vector<std::pair<Display*, CX11Display*>> displays;
    XErrorHandler previous = nullptr;
    XIOErrorHandler previousIo = nullptr;
    bool installed = false;
};

Registry& Displays()
{
    static Registry registry;
    return registry;
}

// Our object owning display, under the registry lock; newest first, so that
// a display closed and another opened at the same address belong to the
// newer owner.
CX11Display* FindOwner(Registry& reg, Display* display)
{
    for (auto it = reg.displays.rbegin(); it != reg.displays.rend(); ++it)
        if (it->first == display)
            return it->second;
    return nullptr;
}

int OnError(Display* display, XErrorEvent* event)
{
    Registry& reg = Displays();
    XErrorHandler previous = nullptr;
    {
        std::lock_guard<std::mutex> guard(reg.lock);
        if (CX11Display* owner = FindOwner(reg, display)) {
            owner->RecordError(event->error_code);
            return 0;
        }
        previous = reg.previous;
    }
    // A connection that is not ours keeps the handler it had before.
    return previous ? previous(display, event) : 0;
}

// The default handler of a broken connection prints and ends the process;
// ours only marks our connection dead.
int OnIoError(Display* display)
{
    Registry& reg = Displays();
    XIOErrorHandler previous = nullptr;
    {
        std::lock_guard<std::mutex> guard(reg.lock);
        if (CX11Display* owner = FindOwner(reg, display)) {
            owner->MarkDead();
            return 0;
        }
        previous = reg.previousIo;
    }
    return previous ? previous(display) : 0;
}

void OnIoExit(Display*, void* user)
{
    // Returning keeps the process alive; Xlib then fails every further
    // request on this connection.
    static_cast<CX11Display*>(user)->MarkDead();
}
}  // namespace

std::mutex& X11ExtensionLock()
{
    static std::mutex lock;
    return lock;
}

void CX11Display::RecordError(int code)
{
    int expected = 0;
    m_error.compare_exchange_strong(expected, code);
}

CX11Display::~CX11Display()
{
    Close();
}

bool CX11Display::Open(const char* name)
{
    Close();
    // Connections open side by side (the renderers of a grid start
    // together); only the process's first one opens alone, as libXau fills
    // a buffer of its own on first use.
    static std::atomic<bool> opened{false};
    Display* display = nullptr;
    if (opened.load()) {
        display = XOpenDisplay(name);
    } else {
        std::lock_guard<std::mutex> guard(X11ExtensionLock());
        display = XOpenDisplay(name);
        if (display)
            opened = true;
    }
    if (!display)
        return false;
    Registry& reg = Displays();
    {
        std::lock_guard<std::mutex> guard(reg.lock);
        if (!reg.installed) {
            reg.previous = XSetErrorHandler(&OnError);
            reg.previousIo = XSetIOErrorHandler(&OnIoError);
            reg.installed = true;
        }
        reg.displays.emplace_back(display, this);
    }
    XSetIOErrorExitHandler(display, &OnIoExit, this);
    m_display = display;
    m_error = 0;
    m_dead = false;
    return true;
}

void CX11Display::Close()
{
    StopWatching();  // before its socket goes
    if (!m_display)
        return;
    {
        // Safe on a broken connection too: Xlib sends nothing more on it.
        std::lock_guard<std::mutex> guard(X11ExtensionLock());
        XCloseDisplay(m_display);
    }
    Registry& reg = Displays();
    std::lock_guard<std::mutex> guard(reg.lock);
    auto& list = reg.displays;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this](const auto& e) { return e.second == this; }),
               list.end());
    m_display = nullptr;
}

int CX11Display::SyncError()
{
    if (!m_display || m_dead)
        return m_display ? BadImplementation : 0;
    XSync(m_display, False);
    return TakeError();
}

int CX11Display::TakeError()
{
    return m_error.exchange(0);
}

bool CX11Display::WindowInfo(unsigned long window, X11WindowInfo* out)
{
    if (!m_display || m_dead || window == 0)
        return false;
    TakeError();
    XWindowAttributes attrs;
    const Status ok = XGetWindowAttributes(m_display, static_cast<Window>(window), &attrs);
    if (ok == 0 || TakeError() != 0 || m_dead)
        return false;
    out->width = attrs.width;
    out->height = attrs.height;
    out->depth = attrs.depth;
    out->visual = attrs.visual;
    out->visualId = attrs.visual ? XVisualIDFromVisual(attrs.visual) : 0;
    out->viewable = attrs.map_state == IsViewable;
    return true;
}

void CX11Display::WatchWindow(unsigned long window)
{
    if (!m_display || m_dead || window == 0)
        return;
    XSelectInput(m_display, window, ExposureMask | StructureNotifyMask);
    XFlush(m_display);
}

bool CX11Display::WatchReadable(std::function<void()> wake)
{
    StopWatching();
    if (!m_display || m_dead)
        return false;
    m_watch = CX11Watch::Get().Arm(ConnectionNumber(m_display), std::move(wake));
    return m_watch != 0;
}

void CX11Display::StopWatching()
{
    CX11Watch::Get().Cancel(m_watch);
    m_watch = 0;
}

bool CX11Display::TakeExposed()
{
    if (!m_display || m_dead)
        return false;
    bool exposed = false;
    // Only the watched window's events come on this connection.
    while (XEventsQueued(m_display, QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        switch (event.type) {
        case Expose:
        case MapNotify:
        case ConfigureNotify:
            exposed = true;
            m_windowChanged = true;
            break;
        case UnmapNotify:
        case ReparentNotify:
        case GravityNotify:
        case DestroyNotify:
            m_windowChanged = true;
            break;
        default:
            break;
        }
    }
    return exposed;
}

bool CX11Display::TakeWindowChanged()
{
    return std::exchange(m_windowChanged, false);
}
