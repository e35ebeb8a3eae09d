/*
 * Copies a play record into plain values and picks the pane split for a channel count.
 */
#include "PlayInfo.h"

#include <cmath>
#include <cstring>

PlayInfoValues decodePlayInfo(const DISK_PLAY_INFO& info)
{
    static_assert(sizeof(DISK_PLAY_GPS) == GpsBlock::kSize);
    PlayInfoValues values;
    // strnlen bounds the read, so a text that fills the array needs no terminator.
    values.text = QString::fromUtf8(info.info, static_cast<int>(strnlen(info.info, sizeof info.info)));
    const GpsBlock gps = GpsBlock::fromBytes(&info.gps);
    // Without a positive speed in the record, the GPS block's is used.
    values.speed = info.speed > 1e-6f ? info.speed : gps.speed();
    values.status = info.status[11];
    if (std::fabs(gps.latitude()) > 1e-8 && std::fabs(gps.longitude()) > 1e-8)
        values.gps = gps;
    values.date = QDate(info.time.year, info.time.month, info.time.day);
    values.second = info.time.hour * 3600 + info.time.minute * 60 + info.time.second;
    values.x = info.gsensor[0];
    values.y = info.gsensor[1];
    values.z = info.gsensor[2];
    return values;
}

int paneSplitFor(int channelCount)
{
    if (channelCount == 1)
        return 1;
    for (int split : {4, 6, 9, 16})
        if (channelCount <= split)
            return split;
    // Reached only above 16 channels; 5 gives 6 and 0 gives 4 in the loop.
    return 4;
}
