// Drives the record worker from the GUI thread of a test.
#pragma once

#include "CDiskRecordThread.h"
#include "CGlobalAppData.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace worker_test {

// The build's demo disk image folder (demo.img, demo.json, demo_backup/).
inline QString demoDir()
{
    const char* build = std::getenv("QUORBIN_BINARY_DIR");
    return QString::fromLocal8Bit(build != nullptr ? build : ".") + "/demo";
}

inline DISK_FILE_DATETIME at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    DISK_FILE_DATETIME t{};
    t.year = y;
    t.month = static_cast<uint16_t>(mo);
    t.day = static_cast<uint16_t>(d);
    t.hour = static_cast<uint16_t>(h);
    t.minute = static_cast<uint16_t>(mi);
    t.second = static_cast<uint16_t>(s);
    return t;
}

// Runs the GUI's event loop until done() holds; the limit only keeps a
// broken build from hanging the run.
inline bool spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (timer.elapsed() > 60000)
            return false;
        QThread::yieldCurrentThread();
    }
    QCoreApplication::processEvents();
    return true;
}

// Posts a command and waits until its answers have been delivered.
inline bool runCommand(CDiskRecordThread* worker, int command, const DISK_FILE_DATETIME& when,
                       int argument = 0, const QString& text = QString())
{
    const quint64 before = worker->answeredCommands();
    if (!worker->postCommand(command, &when, argument, text))
        return false;
    return spinUntil([&] { return worker->answeredCommands() > before; });
}

// Puts the application state back to its start.
inline void resetState()
{
    CGlobalAppData* state = CGlobalAppData::instance();
    state->clearRecordDays();
    state->clearLocalRecordDays();
    state->clearLocalDirs();
    state->localMode = false;
    state->localPlaying = false;
    state->diskIndex = 0;
    state->filePartition = 0;
    state->setPlayDate(QDate());
    state->setLocalDate(QDate());
    state->setDiskDate(QDate());
}

} // namespace worker_test
