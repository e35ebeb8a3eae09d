/*
 * Gives each day a whole-number key and picks which day's samples are shown, by play source.
 */
#include "TimeLineModel.h"

#include "CGlobalAppData.h"

#include <climits>

int sensorDayKey(const QDate& date)
{
    return date.isValid() ? static_cast<int>(date.toJulianDay()) : INT_MIN;
}

QDate sensorShownDate()
{
    CGlobalAppData* state = CGlobalAppData::instance();
    return state->localPlaying ? state->localDate() : state->playDate();
}
