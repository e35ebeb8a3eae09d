/*
 * Gives small sliders and buttons a fixed size, sends them clicks and checks the signals, sizes
 * and pixels that follow. Signal spies keep the reports in order, so a test can tell the first
 * report of a click from a later one. Drawing is checked by single pixels of a grabbed image and
 * by the widget's mask, so those checks depend on the sizes set before them.
 */
#include "CCheckButton.h"
#include "CCommandButton.h"
#include "CHandle.h"
#include "CParalleButton.h"
#include "CStyle.h"
#include "MySlider.h"

#include "KitTestSupport.h"

#include <QFontMetrics>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using kit_test::sendMouse;

TEST(MySlider, LeftClickJumpsToTheClickedPoint)
{
    // The expected value is x * 100 / 200 rounded down: 199 gives 99 and 61 gives 30.
    struct Case { int x; int expected; };
    for (const Case c : {Case{199, 99}, Case{0, 0}, Case{100, 50}, Case{61, 30}}) {
        MySlider slider(Qt::Horizontal);
        slider.setRange(0, 100);
        slider.resize(200, 20);
        // valueChanged is sent only for a real change, so the start value must differ from every
        // expected one, 0 included.
        slider.setValue(70);
        QSignalSpy changes(&slider, &QSlider::valueChanged);
        sendMouse(&slider, QEvent::MouseButtonPress, Qt::LeftButton, {c.x, 10}, {c.x, 10});
        // The jump comes first; the base press handling may follow it.
        ASSERT_GE(changes.count(), 1) << "x " << c.x;
        EXPECT_EQ(changes.at(0).at(0).toInt(), c.expected) << "x " << c.x;
        sendMouse(&slider, QEvent::MouseButtonRelease, Qt::LeftButton, {c.x, 10}, {c.x, 10});
    }
    MySlider disabled(Qt::Horizontal);
    disabled.setRange(0, 100);
    disabled.resize(200, 20);
    disabled.setEnabled(false);
    sendMouse(&disabled, QEvent::MouseButtonPress, Qt::LeftButton, {150, 10}, {150, 10});
    // An enabled slider would have jumped to 150 * 100 / 200 = 75.
    EXPECT_EQ(disabled.value(), 0);
    MySlider right(Qt::Horizontal);
    right.setRange(0, 100);
    right.resize(200, 20);
    QSignalSpy rightChanges(&right, &QSlider::valueChanged);
    MySlider empty(Qt::Horizontal); // no width yet: no jump, no division by zero
    empty.setRange(0, 100);
    empty.resize(0, 20);
    sendMouse(&empty, QEvent::MouseButtonPress, Qt::LeftButton, {0, 10}, {0, 10});
    EXPECT_EQ(empty.value(), 0);
    sendMouse(&right, QEvent::MouseButtonPress, Qt::RightButton, {150, 10}, {150, 10});
    // The base class may still handle a right click in its own way, so only a first change to 75,
    // the value of the clicked point, is ruled out.
    EXPECT_TRUE(rightChanges.isEmpty() || rightChanges.at(0).at(0).toInt() != 75);
}

TEST(CCommandButton, ReportsPressAndReleaseWithItsCommand)
{
    CCommandButton button;
    EXPECT_EQ(button.command(), 0);
    button.setCommand(7);
    button.resize(30, 30);
    // The SIGNAL() form names the signature with two ints, since QAbstractButton has a
    // clicked(bool) of its own.
    QSignalSpy spy(&button, SIGNAL(clicked(int,int)));

    QTest::mouseClick(&button, Qt::LeftButton);
    // One left click gives two reports, the command with 1 for the press and with 0 for the
    // release.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0), QVariantList({7, 1}));
    EXPECT_EQ(spy.at(1), QVariantList({7, 0}));

    spy.clear();
    QTest::mouseClick(&button, Qt::RightButton);
    // A right click reports its press but no release.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0), QVariantList({7, 1}));

    spy.clear();
    button.setCheckable(true);
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_EQ(spy.count(), 2);
    // On a checkable button the second report carries the checked state after the click, so it is
    // 1 when the click switches the button on.
    EXPECT_EQ(spy.at(1), QVariantList({7, 1}));
    QTest::mouseClick(&button, Qt::LeftButton);
    // The spy was not cleared in between, so index 3 is the release of the second click, which
    // switches the button off.
    EXPECT_EQ(spy.at(3), QVariantList({7, 0}));
}

