// The colour panel: values out through colorChanged, values in without an
// echo, the Default button, and its place on the screen.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>

#include "CColorControlWidget.h"
#include "CDialogTitle.h"
#include "ui_CColorControl.h"

namespace {

// Turns the arguments of one recorded signal into ints, in signal order, so that all four compare
// in a single expectation.
QList<int> values(const QList<QVariant>& signal)
{
    QList<int> out;
    for (const QVariant& v : signal)
        out << v.toInt();
    return out;
}

TEST(CColorControlWidget, ValuesGoInWithoutAnEchoAndComeOutInOrder)
{
    CColorControlWidget panel;
    Ui::CColorControl* ui = panel.form();
    QSignalSpy changed(&panel, &CColorControlWidget::colorChanged);
    panel.setValues(30, 40, 60, 70);
    // Setting values from outside must stay silent, or an owner that writes values back on
    // colorChanged would start a loop.
    EXPECT_EQ(changed.count(), 0);
    // The first argument of setValues() lands on the control named chroma, the same place that
    // brightness has in the signal.
    EXPECT_EQ(ui->m_chromaValue->text(), "30");
    EXPECT_EQ(ui->m_contrastValue->text(), "40");
    EXPECT_EQ(ui->m_saturationValue->text(), "60");
    EXPECT_EQ(ui->m_hueValue->text(), "70");

    // Each slider reports all four: brightness, contrast, saturation, hue.
    struct Case {
        QSlider* slider;
        QList<int> expected;
    };
    // The rows build on one another, since nothing is reset in between: contrast becomes 80 first,
    // and the later rows still expect that 80 beside their own change.
    const Case cases[] = {
        {ui->m_contrastSlider, {30, 80, 60, 70}},
        {ui->m_chromaSlider, {81, 80, 60, 70}},
        {ui->m_saturationSlider, {81, 80, 82, 70}},
        {ui->m_hueSlider, {81, 80, 82, 83}},
    };
    int value = 80;
    for (const Case& c : cases) {
        changed.clear();
        // The value rises by one per row and never equals the slider's present position. A slider
        // set to the value it already has emits nothing.
        c.slider->setValue(value++);
        // An ASSERT, because at(0) on an empty spy would be out of range.
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(values(changed.at(0)), c.expected);
    }
}

TEST(CColorControlWidget, DefaultEmitsOnceAndSetDefaultReportsTheValues)
{
    CColorControlWidget panel;
    Ui::CColorControl* ui = panel.form();
    panel.setValues(10, 20, 30, 40);
    QSignalSpy changed(&panel, &CColorControlWidget::colorChanged);
    QSignalSpy defaults(&panel, &CColorControlWidget::colorDefault);

    // This button reports the present values through colorDefault and leaves them as they are, so
    // colorChanged stays silent.
    ui->m_btnSetDefalut->click();
    ASSERT_EQ(defaults.count(), 1);
    EXPECT_EQ(values(defaults.at(0)), QList<int>({10, 20, 30, 40}));
    EXPECT_EQ(changed.count(), 0);

    // All four sliders move here, from 10, 20, 30 and 40 to 50, yet a single signal with the final
    // values must come out instead of one for each slider.
    ui->m_btnDefalut->click();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(values(changed.at(0)), QList<int>({50, 50, 50, 50}));
    for (QLabel* label : {ui->m_chromaValue, ui->m_contrastValue, ui->m_saturationValue, ui->m_hueValue})
        EXPECT_EQ(label->text(), "50");

    // Sliders report again afterwards.
    ui->m_hueSlider->setValue(55);
    // One signal from the Default button and one from the slider: whatever held the signals back
    // during the reset has been lifted.
    EXPECT_EQ(changed.count(), 2);
}

TEST(CColorControlWidget, IsAFramelessWindowWithTheColourTitle)
{
    CColorControlWidget panel;
    EXPECT_TRUE(panel.isWindow());
    EXPECT_TRUE(panel.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(panel.titleBar()->title(), "Color");
    EXPECT_EQ(panel.titleBar()->height(), 20);
    // Children of a hidden window count as not visible, so the two isVisible() checks below mean
    // something only once the panel is shown.
    panel.show();
    EXPECT_FALSE(panel.titleBar()->m_maxButton->isVisible());
    EXPECT_FALSE(panel.form()->m_btnSetDefalut->isVisible());
    EXPECT_EQ(panel.form()->m_btnDefalut->size(), QSize(70, 21));
    for (QSlider* slider : panel.findChildren<QSlider*>()) {
        EXPECT_EQ(slider->minimum(), 0);
        EXPECT_EQ(slider->maximum(), 100);
        EXPECT_EQ(slider->value(), 50);
    }
    // The title bar's close hides the panel.
    panel.titleBar()->m_closeButton->click();
    EXPECT_FALSE(panel.isVisible());
}

TEST(CColorControlWidget, CentresItselfAndKeepsItsCornerOnTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    CColorControlWidget panel;
    // Lifts the minimum size so that the small sizes below are taken exactly.
    panel.setMinimumSize(0, 0);
    panel.resize(300, 200);
    panel.show();
    // A different size is needed to cause a resize event on the shown panel, after which it must
    // be centred. The halves round down: in an area 1024 wide the offset is (1024 - 301) / 2 =
    // 361.
    panel.resize(301, 201);
    EXPECT_EQ(panel.pos(), QPoint(area.left() + (area.width() - 301) / 2,
                                  area.top() + (area.height() - 201) / 2));
    // Centring alone would put the corner 50 to the left of the area and 30 above it. The position
    // is held at the area's corner, which keeps the title bar reachable.
    panel.resize(area.width() + 100, area.height() + 60);
    EXPECT_EQ(panel.pos(), area.topLeft());
}

}  // namespace
