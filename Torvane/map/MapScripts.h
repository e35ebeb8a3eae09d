// The JavaScript calls run on the map page; every argument is a string.
#pragma once

#include <QString>

namespace MapScripts {
QString setMarker(double x, double y, int nIndex, bool bPath);
QString moveMarker(double x, double y, int nIndex);
QString reSetMarker(int nIndex);
QString showMarker(int nIndex);
QString setCenterObj(int nIndex);
QString setCenter(double x, double y);
QString setCenterOnEnable(int nEnable);
QString setMarkerIcon(int nIndex, float nDirection);
QString pushPathPoint(int nIndex, double x, double y);
QString resetPath(int nIndex);
QString getAddress(int nIndex, double x, double y);
}  // namespace MapScripts
