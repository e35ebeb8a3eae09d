// The provider key kept inside each map page beside the program.
#pragma once

#include <QString>

struct MapPage {
    QString page;         // relative to the program folder
    QString startMarker;  // the key follows it
    QString endMarker;    // the key ends before it (or at the line end)
};

// 0 Baidu, 1 GaoDe, 2 Google; any other index is Baidu's row.
MapPage mapPageFor(int mapIndex);

// Letters, digits, '-' and '_' only, at most 256 characters.
bool isValidMapKey(const QString& key);

// The key of the first line whose start marker stands past column 0;
// false when the page cannot be read or holds no such line.
bool readMapKey(const QString& path, const MapPage& page, QString* key);

// Replaces the key in every such line. The page is read first and
// replaced atomically; an unreadable page or a key with other characters
// leaves everything as it was (false).
bool writeMapKey(const QString& path, const MapPage& page, const QString& key);
