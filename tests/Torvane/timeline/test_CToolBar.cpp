// The play tool bar: its signals, zoom, sound and volume, the read-out, the
// legend and the OEM variants.
#include "AppConfig.h"
#include "CCommandButton.h"
#include "CTimeBar.h"
#include "CToolBar.h"
#include "MySlider.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Each test builds a CToolBar, works its widgets or slots directly and reads the result from a
// QSignalSpy or from the widgets' state; two tests also connect a CTimeBar to follow zoom and view
// changes across both. OemScope sets the global oemCustom for the length of a block and puts the
// old value back in its destructor, so a variant can't leak into the next test even when an ASSERT
// returns early. The tests declare it before the bar, so the bar is built under that value and
// destroyed before the value goes back.
class OemScope {
public:
    explicit OemScope(int value) : saved(oemCustom) { oemCustom = value; }
    ~OemScope() { oemCustom = saved; }

private:
    int saved;
};

// Looks a button up by its command number, not its position. The layout may hold items that are no
// CCommandButton: widget() is null for a spacer or a nested layout, and qobject_cast turns that,
// or a widget of another class, into null. The first match wins; null means there is no such
// button.
CCommandButton* commandButton(CToolBar& bar, int command)
{
    for (int i = 0; i < bar.commandLayout->count(); ++i) {
        auto* button = qobject_cast<CCommandButton*>(bar.commandLayout->itemAt(i)->widget());
        if (button && button->command() == command)
            return button;
    }
    return nullptr;
}

TEST(ToolBar, ButtonsEmitTheirSignals)
{
    OemScope oem(2);
    CToolBar bar;
    bar.show();
    QSignalSpy commanded(&bar, &CToolBar::commanded);
    QSignalSpy screens(&bar, &CToolBar::changeScreenCount);
    QSignalSpy full(&bar, &CToolBar::fullScreen);
    QSignalSpy sound(&bar, &CToolBar::toggleSound);
    QSignalSpy volume(&bar, &CToolBar::changeVolume);
    QSignalSpy mode(&bar, &CToolBar::changePlayMode);

    for (int command = 0; command < 8; ++command) {
        SCOPED_TRACE(command);
        CCommandButton* button = commandButton(bar, command);
        ASSERT_NE(button, nullptr);
        // Commands 0 and 7 have buttons that stay hidden under OEM 2. They are still clicked
        // below, because click() works on a hidden button as long as it is enabled.
        EXPECT_EQ(button->isVisibleTo(&bar), command != 0 && command != 7);
        EXPECT_EQ(button->size(), QSize(30, 30));
        // Cleared for each button, so that a count of 1 catches both a button that sends nothing
        // and one that is connected twice.
        commanded.clear();
        button->click();
        ASSERT_EQ(commanded.count(), 1);
        EXPECT_EQ(commanded.at(0).at(0).toInt(), command);
        EXPECT_EQ(commanded.at(0).at(1).toInt(), 0);
    }
    EXPECT_EQ(commandButton(bar, 1)->toolTip(), "Play");

    QList<int> counts;
    // buttons() keeps the order in which the buttons were added, so the list compared below checks
    // the order as well as the numbers. Each button's group id must be the count it sends.
    for (QAbstractButton* button : bar.splitGroup->buttons()) {
        button->click();
        counts.append(screens.last().at(0).toInt());
        EXPECT_EQ(bar.splitGroup->id(button), counts.last());
    }
    EXPECT_EQ(counts, (QList<int>{1, 4, 6, 9, 16}));

    bar.fullScreenButton->click();
    ASSERT_EQ(full.count(), 1);
    EXPECT_TRUE(full.at(0).at(0).toBool());
    bar.setFullScreenButton(false);
    EXPECT_FALSE(bar.fullScreenButton->isChecked());

    bar.soundButton->click();
    EXPECT_EQ(sound.count(), 1);
    bar.volumeSlider->setValue(40);
    EXPECT_EQ(volume.last().at(0).toInt(), 40);
    // A combo box signals only when its index changes, so this relies on the box not starting at
    // index 1.
    bar.playModeBox->setCurrentIndex(1);
    EXPECT_EQ(mode.last().at(0).toInt(), 1);
}

TEST(ToolBar, ZoomButtonsStopAtTheEnds)
{
    CToolBar bar;
    QSignalSpy zoom(&bar, &CToolBar::timeZoom);
    // The slider already stands at its lower end, so a step down changes nothing and must send
    // nothing.
    bar.onBtnNarrow();
    EXPECT_EQ(zoom.count(), 0);
    // Six steps against an upper end of 4: the first four go 1, 2, 3, 4 and send one signal each,
    // the last two leave the value at 4 and stay silent. That is why the count is 4 and not 6.
    for (int i = 0; i < 6; ++i)
        bar.onBtnZoom();
    EXPECT_EQ(bar.zoomSlider->value(), 4);
    EXPECT_EQ(zoom.count(), 4);
    bar.onBtnNarrow();
    EXPECT_EQ(zoom.last().at(0).toInt(), 3);
}

TEST(ToolBar, ZoomGoesBothWaysWithTheTimeLine)
{
    CToolBar bar;
    CTimeBar line;
    line.resize(800, 160);
    line.show();
    // The two connections form a ring. It comes to rest only if a side that is handed the value it
    // already holds does not report it again.
    QObject::connect(&bar, &CToolBar::timeZoom, &line, &CTimeBar::setZoom);
    QObject::connect(&line, &CTimeBar::zoomChanged, &bar, &CToolBar::onTimeZoom);
    bar.onBtnZoom();
    EXPECT_EQ(line.zoomLevel, 1);
    // Emitting the signal does not itself change line.zoomLevel. The 3 goes to onTimeZoom, moves
    // the slider, and comes back through timeZoom to setZoom, so the last check proves the way
    // back too.
    line.zoomChanged(3);  // as the wheel reports it
    EXPECT_EQ(bar.zoomSlider->value(), 3);
    EXPECT_EQ(line.zoomLevel, 3);
}

