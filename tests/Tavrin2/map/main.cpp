// The map window's tests run their page in QtWebEngine on a private Xvfb.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "XvfbServer.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    pid_t xvfb = 0;
    std::string display, why;
    if (!SpawnXvfb("1024x768x24", false, &xvfb, &display, &why)) {
        std::fprintf(stderr, "no Xvfb: %s\n", why.c_str());
        return 1;
    }
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int rc = 0;
    {
        QApplication app(argc, argv);
        rc = RUN_ALL_TESTS();
    }
    StopXvfb(xvfb);
    return rc;
}
