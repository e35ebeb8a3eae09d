/*
 * Converts points between WGS-84, GCJ-02 and BD-09 with closed formulas and no shared state. The
 * WGS/GCJ pair tests the China box first, then adds or subtracts one offset built by offsets()
 * from the two polynomials; the GCJ/BD pair works in polar form without that test. Longitude comes
 * first, and swapped arguments are not rejected: (39.9, 116.4) counts as outside the box and comes
 * back unchanged.
 */
#include "GpsConvert.h"

#include <cmath>

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kXPi = kPi * 3000.0 / 180.0;
constexpr double kA = 6378245.0;                  // Krasovsky 1940 semi-major axis
constexpr double kEe = 0.00669342162296594323;   // its first eccentricity squared

// The GCJ-02 offsets at (lon, lat), in degrees.
GeoPoint offsets(double lon, double lat)
{
    // Both polynomials take degrees relative to (105, 35) and yield metres, which the ellipsoid
    // radii below turn into degrees.
    double dLat = transformLat(lon - 105.0, lat - 35.0);
    double dLon = transformLon(lon - 105.0, lat - 35.0);
    const double radLat = lat / 180.0 * kPi;
    const double s = std::sin(radLat);
    const double magic = 1 - kEe * s * s;
    const double sqrtMagic = std::sqrt(magic);
    dLat = dLat * 180.0 / ((kA * (1 - kEe)) / (magic * sqrtMagic) * kPi);
    // The radius across the meridian shrinks with the cosine of the latitude. At latitude 0, 100 m
    // east is 100 * 180 / (6378245 * pi), about 0.0009 degree.
    dLon = dLon * 180.0 / (kA / sqrtMagic * std::cos(radLat) * kPi);
    return {dLon, dLat};
}
}  // namespace

bool outOfChina(double lon, double lat)
{
    return lon < 72.004 || lon > 137.8374 || lat < 0.8293 || lat > 55.8271;
}

double transformLat(double x, double y)
{
    // fabs keeps the root real west of 105, where x is negative.
    double r = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::fabs(x));
    r += (20.0 * std::sin(6.0 * x * kPi) + 20.0 * std::sin(2.0 * x * kPi)) * 2.0 / 3.0;
    r += (20.0 * std::sin(y * kPi) + 40.0 * std::sin(y / 3.0 * kPi)) * 2.0 / 3.0;
    r += (160.0 * std::sin(y / 12.0 * kPi) + 320.0 * std::sin(y * kPi / 30.0)) * 2.0 / 3.0;
    return r;
}

double transformLon(double x, double y)
{
    double r = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::fabs(x));
    r += (20.0 * std::sin(6.0 * x * kPi) + 20.0 * std::sin(2.0 * x * kPi)) * 2.0 / 3.0;
    r += (20.0 * std::sin(x * kPi) + 40.0 * std::sin(x / 3.0 * kPi)) * 2.0 / 3.0;
    r += (150.0 * std::sin(x / 12.0 * kPi) + 300.0 * std::sin(x / 30.0 * kPi)) * 2.0 / 3.0;
    return r;
}

GeoPoint wgs84ToGcj02(double lon, double lat)
{
    if (outOfChina(lon, lat))
        return {lon, lat};
    const GeoPoint d = offsets(lon, lat);
    return {lon + d.lon, lat + d.lat};
}

GeoPoint gcj02ToWgs84(double lon, double lat)
{
    if (outOfChina(lon, lat))
        return {lon, lat};
    // The offset is taken at the shifted point, as the WGS-84 point is unknown, so a round trip
    // leaves a small residue.
    const GeoPoint d = offsets(lon, lat);
    return {lon - d.lon, lat - d.lat};
}

GeoPoint gcj02ToBd09(double lon, double lat)
{
    const double z = std::sqrt(lon * lon + lat * lat) + 0.00002 * std::sin(lat * kXPi);
    const double theta = std::atan2(lat, lon) + 0.000003 * std::cos(lon * kXPi);
    return {z * std::cos(theta) + 0.0065, z * std::sin(theta) + 0.006};
}

GeoPoint bd09ToGcj02(double lon, double lat)
{
    const double x = lon - 0.0065;
    const double y = lat - 0.006;
    // The periodic terms use x and y in place of the unknown GCJ-02 values, so this inverse is
    // approximate too.
    const double z = std::sqrt(x * x + y * y) - 0.00002 * std::sin(y * kXPi);
    const double theta = std::atan2(y, x) - 0.000003 * std::cos(x * kXPi);
    return {z * std::cos(theta), z * std::sin(theta)};
}
