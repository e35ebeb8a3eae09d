/*
 * Checks the message box and the fancy dialog, both of which pair a layer covering the parent with
 * a separate panel window. The static helpers block until the box is closed, so a test first hands
 * whenShown a callback, then calls the helper. The callback reads the open box, copies what it
 * needs into local variables and closes the box. The expectations follow once the helper has
 * returned its answer.
 */
#include "CFancyDialog.h"
#include "CMessageBox.h"

#include "KitTestSupport.h"

#include <QAbstractButton>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using kit_test::whenShown;

namespace {

using Helper = int (*)(QWidget*, const QString&, const QString&, const QString&, const QString&,
                       const QString&, int, int);

// Takes the captions in the order of buttons(), the same order that the numbers of the clicked
// buttons refer to.
QStringList buttonTexts(CMessageBox* box)
{
    QStringList texts;
    for (QAbstractButton* button : box->buttons())
        texts << button->text();
    return texts;
}

} // namespace

TEST(CMessageBox, ResultIsTheNumberOfTheButtonClicked)
{
    struct Case {
        // The four helpers share one signature, so a row can name the one to call.
        Helper helper;
        QString b0, b1, b2;
        QStringList shown;
        int click;
        int expected;
    };
    // Taken from Qt's own translation, so that the comparison does not depend on the language Qt
    // runs in.
    const QString ok = QCoreApplication::translate("QDialogButtonBox", "OK");
    // An empty caption makes no button, and the numbers count the buttons shown: with "A", "" and
    // "C" the button C answers 1, not 2. With all three empty, a single OK appears.
    const Case cases[] = {
        {&CMessageBox::warning, "", "", "", {ok}, 0, 0},
        {&CMessageBox::question, "Yes", "No", "", {"Yes", "No"}, 0, 0},
        {&CMessageBox::question, "Yes", "No", "", {"Yes", "No"}, 1, 1},
        {&CMessageBox::information, "A", "", "C", {"A", "C"}, 1, 1},
        {&CMessageBox::critical, "A", "B", "C", {"A", "B", "C"}, 2, 2},
    };
    for (const Case& c : cases) {
        QStringList shown;
        whenShown<CMessageBox>([&](CMessageBox* box) {
            // Copied while the box is open, since the pointer must not be used after the helper
            // has returned.
            shown = buttonTexts(box);
            QTest::mouseClick(box->buttons().at(c.click), Qt::LeftButton);
        });
        const int result = c.helper(nullptr, "Title", "Text", c.b0, c.b1, c.b2, 0, -1);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(result, c.expected) << c.b0.toStdString() << c.b1.toStdString() << c.b2.toStdString();
    }
}

TEST(CMessageBox, ShowsIconTextAndTitle)
{
    QString text, title;
    bool hasIcon = false;
    whenShown<CMessageBox>([&](CMessageBox* box) {
        text = box->text();
        title = box->windowTitle();
        auto* icon = box->panel()->findChild<QLabel*>("msgboxex_icon_label");
        // findChild() gives null if no label has that name; the test on icon keeps this from
        // crashing and lets the expectation fail instead.
        hasIcon = icon && !icon->pixmap(Qt::ReturnByValue).isNull();
        box->buttons().at(0)->click();
    });
    CMessageBox::question(nullptr, "Format", "Format the disk?", "Yes", "No");
    EXPECT_EQ(text, "Format the disk?");
    EXPECT_EQ(title, "Format");
    EXPECT_TRUE(hasIcon);
}

// Closing without a button is never read as the first button: it answers
// the escape button the caller named, or -1.
TEST(CMessageBox, EscapeAndClosingAnswerTheEscapeButtonOrMinusOne)
{
    // Layer and panel are windows of their own, so the keyboard or a close can reach the box
    // through either. All these ways must end the helper with the same answer.
    enum Way { EscapeOnButton, EscapeOnPanel, ClosePanel, CloseLayer };
    struct Case {
        Way way;
        int escapeButton;
        int expected;
    };
    // Escape button 0 answers 0 only because the caller named it. Number 5 does not exist among
    // two buttons, so it counts as none and gives -1.
    const Case cases[] = {
        {EscapeOnButton, -1, -1}, {EscapeOnPanel, -1, -1}, {ClosePanel, -1, -1},
        {CloseLayer, -1, -1},     {EscapeOnButton, 1, 1},  {ClosePanel, 1, 1},
        {EscapeOnPanel, 0, 0},    {EscapeOnButton, 5, -1},
    };
    for (const Case& c : cases) {
        bool panelHidden = false;
        whenShown<CMessageBox>([&](CMessageBox* box) {
            switch (c.way) {
            case EscapeOnButton: QTest::keyClick(box->buttons().at(0), Qt::Key_Escape); break;
            case EscapeOnPanel: QTest::keyClick(box->panel(), Qt::Key_Escape); break;
            case ClosePanel: box->panel()->close(); break;
            case CloseLayer: box->close(); break;
            }
            // Read inside the callback, directly after the closing step: the panel must already
            // have gone, not be left standing without its layer.
            panelHidden = !box->panel()->isVisible();
        });
        const int result = CMessageBox::question(nullptr, "Exit", "Exit the program?", "Yes", "No",
                                                 "", 0, c.escapeButton);
        EXPECT_EQ(result, c.expected) << "way " << c.way << " escape " << c.escapeButton;
        EXPECT_TRUE(panelHidden);
    }
}

