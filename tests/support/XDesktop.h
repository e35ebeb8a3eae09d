// The desktop a GUI test program runs on, chosen by the environment:
//   QUORBIN_TEST_WM=openbox   a window manager on the private server
//   QUORBIN_TEST_COMPOSITOR=1 a compositing manager (xcompmgr) beside it
// SpawnXvfbForXcb starts them; StopXvfb ends them.
#pragma once

#include <string>

// Starts what the environment asks for on the given display and waits until
// each has taken the screen. False, with the reason in *why, when one does
// not come up.
bool StartDesktop(const std::string& display, std::string* why);
// Ends what StartDesktop started.
void StopDesktop();
// What runs on the test's display now, read from the server itself
// (_NET_SUPPORTING_WM_CHECK, the _NET_WM_CM_S0 selection).
bool DesktopHasWindowManager();
bool DesktopHasCompositor();
// Starts or ends the compositor alone, for tests that check both ways.
bool StartCompositor(std::string* why);
void StopCompositor();
