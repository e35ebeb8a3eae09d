// Each frameless dialog over a main window: its panel lies above its dimming
// layer, a click through the X server on its button closes it, and the layer
// dims what lies beneath without blacking it out, with or without a
// compositing manager.
#include "CExportFileDlg.h"
#include "CMessageBox.h"
#include "CPreferenceDlg.h"
#include "CVersionInfoDlg.h"
#include "DimmingLayer.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFrame>
#include <QMouseEvent>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

// Xlib last: its macros clash with Qt's names.
#include "support/XDesktop.h"
#include "support/XInput.h"

#include <X11/keysym.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace {

bool waitFor(const std::function<bool()>& condition, int ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

int sum(unsigned long rgb)
{
    return int((rgb >> 16) & 0xff) + int((rgb >> 8) & 0xff) + int(rgb & 0xff);
}

QAbstractButton* buttonNamed(QWidget* panel, const QString& text)
{
    for (QAbstractButton* button : panel->findChildren<QAbstractButton*>()) {
        if (button->isVisible() && button->text().remove('&') == text)
            return button;
    }
    return nullptr;
}

// The X windows under the root point (x, y), from the root's child down,
// each with its place on the root.
std::string windowsAt(int x, int y)
{
    std::string out;
    for (const Window w : xinput::WindowsAt(x, y)) {
        int gx = 0, gy = 0, gw = 0, gh = 0;
        xinput::RootGeometry(w, &gx, &gy, &gw, &gh);
        XWindowAttributes a{};
        XGetWindowAttributes(xinput::Dpy(), w, &a);
        out += QString::asprintf(" 0x%lx[%d,%d %dx%d map=%d]", w, gx, gy, gw, gh, a.map_state)
                   .toStdString();
    }
    return out;
}

// Where the mouse presses and releases of the program went while it lives.
class PressLog : public QObject {
public:
    PressLog() { qApp->installEventFilter(this); }
    ~PressLog() override { qApp->removeEventFilter(this); }
    std::string text;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type t = event->type();
        if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease) {
            const auto* m = static_cast<QMouseEvent*>(event);
            // A window's events come before its widgets': one that stops
            // at the window was dropped there.
            text += QString::asprintf(" %s %s%s(%s) at %d,%d;",
                                      t == QEvent::MouseButtonPress ? "press" : "release",
                                      watched->isWidgetType() ? "" : "window ",
                                      watched->metaObject()->className(),
                                      qPrintable(watched->objectName()), m->globalX(), m->globalY())
                        .toStdString();
        }
        return false;
    }
};

// What the program and the server say at a click on button of panel.
std::string clickState(QDialog* dialog, QWidget* panel, QWidget* button, const QPoint& at)
{
    int x = 0, y = 0, w = 0, h = 0;
    xinput::RootGeometry(panel->winId(), &x, &y, &w, &h);
    XWindowAttributes a{};
    XGetWindowAttributes(xinput::Dpy(), panel->winId(), &a);
    const QPoint qt = panel->mapToGlobal(QPoint(0, 0));
    const QRect b(button->mapToGlobal(QPoint(0, 0)), button->size());
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* active = QApplication::activeWindow();
    QWidget* grabber = QWidget::mouseGrabber();
    return QString::asprintf(
               "click at %d,%d; button %d,%d %dx%d; panel 0x%llx server %d,%d %dx%d map=%d, "
               "qt %d,%d; dialog 0x%llx visible=%d above=%d; modal %s active %s grabber %s; "
               "under the pointer:",
               at.x(), at.y(), b.x(), b.y(), b.width(), b.height(),
               (unsigned long long)panel->winId(), x, y, w, h, a.map_state, qt.x(), qt.y(),
               (unsigned long long)dialog->winId(), dialog->isVisible(),
               xinput::IsAbove(panel->winId(), dialog->winId()),
               modal ? modal->metaObject()->className() : "none",
               active ? qPrintable(active->metaObject()->className() +
                                   QString("/0x%1").arg(active->winId(), 0, 16))
                      : "none",
               grabber ? grabber->metaObject()->className() : "none")
               .toStdString() +
           windowsAt(at.x(), at.y());
}

