/*
 * Ties a month button, a year box and four arrows to a calendar widget and keeps them on the same
 * date. The year box holds the full date though it shows only the year, and the other parts are
 * brought in line with it. Its dateChanged signal leads to onSelectedYear, which passes the date
 * on to the widget. m_monthChangeArmed decides whether that path also emits monthChanged: handlers
 * that report the change themselves clear it first, so that one action is not reported twice.
 */
#include "CCalendar.h"

#include "CQuorbinApi.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

namespace {

// The converted bytes live until the end of this statement, so the pointer is valid during the
// call only.
void log(const char* source, const QString& text)
{
    CQuorbinApi::instance()->writeLog(source, text.toLocal8Bit().constData(), QUORBIN_LOG_NORMAL);
}

} // namespace

CArrowButton::CArrowButton(int kind, QWidget* parent)
    : QToolButton(parent)
    , m_kind(kind)
{
    // Kind 3 points back; any other value points forward.
    setText(kind == 3 ? "<" : ">");
}

// Builds the controls first and connects them last, so setting today's date in the year box runs
// no handler. The month names are also the lookup keys for translation, including the spaces at
// the end of some, so editing one loses its translated text.
CCalendar::CCalendar(QWidget* parent)
    : QFrame(parent)
    , m_monthNames{tr("January"), tr("February"), tr("March"),      tr("April"),
                   tr("May"),     tr("June"),     tr("July"),       tr("August "),
                   tr("September "), tr("October "), tr("November"), tr("December")}
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);
    m_calendarWidget = new CCalendarWidget(this);

    const QDate today = QDate::currentDate();
    m_monthButton = new QToolButton(this);
    m_monthButton->setPopupMode(QToolButton::InstantPopup);
    m_monthButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_monthButton->setText(m_monthNames[today.month() - 1]);
    m_monthMenu = new QMenu(this);
    for (int month = 1; month <= 12; ++month) {
        QAction* action = m_monthMenu->addAction(m_monthNames[month - 1]);
        // onSelectedMonth reads the month from this number, not from the translated text.
        action->setData(month);
    }
    m_monthButton->setMenu(m_monthMenu);

    m_yearEdit = new QDateTimeEdit(this);
    m_yearEdit->setDisplayFormat("yyyy");
    m_yearEdit->setAlignment(Qt::AlignCenter);
    m_yearEdit->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_yearEdit->setDate(today);

    // The order is month back, month on, year back, year on; the layout, the connections and
    // arrow() all depend on it.
    const int kinds[4] = {3, 2, 3, 2};
    for (int i = 0; i < 4; ++i) {
        m_arrows[i] = new CArrowButton(kinds[i], this);
        m_arrows[i]->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    auto* header = new QHBoxLayout();
    header->addWidget(m_arrows[0]);
    header->addStretch(1);
    header->addWidget(m_monthButton);
    header->addStretch(1);
    header->addWidget(m_arrows[1]);
    header->addStretch(1);
    header->addWidget(m_arrows[2]);
    header->addStretch(1);
    header->addWidget(m_yearEdit);
    header->addStretch(1);
    header->addWidget(m_arrows[3]);
    column->addLayout(header);
    column->addWidget(m_calendarWidget);
    setStyleSheet("CCalendar{background:rgb(192,192,192);}"
                  "QToolButton{border:0px;background:transparent;}"
                  "QToolButton::menu-indicator{image: none;}"
                  "QDateTimeEdit{border:0px;background:transparent;}"
                  "QMenu{background:rgb(84,84,84);}"
                  "QMenu::item{background:rgb(84,84,84);color:rgb(255,255,255);}"
                  "QMenu::item:selected{background:rgb(255,0,0);}");

    connect(m_monthMenu, SIGNAL(triggered(QAction*)), this, SLOT(onSelectedMonth(QAction*)));
    connect(m_yearEdit, SIGNAL(dateChanged(QDate)), this, SLOT(onSelectedYear(QDate)));
    connect(m_arrows[0], SIGNAL(clicked()), this, SLOT(onMonthMinus()));
    connect(m_arrows[1], SIGNAL(clicked()), this, SLOT(onMonthPlus()));
    connect(m_arrows[2], SIGNAL(clicked()), this, SLOT(onYearMinus()));
    connect(m_arrows[3], SIGNAL(clicked()), this, SLOT(onYearPlus()));
    connect(m_calendarWidget, SIGNAL(updateDate(QDate)), this, SLOT(onCurrentChanged(QDate)));
    connect(m_calendarWidget, SIGNAL(changedMonthInfo(QDate)), this,
            SLOT(onCurrentPageChanged(QDate)));
}

