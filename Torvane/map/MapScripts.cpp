/*
 * Builds the text of calls to the map page's JavaScript functions; nothing is run here. Arguments
 * are quoted, and numbers are formatted without the locale, so a decimal comma cannot appear.
 * Marker positions and address lookups carry 15 decimals, while the centre, path points and
 * directions go through number() and its six digits.
 */
#include "MapScripts.h"

namespace MapScripts {
namespace {
// General notation, six significant digits.
QString number(double value) { return QString::number(value, 'g', 6); }
// Shared form of the one-argument calls: showMarker with 3 gives showMarker("3").
QString oneInt(const char* function, int value)
{
    return QString("%1(\"%2\")").arg(QLatin1String(function)).arg(value);
}
}  // namespace

QString setMarker(double x, double y, int nIndex, bool bPath)
{
    return QString::asprintf("setMarker(\"%.15f\",\"%.15f\",\"%d\",\"%d\")", x, y, nIndex, bPath ? 1 : 0);
}

QString moveMarker(double x, double y, int nIndex)
{
    return QString::asprintf("moveMarker(\"%.15f\",\"%.15f\",\"%d\")", x, y, nIndex);
}

QString reSetMarker(int nIndex) { return oneInt("reSetMarker", nIndex); }
QString showMarker(int nIndex) { return oneInt("showMarker", nIndex); }
QString setCenterObj(int nIndex) { return oneInt("setCenterObj", nIndex); }
QString setCenterOnEnable(int nEnable) { return oneInt("setCenterOnEnable", nEnable); }
QString resetPath(int nIndex) { return oneInt("resetPath", nIndex); }

QString setCenter(double x, double y)
{
    // Six digits leave three decimals above 100 degrees: 116.397128 goes out as 116.397, and
    // 39.916527 as 39.9165.
    return QString("setCenter(\"%1\",\"%2\")").arg(number(x), number(y));
}

QString setMarkerIcon(int nIndex, float nDirection)
{
    return QString("setMarkerIcon(\"%1\",\"%2\")").arg(QString::number(nIndex), number(nDirection));
}

QString pushPathPoint(int nIndex, double x, double y)
{
    return QString("pushPathPoint(\"%1\",\"%2\",\"%3\")").arg(QString::number(nIndex), number(x), number(y));
}

QString getAddress(int nIndex, double x, double y)
{
    return QString::asprintf("getAddress(\"%d\",\"%.15f\",\"%.15f\")", nIndex, x, y);
}
}  // namespace MapScripts
