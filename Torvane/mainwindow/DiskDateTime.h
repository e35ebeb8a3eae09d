// A day and a second of it as the library takes them.
#pragma once

#include <QDate>

#include "Quorbin.h"

inline DISK_FILE_DATETIME dateTimeOf(const QDate& date, int second)
{
    DISK_FILE_DATETIME at{};
    at.year = date.year();
    at.month = static_cast<uint16_t>(date.month());
    at.day = static_cast<uint16_t>(date.day());
    at.hour = static_cast<uint16_t>(second / 3600);
    at.minute = static_cast<uint16_t>(second % 3600 / 60);
    at.second = static_cast<uint16_t>(second % 60);
    return at;
}

inline int secondOfDay(int hour, int minute, int second)
{
    return hour * 3600 + minute * 60 + second;
}
