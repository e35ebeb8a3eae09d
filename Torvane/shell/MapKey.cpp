/*
 * Finds and replaces a key embedded in a map page's text, working line by line between a start and
 * an end marker. Reading and writing share KeySpan, so they agree on where a key lies; reading
 * stops at the first match, writing changes each matching line.
 */
#include "MapKey.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <QTextStream>

namespace {
bool ReadLines(const QString& path, QStringList* lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    *lines = in.readAll().split('\n');
    return true;
}

// The span of the key in line, or false when the line holds none.
bool KeySpan(const QString& line, const MapPage& page, int* from, int* to)
{
    const int start = line.indexOf(page.startMarker);
    // Covers both -1, not found, and 0, a marker at the line's start.
    if (start <= 0)
        return false;
    *from = start + page.startMarker.size();
    // In src="x?ak=abc" with the marker ak= at 7, the key starts at 10 and the closing quote is at
    // 13, giving "abc".
    const int end = line.indexOf(page.endMarker, start);
    *to = end >= 0 && end >= *from ? end : line.size();
    return true;
}
}  // namespace

MapPage mapPageFor(int mapIndex)
{
    switch (mapIndex) {
    case 1:
        return {"/map/gaodeMap.html", "key=", "\""};
    case 2:
        return {"/map/googleMap.html", "key=", "&se"};
    default:
        return {"/map/baiduMap.html", "ak=", "\""};
    }
}

bool isValidMapKey(const QString& key)
{
    // An empty key passes, so writing one clears the page's key. Quotes and '&' are excluded, so a
    // key cannot contain an end marker.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern("[A-Za-z0-9_-]{0,256}"));
    return pattern.match(key).hasMatch();
}

bool readMapKey(const QString& path, const MapPage& page, QString* key)
{
    QStringList lines;
    if (!ReadLines(path, &lines))
        return false;
    for (const QString& line : lines) {
        int from = 0, to = 0;
        if (KeySpan(line, page, &from, &to)) {
            *key = line.mid(from, to - from);
            return true;
        }
    }
    return false;
}

bool writeMapKey(const QString& path, const MapPage& page, const QString& key)
{
    if (!isValidMapKey(key))
        return false;
    QStringList lines;
    if (!ReadLines(path, &lines))
        return false;
    for (QString& line : lines) {
        int from = 0, to = 0;
        if (KeySpan(line, page, &from, &to))
            line.replace(from, to - from, key);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << lines.join('\n');
    // Buffered text must reach the file before commit puts it in place of the old page.
    out.flush();
    return file.commit();
}