// What the server says of the pointer once a click's effect did not come:
// its buttons held, and whether a client has it grabbed.
std::string pointerState()
{
    Display* dpy = xinput::Dpy();
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask);
    const int grab = XGrabPointer(dpy, DefaultRootWindow(dpy), False, 0, GrabModeAsync,
                                  GrabModeAsync, None, None, CurrentTime);
    if (grab == GrabSuccess)
        XUngrabPointer(dpy, CurrentTime);
    XSync(dpy, False);
    return QString::asprintf("; pointer at %d,%d button1 %s, %s", rx, ry,
                             (mask & Button1Mask) ? "down" : "up",
                             grab == GrabSuccess    ? "not grabbed"
                             : grab == AlreadyGrabbed ? "grabbed by a client"
                             : grab == GrabFrozen     ? "frozen by a grab"
                                                      : "grab refused")
        .toStdString();
}

struct DialogCase {
    const char* name;
    std::function<QDialog*(QWidget* owner)> make;
    std::function<QWidget*(QDialog*)> panel;
    QString button;  // the button clicked; empty: Escape is pressed
};

std::vector<DialogCase> dialogCases()
{
    return {
        {"message box",
         [](QWidget* owner) {
             auto* box = new CMessageBox(0, QString(), QStringLiteral("Export success"), {}, owner);
             box->addButton(QStringLiteral("OK"), QDialogButtonBox::ActionRole);
             return static_cast<QDialog*>(box);
         },
         [](QDialog* d) { return static_cast<QWidget*>(static_cast<CMessageBox*>(d)->panel()); },
         QStringLiteral("OK")},
        {"exit question",
         [](QWidget* owner) {
             auto* box = new CMessageBox(0, QString(), QStringLiteral("Are you sure you want to exit?"),
                                         {}, owner);
             box->addButton(QStringLiteral("Yes"), QDialogButtonBox::ActionRole);
             box->addButton(QStringLiteral("No"), QDialogButtonBox::ActionRole);
             return static_cast<QDialog*>(box);
         },
         [](QDialog* d) { return static_cast<QWidget*>(static_cast<CMessageBox*>(d)->panel()); },
         QString()},
        {"preferences",
         [](QWidget* owner) { return static_cast<QDialog*>(new CPreferenceDlg(owner)); },
         [](QDialog* d) { return static_cast<QWidget*>(static_cast<CPreferenceDlg*>(d)->panel()); },
         QStringLiteral("Cancel")},
        {"version",
         [](QWidget* owner) { return static_cast<QDialog*>(new CVersionInfoDlg(owner)); },
         [](QDialog* d) { return static_cast<QWidget*>(static_cast<CVersionInfoDlg*>(d)->panel()); },
         QStringLiteral("Yes")},
        {"export",
         [](QWidget* owner) { return static_cast<QDialog*>(new CExportFileDlg(owner, Qt::Window)); },
         [](QDialog* d) { return static_cast<QWidget*>(static_cast<CExportFileDlg*>(d)->contentFrame()); },
         QStringLiteral("cancel")},
    };
}

// What the test saw while the dialog ran its own loop.
struct Seen {
    bool shown = false;
    bool panelAbove = false;
    bool coveredAgain = false;  // the layer came over the panel after it
    unsigned long before = 0;
    unsigned long under = 0;
    bool placed = false;  // the server had the panel where Qt has it
    bool answered = false;
    std::string atClick;  // what the server and Qt said at the click
    std::string presses;  // where the program's presses went
    std::string after;    // the same once the wait for the close ran out
};

// The longest a click's effect may take to show: on a loaded machine a
// dialog's close has taken nearly two seconds.
constexpr int kCloseWaitMs = 30000;

// The owner window's colour, rgb(220, 180, 60), as a sum of its channels.
constexpr int kOwnerSum = 220 + 180 + 60;

