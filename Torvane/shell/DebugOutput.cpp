/*
 * Puts a filter in front of the current Qt message handler, dropping debug messages unless the
 * environment variable was set at installation.
 */
#include "DebugOutput.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace {

QtMessageHandler nextHandler = nullptr;
bool debugOn = false;

void gate(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtDebugMsg && !debugOn)
        return;
    if (nextHandler) {
        nextHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

}  // namespace

void installDebugGate()
{
    debugOn = qEnvironmentVariableIsSet("QUORBIN_DEBUG");
    const QtMessageHandler previous = qInstallMessageHandler(gate);
    // A repeated call gets gate back; storing it would make gate call itself endlessly.
    if (previous != gate)
        nextHandler = previous;
}
