/*
 * Shifts a position from WGS-84 to GCJ-02 by means of a table of already shifted grid nodes, 0.1
 * degree apart. coordinateFixText produces the table as text, load and parse read such text into
 * the longitude and latitude arrays, and fix interpolates between nodes. Writer and reader share
 * the node order, column plus kColumns times row. The tables hold zeros until text is read, so
 * load comes before fix.
 */
#include "CoordinateFix.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {
constexpr double kUnit = 100000.0;

// Two lines carry their surveyed values rather than the formula's.
constexpr const char* kFirstLine = "     7200000     1000000     7210372      999847\r\n";
constexpr const char* kLastLine = "    13780891     5490250    13790000     5490000\r\n";

}  // namespace

CoordinateFixGrid::CoordinateFixGrid() : lon_(kNodes, 0.0), lat_(kNodes, 0.0) {}

bool CoordinateFixGrid::load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Empties the tables, so values from an earlier load do not survive a failed one.
        parse({});
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    parse(text);
    return true;
}

void CoordinateFixGrid::parse(std::string_view text)
{
    std::fill(lon_.begin(), lon_.end(), 0.0);
    std::fill(lat_.begin(), lat_.end(), 0.0);
    // One token counter over the whole text: even tokens are longitudes,
    // odd ones latitudes; tokens past the last node are ignored.
    long token = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end && token < 2L * kNodes) {
        if (*p == ' ' || *p == '\r' || *p == '\n' || *p == '\t') {
            ++p;
            continue;
        }
        long value = 0;
        const auto [next, ec] = std::from_chars(p, end, value);
        if (ec != std::errc() || next == p)
            value = 0;  // not a number (or out of range): 0, as atof gives
        // At least one character is consumed, or the loop would stand still. "12.7" counts as the
        // single token 12 and "abc" as one 0, so later tokens keep their longitude or latitude
        // place.
        p = next == p ? p + 1 : next;
        while (p < end && *p != ' ' && *p != '\r' && *p != '\n' && *p != '\t')
            ++p;  // a fraction or other tail of the piece is ignored
        const double degrees = static_cast<double>(value) / kUnit;
        if (token % 2 == 0)
            lon_[token / 2] = degrees;
        else
            lat_[token / 2] = degrees;
        ++token;
    }
}

GeoPoint CoordinateFixGrid::fix(double lat, double lon) const
{
    double clat = lat;
    double clon = lon;
    // Each round halves the gap to the input plus the shift d found in the table. With d = 0.006
    // the offsets run 0.003, 0.0045, 0.00525 and end about 0.000006 short after ten rounds.
    for (int round = 0; round < 10; ++round) {
        // Outside the grid the loop ends with the value reached so far, which in the first round
        // is the input itself.
        if (!(clon >= 72.0 && clon <= 137.9 && clat >= 10.0 && clat <= 54.9))
            break;
        // Nearest node, halves rounded as printf rounds them.
        // On the last column or row the cell before it is extended, so
        // that no neighbour lies outside the tables.
        const int i = std::min(static_cast<int>(std::nearbyint((clon - 72.0) * 10.0)), kColumns - 2);
        const int j = std::min(static_cast<int>(std::nearbyint((clat - 10.0) * 10.0)), kRows - 2);
        // The nearest node may lie beyond the point, so u and v can be negative: 116.37 gives i =
        // 444 and u = -0.3, hence the weights 1.3 and -0.3, which still add up to 1.
        const double u = (clon - 72.0 - 0.1 * i) * 10.0;
        const double v = (clat - 10.0 - 0.1 * j) * 10.0;
        const int i1 = i + 1;
        const int j1 = j + 1;
        const int n00 = i + kColumns * j, n10 = i1 + kColumns * j;
        const int n11 = i1 + kColumns * j1, n01 = i + kColumns * j1;
        const double w00 = (1 - u) * (1 - v), w10 = u * (1 - v), w11 = u * v, w01 = (1 - u) * v;
        const double mLon = w00 * lon_[n00] + w10 * lon_[n10] + w11 * lon_[n11] + w01 * lon_[n01];
        const double mLat = w00 * lat_[n00] + w10 * lat_[n10] + w11 * lat_[n11] + w01 * lat_[n01];
        clon = (lon + mLon) / 2;
        clat = (lat + mLat) / 2;
    }
    return {clon, clat};
}

std::string coordinateFixText()
{
    std::string text;
    text.reserve(50UL * CoordinateFixGrid::kNodes / 2);
    char line[64];
    for (int node = 0; node < CoordinateFixGrid::kNodes; node += 2) {
        long v[4];
        for (int k = 0; k < 2; ++k) {
            const int n = node + k;
            const double lon = 72.0 + 0.1 * (n % CoordinateFixGrid::kColumns);
            const double lat = 10.0 + 0.1 * (n / CoordinateFixGrid::kColumns);
            const GeoPoint g = wgs84ToGcj02(lon, lat);
            v[2 * k] = std::lround(g.lon * kUnit);
            v[2 * k + 1] = std::lround(g.lat * kUnit);
        }
        std::snprintf(line, sizeof line, "%12ld%12ld%12ld%12ld\r\n", v[0], v[1], v[2], v[3]);
        text += line;
    }
    // Four fields of 12 characters plus CR LF make 50, the length of the fixed lines too, so the
    // text keeps its size.
    text.replace(0, 50, kFirstLine);
    text.replace(text.size() - 50, 50, kLastLine);
    return text;
}

std::string coordinateFixPath()
{
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink adds no terminator, so the length comes from n. If the link cannot be read, the
    // path becomes relative to the working directory.
    std::string dir = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    return dir + "/map/CoordinateFixResource.txt";
}
