/*
 * Computes a simulated vehicle's readings for one channel and second, and renders them as text.
 * InfoValuesAt turns the time since the scenario day's midnight into a place on the route and
 * draws the sensor noise from a hash. InfoText only formats the values it is given, so it needs
 * the same channel and stamp that produced them. Nothing is kept between calls.
 */
#include "InfoText.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "CorsaneWriter.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthRadiusM = 6371000.0;

double ToRad(double d) { return d * kPi / 180.0; }

// Distance in metres between two points (equirectangular; routes are short).
double Distance(const CRoutePoint& a, const CRoutePoint& b)
{
    // A degree of longitude shrinks with latitude: at 60 degrees the cosine halves it.
    double x = ToRad(b.lon - a.lon) * std::cos(ToRad((a.lat + b.lat) / 2));
    double y = ToRad(b.lat - a.lat);
    return std::sqrt(x * x + y * y) * kEarthRadiusM;
}

double Bearing(const CRoutePoint& a, const CRoutePoint& b)
{
    double x = ToRad(b.lon - a.lon) * std::cos(ToRad((a.lat + b.lat) / 2));
    double y = ToRad(b.lat - a.lat);
    // East comes before north in atan2, which gives degrees clockwise from north. Due west comes
    // out as -90 and is returned as 270.
    double deg = std::atan2(x, y) * 180.0 / kPi;
    return deg < 0 ? deg + 360.0 : deg;
}

// A small hash of the inputs: the same values on every machine.
uint32_t Mix(uint32_t a, uint32_t b)
{
    // Unsigned arithmetic wraps by definition, which keeps the result equal everywhere. Changing a
    // constant changes the readings of existing scenarios.
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u + (a << 6) + (a >> 2));
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// NMEA ddmm.mmmm for an absolute value in degrees.
std::string NmeaCoord(double deg, int degDigits)
{
    double a = std::fabs(deg);
    int whole = static_cast<int>(a);
    double minutes = (a - whole) * 60.0;
    char buf[32];
    // 39.9042 with 2 digits gives 3954.2520. The caller's values are already rounded to this
    // precision, so minutes do not print as 60.0000.
    std::snprintf(buf, sizeof buf, "%0*d%07.4f", degDigits, whole, minutes);
    return buf;
}

}  // namespace

CInfoValues InfoValuesAt(const CScenario& s, int channel, uint32_t stamp)
{
    CInfoValues v;
    // One bit per channel, counted from 0.
    v.fix = (s.noFixChannels & (1u << channel)) == 0;
    CorsaneTime day0{s.year, s.month, s.day, 0, 0, 0};
    uint32_t t0 = CorsaneTimeStamp(day0);
    uint32_t driven = stamp >= t0 ? stamp - t0 : 0;
    std::vector<CRoutePoint> route = s.route;
    // At least two points are needed, so that len has an entry and route[leg + 1] exists below.
    if (route.size() < 2)
        route = {{39.9042, 116.4074}, {39.9142, 116.4274}};
    // The vehicle drives the route there and back at a steady speed.
    double legs = 0;
    std::vector<double> len;
    for (size_t i = 0; i + 1 < route.size(); ++i) {
        len.push_back(Distance(route[i], route[i + 1]));
        legs += len.back();
    }
    v.speedKmh = s.speedKmh;
    // The distance driven is folded into one round trip. On a 1000 m route at 36 km/h, 150 s give
    // 1500 m, which is past the end, so the vehicle is on its way back at 500 m. A route of zero
    // length stays at 0, as fmod by 0 gives NaN.
    double pos = legs > 0 ? std::fmod(driven * s.speedKmh / 3.6, 2 * legs) : 0;
    bool back = pos > legs;
    if (back)
        pos = 2 * legs - pos;
    size_t leg = 0;
    // Stops at the last leg even if rounding leaves pos slightly beyond it; the min below then
    // holds the vehicle at the end point.
    while (leg + 1 < len.size() && pos > len[leg]) {
        pos -= len[leg];
        ++leg;
    }
    double f = len[leg] > 0 ? std::min(1.0, pos / len[leg]) : 0;
    const CRoutePoint& a = route[leg];
    const CRoutePoint& b = route[leg + 1];
    v.lat = a.lat + (b.lat - a.lat) * f;
    v.lon = a.lon + (b.lon - a.lon) * f;
    // The position is measured from the route's start in both directions, so only the course has
    // to be turned round.
    v.course = back ? Bearing(b, a) : Bearing(a, b);
    // Values are kept to what the text carries.
    v.lat = std::round(v.lat * 600000.0) / 600000.0;
    // A degree has 60 minutes of 10000 steps, matching the four decimals of NmeaCoord.
    v.lon = std::round(v.lon * 600000.0) / 600000.0;
    v.course = std::round(v.course * 10.0) / 10.0;
    v.speedKmh = std::round(v.speedKmh * 10.0) / 10.0;
    uint32_t h = Mix(Mix(s.seed, stamp), static_cast<uint32_t>(channel));
    // x and y fall between -0.100 and 0.100 g, z between 0.970 and 1.030, in steps of a
    // thousandth.
    v.gx = static_cast<int>(h % 201) / 1000.0 - 0.1;
    v.gy = static_cast<int>((h >> 8) % 201) / 1000.0 - 0.1;
    v.gz = 1.0 + static_cast<int>((h >> 16) % 61) / 1000.0 - 0.03;
    for (int i = 0; i < 8; ++i)
        v.status[i] = static_cast<char>('0' + ((h >> (24 + i % 8)) & 1));
    v.status[8] = '\0';
    v.passengersIn = static_cast<int>((stamp - t0) / 600 % 50);
    v.passengersOut = static_cast<int>((stamp - t0) / 900 % 40);
    return v;
}

