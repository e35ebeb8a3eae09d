// What the time line shows: the record segments of each channel by record
// type, and the G-sensor samples of each day by axis.
#pragma once

#include <QColor>
#include <QDate>
#include <QList>
#include <QMap>

struct TimeSegment {
    int start = 0;  // seconds of the day
    int end = 0;
};

struct TypeSegments {
    int type = 0;
    QColor colour;  // invalid until registered: fills opaque black
    QList<TimeSegment> segments;
};

// Channel -> record type -> segments.
struct ChannelTypes {
    QMap<int, TypeSegments> types;
};
using ChannelSegments = QMap<int, ChannelTypes>;

struct SensorSample {
    int second = 0;
    float value = 0;  // the sample negated, in G
};

// One axis of one day. Samples are keyed by their second, so a day played
// again replaces its samples instead of adding a second copy.
struct SensorCurve {
    int axis = 0;  // 0 X, 1 Y, 2 Z
    QColor colour;
    QMap<int, float> samples;  // second -> kept value
};

struct _Plot {
    QMap<int, SensorCurve> curves;  // axis -> curve
};

// The key of a day in the sample map: its Julian day number, unique across
// years; INT_MIN for an invalid date.
int sensorDayKey(const QDate& date);

// The day whose samples are shown: the folder day while the last play
// started was a local one, else the day last loaded.
QDate sensorShownDate();
