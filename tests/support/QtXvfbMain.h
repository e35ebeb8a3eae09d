// The main function of a Qt test program on a private Xvfb (XvfbServer.h):
// the server and the desktop the environment asks for, then the
// application and every test. Include it from the program's main.cpp only.
#pragma once

#include "support/XvfbServer.h"

#include <QApplication>
#include <gtest/gtest.h>

extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

inline int RunTestsOnXvfb(int argc, char** argv, const char* screen)
{
    testing::InitGoogleTest(&argc, argv);
    pid_t pid = -1;
    if (!SpawnXvfbForXcb(screen, &pid))
        return 1;
    int result;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    StopXvfb(pid);
    return result;
}
