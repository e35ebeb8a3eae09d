// Small helpers of the Tavrin2 programs that run on a private X server.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QString>
#include <QWidget>

#include <cstdlib>
#include <functional>

#include "support/QtWait.h"
#include "support/XDesktop.h"
#include "support/XInput.h"

// Runs Qt's loop until the condition holds; false after the bound.
inline bool WaitFor(const std::function<bool()>& done, int ms = 10000)
{
    return QtWaitFor(done, ms);
}

// Where the X server has the widget's window, in root coordinates.
inline QRect OnRoot(const QWidget& w)
{
    int x = 0, y = 0, width = 0, height = 0;
    xinput::RootGeometry(w.winId(), &x, &y, &width, &height);
    return QRect(x, y, width, height);
}

// Keeps the screen as a PNG under the build tree for a look, named by the
// desktop it ran on.
inline void KeepScreen(const QString& name)
{
    const char* build = std::getenv("QUORBIN_BINARY_DIR");
    if (!build || QStandardPaths::findExecutable("import").isEmpty())
        return;
    QCoreApplication::processEvents();
    const QString dir = QString(build) + "/tavrin2-shots";
    QDir().mkpath(dir);
    const QString desktop = DesktopHasWindowManager() ? "openbox" : "bare";
    QProcess::execute("import", {"-window", "root", dir + "/" + name + "-" + desktop + ".png"});
}
