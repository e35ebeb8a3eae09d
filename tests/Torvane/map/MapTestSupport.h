// The demo route of the recorder simulator's manifest, as GPS blocks.
#pragma once

#include "GpsBlock.h"

#include <QString>
#include <QVector>

struct RoutePoint {
    double lat = 0, lon = 0;
    float speed = 0, course = 0;
};

// The fixes of one channel's video files in time order (seconds without a
// fix are left out); empty when the manifest cannot be read.
QVector<RoutePoint> readDemoRoute(const QString& manifest, int channel = 0);

GpsBlock gpsBlock(const RoutePoint& point);
