// The map window's tests run their page in QtWebEngine on a private Xvfb.
#include <QApplication>
#include <gtest/gtest.h>

#include "XvfbServer.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    pid_t xvfb = -1;
    if (!SpawnXvfbForXcb("1024x768x24", &xvfb))
        return 1;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int rc = 0;
    {
        QApplication app(argc, argv);
        rc = RUN_ALL_TESTS();
    }
    StopXvfb(xvfb);
    return rc;
}
