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
#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

// Xlib last: its macros clash with Qt's names.
#include "support/XDesktop.h"
#include "support/XInput.h"

#include <X11/keysym.h>

#include <functional>
#include <memory>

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
    bool answered = false;
};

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
                // A window manager places the panel after it is mapped:
                // click where the server has it, once Qt agrees, and while
                // the panel is on top, as a user would see it.
                waitFor([&] {
                    int x = 0, y = 0, w = 0, h = 0;
                    return xinput::RootGeometry(panel->winId(), &x, &y, &w, &h) &&
                           QPoint(x, y) == panel->mapToGlobal(QPoint(0, 0)) && stillAbove();
                });
                if (c.button.isEmpty()) {
                    xinput::Key(XK_Escape);
                } else if (QAbstractButton* button = buttonNamed(panel, c.button)) {
                    const QPoint centre = button->mapToGlobal(button->rect().center());
                    xinput::Click(centre.x(), centre.y());
                } else {
                    ADD_FAILURE() << "no button " << qPrintable(c.button);
                }
                seen.answered = waitFor([&] { return !dialog->isVisible(); });
            }
            if (dialog->isVisible())
                dialog->reject();
        });
        dialog->exec();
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
    EXPECT_TRUE(seen.answered) << (c.button.isEmpty() ? "Escape" : qPrintable(c.button))
                               << " did not close it";
    // Darker than the window beneath, yet that window still shows through.
    EXPECT_LT(sum(seen.under), sum(seen.before) - 60) << std::hex << seen.under;
    EXPECT_GT(sum(seen.under), 120) << std::hex << seen.under;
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