std::string InfoText(const CScenario& s, int channel, uint32_t stamp, const CInfoValues& v)
{
    (void)s;
    CorsaneTime t = CorsaneTimeFromStamp(stamp);
    char body[160];
    if (v.fix)
        std::snprintf(body, sizeof body,
                      "GPRMC,%02d%02d%02d.00,A,%s,%c,%s,%c,%.2f,%.1f,%02d%02d%02d,,,A", t.hour,
                      t.minute, t.second, NmeaCoord(v.lat, 2).c_str(), v.lat < 0 ? 'S' : 'N',
                      NmeaCoord(v.lon, 3).c_str(), v.lon < 0 ? 'W' : 'E', v.speedKmh / 1.852,
                      v.course, t.day, t.month, t.year % 100);
    else
        std::snprintf(body, sizeof body, "GPRMC,%02d%02d%02d.00,V,,,,,,,%02d%02d%02d,,,N", t.hour,
                      t.minute, t.second, t.day, t.month, t.year % 100);
    // The NMEA checksum is the XOR of the characters between $ and *, so body is built without
    // either.
    uint8_t sum = 0;
    for (const char* c = body; *c != '\0'; ++c)
        sum ^= static_cast<uint8_t>(*c);
    auto g = [](double value, bool gravity) {
        // x and y: sign and thousandths; z: 1 g at rest, given as its departure.
        int milli = static_cast<int>(std::lround(gravity ? (1.0 - value) * 1000.0 : value * 1000.0));
        char buf[16];
        // The sign is printed separately from at least three digits: x of -0.05 gives -050, z of
        // 1.02 gives -020.
        std::snprintf(buf, sizeof buf, "%c%03d", milli < 0 ? '-' : '+', std::abs(milli));
        return std::string(buf);
    };
    // The strings behind the c_str() calls are temporaries that live until the snprintf statement
    // ends.
    char text[512];
    std::snprintf(text, sizeof text,
                  "GPS:$%s*%02X;G-SENSOR:%s,%s,%s;INFO:CH%d SIMULATED RECORDER;STATUS:%s;"
                  "SPEED:%.1f;PASSENGER:04BUS100%04d01%04d;",
                  body, sum, g(v.gx, false).c_str(), g(v.gy, false).c_str(),
                  g(v.gz, true).c_str(), channel + 1, v.status, v.speedKmh, v.passengersIn,
                  v.passengersOut);
    return text;
}
