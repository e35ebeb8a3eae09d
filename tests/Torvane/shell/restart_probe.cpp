// A stand-in program run through the real start-up: its window notes when
// it is built and destroyed in PROBE_OUT, and the first copy ends its event
// loop with the restart code.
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
        Note("start");
        const int code = first ? kRestartExitCode : 0;
        QTimer::singleShot(50, [code] { QCoreApplication::exit(code); });
    }
    ~ProbeWindow() override { Note("end"); }
};
}  // namespace

int main(int argc, char* argv[])
{
    return torvaneMain(argc, argv, [] { return std::make_unique<ProbeWindow>(); });
}
