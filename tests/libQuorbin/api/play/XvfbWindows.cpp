#include "XvfbWindows.h"

#include <X11/Xlib.h>

#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

extern char** environ;

CXvfbWindows::~CXvfbWindows()
{
    if (m_dpy != nullptr) {
        for (unsigned long w : m_windows)
            XDestroyWindow(m_dpy, w);
        XCloseDisplay(m_dpy);
    }
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
}

bool CXvfbWindows::Start(int count, int width, int height, std::string* why)
{
    int fds[2];
    if (pipe(fds) != 0) {
        *why = "pipe failed";
        return false;
    }
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                          "-nolisten", "tcp", "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv),
                                environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        m_pid = -1;
        *why = "cannot run Xvfb";
        return false;
    }
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    while (poll(&pfd, 1, 15000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        *why = "Xvfb gave no display";
        return false;
    }
    m_display = ":" + number;
    setenv("DISPLAY", m_display.c_str(), 1);
    m_dpy = XOpenDisplay(m_display.c_str());
    if (m_dpy == nullptr) {
        *why = "cannot open " + m_display;
        return false;
    }
    m_width = width;
    m_height = height;
    for (int i = 0; i < count; ++i) {
        const Window w = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), (i % 2) * width,
                                             (i / 2) * height, static_cast<unsigned>(width),
                                             static_cast<unsigned>(height), 0, 0, 0x808080);
        XMapWindow(m_dpy, w);
        m_windows.push_back(w);
    }
    XSync(m_dpy, False);
    // Mesa's software driver, which the EGL renderer loads, leaves small
    // blocks behind when the last display unloads it; kept loaded, they
    // carry its name and the leak check suppresses them.
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/dri/", "/usr/lib/aarch64-linux-gnu/dri/",
                            "/usr/lib/dri/"}) {
        if (dlopen((std::string(dir) + "swrast_dri.so").c_str(), RTLD_NOW | RTLD_NODELETE))
            break;
    }
    return true;
}

int CXvfbWindows::Colours(int i)
{
    XImage* image = XGetImage(m_dpy, Id(i), 0, 0, static_cast<unsigned>(m_width),
                              static_cast<unsigned>(m_height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0;
    std::set<unsigned long> colours;
    for (int y = 0; y < m_height; y += 4)
        for (int x = 0; x < m_width; x += 4)
            colours.insert(XGetPixel(image, x, y));
    XDestroyImage(image);
    return static_cast<int>(colours.size());
}

bool CXvfbWindows::Screenshot(const std::string& path)
{
    const std::string cmd = "import -display " + m_display + " -window root " + path +
                            " > /dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}
