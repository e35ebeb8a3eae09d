// The panes on a real X server: a private Xvfb started before the
// application, the xcb platform.
#include "support/XvfbServer.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    pid_t pid = -1;
    std::string display;
    std::string why;
    if (!SpawnXvfb("1280x1024x24", false, &pid, &display, &why)) {
        std::fprintf(stderr, "Xvfb does not start: %s\n", why.c_str());
        return 1;
    }
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int result;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    StopXvfb(pid);
    return result;
}