TEST(CMessageBox, LayerCoversTheParentAndPanelSitsAtTheDesktopCentre)
{
    QWidget parent;
    parent.setGeometry(40, 60, 420, 300);
    parent.show();
    QRect layer, panel;
    whenShown<CMessageBox>([&](CMessageBox* box) {
        layer = box->geometry();
        panel = box->panel()->geometry();
        box->buttons().at(0)->click();
    });
    EXPECT_EQ(CMessageBox::information(&parent, "T", "Done."), 0);
    EXPECT_EQ(layer, parent.geometry());
    // The panel is centred on the desktop, not on the parent: on a desktop 1920 wide, a panel 300
    // wide starts at (1920 - 300) / 2 = 810, wherever the parent stands.
    const QRect desk = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(panel.x(), (desk.width() - panel.width()) / 2);
    EXPECT_EQ(panel.y(), (desk.height() - panel.height()) / 2);
    EXPECT_GE(panel.width(), 250);
}

TEST(CMessageBox, AddButtonKeepsOrderAndIgnoresNull)
{
    CMessageBox box(CMessageBox::Warning, "T", "x");
    QPushButton* a = box.addButton("a", QDialogButtonBox::ActionRole);
    box.addButton("b", QDialogButtonBox::ActionRole);
    // A null button must be passed over without leaving an empty place in the list.
    box.addButton(nullptr, QDialogButtonBox::ActionRole);
    box.addButton(a, QDialogButtonBox::ActionRole); // moves to the end
    EXPECT_EQ(buttonTexts(&box), QStringList({"b", "a"}));
}

TEST(CMessageBox, RichTextWraps)
{
    CMessageBox box(CMessageBox::Information, "T", "plain");
    auto* label = box.panel()->findChild<QLabel*>("qt_msgbox_label");
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->wordWrap());
    // Text with markup turns wrapping on, while the plain text before it left it off.
    box.setText("<b>bold</b> text");
    EXPECT_TRUE(label->wordWrap());
}

TEST(RoundedPanel, MaskCutsTheCornersOfTheMessagePanel)
{
    CMessageBox box(CMessageBox::Information, "T", "Rounded");
    box.addButton("OK", QDialogButtonBox::ActionRole);
    box.panel()->resize(300, 120);
    box.panel()->show(); // resize events reach shown widgets
    const QRegion mask = box.panel()->mask();
    // A widget without a mask returns an empty region, which contains no point at all; the two
    // corner checks would then pass for the wrong reason.
    ASSERT_FALSE(mask.isEmpty());
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(299, 119)));
    EXPECT_TRUE(mask.contains(QPoint(150, 60)));
    // Six pixels along the top edge the mask already includes the row, so this bounds how far the
    // rounding may reach.
    EXPECT_TRUE(mask.contains(QPoint(6, 0)));
    box.panel()->hide();
}

TEST(CFancyDialog, CoversItsParentWithThePanelCentred)
{
    QWidget parent;
    parent.setGeometry(50, 70, 800, 500);
    CFancyDialog dialog(&parent);
    // The geometry is taken over on construction, before the dialog is shown.
    EXPECT_EQ(dialog.geometry(), parent.geometry());
    EXPECT_EQ(dialog.panel()->size(), QSize(400, 300)); // the minimum size governs
    EXPECT_EQ(dialog.panel()->contentsMargins(), QMargins(6, 38, 6, 6));
    dialog.show();
    EXPECT_TRUE(dialog.panel()->isVisible());
    // Centred on the parent, unlike the message box: x is 50 + 200 = 250 and y is 70 + 100 = 170.
    EXPECT_EQ(dialog.panel()->pos(), QPoint(50 + (800 - 400) / 2, 70 + (500 - 300) / 2));
    dialog.hide();
}