TEST(ToolBar, SoundVolumeAndReadOut)
{
    CToolBar bar;
    bar.onVolumeChanged(65);
    EXPECT_EQ(bar.volumeLabel->text(), "65%");
    EXPECT_EQ(bar.volumeSlider->value(), 65);
    bar.onToggledSound(true);
    EXPECT_EQ(bar.volumeSlider->value(), 65);
    // Sound off pulls both the slider and its label to 0, while sound on just before left the 65
    // alone.
    bar.onToggledSound(false);
    EXPECT_EQ(bar.volumeSlider->value(), 0);
    EXPECT_EQ(bar.volumeLabel->text(), "0%");

    struct Case {
        double cpu;
        qulonglong bytes;
        const char* cpuText;
        const char* memoryText;
    };
    // The rows share one bar and must stay in this order, because the CPU text can depend on the
    // row before: 0.0 and 100.0 leave the earlier 12.3% standing, while 99.96 is shown and rounds
    // to 100.0%. Memory is cut to whole units of 2^20 bytes, so 300 of them plus 12345 bytes still
    // read 300MB.
    const Case cases[] = {
        {12.34, 5ull << 20, "12.3%", "5MB"},
        {0.0, (300ull << 20) + 12345, "12.3%", "300MB"},
        {100.0, 1ull << 30, "12.3%", "1024MB"},
        {99.96, 0, "100.0%", "0MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cpu);
        bar.onUpdateSystemInfo(c.cpu, c.bytes);
        EXPECT_EQ(bar.cpuLabel->text(), c.cpuText);
        EXPECT_EQ(bar.memoryLabel->text(), c.memoryText);
    }
}

TEST(ToolBar, LegendHoldsTheRecordTypes)
{
    CToolBar bar;
    const char* names[] = {"Common", "Alert", "Dynamic", "Card", "Hand",
                           "Invasion", "Stranded", "Face", "Carno"};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(names[i]);
        // The legend fills row by row, three to a row: Face, at index 7, sits in row 2, column 1.
        // Each cell is a small layout with the swatch first and the name second.
        QLayoutItem* cell = bar.legendLayout->itemAtPosition(i / 3, i % 3);
        ASSERT_NE(cell, nullptr);
        ASSERT_NE(cell->layout(), nullptr);
        auto* swatch = qobject_cast<QLabel*>(cell->layout()->itemAt(0)->widget());
        auto* name = qobject_cast<QLabel*>(cell->layout()->itemAt(1)->widget());
        ASSERT_TRUE(swatch && name);
        EXPECT_EQ(swatch->size(), QSize(10, 10));
        EXPECT_EQ(name->text(), names[i]);
    }
    auto* dynamic = qobject_cast<QLabel*>(bar.legendLayout->itemAtPosition(0, 2)->layout()->itemAt(0)->widget());
    EXPECT_EQ(dynamic->styleSheet(), "QLabel{background:rgb(255, 33, 33);}");
}

TEST(ToolBar, OemVariants)
{
    struct Case {
        int oem;
        QStringList views;
        bool viewBoxShown;
        QList<int> layouts;
    };
    const Case cases[] = {
        {0, {"Records", "G-Sensor"}, true, {1, 4, 6, 9, 16}},
        {1, {"Records", "G-Sensor"}, false, {1, 4, 6, 16}},
        {2, {"Records"}, true, {1, 4, 6, 9, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oem);
        // Scope and bar are made anew in each round, so a bar is never carried over from one OEM
        // value to the next.
        OemScope oem(c.oem);
        CToolBar bar;
        QStringList views;
        for (int i = 0; i < bar.showTypeBox->count(); ++i) {
            views.append(bar.showTypeBox->itemText(i));
            // The item data must equal the index, also in the variant that has only one view.
            EXPECT_EQ(bar.showTypeBox->itemData(i).toInt(), i);
        }
        EXPECT_EQ(views, c.views);
        // This bar is never shown, so isVisible() would be false in every case; isVisibleTo()
        // tells whether the box would appear along with its parent.
        EXPECT_EQ(bar.showTypeBox->isVisibleTo(&bar), c.viewBoxShown);
        QList<int> layouts;
        for (QAbstractButton* button : bar.splitGroup->buttons())
            layouts.append(bar.splitGroup->id(button));
        EXPECT_EQ(layouts, c.layouts);
        EXPECT_EQ(bar.volumeSlider->styleSheet().contains("#A0A0A0"), c.oem == 2);
    }
}

TEST(ToolBar, ViewBoxDrivesTheTimeLinesView)
{
    // OEM 0 is needed for its second entry, G-Sensor. Under OEM 2 the box holds one view and index
    // 1 could not be chosen.
    OemScope oem(0);
    CToolBar bar;
    CTimeBar line;
    QObject::connect(&bar, &CToolBar::typechange, &line, &CTimeBar::setShowType);
    // Index 1 goes first because setting the index the box already has would send no signal.
    bar.showTypeBox->setCurrentIndex(1);
    EXPECT_EQ(line.showType, 1);
    bar.showTypeBox->setCurrentIndex(0);
    EXPECT_EQ(line.showType, 0);
}

} // namespace
