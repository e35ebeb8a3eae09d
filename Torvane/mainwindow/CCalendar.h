// The month calendar of the left panel: month menu, year box, arrows and
// the day grid with the record days marked. Reports a picked day and each
// change of the shown month once.
#pragma once

#include "CCalendarWidget.h"

#include <QDate>
#include <QFrame>
#include <QToolButton>

class QAction;
class QDateTimeEdit;
class QMenu;

// A step button of the kit: kind 0 up, 1 down, 2 right, 3 left.
class CArrowButton : public QToolButton {
    Q_OBJECT
public:
    explicit CArrowButton(int kind, QWidget* parent = nullptr);
    int kind() const { return m_kind; }

private:
    int m_kind;
};

class CCalendar : public QFrame {
    Q_OBJECT
public:
    explicit CCalendar(QWidget* parent = nullptr);

    QDate selectedDate() const;
    // Shows date's month with date picked, without reporting a month change.
    void setSelectedDate(const QDate& date);

    CCalendarWidget* calendarWidget() const { return m_calendarWidget; }
    QToolButton* monthButton() const { return m_monthButton; }
    QMenu* monthMenu() const { return m_monthMenu; }
    QDateTimeEdit* yearEdit() const { return m_yearEdit; }
    // 0 month back, 1 month forward, 2 year back, 3 year forward.
    CArrowButton* arrow(int which) const;

signals:
    void clicked(QDate date);
    void monthChanged(QDate date);

public slots:
    void updateRecord();
    void onSelectedMonth(QAction* action);
    void onMonthMinus();
    void onMonthPlus();
    void onYearMinus();
    void onYearPlus();
    void onSelectedYear(const QDate& date);
    void onCurrentPageChanged(const QDate& date);
    void onCurrentChanged(const QDate& date);
    void onMonthChange(const QDate& date);

private:
    // Moves the year box to date; a change it causes reports no month change,
    // since the caller reports the step itself.
    void setYearQuietly(const QDate& date);

    QToolButton* m_monthButton = nullptr;
    QMenu* m_monthMenu = nullptr;
    bool m_monthChangeArmed = true;
    QDateTimeEdit* m_yearEdit = nullptr;
    CCalendarWidget* m_calendarWidget = nullptr;
    CArrowButton* m_arrows[4] = {};
    QString m_monthNames[12];
};