class DialogsOnX11 : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        m_owner = std::make_unique<QWidget>();
        m_owner->setWindowTitle(QStringLiteral("owner"));
        QPalette palette = m_owner->palette();
        palette.setColor(QPalette::Window, QColor(220, 180, 60));
        m_owner->setPalette(palette);
        m_owner->setAutoFillBackground(true);
        m_owner->setGeometry(60, 60, 1000, 680);
        m_owner->show();
        ASSERT_TRUE(waitFor([&] { return m_owner->isVisible() && sum(probe()) == kOwnerSum; }))
            << std::hex << probe();
    }

    // A point of the main window away from every centred panel.
    QPoint probePoint() const { return m_owner->mapToGlobal(QPoint(20, 20)); }
    unsigned long probe() const { return xinput::RootPixel(probePoint().x(), probePoint().y()); }

    Seen run(const DialogCase& c)
    {
        Seen seen;
        // The owner's own colour: a layer or panel of the case before may
        // still be leaving the screen when this one starts.
        seen.before = 0xDCB43C;
        std::unique_ptr<QDialog> dialog(c.make(m_owner.get()));
        dialog->setGeometry(m_owner->geometry());
        QWidget* panel = c.panel(dialog.get());
        PressLog presses;
        QTimer::singleShot(0, [&] {
            seen.shown = waitFor([&] { return dialog->isVisible() && panel->isVisible(); });
            if (seen.shown) {
                seen.panelAbove = waitFor([&] {
                    return xinput::IsAbove(panel->winId(), dialog->winId());
                });
                // Once above, the panel stays there: a click in between
                // would land on the layer.
                const auto stillAbove = [&] {
                    const bool above = xinput::IsAbove(panel->winId(), dialog->winId());
                    seen.coveredAgain = seen.coveredAgain || !above;
                    return above;
                };
                // The layer's picture (or the compositor's blend) lands a
                // little after the map.
                waitFor([&] { return stillAbove() && sum(probe()) < kOwnerSum - 60; }, 3000);
                seen.under = probe();
                QAbstractButton* button = c.button.isEmpty() ? nullptr : buttonNamed(panel, c.button);
                // A window manager places the panel after it is mapped:
                // click once the server has it where Qt does, its whole
                // size included, while it is on top and the server would
                // hand a press on the button to it, as a user would see it.
                seen.placed = waitFor([&] {
                    int x = 0, y = 0, w = 0, h = 0;
                    if (!xinput::RootGeometry(panel->winId(), &x, &y, &w, &h) ||
                        QRect(x, y, w, h) != QRect(panel->mapToGlobal(QPoint(0, 0)), panel->size()) ||
                        !stillAbove())
                        return false;
                    if (button == nullptr)
                        return true;
                    const QPoint centre = button->mapToGlobal(button->rect().center());
                    return xinput::Shows(panel->winId(), centre.x(), centre.y());
                });
                if (c.button.isEmpty()) {
                    xinput::Key(XK_Escape);
                } else if (button != nullptr) {
                    const QPoint centre = button->mapToGlobal(button->rect().center());
                    seen.atClick = clickState(dialog.get(), panel, button, centre);
                    xinput::Click(centre.x(), centre.y());
                    seen.answered = waitFor([&] { return !dialog->isVisible(); }, kCloseWaitMs);
                    if (!seen.answered)
                        seen.after = clickState(dialog.get(), panel, button, centre) + pointerState();
                } else {
                    ADD_FAILURE() << "no button " << qPrintable(c.button);
                }
                if (c.button.isEmpty())
                    seen.answered = waitFor([&] { return !dialog->isVisible(); }, kCloseWaitMs);
            }
            if (dialog->isVisible())
                dialog->reject();
        });
        dialog->exec();
        seen.presses = presses.text;
        return seen;
    }

    std::unique_ptr<QWidget> m_owner;
};

TEST_P(DialogsOnX11, PanelAboveItsLayerTakesInputAndTheLayerDims)
{
    const DialogCase c = dialogCases()[GetParam()];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DimmingLayer::compositorRunning(), DesktopHasCompositor());
    const Seen seen = run(c);
    ASSERT_TRUE(seen.shown);
    EXPECT_TRUE(seen.panelAbove);
    EXPECT_FALSE(seen.coveredAgain) << "the layer covered the panel after it was shown";
    EXPECT_TRUE(seen.placed) << "the server never had the panel where Qt has it";
    EXPECT_TRUE(seen.answered) << (c.button.isEmpty() ? "Escape" : qPrintable(c.button))
                               << " did not close it; at the click: " << seen.atClick
                               << "\nafter: " << seen.after << "\npresses:" << seen.presses;
    // Darker than the window beneath, yet that window still shows through.
    EXPECT_LT(sum(seen.under), sum(seen.before) - 60) << std::hex << seen.under;
    EXPECT_GT(sum(seen.under), 120) << std::hex << seen.under;
}

// The messages Qt writes while it lives, forwarded to the handler before.
class QtMessages {
public:
    QtMessages()
    {
        s_self = this;
        m_before = qInstallMessageHandler(&QtMessages::handle);
    }
    ~QtMessages()
    {
        qInstallMessageHandler(m_before);
        s_self = nullptr;
    }
    QStringList containing(const QString& part) const { return m_texts.filter(part); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (s_self != nullptr) {
            s_self->m_texts.append(text);
            if (s_self->m_before != nullptr)
                s_self->m_before(type, context, text);
        }
    }
    static inline QtMessages* s_self = nullptr;
    QtMessageHandler m_before = nullptr;
    QStringList m_texts;
};

