// The fading side bar and the tool-button painter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QToolButton>

#include "CFancyTabBar.h"
#include "CToolButtonPainter.h"
#include "KitTestSupport.h"

namespace {

// Tests a side bar that folds and a painter that works as an event filter. Mouse moves unfold the
// bar, a leave event starts its fade and the end of the fade folds it; the tests set the
// animation's time themselves instead of waiting. The painter is judged by comparing grabbed
// images of widgets with and without it. It is one shared instance, so each test that uses it
// releases it at the end.
void leave(QWidget* widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

// A mouse move, not an enter event, is what unfolds the bar. The point (5, 5) lies inside even the
// folded strip, which is 12 wide.
void hover(QWidget* widget)
{
    kit_test::sendMouse(widget, QEvent::MouseMove, Qt::NoButton, QPoint(5, 5),
                        widget->mapToGlobal(QPoint(5, 5)));
}

TEST(CFancyTabBar, FadesOutToTheNarrowStripAtTheHostsRightEdge)
{
    QWidget host;
    host.setGeometry(100, 50, 640, 480);
    host.show();
    CFancyTabBar bar;
    bar.setHost(&host);
    EXPECT_TRUE(bar.isWindow()) << "still its own frameless window over the host";
    EXPECT_EQ(bar.size(), QSize(12, 200));
    EXPECT_TRUE(bar.isFolded());
    bar.show();

    QSignalSpy entered(&bar, &CFancyTabBar::mouseEnter);
    hover(&bar);
    EXPECT_EQ(entered.count(), 1);
    EXPECT_FALSE(bar.isFolded());
    EXPECT_EQ(bar.size(), QSize(80, 200));
    // In the host this is x 640 - 80 = 560 and y (480 - 200) / 2 = 140. It is mapped to the screen
    // because the bar is a window of its own.
    EXPECT_EQ(bar.pos(), host.mapToGlobal(QPoint(640 - 80, (480 - 200) / 2)));

    leave(&bar);
    EXPECT_EQ(bar.animation()->state(), QAbstractAnimation::Running);
    EXPECT_FALSE(bar.isFolded()) << "folds only when the fade ends";
    // Halfway through the 1000 ms fade the fader stands at 0.5.
    bar.animation()->setCurrentTime(500);
    EXPECT_NEAR(bar.fader(), 0.5f, 0.01f);
    bar.animation()->setCurrentTime(1000);
    EXPECT_EQ(bar.animation()->state(), QAbstractAnimation::Stopped);
    EXPECT_TRUE(bar.isFolded());
    // The fader is back at 1 once the bar is folded; it does not stay at the value where the fade
    // ended.
    EXPECT_EQ(bar.fader(), 1.0f);
    EXPECT_EQ(bar.size(), QSize(12, 200));
    // The strip keeps to the right edge, so folding moves x from 560 to 628 while y stays at 140.
    EXPECT_EQ(bar.pos(), host.mapToGlobal(QPoint(640 - 12, (480 - 200) / 2)));
}

TEST(CFancyTabBar, MouseBackDuringTheFadeStopsIt)
{
    QWidget host;
    host.resize(300, 120);  // lower than the bar: dy is held at 0
    host.show();
    CFancyTabBar bar;
    bar.setHost(&host);
    bar.show();
    hover(&bar);
    leave(&bar);
    bar.animation()->setCurrentTime(700);
    // If the fade ran on, its end would fold the bar under the mouse.
    hover(&bar);
    EXPECT_EQ(bar.animation()->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(bar.fader(), 1.0f);
    EXPECT_FALSE(bar.isFolded());
    // Without the limit y would be (120 - 200) / 2 = -40, above the host.
    EXPECT_EQ(bar.pos(), host.mapToGlobal(QPoint(300 - 80, 0)));
}

TEST(CFancyTabBar, APinnedBarNeverCollapses)
{
    QWidget host;
    host.setGeometry(10, 10, 400, 300);
    host.show();
    CFancyTabBar bar;
    bar.setPinned(true);
    bar.setHost(&host);
    // A pinned bar is placed at the host's top right corner, here (399, 0) in the host, and not
    // centred along the edge inside it.
    EXPECT_EQ(bar.pos(), host.mapToGlobal(host.rect().topRight()));
    bar.show();
    hover(&bar);
    leave(&bar);
    EXPECT_NE(bar.animation()->state(), QAbstractAnimation::Running);
    // Even a direct request to collapse is refused, whatever the second argument.
    bar.setCollapsed(true, false);
    bar.setCollapsed(true, true);
    EXPECT_FALSE(bar.isFolded());
    EXPECT_EQ(bar.width(), 80);
}

// With the painter installed a tool button looks as it paints itself.
TEST(CToolButtonPainter, PaintsToolButtonsAsTheyPaintThemselves)
{
    // setMenu() does not take ownership, so the menu is declared before the buttons and outlives
    // them.
    QMenu menu;
    menu.addAction("x");
    QPixmap icon(16, 16);
    icon.fill(Qt::red);
    struct Case {
        const char* name;
        std::function<void(QToolButton&)> setup;
    };
    const Case cases[] = {
        {"text", [](QToolButton& b) { b.setText("Stop"); }},
        {"checked", [](QToolButton& b) { b.setText("Rec"); b.setCheckable(true); b.setChecked(true); }},
        {"icon beside text", [&](QToolButton& b) {
             b.setText("Capture");
             b.setIcon(QIcon(icon));
             b.setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
         }},
        {"auto-raise icon", [&](QToolButton& b) { b.setIcon(QIcon(icon)); b.setAutoRaise(true); }},
        {"arrow", [](QToolButton& b) { b.setArrowType(Qt::LeftArrow); }},
        {"menu button", [&](QToolButton& b) {
             b.setText("More");
             b.setMenu(&menu);
             b.setPopupMode(QToolButton::MenuButtonPopup);
         }},
        {"style sheet", [](QToolButton& b) {
             b.setText("1");
             b.setStyleSheet("QToolButton{border:0px;background:rgb(20,120,20);color:white}");
         }},
        {"disabled", [](QToolButton& b) { b.setText("Off"); b.setEnabled(false); }},
    };
    for (const Case& c : cases) {
        QToolButton own, painted;
        // Both buttons get the same setup and size, so the filter is the only difference between
        // them.
        for (QToolButton* button : {&own, &painted}) {
            c.setup(*button);
            button->resize(80, 25);
        }
        painted.installEventFilter(CToolButtonPainter::instance());
        // grab() paints the widget through a paint event, which the filter sees even though the
        // button is never shown.
        EXPECT_EQ(painted.grab().toImage(), own.grab().toImage()) << c.name;
    }
    CToolButtonPainter::release();
}

TEST(CToolButtonPainter, LeavesOtherEventsAndObjectsAlone)
{
    CToolButtonPainter* painter = CToolButtonPainter::instance();
    EXPECT_EQ(CToolButtonPainter::instance(), painter);
    QToolButton button;
    QLabel label("text");
    QPaintEvent paint(QRect(0, 0, 10, 10));
    QEvent enter(QEvent::Enter);
    // Each call meets only half of the condition: a tool button without a paint event, then a
    // paint event without a tool button. False lets the event go on to the object.
    EXPECT_FALSE(painter->eventFilter(&button, &enter));
    EXPECT_FALSE(painter->eventFilter(&label, &paint));
    label.installEventFilter(painter);
    label.resize(60, 20);
    QLabel plain("text");
    plain.resize(60, 20);
    EXPECT_EQ(label.grab().toImage(), plain.grab().toImage());

    // A button keeps working after the painter is gone.
    button.installEventFilter(painter);
    // Qt drops a destroyed filter from the objects it was installed on, so the button paints
    // itself again.
    CToolButtonPainter::release();
    button.resize(30, 20);
    EXPECT_FALSE(button.grab().isNull());
    // instance() after a release makes a new painter, which needs a release of its own.
    EXPECT_NE(CToolButtonPainter::instance(), nullptr);
    CToolButtonPainter::release();
}

}  // namespace