TEST(CHandle, ImageByKindCheckedAndMouseOver)
{
    struct Case { int kind; const char* names[4]; }; // unchecked, hover, checked, checked+hover
    // Being checked swaps the two images of a pair: kinds 0 and 1 use handle01 and handle02 in
    // opposite roles, kinds 2 and 3 do the same with handle03 and handle04. The mouse over it adds
    // "_1". A kind outside 0 to 3 gives an empty name.
    const Case cases[] = {
        {0, {"handle01.png", "handle01_1.png", "handle02.png", "handle02_1.png"}},
        {1, {"handle02.png", "handle02_1.png", "handle01.png", "handle01_1.png"}},
        {2, {"handle03.png", "handle03_1.png", "handle04.png", "handle04_1.png"}},
        {3, {"handle04.png", "handle04_1.png", "handle03.png", "handle03_1.png"}},
        {4, {"", "", "", ""}},
        {-1, {"", "", "", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CHandle::imageName(c.kind, false, false), c.names[0]) << c.kind;
        EXPECT_EQ(CHandle::imageName(c.kind, false, true), c.names[1]) << c.kind;
        EXPECT_EQ(CHandle::imageName(c.kind, true, false), c.names[2]) << c.kind;
        EXPECT_EQ(CHandle::imageName(c.kind, true, true), c.names[3]) << c.kind;
    }
}

TEST(CHandle, DirectionSetsSizePolicyAndDrawsTheImagePlaced)
{
    CHandle handle;
    EXPECT_TRUE(handle.isCheckable());
    handle.setDirection(0);
    EXPECT_EQ(handle.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(handle.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    // A direction that has no image is still stored as given, and the width stays fixed.
    handle.setDirection(7);
    EXPECT_EQ(handle.direction(), 7);
    EXPECT_EQ(handle.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    handle.setDirection(2);
    EXPECT_EQ(handle.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(handle.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

    // Direction 2 and checked selects handle04.png, the file loaded below for comparison.
    handle.setChecked(true);
    handle.resize(200, 7);
    const QImage drawn = handle.grab().toImage();
    const QImage source(CStyle::skinDir() + "/icon/handle04.png");
    ASSERT_FALSE(source.isNull());
    // The image is centred across the width of 200 and drawn from the top, so row 3 of the widget
    // is row 3 of the image.
    const int left = (200 - source.width()) / 2;
    const QPoint centre(source.width() / 2, 3);
    EXPECT_EQ(QColor(drawn.pixel(left + centre.x(), centre.y())).rgb(),
              QColor(source.pixel(centre)).rgb());
    // Five pixels left of the image the background must show, which rules out a stretched or tiled
    // image.
    EXPECT_NE(QColor(drawn.pixel(left - 5, 3)).rgb(), QColor(source.pixel(centre)).rgb());
}

TEST(CCheckButton, DrawsTheCheckMarkOnlyWhenChecked)
{
    CCheckButton button;
    button.setCheckable(true);
    button.setText("3");
    button.resize(22, 22);
    const QImage plain = button.grab().toImage();
    button.setChecked(true);
    const QImage checked = button.grab().toImage();
    // The mark's blue corner sits at the bottom right.
    const QColor corner(checked.pixel(19, 19));
    // Only the lead of blue over red is tested, so the exact shade of the mark may vary. Without
    // the mark the same pixel must be nearly neutral.
    EXPECT_GT(corner.blue(), corner.red() + 60);
    const QColor before(plain.pixel(19, 19));
    EXPECT_LT(qAbs(before.blue() - before.red()), 30);
    // The grey frame is drawn in both.
    EXPECT_EQ(QColor(plain.pixel(1, 10)), QColor(Qt::gray));
}

TEST(CParalleButton, WidthFollowsTextAndHeight)
{
    CParalleButton button;
    button.show();
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(button.font().pointSize(), 12);
    const QFontMetrics metrics(button.font());
    const int h = metrics.height() + 6;
    // The qualified call sets the height through the base class and skips the width fitting of the
    // button's own resize().
    button.QToolButton::resize(50, h);
    button.setText("Main");
    // The width is the text's advance plus the height left over by the font, plus 25. The leftover
    // is 6 here and becomes 10 when the height grows by 4 below.
    EXPECT_EQ(button.width(), metrics.horizontalAdvance("Main") + 6 + 25);
    button.resize(80, h); // same height: plain resize
    EXPECT_EQ(button.size(), QSize(80, h));
    button.resize(10, h + 4); // new height: fitted width
    EXPECT_EQ(button.size(), QSize(metrics.horizontalAdvance("Main") + 10 + 25, h + 4));
    const int w = button.width();
    // The whole request is dropped, so not even the width of 999 is taken over.
    button.resize(999, metrics.height() - 3); // too low for the font: unchanged
    EXPECT_EQ(button.width(), w);
    EXPECT_EQ(button.height(), h + 4);

    QSignalSpy right(&button, &CParalleButton::RClicked);
    button.setIndex(4);
    QTest::mouseClick(&button, Qt::RightButton, {}, QPoint(w / 2, 5));
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(w / 2, 5));
    // Only the right click is reported, with the index set above.
    ASSERT_EQ(right.count(), 1);
    EXPECT_EQ(right.at(0).at(0).toInt(), 4);
    // The mask is the parallelogram: corners outside it are cut away.
    EXPECT_FALSE(button.mask().contains(QPoint(1, 1)));
    EXPECT_TRUE(button.mask().contains(QPoint(w / 2, (h + 4) / 2)));
}
