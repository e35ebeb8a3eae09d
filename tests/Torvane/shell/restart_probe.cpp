// A stand-in program run through the real start-up: its window notes when
// it is built and destroyed in PROBE_OUT, and the first copy ends its event
// loop with the restart code. With PROBE_STATE set it notes how it was
// shown instead and never asks for a restart.
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include "AppConfig.h"
#include "Startup.h"

namespace {
void Note(const QByteArray& what)
{
    QFile out(qEnvironmentVariable("PROBE_OUT"));
    if (out.open(QIODevice::Append))
        out.write(what + " " + QByteArray::number(getpid()) + "\n");
}

class ProbeWindow : public QWidget {
public:
    ProbeWindow()
    {
        QFile out(qEnvironmentVariable("PROBE_OUT"));
        const bool first = !out.open(QIODevice::ReadOnly) || !out.readAll().contains("start");
        const bool stateOnly = qEnvironmentVariableIsSet("PROBE_STATE");
        if (!stateOnly)
            Note("start");
        const int code = first && !stateOnly ? kRestartExitCode : 0;
        QTimer::singleShot(50, [this, code, stateOnly] {
            if (stateOnly)
                Note(isMaximized() ? "maximized" : "normal");
            QCoreApplication::exit(code);
        });
    }
    ~ProbeWindow() override
    {
        if (!qEnvironmentVariableIsSet("PROBE_STATE"))
            Note("end");
    }
};
}  // namespace

int main(int argc, char* argv[])
{
    return torvaneMain(argc, argv, [] { return std::make_unique<ProbeWindow>(); });
}
