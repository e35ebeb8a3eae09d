#pragma once

#include "CGlobalAppData.h"
#include "CMessageBox.h"
#include "KitTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>

#include <functional>
#include <memory>

namespace export_test {

inline void resetState()
{
    CGlobalAppData* state = CGlobalAppData::instance();
    state->clearRecordDays();
    state->clearLocalRecordDays();
    state->localMode = false;
    state->diskIndex = 0;
    state->setPlayDate(QDate());
}

// Spins the event loop until done() holds; false when it never did.
inline bool waitFor(const std::function<bool()>& done, int ms = 60000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Closes every message box shown while it lives and keeps its text.
class MessageCatcher {
public:
    MessageCatcher()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<CMessageBox*>(widget);
                if (box != nullptr && box->isVisible()) {
                    m_texts.append(box->text());
                    box->done(0);
                    return;
                }
            }
        });
        m_timer.start();
    }
    QStringList texts() const { return m_texts; }

private:
    QTimer m_timer;
    QStringList m_texts;
};

} // namespace export_test
