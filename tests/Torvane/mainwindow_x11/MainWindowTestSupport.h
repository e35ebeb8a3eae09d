// Helpers of the main-window tests: waits on the event loop, answers to
// modal boxes, screenshots of the X root window.
#pragma once

#include "CExportFileDlg.h"
#include "CTipDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QTime>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

class Torvane;

// Whether the button shows that skin image.
inline bool showsIcon(const QAbstractButton* button, const QString& image)
{
    const QString path = QCoreApplication::applicationDirPath() + "/skin/default/image/" + image;
    return button->icon().pixmap(24).toImage() == QIcon(path).pixmap(24).toImage();
}

// Runs the event loop until done() or limitMs have passed; false then. The
// limit is time, not a count of checks: a check that reads the screen can
// itself take seconds on a loaded machine.
inline bool waitUntil(const std::function<bool()>& done, int limitMs = 60000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() >= limitMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Answers the next modal box with the button that reads `button`; `text`
// gets the texts of the box's labels.
class BoxAnswer {
public:
    explicit BoxAnswer(QString button, std::function<void()> onShown = {})
        : m_button(std::move(button)), m_onShown(std::move(onShown))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    bool answered() const { return m_answered; }
    QString text() const { return m_text; }

private:
    void poll()
    {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr)
            return;
        m_timer.stop();
        for (QLabel* label : box->findChildren<QLabel*>())
            m_text += label->text() + "\n";
        if (m_onShown)
            m_onShown();
        for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
            if (button->text() == m_button) {
                m_answered = true;
                button->click();
                return;
            }
        }
        m_timer.start();
    }

    QString m_button;
    std::function<void()> m_onShown;
    QString m_text;
    bool m_answered = false;
    QTimer m_timer;
};

// Answers every modal box that opens while it lives, each with the button
// that reads `button` (or by closing it when it has none), and keeps their
// texts: a second box, even one opened from inside the first, is counted
// and closed rather than left waiting for ever.
class BoxesAnswered {
public:
    explicit BoxesAnswered(QString button, std::function<void()> onShown = {})
        : m_button(std::move(button)), m_onShown(std::move(onShown))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    int count() const { return m_texts.size(); }
    QStringList texts() const { return m_texts; }

private:
    void poll()
    {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr || box == m_last)
            return;
        m_last = box;
        QString text;
        for (QLabel* label : box->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                text += label->text() + "\n";
        m_texts.push_back(text.trimmed());
        if (m_onShown)
            m_onShown();
        for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
            if (button->text() == m_button) {
                button->click();
                return;
            }
        }
        box->close();
    }

    QString m_button;
    std::function<void()> m_onShown;
    QStringList m_texts;
    QPointer<QWidget> m_last;
    QTimer m_timer;
};

// The toasts shown while it lives, with their texts: a request dropped
// because the worker was busy says so only there.
class ToastsSeen : public QObject {
public:
    ToastsSeen() { qApp->installEventFilter(this); }
    ~ToastsSeen() override { qApp->removeEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* tip = qobject_cast<CTipDlg*>(watched))
                texts << tip->tipText();
        return false;
    }
};

// What the window shows, for a failure: each pane's picture read from the
// screen, the calendar's day and month, the time line's day and time, the
// day the worker plays and whether it is busy.
std::string shownState(Torvane* window);

// A fresh window (no configuration kept, the library's own interface) on
// the image at path, shown once the worker has loaded day and the tree has
// it open; with panes > 0, also once the grid has that many panes.
void openWindowOn(const std::string& path, const QDate& day, int panes,
                  std::unique_ptr<Torvane>* window);
// Stops what still plays, closes the window and forgets the image.
void closeWindow(std::unique_ptr<Torvane>* window);

// A time of a simulator manifest's file ("2026-06-05 10:02:00" under key)
// as its second of the day.
inline int secondOf(const nlohmann::json& file, const char* key)
{
    const std::string at = file[key].get<std::string>();
    return QTime::fromString(QString::fromStdString(at.substr(11)), "HH:mm:ss").msecsSinceStartOfDay() / 1000;
}

// The message that names a file of a simulator manifest that could not be
// read.
inline QString failedFileText(const nlohmann::json& file)
{
    return QString("The file of channel %1 from %2 to %3 could not be read; play has stopped.")
        .arg(file["channel"].get<int>() + 1, 2, 10, QLatin1Char('0'))
        .arg(QString::fromStdString(file["start"].get<std::string>().substr(11)),
             QString::fromStdString(file["item_end"].get<std::string>().substr(11)));
}

// The X root window as shots/<name>.png beside the test program.
inline void shootRoot(const QString& name)
{
    QTest::qWait(300);
    const QString dir = QCoreApplication::applicationDirPath() + "/shots";
    QDir().mkpath(dir);
    QProcess::execute("import", {"-window", "root", dir + "/" + name + ".png"});
}

// The export form on screen once it has its day's span; none before.
inline CExportFileDlg* readyExportForm()
{
    CExportFileDlg* dlg = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<CExportFileDlg*>(top); d != nullptr && d->isVisible())
            dlg = d;
    return dlg == nullptr || dlg->isWaitingForSpan() ? nullptr : dlg;
}

// The middle of widget, clicked through the X server.
void clickWidget(QWidget* widget);
// The title bar's close button, clicked through the X server.
void clickClose(Torvane* window);
// The play bar's button of that command (DisplayCommand), clicked through
// the X server.
void clickCommand(Torvane* window, int command);