// Each dialog closed by a click on its panel, again and again: Qt looks
// for the window under the pointer as a modal window hides, and under a
// window manager that window must not be a frame on its way out (an
// "XCB error ... BadWindow ... TranslateCoords" otherwise).
TEST_F(DialogsOnX11, ClosingDialogsLeavesNoXErrors)
{
    QtMessages messages;
    constexpr int kRounds = 6;
    for (int round = 0; round < kRounds; ++round) {
        for (const DialogCase& c : dialogCases()) {
            if (c.button.isEmpty())
                continue;
            SCOPED_TRACE(c.name);
            const Seen seen = run(c);
            EXPECT_TRUE(seen.placed) << "the server never had the panel where Qt has it";
            ASSERT_TRUE(seen.answered) << "at the click: " << seen.atClick << "\nafter: " << seen.after
                                       << "\npresses:" << seen.presses;
        }
    }
    // What the server still has to say about the last close.
    waitFor([] { return false; }, 300);
    const QStringList errors = messages.containing(QStringLiteral("XCB error"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// Each dialog answered the moment its panel is shown, before the server has
// mapped it, and a box over the export form answered as fast: a panel asked
// for the focus and gone before its map must not get it once the map comes
// (an "XCB error ... BadMatch ... SetInputFocus" on a bare server otherwise).
TEST_F(DialogsOnX11, DialogsClosedAsTheyShowLeaveNoXErrors)
{
    QtMessages messages;
    constexpr int kRounds = 6;
    const auto closeOnShow = [](QDialog* dialog, QWidget* panel) {
        auto* watch = new QTimer(dialog);
        watch->setInterval(0);
        QObject::connect(watch, &QTimer::timeout, [=] {
            if (!panel->isVisible())
                return;
            watch->stop();
            dialog->reject();
        });
        watch->start();
    };
    for (int round = 0; round < kRounds; ++round) {
        for (const DialogCase& c : dialogCases()) {
            SCOPED_TRACE(c.name);
            std::unique_ptr<QDialog> dialog(c.make(m_owner.get()));
            dialog->setGeometry(m_owner->geometry());
            closeOnShow(dialog.get(), c.panel(dialog.get()));
            dialog->exec();
            EXPECT_FALSE(dialog->isVisible());
        }
        // A box over the export form, closed at once, hands the focus back
        // to the form, which then closes at once too.
        std::unique_ptr<CExportFileDlg> form(new CExportFileDlg(m_owner.get(), Qt::Window));
        form->setGeometry(m_owner->geometry());
        QTimer::singleShot(0, form.get(), [&] {
            ASSERT_TRUE(waitFor([&] { return form->contentFrame()->isVisible(); }));
            CMessageBox box(0, QString(), QStringLiteral("Export path can't be empty!"), {},
                            form.get());
            box.addButton(QStringLiteral("OK"), QDialogButtonBox::ActionRole);
            closeOnShow(&box, box.panel());
            box.exec();
            form->reject();
        });
        form->exec();
    }
    // What the server still has to say about the last close.
    waitFor([] { return false; }, 300);
    const QStringList errors = messages.containing(QStringLiteral("XCB error"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// The export form's warning over the form, answered, then a button of the
// form: the first click on it acts, each time.
class DialogsAfterBox : public DialogsOnX11 {
protected:
    // The visible message box, if any.
    static CMessageBox* shownBox()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<CMessageBox*>(w); box && box->isVisible())
                return box;
        return nullptr;
    }

    // Whether the panel lies where Qt has it and above its layer.
    static bool placedAbove(QWidget* panel, QWidget* layer)
    {
        int x = 0, y = 0, w = 0, h = 0;
        return panel->isVisible() && xinput::IsAbove(panel->winId(), layer->winId()) &&
               xinput::RootGeometry(panel->winId(), &x, &y, &w, &h) &&
               QPoint(x, y) == panel->mapToGlobal(QPoint(0, 0));
    }
};

TEST_F(DialogsAfterBox, FormTakesTheFirstClickAfterItsWarning)
{
    constexpr int kRounds = 20;
    int lost = 0;
    std::string lostClicks;  // what the server and Qt said at each lost click
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        std::unique_ptr<CExportFileDlg> dialog(new CExportFileDlg(m_owner.get(), Qt::Window));
        dialog->setGeometry(m_owner->geometry());
        QWidget* form = dialog->contentFrame();
        QString warning;
        bool boxAnswered = false;
        bool closedByClick = false;
        PressLog presses;

        // Answers the warning through the X server from inside its own loop.
        QTimer boxWatch;
        boxWatch.setInterval(20);
        QObject::connect(&boxWatch, &QTimer::timeout, [&] {
            CMessageBox* box = shownBox();
            if (!box || boxAnswered)
                return;
            boxWatch.stop();
            QWidget* panel = box->panel();
            if (!waitFor([&] { return placedAbove(panel, box); })) {
                ADD_FAILURE() << "the warning's panel never came above its layer";
                box->reject();
                return;
            }
            warning = box->text();
            QAbstractButton* ok = buttonNamed(panel, QStringLiteral("OK"));
            ASSERT_NE(ok, nullptr);
            const QPoint at = ok->mapToGlobal(ok->rect().center());
            xinput::Click(at.x(), at.y());
            boxAnswered = waitFor([&] { return !box->isVisible(); }, kCloseWaitMs);
            if (!boxAnswered)
                box->reject();
        });

        const auto pixelAt = [](const QPoint& at) { return xinput::RootPixel(at.x(), at.y()); };
        // The form's own fill at its left margin.
        const auto formDrawn = [&] {
            return placedAbove(form, dialog.get()) &&
                   pixelAt(form->mapToGlobal(QPoint(8, form->height() / 2))) == 0xF4F4F4;
        };
        const auto scenario = [&] {
            if (!waitFor([&] { return placedAbove(form, dialog.get()); })) {
                ADD_FAILURE() << "the form never came above its layer";
                return;
            }
            QAbstractButton* ok = buttonNamed(form, QStringLiteral("ok"));
            QAbstractButton* cancel = buttonNamed(form, QStringLiteral("cancel"));
            ASSERT_TRUE(ok && cancel);
            const QPoint cancelAt = cancel->mapToGlobal(cancel->rect().center());
            // The screen at the cancel button once the form is drawn and
            // nothing covers it.
            if (!waitFor([&] { return formDrawn(); }))
                ADD_FAILURE() << "the form was never drawn";
            const unsigned long cancelPixel = pixelAt(cancelAt);
            boxWatch.start();
            const QPoint okAt = ok->mapToGlobal(ok->rect().center());
            xinput::Click(okAt.x(), okAt.y());
            if (!waitFor([&] { return boxAnswered; })) {
                ADD_FAILURE() << "no warning came for an empty folder";
                return;
            }
            // Once the screen shows the form's button again, as a user sees
            // it, one click.
            waitFor([&] {
                return formDrawn() && pixelAt(cancelAt) == cancelPixel &&
                       xinput::Shows(form->winId(), cancelAt.x(), cancelAt.y());
            });
            const std::string atClick = clickState(dialog.get(), form, cancel, cancelAt);
            xinput::Click(cancelAt.x(), cancelAt.y());
            closedByClick = waitFor([&] { return !dialog->isVisible(); }, kCloseWaitMs);
            if (!closedByClick)
                lostClicks += "\nround " + std::to_string(round) + ": at the click: " + atClick +
                              "\nafter: " + clickState(dialog.get(), form, cancel, cancelAt) +
                              pointerState() +
                              "\npresses:" + presses.text;
        };
        QTimer::singleShot(0, [&] {
            scenario();
            // Whatever happened, the round ends.
            if (dialog->isVisible())
                dialog->reject();
        });
        dialog->exec();
        boxWatch.stop();
        EXPECT_EQ(warning, QStringLiteral("Export path can't be empty!"));
        if (!closedByClick)
            ++lost;
    }
    EXPECT_EQ(lost, 0) << "the first click on cancel after the warning was lost in " << lost
                       << " of " << kRounds << " rounds" << lostClicks;
}

// The export form's folder picker opens over the form, which stays on the
// screen with its dimming while the picker is open.
TEST_F(DialogsAfterBox, FolderPickerOpensOverTheFormWhichStaysShown)
{
    std::unique_ptr<CExportFileDlg> dialog(new CExportFileDlg(m_owner.get(), Qt::Window));
    dialog->setGeometry(m_owner->geometry());
    QWidget* form = dialog->contentFrame();
    bool pickerSeen = false;
    bool pickerAbove = false;
    bool formAbove = false;
    QRect pickerRect;
    std::vector<std::pair<QPoint, unsigned long>> formPixels;
    unsigned long dimmed = 0;

    const auto pixelAt = [](const QPoint& at) { return xinput::RootPixel(at.x(), at.y()); };
    const auto shownPicker = []() -> QFileDialog* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* picker = qobject_cast<QFileDialog*>(w); picker && picker->isVisible())
                return picker;
        return nullptr;
    };
    QTimer pickerWatch;
    pickerWatch.setInterval(20);
    QObject::connect(&pickerWatch, &QTimer::timeout, [&] {
        QFileDialog* picker = shownPicker();
        if (picker == nullptr)
            return;
        pickerWatch.stop();
        pickerSeen = true;
        pickerAbove = waitFor([&] {
            int x = 0, y = 0, w = 0, h = 0;
            return xinput::IsAbove(picker->winId(), form->winId()) &&
                   xinput::RootGeometry(picker->winId(), &x, &y, &w, &h) &&
                   QPoint(x, y) == picker->mapToGlobal(QPoint(0, 0));
        });
        // The form stays above its veil.
        formAbove = placedAbove(form, dialog.get());
        // Larger than the form, the picker covers it: moved aside, as a
        // user drags it, it shows the form's left part.
        const QPoint aside = form->mapToGlobal(QPoint(form->width() / 2, form->height() / 2));
        picker->move(aside);
        waitFor([&] {
            int x = 0, y = 0, w = 0, h = 0;
            return xinput::RootGeometry(picker->winId(), &x, &y, &w, &h) &&
                   QPoint(x, y) == picker->mapToGlobal(QPoint(0, 0)) &&
                   picker->mapToGlobal(QPoint(0, 0)).x() >= aside.x() - 10;
        });
        // The picker's frame under a window manager is a little larger.
        pickerRect = picker->frameGeometry().adjusted(-8, -8, 8, 8);
        // What lies beside the picker is drawn again once it has moved.
        const auto margin = [&] {
            std::vector<std::pair<QPoint, unsigned long>> pixels;
            for (int y = 4; y < form->height() - 4; y += 16) {
                const QPoint at = form->mapToGlobal(QPoint(6, y));
                if (!pickerRect.contains(at))
                    pixels.emplace_back(at, pixelAt(at));
            }
            return pixels;
        };
        waitFor([&] {
            formPixels = margin();
            return !formPixels.empty() &&
                   std::all_of(formPixels.begin(), formPixels.end(),
                               [](const auto& p) { return p.second == 0xF4F4F4u; });
        }, 2000);
        dimmed = probe();
        picker->reject();
    });

    QTimer::singleShot(0, [&] {
        if (!waitFor([&] {
                return placedAbove(form, dialog.get()) &&
                       pixelAt(form->mapToGlobal(QPoint(8, form->height() / 2))) == 0xF4F4F4;
            })) {
            ADD_FAILURE() << "the form was never drawn";
        } else {
            pickerWatch.start();
            const QPoint at =
                dialog->browseButton()->mapToGlobal(dialog->browseButton()->rect().center());
            xinput::Click(at.x(), at.y());
            if (!waitFor([&] { return pickerSeen && !shownPicker(); }))
                ADD_FAILURE() << "no folder picker came";
        }
        if (dialog->isVisible())
            dialog->reject();
    });
    dialog->exec();
    pickerWatch.stop();
    ASSERT_TRUE(pickerSeen);
    EXPECT_TRUE(pickerAbove) << "the picker did not open over the form";
    EXPECT_TRUE(formAbove) << "the form went under its veil";
    ASSERT_FALSE(formPixels.empty()) << "the picker covered the whole form";
    for (const auto& [at, rgb] : formPixels)
        EXPECT_EQ(rgb, 0xF4F4F4u) << "the form is gone at " << at.x() << "," << at.y() << ": "
                                  << std::hex << rgb;
    EXPECT_LT(sum(dimmed), kOwnerSum - 60) << "the dimming is gone: " << std::hex << dimmed;
}

INSTANTIATE_TEST_SUITE_P(Kinds, DialogsOnX11, ::testing::Range(0, int(dialogCases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = dialogCases()[info.param].name;
                             for (char& ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name;
                         });

}  // namespace
