// The main window's title bar: placement, drag offsets, double-click and
// the exit question.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QToolButton>

#include "AppConfig.h"
#include "CMainTop.h"
#include "CMessageBox.h"
#include "CStyle.h"
#include "KitTestSupport.h"

using kit_test::sendMouse;

namespace {

// Drives the title bar with made-up mouse events and button clicks, then reads the outcome from
// its toMove signal, the state of its window, the icons of its buttons and the stored config. The
// bar is the child of a plain QWidget that serves as the main window, and double-clicks and system
// buttons act on that parent. Icons are compared as rendered images because QIcon has no equality
// operator. The exit cases share one config path, so it is removed before each case and once at
// the end.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(20, 20)).toImage();
}

// Renders the skin file at the same size as a button's icon, so equal images mean that the button
// shows that picture.
QImage skinIcon(const char* name)
{
    return iconImage(QIcon(CStyle::skinDir() + "/icon/" + name));
}

TEST(MainTop, ButtonsFollowTheRightEdgeAndTheLogoStaysLeft)
{
    // Two widths tell positions tied to the right edge from fixed ones: closeButton starts at 875
    // for 900 and at 1255 for 1280, while logoButton keeps x -10.
    for (int width : {900, 1280}) {
        QWidget window;
        CMainTop top(&window);
        top.setGeometry(0, 0, width, 45);
        window.resize(width, 600);
        window.show();
        EXPECT_EQ(top.objectName(), "MAINTOP");
        EXPECT_EQ(top.versionButton->geometry(), QRect(width - 160, 15, 20, 20));
        EXPECT_EQ(top.preferenceButton->geometry(), QRect(width - 120, 15, 20, 20));
        EXPECT_EQ(top.minButton->geometry(), QRect(width - 75, 15, 20, 20));
        EXPECT_EQ(top.maxButton->geometry(), QRect(width - 50, 15, 20, 20));
        EXPECT_EQ(top.closeButton->geometry(), QRect(width - 25, 15, 20, 20));
        EXPECT_EQ(top.logoButton->geometry(), QRect(-10, -5, 220, 60));
        EXPECT_EQ(top.titleLabel->pos(), QPoint(0, 0));
        EXPECT_EQ(top.titleLabel->width(), 330);
        EXPECT_EQ(top.titleLabel->text(), "Veskor Electronics Technology Co., Ltd.");
        for (QToolButton* button : {top.versionButton, top.preferenceButton, top.minButton,
                                    top.maxButton, top.closeButton, top.logoButton})
            EXPECT_FALSE(button->icon().isNull()) << "every icon is in the skin";
    }
}

// Offsets are sent relative to the previous move: they add up to the
// mouse's travel since the press.
TEST(MainTop, DragOffsetsSumToTheMouseTravel)
{
    QWidget window;
    CMainTop top(&window);
    top.setGeometry(0, 0, 900, 45);
    QSignalSpy moves(&top, &CMainTop::toMove);
    const QPoint press(300, 20);
    sendMouse(&top, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(300, 20), press);
    const QPoint path[] = {{310, 25}, {330, 15}, {325, 40}, {200, 60}};
    // As in any Qt move event, no button caused it; the last argument is the button held down
    // meanwhile, which makes it a drag.
    for (const QPoint& at : path)
        sendMouse(&top, QEvent::MouseMove, Qt::NoButton, at, at, Qt::LeftButton);
    sendMouse(&top, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(200, 60), QPoint(200, 60));
    ASSERT_EQ(moves.count(), 4);
    QPoint sum;
    for (const QList<QVariant>& move : moves)
        sum += QPoint(move.at(0).toInt(), move.at(1).toInt());
    // The steps are (10, 5), (20, -10), (-5, 25) and (-125, 20). They add up to (-100, 40), which
    // is (200, 60) less the press at (300, 20).
    EXPECT_EQ(sum, path[3] - press);
    // The second step runs from (310, 25) to (330, 15). Measured from the press it would be (30,
    // -5).
    EXPECT_EQ(moves.at(1).at(0).toInt(), 20);
    EXPECT_EQ(moves.at(1).at(1).toInt(), -10);

    // No move without a press.
    sendMouse(&top, QEvent::MouseMove, Qt::NoButton, QPoint(10, 10), QPoint(10, 10));
    EXPECT_EQ(moves.count(), 4);
}

TEST(MainTop, AButtonPressBlocksTheDragUntilTheRelease)
{
    QWidget window;
    CMainTop top(&window);
    top.setGeometry(0, 0, 900, 45);
    QSignalSpy moves(&top, &CMainTop::toMove);
    sendMouse(&top, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(100, 20), QPoint(100, 20));
    // Called directly, between the press and the move, so the move below arrives with the left
    // button held and still reports nothing.
    top.onButtonPress();
    sendMouse(&top, QEvent::MouseMove, Qt::NoButton, QPoint(140, 20), QPoint(140, 20), Qt::LeftButton);
    EXPECT_EQ(moves.count(), 0);
    sendMouse(&top, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(140, 20), QPoint(140, 20));
    // The release has to lift the block, or no later drag would work.
    EXPECT_FALSE(top.dragBlocked);

    // The new drag starts from its own press: from (100, 20) to (90, 25) is (-10, 5). Counted from
    // the end of the blocked drag at (140, 20), it would be (-50, 5).
    sendMouse(&top, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(100, 20), QPoint(100, 20));
    sendMouse(&top, QEvent::MouseMove, Qt::NoButton, QPoint(90, 25), QPoint(90, 25), Qt::LeftButton);
    ASSERT_EQ(moves.count(), 1);
    EXPECT_EQ(moves.at(0).at(0).toInt(), -10);
    EXPECT_EQ(moves.at(0).at(1).toInt(), 5);
}

