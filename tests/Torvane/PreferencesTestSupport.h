// Shared pieces of the preferences and version dialog tests: files beside
// the program, answering modal boxes, and an event loop that sees the
// restart code.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <functional>

#include "CMessageBox.h"

namespace prefs_test {

inline QString appDir()
{
    return QCoreApplication::applicationDirPath();
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// While alive, answers every modal box that appears (the toolkit's message
// box and CMessageBox) with the button of the given text, or its first
// button, and keeps what it answered.
class BoxAnswerer {
public:
    struct Seen {
        QString title, text;
    };

    explicit BoxAnswerer(QString buttonText = QString()) : m_buttonText(std::move(buttonText))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    void setButtonText(const QString& text) { m_buttonText = text; }
    const QList<Seen>& seen() const { return m_seen; }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        QString text;
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            text = box->text();
        else if (auto* box = qobject_cast<CMessageBox*>(modal))
            text = box->text();
        else
            return;
        const QList<QAbstractButton*> buttons = modal->findChildren<QAbstractButton*>();
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* button : buttons) {
            if (button->text() == m_buttonText)
                chosen = button;
        }
        if (!chosen && qobject_cast<CMessageBox*>(modal))
            chosen = static_cast<CMessageBox*>(modal)->buttons().value(0);
        if (!chosen && !buttons.isEmpty())
            chosen = buttons.first();  // never leave a test hanging in a box
        if (!chosen)
            return;
        m_seen.append(Seen{modal->windowTitle(), text});
        chosen->click();
    }

    QTimer m_timer;
    QString m_buttonText;
    QList<Seen> m_seen;
};

// Runs action inside the application's event loop and returns the loop's
// exit code: 0 unless something asked the application to exit.
inline int runInEventLoop(const std::function<void()>& action)
{
    QTimer start, end;
    start.setSingleShot(true);
    end.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, [&] {
        action();
        end.start(0);
    });
    QObject::connect(&end, &QTimer::timeout, [] { QCoreApplication::exit(0); });
    start.start(0);
    return QApplication::exec();
}

}  // namespace prefs_test
