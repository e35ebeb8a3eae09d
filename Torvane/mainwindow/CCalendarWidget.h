// The calendar's day grid (six weeks from Sunday), its weekday header and
// the one-line month stepper of the same kit.
#pragma once

#include <QDate>
#include <QLabel>
#include <QList>
#include <QToolButton>
#include <QWidget>

class QSignalMapper;

// The grid keeps two dates: the one it was built for and the one picked. They are equal after a
// build and part when a day inside the month is clicked.
class CDateWidget : public QWidget {
    Q_OBJECT
public:
    // Six rows are enough: the 1st sits at cell 7 at the latest, so 31 days end at cell 37.
    static constexpr int kCells = 42;

    explicit CDateWidget(QWidget* parent = nullptr);

    QDate selectedDate() const { return m_selectedDate; }
    // Builds the grid for date's month with date selected.
    void setSelectedDate(const QDate& date);

    QToolButton* dayButton(int index) const { return m_dayButtons.value(index); }
    QDate cellDate(int index) const;
    QDate shownDate() const { return m_shownDate; }
    int firstDayIndex() const { return m_firstDayIndex; }
    int lastDayIndex() const { return m_lastDayIndex; }

signals:
    // Carries the shown date, and is also sent for a click that stays within the month.
    void changedMonthInfo(QDate date);
    // Sent for clicks only, not when a date is set by code.
    void updateDate(QDate date);

public slots:
    void onSelectMonth(int step);
    void onBtnClicked(int index);
    void onUpdateRecord();

private:
    void build(const QDate& date);

    QList<QToolButton*> m_dayButtons;
    // Valid only for cells from m_firstDayIndex to m_lastDayIndex.
    QDate m_cellDates[kCells];
    QDate m_shownDate;
    QDate m_selectedDate;
    int m_firstDayIndex = 0;
    // Less than the first index until a month is built, which makes the month's range empty.
    int m_lastDayIndex = -1;
};

class CWeekWidget : public QWidget {
    Q_OBJECT
public:
    explicit CWeekWidget(QWidget* parent = nullptr);
};

class CCalendarWidget : public QWidget {
    Q_OBJECT
public:
    explicit CCalendarWidget(QWidget* parent = nullptr);

    QDate selectedDate() const;
    CDateWidget* dateWidget() const { return m_dateWidget; }

signals:
    void updateDate(QDate date);
    void changedMonthInfo(QDate date);
    // Also wired to the grid, so emitting it recolours the day texts.
    void updateRecord();

public slots:
    void onSetCurrentDate(const QDate& date);
    void onSelectMonth(int step);
    void onUpdateRecord();

private:
    CDateWidget* m_dateWidget = nullptr;
    CWeekWidget* m_weekWidget = nullptr;
};

class CMonthSelectWidget : public QWidget {
    Q_OBJECT
public:
    explicit CMonthSelectWidget(QWidget* parent = nullptr);

    QDate date() const { return m_date; }
    QString labelText() const;

public slots:
    void onSelectMontLeft();
    void onSelectMonthRight();

private:
    void renewLabel();

    QString m_monthNames[12];
    QDate m_date;
    QLabel* m_label = nullptr;
};
