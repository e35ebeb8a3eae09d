// Datum conversions between WGS-84, GCJ-02 and BD-09.
#pragma once

// Degrees; longitude east positive, latitude north positive.
struct GeoPoint {
    double lon = 0.0;
    double lat = 0.0;
};

// Outside this box no datum shift applies.
bool outOfChina(double lon, double lat);

double transformLat(double x, double y);
double transformLon(double x, double y);

// These take and return (longitude, latitude).
GeoPoint wgs84ToGcj02(double lon, double lat);
GeoPoint gcj02ToWgs84(double lon, double lat);  // first-order inverse
GeoPoint gcj02ToBd09(double lon, double lat);
GeoPoint bd09ToGcj02(double lon, double lat);
