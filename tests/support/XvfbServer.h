// A private Xvfb server for a test or benchmark program.
#pragma once

#include <sys/types.h>

#include <string>

// Starts Xvfb with one screen of the given geometry ("640x480x24") and
// waits until it accepts connections; its display name (":N") comes back in
// *display. With terminate the server ends with its last client, else it
// keeps running until stopped. False, with the reason in *why, when it
// cannot start.
bool SpawnXvfb(const char* screen, bool terminate, pid_t* pid, std::string* display,
               std::string* why);
// A Qt test program's server: started as SpawnXvfb keeps it running, with
// DISPLAY and Qt's xcb platform pointed at it, and the desktop the
// environment asks for (XDesktop.h); the reason goes to stderr when it
// cannot start.
bool SpawnXvfbForXcb(const char* screen, pid_t* pid);
// Ends a server SpawnXvfb started, and its desktop (nothing for pid <= 0).
void StopXvfb(pid_t pid);
