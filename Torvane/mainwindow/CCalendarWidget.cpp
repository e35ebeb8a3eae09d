/*
 * Shows one month as 42 day buttons under a weekday header and reports the picked day upward.
 * build() is the one place that lays out a month: setSelectedDate(), month steps and clicks on a
 * neighbouring month's cells end there, while a click inside the month just moves the check mark.
 * It also records the first and last cell of the month, which the click and colour code rely on.
 * CCalendarWidget joins header and grid and forwards the grid's signals; CMonthSelectWidget stands
 * apart with its own date.
 */
#include "CCalendarWidget.h"

#include "CGlobalAppData.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalMapper>

namespace {

// The three sheets differ only in the unchecked background. The checked rule is the same in each,
// so a selected day looks alike with or without records.
const char* const kPlainDay =
    "QToolButton{border:1px solid rgb(110,110,110);background:rgb(203,201,201);color:rgb(0,0,0)}"
    "QToolButton:checked{border:0px;background:rgb(179,3,37);color:rgb(255,255,255);}";
const char* const kRecordDay =
    "QToolButton{border:1px solid rgb(110,110,110);background:rgb(20,200,150);color:rgb(0,0,0)}"
    "QToolButton:checked{border:0px;background:rgb(179,3,37);color:rgb(255,255,255);}";
const char* const kOtherMonthDay =
    "QToolButton{border:1px solid rgb(110,110,110);background:rgb(204,232,207);color:rgb(0,0,0)}"
    "QToolButton:checked{border:0px;background:rgb(179,3,37);color:rgb(255,255,255);}";

// month must be 1 to 12, since 0 would index before the table. build() therefore uses 31 for the
// month before January instead of asking here.
int daysOfMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && QDate::isLeapYear(year))
        return 29;
    return days[(month - 1) % 12];
}

} // namespace

// Creates the cells once; build() later only relabels them. The mapper gives each cell its index,
// row * 7 + column. m_shownDate stays invalid here, so the grid is blank and clicks are ignored
// until the first build().
CDateWidget::CDateWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(203, 201, 201));
    setPalette(pal);
    setAutoFillBackground(true);

    auto* mapper = new QSignalMapper(this);
    connect(mapper, SIGNAL(mapped(int)), this, SLOT(onBtnClicked(int)));
    for (int i = 0; i < kCells; ++i) {
        auto* cell = new QToolButton(this);
        cell->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        cell->setFixedSize(26, 22);
        cell->setCheckable(true);
        cell->setChecked(false);
        cell->setStyleSheet(kPlainDay);
        connect(cell, SIGNAL(clicked()), mapper, SLOT(map()));
        mapper->setMapping(cell, i);
        grid->addWidget(cell, i / 7, i % 7);
        m_dayButtons.append(cell);
    }
    m_selectedDate = QDate::currentDate();
    resize(200, 135);
}

// A cell of a neighbouring month gives an invalid date, as does an index outside the grid.
QDate CDateWidget::cellDate(int index) const
{
    return index >= 0 && index < kCells ? m_cellDates[index] : QDate();
}

void CDateWidget::setSelectedDate(const QDate& date)
{
    if (!date.isValid())
        return;
    build(date);
}