TEST(MainTop, DoubleClickTogglesMaximisedAndSwapsTheIcon)
{
    QWidget window;
    CMainTop top(&window);
    top.setGeometry(0, 0, 900, 45);
    window.show();
    const QImage maxIcon = skinIcon("sys_max.png");
    const QImage normalIcon = skinIcon("sys_normal.png");
    // If both files looked the same, or both were missing and gave null images, the icon checks
    // below would prove nothing.
    ASSERT_NE(maxIcon, normalIcon);
    EXPECT_EQ(iconImage(top.maxButton->icon()), maxIcon);

    QSignalSpy moves(&top, &CMainTop::toMove);
    sendMouse(&top, QEvent::MouseButtonDblClick, Qt::LeftButton, QPoint(300, 20), QPoint(300, 20));
    EXPECT_TRUE(window.isMaximized());
    EXPECT_EQ(iconImage(top.maxButton->icon()), normalIcon);
    sendMouse(&top, QEvent::MouseButtonDblClick, Qt::LeftButton, QPoint(300, 20), QPoint(300, 20));
    EXPECT_FALSE(window.isMaximized());
    EXPECT_EQ(iconImage(top.maxButton->icon()), maxIcon);
    // Neither double-click may count as a drag.
    EXPECT_EQ(moves.count(), 0);

    // The buttons do the same and minimise.
    top.maxButton->click();
    EXPECT_TRUE(window.isMaximized());
    top.maxButton->click();
    EXPECT_FALSE(window.isMaximized());
    top.minButton->click();
    EXPECT_TRUE(window.isMinimized());
}

// A maximise or restore that the window manager makes changes only the
// window's state: the icon follows it.
TEST(MainTop, IconFollowsAStateTheWindowManagerSets)
{
    QWidget window;
    CMainTop top(&window);
    top.setGeometry(0, 0, 900, 45);
    window.show();
    // Nothing calls the bar here, so the icon can change only if the bar reacts to the state of
    // its window.
    window.setWindowState(Qt::WindowMaximized);
    EXPECT_EQ(iconImage(top.maxButton->icon()), skinIcon("sys_normal.png"));
    window.setWindowState(Qt::WindowNoState);
    EXPECT_EQ(iconImage(top.maxButton->icon()), skinIcon("sys_max.png"));
}

// Yes stores Size/max as an int and closes every window; No or closing the
// box changes nothing.
TEST(MainTop, ExitQuestionDecidesAndRecordsTheWindowState)
{
    enum Answer { Yes, No, Closed };
    struct Case {
        Answer answer;
        bool maximised;
        QVariant stored;  // invalid: nothing written
    };
    const Case cases[] = {
        {Yes, false, 0}, {Yes, true, 1}, {No, true, QVariant()}, {Closed, false, QVariant()},
    };
    for (const Case& c : cases) {
        QFile::remove(configPath());
        QWidget window;
        CMainTop top(&window);
        top.setGeometry(0, 0, 900, 45);
        if (c.maximised)
            window.showMaximized();
        else
            window.show();
        QString text;
        QStringList buttons;
        // The click on closeButton returns only after the question is answered, so the answer must
        // be set up beforehand. The texts are copied out here because the box is looked at only
        // while it is open.
        kit_test::whenShown<CMessageBox>([&](CMessageBox* box) {
            text = box->text();
            for (QAbstractButton* button : box->buttons())
                buttons << button->text();
            if (c.answer == Closed)
                box->reject();
            else
                box->buttons().at(c.answer == Yes ? 0 : 1)->click();
        });
        top.closeButton->click();
        EXPECT_EQ(text, "Are you sure you want to exit?");
        EXPECT_EQ(buttons, QStringList({"Yes", "No"}));
        // Yes closes the window; the other two answers leave it visible.
        EXPECT_EQ(window.isVisible(), c.answer != Yes);
        QSettings config(configPath(), QSettings::IniFormat);
        const QVariant stored = config.value("Size/max");
        // An invalid expected value means that the key must be absent, so validity is compared
        // first and the value only where one is due.
        EXPECT_EQ(stored.isValid(), c.stored.isValid()) << c.answer;
        if (c.stored.isValid()) {
            // A bool would be written to the ini file as "true" or "false", so comparing with "1"
            // and "0" tells the two types apart.
            EXPECT_EQ(stored.toString(), c.stored.toString()) << "an int, not a bool";
        }
    }
    QFile::remove(configPath());
}

}  // namespace
