// The frameless dialogs on a real X server: a private Xvfb, with the
// window manager and compositor that the environment asks for.
#include "support/XvfbServer.h"

#include <QApplication>
#include <gtest/gtest.h>

extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    pid_t pid = -1;
    if (!SpawnXvfbForXcb("1280x800x24", &pid))
        return 1;
    int result;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    StopXvfb(pid);
    return result;
}