// Lays out date's month with Sunday in column 0. March 2024 starts on a Friday, so w is 5: cells
// 0-4 show 25-29 of February, cells 5-35 the 31 days, and cells 36-41 show 1-6 of April. A month
// starting on Sunday has w = 7, which leaves the whole first row to the previous month.
void CDateWidget::build(const QDate& date)
{
    if (!date.isValid())
        return;
    m_selectedDate = m_shownDate = date;
    // Sent before the cells are refilled: a directly connected slot sees the new dates but still
    // the old buttons and cell dates.
    emit changedMonthInfo(m_shownDate);

    const int year = date.year();
    const int month = date.month();
    const int days = daysOfMonth(year, month);
    const int w = QDate(year, month, 1).dayOfWeek(); // 1 Monday .. 7 Sunday
    const int previousDays = month == 1 ? 31 : daysOfMonth(year, month - 1);

    // The marks come from the opened local folder or from the disk, depending on the mode, and are
    // fetched once for the whole grid.
    CGlobalAppData* state = CGlobalAppData::instance();
    const QMap<QDate, bool> marks =
        state->localMode.load() ? state->localRecordDays() : state->recordDays();

    for (int i = 0; i < kCells; ++i)
        m_cellDates[i] = QDate();
    for (int i = w - 1; i >= 0; --i) {
        QToolButton* cell = m_dayButtons[i];
        cell->setText(QString::number(previousDays - (w - 1) + i));
        cell->setChecked(false);
        cell->setCheckable(false);
        cell->setStyleSheet(kOtherMonthDay);
    }
    m_firstDayIndex = w;
    m_lastDayIndex = w + days - 1;
    for (int i = w; i <= m_lastDayIndex; ++i) {
        const QDate day(year, month, i - w + 1);
        QToolButton* cell = m_dayButtons[i];
        // A button that is not checkable ignores setChecked(), and this cell may have belonged to
        // a neighbouring month before, so this must precede the check below.
        cell->setCheckable(true);
        cell->setText(QString::number(day.day()));
        m_cellDates[i] = day;
        cell->setStyleSheet(marks.value(day, false) ? kRecordDay : kPlainDay);
        cell->setChecked(day == m_selectedDate);
    }
    for (int i = m_lastDayIndex + 1; i < kCells; ++i) {
        QToolButton* cell = m_dayButtons[i];
        cell->setText(QString::number(i - m_lastDayIndex));
        cell->setChecked(false);
        cell->setCheckable(false);
        cell->setStyleSheet(kOtherMonthDay);
    }
    onUpdateRecord();
}

// Accepts a single step back or forward and ignores other values. addMonths() shortens the day
// where needed: 31 January steps to the last day of February.
void CDateWidget::onSelectMonth(int step)
{
    if (step != -1 && step != 1)
        return;
    // A grid still blank steps from the current month.
    const QDate from = m_shownDate.isValid() ? m_shownDate : QDate::currentDate();
    build(from.addMonths(step));
    // build() has already sent this date, so a listener hears the same month twice for one step.
    emit changedMonthInfo(m_shownDate);
    onUpdateRecord();
}

// A cell before or after the month turns the page by one month from m_shownDate and keeps that
// date's day number, not the number on the clicked cell. A cell inside the month changes
// m_selectedDate only; m_shownDate stays the date of the last build().
void CDateWidget::onBtnClicked(int index)
{
    if (index < 0 || index >= kCells || !m_shownDate.isValid())
        return;
    if (index < m_firstDayIndex) {
        build(m_shownDate.addMonths(-1));
    } else if (index <= m_lastDayIndex) {
        for (int i = m_firstDayIndex; i <= m_lastDayIndex; ++i)
            m_dayButtons[i]->setChecked(false);
        // The click itself has toggled the button, so clicking the day already selected would have
        // unchecked it; this sets it again.
        m_dayButtons[index]->setChecked(true);
        m_selectedDate = m_cellDates[index];
    } else {
        build(m_shownDate.addMonths(1));
    }
    emit changedMonthInfo(m_shownDate);
    emit updateDate(m_selectedDate);
    onUpdateRecord();
}

// Sets only the palette's text colour: grey outside the month, red for columns 0 and 6 (Sunday and
// Saturday), black otherwise. The record marks are not read again here, build() does that. Before
// the first build() the range is 0 to -1, so each cell counts as outside.
void CDateWidget::onUpdateRecord()
{
    for (int i = 0; i < kCells; ++i) {
        QColor colour(0, 0, 0);
        if (i < m_firstDayIndex || i > m_lastDayIndex)
            colour = QColor(203, 201, 201);
        else if (i % 7 == 0 || i % 7 == 6)
            colour = QColor(255, 0, 0);
        QPalette pal = m_dayButtons[i]->palette();
        pal.setColor(QPalette::ButtonText, colour);
        m_dayButtons[i]->setPalette(pal);
    }
}

