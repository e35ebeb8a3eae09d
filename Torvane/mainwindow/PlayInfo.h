// What the main window takes from the library's periodic play information
// and from a day's file lists. Pure functions, callable from any thread.
#pragma once

#include "GpsBlock.h"
#include "Quorbin.h"

#include <QDate>
#include <QString>

#include <optional>

struct PlayInfoValues {
    QString text;
    int status = 0;
    double speed = 0.0;
    // Only with a fix: latitude and longitude both away from zero.
    std::optional<GpsBlock> gps;
    QDate date;
    int second = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

PlayInfoValues decodePlayInfo(const DISK_PLAY_INFO& info);

// The pane split for a day whose highest channel is channelCount - 1.
int paneSplitFor(int channelCount);
