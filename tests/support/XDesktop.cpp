/*
 * Runs a window manager and a compositor as child processes on a test display, and asks the X
 * server whether each has taken over. The process ids and the display name are shared by the whole
 * file: StartDesktop stores the name before anything is spawned, and later checks connect by it. A
 * start polls the server until the manager shows up and reaps the child if it does not.
 */
#include "XDesktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

// A value of 0 or less means no child is running; Reap puts -1 back, so stopping twice does no
// harm.
pid_t g_wm = -1;
pid_t g_compositor = -1;
std::string g_display;

// Looks the program up on PATH and gives it this process's environment, with both output streams
// discarded. A failed start gives -1, which Reap ignores.
pid_t Spawn(const char* const* argv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc =
        posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

void Reap(pid_t* pid)
{
    if (*pid <= 0)
        return;
    kill(*pid, SIGTERM);
    int status = 0;
    // Waiting collects the exit status, so no zombie stays behind and the process is gone when the
    // call returns.
    waitpid(*pid, &status, 0);
    *pid = -1;
}

Display* Open()
{
    const char* name = g_display.empty() ? std::getenv("DISPLAY") : g_display.c_str();
    return XOpenDisplay(name);
}

bool WindowManagerOn(Display* dpy)
{
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool on = false;
    // A missing property also answers Success, but with no items, so the count is checked too.
    // Xlib delivers 32-bit items as longs, which is why the data can be read as a Window.
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) == Success &&
        data && count == 1)
        on = *reinterpret_cast<Window*>(data) != None;
    if (data)
        XFree(data);
    return on;
}

bool CompositorOn(Display* dpy)
{
    // The selection is named per screen: screen 0 gives _NET_WM_CM_S0. Owning it is how a
    // compositor announces itself.
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy));
    return XGetSelectionOwner(dpy, XInternAtom(dpy, name.c_str(), False)) != None;
}

// Polls the server until test holds; a manager takes the screen in well
// under a second, the limit only guards a manager that never does.
bool WaitFor(bool (*test)(Display*))
{
    Display* dpy = Open();
    if (!dpy)
        return false;
    bool ok = false;
    // One connection serves all the tries; 1000 of them, 10 ms apart, give up after about ten
    // seconds.
    for (int i = 0; i < 1000 && !ok; ++i) {
        ok = test(dpy);
        if (!ok)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XCloseDisplay(dpy);
    return ok;
}

bool Ask(bool (*test)(Display*))
{
    Display* dpy = Open();
    if (!dpy)
        return false;
    const bool on = test(dpy);
    XCloseDisplay(dpy);
    return on;
}

}  // namespace

bool StartCompositor(std::string* why)
{
    // A compositor started earlier is kept, so a repeated call spawns no second one.
    if (g_compositor > 0)
        return true;
    const char* argv[] = {"xcompmgr", "-d", g_display.c_str(), nullptr};
    g_compositor = Spawn(argv);
    if (g_compositor <= 0 || !WaitFor(CompositorOn)) {
        *why = "xcompmgr does not take the screen";
        Reap(&g_compositor);
        return false;
    }
    return true;
}

void StopCompositor()
{
    Reap(&g_compositor);
    // The selection goes with the process; wait so a test sees it gone.
    for (int i = 0; i < 500 && Ask(CompositorOn); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool StartDesktop(const std::string& display, std::string* why)
{
    g_display = display;
    const char* wm = std::getenv("QUORBIN_TEST_WM");
    if (wm && *wm) {
        // openbox's own configuration: no user rc, no autostart.
        const char* argv[] = {wm, "--sm-disable", nullptr};
        // The window manager gets no display argument and finds the server through the inherited
        // DISPLAY, so this must come before Spawn.
        setenv("DISPLAY", display.c_str(), 1);
        g_wm = Spawn(argv);
        if (g_wm <= 0 || !WaitFor(WindowManagerOn)) {
            *why = std::string(wm) + " does not manage the screen";
            Reap(&g_wm);
            return false;
        }
    }
    const char* compositor = std::getenv("QUORBIN_TEST_COMPOSITOR");
    // If the compositor fails here, the window manager stays up until StopDesktop is called.
    if (compositor && std::strcmp(compositor, "1") == 0)
        return StartCompositor(why);
    return true;
}

void StopDesktop()
{
    Reap(&g_compositor);
    Reap(&g_wm);
}

bool DesktopHasWindowManager()
{
    return Ask(WindowManagerOn);
}

bool DesktopHasCompositor()
{
    return Ask(CompositorOn);
}
