/*
 * Flattens a JSON manifest into a list of fixes and packs single fixes into GPS blocks. The reader
 * keeps one channel's entries, orders them by start and joins their seconds. The packer then
 * places a point at the byte offsets used by the tests.
 */
#include "MapTestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

QVector<RoutePoint> readDemoRoute(const QString& manifest, int channel)
{
    QFile file(manifest);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonArray files = QJsonDocument::fromJson(file.readAll()).object().value("files").toArray();
    QVector<QJsonObject> videos;
    for (const QJsonValue& value : files) {
        const QJsonObject f = value.toObject();
        if (f.value("channel").toInt() == channel && f.value("av").toInt() == 1)
            videos.append(f);
    }
    // Only the files are sorted; the seconds inside a file keep their array order.
    std::sort(videos.begin(), videos.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value("start_stamp").toDouble() < b.value("start_stamp").toDouble();
    });
    QVector<RoutePoint> route;
    for (const QJsonObject& f : videos) {
        // [stamp, lat, lon, speed, course, ...]
        for (const QJsonValue& second : f.value("seconds").toArray()) {
            const QJsonArray s = second.toArray();
            // Indexes 1 to 4 are read below, hence five elements. A null latitude or longitude
            // means no fix.
            if (s.size() < 5 || s.at(1).isNull() || s.at(2).isNull())
                continue;
            route.append({s.at(1).toDouble(), s.at(2).toDouble(), static_cast<float>(s.at(3).toDouble()),
                          static_cast<float>(s.at(4).toDouble())});
        }
    }
    return route;
}

GpsBlock gpsBlock(const RoutePoint& point)
{
    GpsBlock block;
    block.write<double>(0, point.lat);
    block.write<double>(8, point.lon);
    block.write<float>(40, point.speed);
    block.write<float>(44, point.course);
    return block;
}