CWeekWidget::CWeekWidget(QWidget* parent)
    : QWidget(parent)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(28, 28, 28));
    setPalette(pal);
    setAutoFillBackground(true);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // Sunday must come first, because build() uses dayOfWeek() as the cell index and so puts
    // Monday in column 1.
    const QString names[7] = {tr("Sun"), tr("Mon"), tr("Tues"), tr("Wed"),
                              tr("Thur"), tr("Fri"), tr("Sat")};
    for (int i = 0; i < 7; ++i) {
        auto* label = new QLabel(names[i], this);
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        label->setFixedHeight(18);
        grid->addWidget(label, 0, i);
    }
    setStyleSheet("QLabel{background-color:rgb(28,28,28);color:#fff;} ");
}

// Signals are chained to signals, so listeners connect to this widget and need not know the grid.
CCalendarWidget::CCalendarWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    m_weekWidget = new CWeekWidget(this);
    m_weekWidget->setFixedHeight(18);
    m_weekWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_dateWidget = new CDateWidget(this);
    grid->addWidget(m_weekWidget, 0, 0);
    grid->addWidget(m_dateWidget, 1, 0);
    connect(m_dateWidget, SIGNAL(updateDate(QDate)), this, SIGNAL(updateDate(QDate)));
    connect(this, SIGNAL(updateRecord()), m_dateWidget, SLOT(onUpdateRecord()));
    connect(m_dateWidget, SIGNAL(changedMonthInfo(QDate)), this, SIGNAL(changedMonthInfo(QDate)));
}

QDate CCalendarWidget::selectedDate() const
{
    return m_dateWidget->selectedDate();
}

void CCalendarWidget::onSetCurrentDate(const QDate& date)
{
    m_dateWidget->setSelectedDate(date);
    // Makes the grid recolour its texts and tells outside listeners of updateRecord() too.
    emit updateRecord();
}

void CCalendarWidget::onSelectMonth(int step)
{
    m_dateWidget->onSelectMonth(step);
}

void CCalendarWidget::onUpdateRecord()
{
    m_dateWidget->onUpdateRecord();
}

CMonthSelectWidget::CMonthSelectWidget(QWidget* parent)
    : QWidget(parent)
    , m_monthNames{tr("January"), tr("February"), tr("March"),      tr("April"),
                   tr("May"),     tr("June"),     tr("July"),       tr("August "),
                   tr("September "), tr("October "), tr("November"), tr("December")}
    , m_date(QDate::currentDate())
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(46, 63, 91));
    setPalette(pal);
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(0);
    const char* style = "QToolButton{border:0px;background:rgb(203,201,201);}"
                        "QToolButton:checked{border:0px;background:rgb(179,3,37);"
                        "color:rgb(255,255,255);}";
    auto* left = new QToolButton(this);
    left->setFixedSize(20, 20);
    left->setToolTip(tr("PreMonth"));
    left->setStyleSheet(style);
    m_label = new QLabel(this);
    m_label->setStyleSheet("color:white;");
    m_label->setFixedHeight(20);
    m_label->setAlignment(Qt::AlignCenter);
    // Explicitly hidden, so showing the parent does not bring it up; labelText() still returns its
    // text.
    m_label->hide();
    auto* right = new QToolButton(this);
    right->setFixedSize(20, 20);
    right->setText(">");
    right->setToolTip(tr("NextMonth"));
    right->setStyleSheet(style);
    row->addWidget(left);
    row->addWidget(m_label);
    row->addWidget(right);
    connect(left, SIGNAL(clicked()), this, SLOT(onSelectMontLeft()));
    connect(right, SIGNAL(clicked()), this, SLOT(onSelectMonthRight()));
    renewLabel();
}

QString CMonthSelectWidget::labelText() const
{
    return m_label->text();
}

void CMonthSelectWidget::onSelectMontLeft()
{
    qDebug() << "onSelectMontLeft() clicked";
    m_date = m_date.addMonths(-1);
    renewLabel();
}

void CMonthSelectWidget::onSelectMonthRight()
{
    m_date = m_date.addMonths(1);
    renewLabel();
}

// m_date starts as today and moves only by whole months, so the index stays within 0 to 11. March
// 2024 gives "March/2024".
void CMonthSelectWidget::renewLabel()
{
    m_label->setText(QString("%1/%2").arg(m_monthNames[m_date.month() - 1]).arg(m_date.year()));
}
