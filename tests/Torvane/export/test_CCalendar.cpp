// The calendar: grid layouts, one month change per step, record days.
#include "CCalendar.h"
#include "ExportTestSupport.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QMenu>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

struct Layout {
    QDate date;
    int firstIndex;
    int lastIndex;
    const char* firstCell;       // cell 0
    const char* lastLeadingCell; // cell firstIndex - 1
    const char* firstTrailing;   // cell lastIndex + 1
    const char* lastCell;        // cell 41
};

class CalendarLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(CalendarLayout, CellsOfTheMonth)
{
    export_test::resetState();
    const Layout& l = GetParam();
    CDateWidget grid;
    grid.setSelectedDate(l.date);
    EXPECT_EQ(grid.firstDayIndex(), l.firstIndex);
    EXPECT_EQ(grid.lastDayIndex(), l.lastIndex);
    EXPECT_EQ(grid.dayButton(0)->text(), l.firstCell);
    EXPECT_EQ(grid.dayButton(l.firstIndex - 1)->text(), l.lastLeadingCell);
    EXPECT_EQ(grid.dayButton(l.lastIndex + 1)->text(), l.firstTrailing);
    EXPECT_EQ(grid.dayButton(41)->text(), l.lastCell);
    EXPECT_EQ(grid.dayButton(l.firstIndex)->text(), "1");
    EXPECT_EQ(grid.cellDate(l.lastIndex), QDate(l.date.year(), l.date.month(), l.date.daysInMonth()));
    EXPECT_FALSE(grid.cellDate(l.firstIndex - 1).isValid());
    EXPECT_FALSE(grid.dayButton(0)->isCheckable());
    // Only the selected day is checked.
    for (int i = 0; i < CDateWidget::kCells; ++i)
        EXPECT_EQ(grid.dayButton(i)->isChecked(), grid.cellDate(i) == l.date) << i;
    // Weekend days of the month in red, the other month's days grey.
    EXPECT_EQ(grid.dayButton(l.firstIndex)->palette().color(QPalette::ButtonText),
              l.firstIndex % 7 == 0 || l.firstIndex % 7 == 6 ? QColor(255, 0, 0) : QColor(0, 0, 0));
    EXPECT_EQ(grid.dayButton(41)->palette().color(QPalette::ButtonText), QColor(203, 201, 201));
}

INSTANTIATE_TEST_SUITE_P(
    Months, CalendarLayout,
    ::testing::Values(
        // Leap February; the March after it ends its leading cells with 29.
        Layout{QDate(2024, 2, 10), 4, 32, "28", "31", "1", "9"},
        Layout{QDate(2024, 3, 1), 5, 35, "25", "29", "1", "6"},
        // Starting on Sunday: the whole first row is the previous month.
        Layout{QDate(2026, 3, 14), 7, 37, "22", "28", "1", "4"},
        Layout{QDate(2026, 2, 28), 7, 34, "25", "31", "1", "7"},
        // 31 days from a Saturday end in cell 36.
        Layout{QDate(2026, 8, 31), 6, 36, "26", "31", "1", "5"},
        // Year ends: January after December's 31 days, December into January.
        Layout{QDate(2026, 1, 1), 4, 34, "28", "31", "1", "7"},
        Layout{QDate(2026, 12, 31), 2, 32, "29", "30", "1", "9"}),
    [](const ::testing::TestParamInfo<Layout>& info) {
        return info.param.date.toString("yyyy_MM_dd").toStdString();
    });

class CalendarSteps : public ::testing::Test {
protected:
    void SetUp() override
    {
        export_test::resetState();
        calendar.setSelectedDate(QDate(2026, 3, 14));
        QCoreApplication::processEvents();
    }
    CCalendar calendar;
};

TEST_F(CalendarSteps, EachStepReportsTheMonthOnce)
{
    QSignalSpy months(&calendar, &CCalendar::monthChanged);
    QSignalSpy clicks(&calendar, &CCalendar::clicked);
    EXPECT_EQ(calendar.selectedDate(), QDate(2026, 3, 14));

    struct Step {
        std::function<void()> act;
        QDate shown;
    };
    CDateWidget* grid = calendar.calendarWidget()->dateWidget();
    const Step steps[] = {
        {[&] { calendar.arrow(0)->click(); }, QDate(2026, 2, 14)},
        {[&] { calendar.arrow(1)->click(); }, QDate(2026, 3, 14)},
        {[&] { calendar.arrow(1)->click(); }, QDate(2026, 4, 14)},
        {[&] { calendar.arrow(3)->click(); }, QDate(2027, 4, 14)},
        {[&] { calendar.arrow(2)->click(); }, QDate(2026, 4, 14)},
        {[&] { calendar.monthMenu()->actions().at(11)->trigger(); }, QDate(2026, 12, 1)},
        // A leading cell moves the grid one month back.
        {[&] { grid->dayButton(0)->click(); }, QDate(2026, 11, 1)},
    };
    for (const Step& step : steps) {
        months.clear();
        step.act();
        ASSERT_EQ(months.count(), 1) << step.shown.toString().toStdString();
        EXPECT_EQ(months.at(0).at(0).toDate(), step.shown);
        EXPECT_EQ(grid->shownDate(), step.shown);
        EXPECT_EQ(calendar.yearEdit()->date(), step.shown);
    }
    EXPECT_EQ(calendar.monthButton()->text(), "November");
    EXPECT_EQ(clicks.count(), 1); // the leading cell

    // A day of the shown month: clicked, no month change.
    months.clear();
    clicks.clear();
    grid->dayButton(grid->firstDayIndex() + 19)->click();
    EXPECT_EQ(months.count(), 0);
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toDate(), QDate(2026, 11, 20));
    EXPECT_EQ(calendar.selectedDate(), QDate(2026, 11, 20));

    // The main window's pick shows a month without reporting it; the next
    // arrow step still reports once.
    calendar.setSelectedDate(QDate(2026, 3, 15));
    EXPECT_EQ(months.count(), 0);
    calendar.arrow(1)->click();
    EXPECT_EQ(months.count(), 1);
}

