// The whole main window on a private Xvfb server with the xcb platform, the
// real library on the demo disk image and the scripted one.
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

namespace {

void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type >= QtCriticalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(quietMessages);
    testing::InitGoogleTest(&argc, argv);
    pid_t pid = -1;
    if (!SpawnXvfbForXcb("1280x800x24", &pid))
        return 1;
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    // UTC unless a zone is given: the play tests also run in another.
    setenv("TZ", "UTC", 0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int result;
    {
        QApplication app(argc, argv);
        // The exit question closes every window; the tests go on.
        app.setQuitOnLastWindowClosed(false);
        result = RUN_ALL_TESTS();
    }
    StopXvfb(pid);
    return result;
}
