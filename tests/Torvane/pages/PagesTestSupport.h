// Drives the left panel's pages from the GUI thread of a test.
#pragma once

#include "CDiskRecordThread.h"
#include "CGlobalAppData.h"
#include "CMessageBox.h"
#include "worker/WorkerTestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace pages_test {

using worker_test::resetState;
using worker_test::spinUntil;

// Counts the worker's answered commands from its making. The worker
// clears its busy state before it sends a command's answers, so "not busy"
// does not mean the answers arrived: a test waits for the number of
// commands its steps post instead.
class Answers {
public:
    explicit Answers(CDiskRecordThread* worker)
        : m_worker(worker), m_seen(worker->answeredCommands())
    {
    }
    // Runs the event loop until `commands` more commands have answered and
    // their answers were delivered.
    bool wait(int commands = 1)
    {
        m_seen += static_cast<quint64>(commands);
        return spinUntil([this] { return m_worker->answeredCommands() >= m_seen; });
    }
    // No command beyond those waited for has been posted.
    bool quiet() const { return !m_worker->isBusy() && m_worker->answeredCommands() == m_seen; }

private:
    CDiskRecordThread* m_worker;
    quint64 m_seen;
};

// Keeps the worker busy with a stop command whose library call waits until
// fake.release(); the stop call is made whatever the state.
template <class Fake>
bool holdWorker(Fake& fake, CDiskRecordThread* worker)
{
    fake.hold("StopPlay");
    if (!worker->postCommand(CmdStop, nullptr, 0, QString()))
        return false;
    fake.waitHeld();
    return true;
}

// Answers every message box shown while it lives with button `answer`
// (0: the first) and keeps the texts.
class BoxCatcher {
public:
    explicit BoxCatcher(int answer = 0) : m_answer(answer)
    {
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (!widget->isVisible())
                    continue;
                if (auto* box = qobject_cast<CMessageBox*>(widget)) {
                    m_texts.append(box->text());
                    box->done(m_answer);
                    return;
                }
                if (auto* box = qobject_cast<QMessageBox*>(widget)) {
                    m_texts.append(box->windowTitle() + ": " + box->text());
                    box->done(m_answer);
                    return;
                }
            }
        });
        m_timer.start();
    }
    QStringList texts() const { return m_texts; }
    void clear() { m_texts.clear(); }

private:
    int m_answer;
    QTimer m_timer;
    QStringList m_texts;
};

} // namespace pages_test
