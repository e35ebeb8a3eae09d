#pragma once

#include "CGlobalAppData.h"
#include "CMessageBox.h"
#include "KitTestSupport.h"
#include "worker/WorkerTestSupport.h"

#include <QCoreApplication>
#include <QStringList>

#include <memory>

namespace export_test {

using worker_test::resetState;
using worker_test::spinUntil;

// Closes every message box shown while it lives and keeps its text.
class MessageCatcher {
public:
    // Answers each box with the button of that index (0 the first).
    explicit MessageCatcher(int answer = 0)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this, answer] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<CMessageBox*>(widget);
                if (box != nullptr && box->isVisible()) {
                    m_texts.append(box->text());
                    box->done(answer);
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
