// The program's start-up and restart, run through a stand-in program.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QVariant>

namespace {

QStringList Lines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Runs the stand-in program once with its report going to out (and, with
// reportState, how its window was first shown); its exit code, or -1 when
// it does not end in time.
int RunProbe(const QString& out, bool reportState)
{
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PROBE_OUT", out);
    if (reportState)
        env.insert("PROBE_STATE", "1");
    // Qt's minimal platform plugin lets the window be created without a display.
    env.insert("QT_QPA_PLATFORM", "minimal");
    probe.setProcessEnvironment(env);
    probe.start(RESTART_PROBE, QStringList());
    if (!probe.waitForFinished(20000))
        return -1;
    return probe.exitCode();
}

TEST(Startup, RestartCodeStartsOneNewCopyAfterTheOldWindowIsGone)
{
    const QString probeDir = QFileInfo(RESTART_PROBE).absolutePath();
    {
        QSettings config(probeDir + "/config.ini", QSettings::IniFormat);
        config.setValue("Paths/capture", "/tmp/elsewhere");
    }
    QTemporaryDir dir;
    const QString out = dir.path() + "/probe.txt";
    ASSERT_EQ(RunProbe(out, false), 0);

    QElapsedTimer timer;
    timer.start();
    // RunProbe waits only for the first process; the new copy runs on its own, so its two lines
    // have to be polled for.
    while (Lines(out).size() < 4 && timer.elapsed() < 20000)
        QThread::msleep(50);
    QThread::msleep(300);  // a second restart would show up by now

    const QStringList lines = Lines(out);
    ASSERT_EQ(lines.size(), 4) << lines.join(" | ").toStdString();
    // Each line is a word and a process id, so "start 123" yields "123"; differing ids prove that
    // a second process ran.
    const QString a = lines[0].section(' ', 1), b = lines[2].section(' ', 1);
    EXPECT_EQ(lines[0], "start " + a);
    EXPECT_EQ(lines[1], "end " + a) << "the old window is destroyed before the new copy starts";
    EXPECT_EQ(lines[2], "start " + b);
    EXPECT_EQ(lines[3], "end " + b);
    EXPECT_NE(a, b);

    QSettings config(probeDir + "/config.ini", QSettings::IniFormat);
    // The stored capture folder does not survive start-up: the default under the program's folder
    // has replaced it.
    EXPECT_EQ(config.value("Paths/capture").toString(), probeDir + "/Backup/Picture");
    EXPECT_TRUE(QDir(probeDir + "/Log").exists());
}

// Size/max decides how the main window is first shown.
TEST(Startup, StoredMaximisedFlagShowsTheWindowMaximised)
{
    const QString probeDir = QFileInfo(RESTART_PROBE).absolutePath();
    const struct {
        QVariant stored;
        // An invalid QVariant stands for a key that is absent, which must act like a stored 0.
        const char* shown;
    } cases[] = {{QVariant(), "normal"}, {1, "maximized"}, {0, "normal"}};
    for (const auto& c : cases) {
        {
            QSettings config(probeDir + "/config.ini", QSettings::IniFormat);
            if (c.stored.isValid())
                config.setValue("Size/max", c.stored);
            else
                config.remove("Size/max");
        }
        QTemporaryDir dir;
        const QString out = dir.path() + "/probe.txt";
        ASSERT_EQ(RunProbe(out, true), 0);
        const QStringList lines = Lines(out);
        // In this mode no restart is requested, so one line is complete as soon as the process has
        // ended.
        ASSERT_EQ(lines.size(), 1) << lines.join(" | ").toStdString();
        EXPECT_EQ(lines[0].section(' ', 0, 0), c.shown)
            << "Size/max " << c.stored.toString().toStdString();
    }
    // Takes the key out of the shared file so that later runs start without it.
    QSettings(probeDir + "/config.ini", QSettings::IniFormat).remove("Size/max");
}

}  // namespace
