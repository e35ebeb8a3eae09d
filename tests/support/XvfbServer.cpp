/*
 * Starts a private Xvfb process, learns through a pipe which display number it picked, and later
 * ends it together with its desktop. SpawnXvfbForXcb builds on SpawnXvfb and sets the environment
 * before the desktop starts, so that programs spawned from then on inherit the new display.
 */
#include "XvfbServer.h"

#include "XDesktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern char** environ;

bool SpawnXvfb(const char* screen, bool terminate, pid_t* pid, std::string* display,
               std::string* why)
{
    int fds[2];
    if (pipe(fds) != 0) {
        *why = "pipe failed";
        return false;
    }
    // The child inherits the pipe's write end under the same descriptor number, so the number can
    // be passed as text.
    const std::string fdText = std::to_string(fds[1]);
    // -terminate: the server ends with this program's last connection, so
    // a crashed program leaves no server behind.
    const char* argv[] = {"Xvfb",      "-displayfd", fdText.c_str(), "-screen", "0", screen,
                          "-nolisten", "tcp",        terminate ? "-terminate" : "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // Xvfb's own chatter stays out of the program's output.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy has to go: while it is open, an Xvfb that dies early would cause no end of
    // file, and the read below would wait out its limit.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        *pid = -1;
        *why = "cannot run Xvfb";
        return false;
    }
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    // Reads byte by byte up to the newline: "99" and a newline become ":99". The 15 seconds apply
    // to each wait, not to the whole loop.
    while (poll(&pfd, 1, 15000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        *why = "Xvfb gave no display";
        StopXvfb(*pid);
        *pid = -1;
        return false;
    }
    *display = ":" + number;
    return true;
}

bool SpawnXvfbForXcb(const char* screen, pid_t* pid)
{
    std::string display, why;
    // Without -terminate, because the desktop checks open and close connections of their own, and
    // the last one closing would end the server.
    if (!SpawnXvfb(screen, false, pid, &display, &why)) {
        std::fprintf(stderr, "Xvfb does not start: %s\n", why.c_str());
        return false;
    }
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (!StartDesktop(display, &why)) {
        std::fprintf(stderr, "the desktop does not start: %s\n", why.c_str());
        StopXvfb(*pid);
        *pid = -1;
        return false;
    }
    return true;
}

void StopXvfb(pid_t pid)
{
    if (pid <= 0)
        return;
    // The desktop's programs are clients of this server, so they are ended while it still runs.
    StopDesktop();
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}
