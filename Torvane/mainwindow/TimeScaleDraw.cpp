/*
 * Turns seconds into clock labels counted from a base time.
 */
#include "TimeScaleDraw.h"

TimeScaleDraw::TimeScaleDraw(QTime base)
    : baseTime(base)
{
}

QwtText TimeScaleDraw::label(double value) const
{
    return baseTime.addSecs(static_cast<int>(value)).toString("hh:mm");
}