// The main window picks the day the year box already holds on every play
// update; a click on a trailing cell after that still reports April once.
TEST_F(CalendarSteps, OtherMonthCellAfterPickOfTheSameDay)
{
    QSignalSpy months(&calendar, &CCalendar::monthChanged);
    QSignalSpy clicks(&calendar, &CCalendar::clicked);
    calendar.setSelectedDate(QDate(2026, 3, 14));
    calendar.setSelectedDate(QDate(2026, 3, 14));
    EXPECT_EQ(months.count(), 0);
    CDateWidget* grid = calendar.calendarWidget()->dateWidget();
    grid->dayButton(grid->lastDayIndex() + 1)->click();
    ASSERT_EQ(months.count(), 1);
    EXPECT_EQ(months.at(0).at(0).toDate(), QDate(2026, 4, 14));
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toDate(), QDate(2026, 4, 14));
    EXPECT_EQ(grid->shownDate(), QDate(2026, 4, 14));
}

// Before any date is set the grid is blank: an arrow steps from the current
// month, never from an invalid date.
TEST(CalendarBlank, ArrowStepsFromTheCurrentMonth)
{
    export_test::resetState();
    const QDate today = QDate::currentDate();
    for (int which : {0, 1}) {
        CCalendar calendar;
        QSignalSpy months(&calendar, &CCalendar::monthChanged);
        CDateWidget* grid = calendar.calendarWidget()->dateWidget();
        calendar.arrow(which)->click();
        const QDate shown = today.addMonths(which == 0 ? -1 : 1);
        EXPECT_EQ(grid->shownDate(), shown);
        ASSERT_EQ(months.count(), 1);
        EXPECT_EQ(months.at(0).at(0).toDate(), shown);
        EXPECT_EQ(grid->dayButton(grid->firstDayIndex())->text(), "1");
        EXPECT_EQ(grid->lastDayIndex() - grid->firstDayIndex() + 1, shown.daysInMonth());
        EXPECT_TRUE(grid->dayButton(grid->firstDayIndex())->isCheckable());
        // A further arrow keeps stepping.
        calendar.arrow(which)->click();
        EXPECT_EQ(grid->shownDate(), shown.addMonths(which == 0 ? -1 : 1));
    }
}

TEST_F(CalendarSteps, RecordDaysFromTheStateObject)
{
    CGlobalAppData* state = CGlobalAppData::instance();
    state->setRecordDay(QDate(2026, 3, 14));
    state->setRecordDay(QDate(2026, 3, 15));
    state->setLocalRecordDay(QDate(2026, 3, 20));
    calendar.setSelectedDate(QDate(2026, 3, 15));
    CDateWidget* grid = calendar.calendarWidget()->dateWidget();
    auto cell = [grid](int day) { return grid->dayButton(grid->firstDayIndex() + day - 1); };
    const QString recordStyle = "background:rgb(20,200,150)";
    EXPECT_TRUE(cell(14)->styleSheet().contains(recordStyle));
    EXPECT_TRUE(cell(15)->styleSheet().contains(recordStyle));
    EXPECT_TRUE(cell(15)->isChecked());
    EXPECT_FALSE(cell(16)->styleSheet().contains(recordStyle));
    EXPECT_FALSE(cell(20)->styleSheet().contains(recordStyle));

    // The folder's days while the directory page is shown.
    state->localMode = true;
    calendar.setSelectedDate(QDate(2026, 3, 15));
    EXPECT_FALSE(cell(14)->styleSheet().contains(recordStyle));
    EXPECT_TRUE(cell(20)->styleSheet().contains(recordStyle));
    state->localMode = false;
    state->clearRecordDays();
    state->clearLocalRecordDays();
}

TEST(CalendarKit, ArrowsAndMonthStepper)
{
    EXPECT_EQ(CArrowButton(3).text(), "<");
    EXPECT_EQ(CArrowButton(2).text(), ">");
    CMonthSelectWidget stepper;
    const QDate today = QDate::currentDate();
    stepper.onSelectMontLeft();
    EXPECT_EQ(stepper.date(), today.addMonths(-1));
    stepper.onSelectMonthRight();
    stepper.onSelectMonthRight();
    EXPECT_EQ(stepper.date(), today.addMonths(1));
    EXPECT_TRUE(stepper.labelText().endsWith(QString("/%1").arg(today.addMonths(1).year())));
}

// Drawing the calendar opens no file without a name (the menu arrow is
// hidden by the style sheet, not by an empty picture).
QStringList drawWarnings;

void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg)
        drawWarnings << message;
}

TEST(CalendarKit, DrawsWithoutWarnings)
{
    CCalendar calendar;
    calendar.resize(220, 200);
    drawWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    calendar.grab();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(drawWarnings.isEmpty()) << drawWarnings.join('\n').toStdString();
}

} // namespace
