// The program's message gate: debug lines only with QUORBIN_DEBUG, warnings
// always, each passed on once to the handler that was there before.
#include "DebugOutput.h"

#include <QDebug>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

QStringList passed;

void capture(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    passed << QString::number(type) + ":" + message;
}

TEST(DebugOutput, DebugLinesOnlyWithTheSwitchWarningsAlways)
{
    struct Case {
        const char* debugSwitch;  // nullptr: unset
        QStringList expected;
    };
    const QString debug = QString::number(QtDebugMsg);
    const QString warning = QString::number(QtWarningMsg);
    const Case cases[] = {
        {nullptr, {warning + ":a warning"}},
        {"1", {debug + ":key press", warning + ":a warning"}},
    };
    const QtMessageHandler original = qInstallMessageHandler(capture);
    for (const Case& c : cases) {
        if (c.debugSwitch)
            setenv("QUORBIN_DEBUG", c.debugSwitch, 1);
        else
            unsetenv("QUORBIN_DEBUG");
        passed.clear();
        installDebugGate();
        installDebugGate();  // a second start-up does not chain the gate to itself
        qDebug() << "key press";
        qWarning() << "a warning";
        EXPECT_EQ(passed, c.expected) << (c.debugSwitch ? "with" : "without") << " QUORBIN_DEBUG";
    }
    unsetenv("QUORBIN_DEBUG");
    qInstallMessageHandler(original);
}

}  // namespace