// Returns null for an index outside 0 to 3.
CArrowButton* CCalendar::arrow(int which) const
{
    return which >= 0 && which < 4 ? m_arrows[which] : nullptr;
}

QDate CCalendar::selectedDate() const
{
    return m_calendarWidget->selectedDate();
}

void CCalendar::setSelectedDate(const QDate& date)
{
    // Keeps a date set by the program from being reported as a month change if the year box
    // follows it during the call.
    m_monthChangeArmed = false;
    m_calendarWidget->onSetCurrentDate(date);
    // A year box that already held date did not re-arm: the next change of
    // the shown month must still be reported.
    m_monthChangeArmed = true;
}

void CCalendar::updateRecord()
{
    const QDate shown = m_yearEdit->date();
    // An invalid date has month 0, which would index before the first name.
    if (shown.isValid())
        m_monthButton->setText(m_monthNames[shown.month() - 1]);
}

void CCalendar::onSelectedMonth(QAction* action)
{
    if (action == nullptr)
        return;
    const int month = action->data().toInt();
    if (month < 1 || month > 12)
        return;
    m_monthButton->setText(action->text());
    // The first of the month exists in every month: from 31 May, choosing February gives 1
    // February, where keeping the day would give an invalid date.
    const QDate first(m_yearEdit->date().year(), month, 1);
    setYearQuietly(first);
    // The year box emits nothing if it already held this date, so the widget is set directly as
    // well.
    m_calendarWidget->onSetCurrentDate(first);
    onMonthChange(m_yearEdit->date());
}

void CCalendar::onMonthMinus()
{
    // If the widget answers with changedMonthInfo, onCurrentPageChanged moves the year box and so
    // reaches onSelectedYear. With the flag cleared that stays silent, and the single report is
    // the one below.
    m_monthChangeArmed = false;
    m_calendarWidget->onSelectMonth(-1);
    m_monthChangeArmed = true;
    updateRecord();
    onMonthChange(m_yearEdit->date());
}

void CCalendar::onMonthPlus()
{
    m_monthChangeArmed = false;
    m_calendarWidget->onSelectMonth(1);
    m_monthChangeArmed = true;
    updateRecord();
    onMonthChange(m_yearEdit->date());
}

void CCalendar::onYearMinus()
{
    // Changing the box is enough, as its signal carries the date to the widget. From 29 February
    // addYears goes to 28 February in a year without a leap day.
    setYearQuietly(m_yearEdit->date().addYears(-1));
    onMonthChange(m_yearEdit->date());
}

void CCalendar::onYearPlus()
{
    setYearQuietly(m_yearEdit->date().addYears(1));
    onMonthChange(m_yearEdit->date());
}

void CCalendar::setYearQuietly(const QDate& date)
{
    // The flag is set again by hand because onSelectedYear, which also sets it, does not run when
    // the date is unchanged.
    m_monthChangeArmed = false;
    m_yearEdit->setDate(date);
    m_monthChangeArmed = true;
}

void CCalendar::onSelectedYear(const QDate& date)
{
    m_calendarWidget->onSetCurrentDate(date);
    updateRecord();
    // Armed means the change came from typing in the box or from a page turned in the widget, with
    // no other handler to report it.
    if (m_monthChangeArmed)
        onMonthChange(m_yearEdit->date());
    m_monthChangeArmed = true;
}

void CCalendar::onCurrentPageChanged(const QDate& date)
{
    if (date.isValid())
        m_monthButton->setText(m_monthNames[date.month() - 1]);
    log("CCalendar::onCurrentPageChanged",
        QString("onCurrentPageChanged date %1").arg(date.toString("yyyyMMdd")));
    // If the date differs, this runs onSelectedYear, which reports the new month when armed. An
    // equal date emits no signal, which also ends the round trip between box and widget.
    m_yearEdit->setDate(date);
    update();
}

void CCalendar::onCurrentChanged(const QDate& date)
{
    log("CCalendar::onCurrentChanged", "CCalendar clicked()");
    // Passes the picked day on without touching the button or the year box.
    emit clicked(date);
}

void CCalendar::onMonthChange(const QDate& date)
{
    log("CCalendar::onMonthChange", QString("onMonthChange date %1").arg(date.toString("yyyyMMdd")));
    emit monthChanged(date);
}
