/*
 * Extracts position, speed and course from the first "$GPRMC" sentence in a text. ParseGprmc
 * splits the sentence at its commas, checks the fields by position through Coordinate and Number,
 * and stores results only after every check has passed, so the caller's outputs stay unchanged on
 * false.
 */
#include "CardGprmc.h"

#include <charconv>
#include <vector>

namespace {

bool AllDigits(std::string_view s)
{
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// deg digits, then minutes "MM.MMMM".
bool Coordinate(std::string_view f, size_t deg, double limit, double* out)
{
    // The fixed length is the degree digits plus seven characters. Checking for digits first keeps
    // signs and exponents away from from_chars.
    if (f.size() != deg + 7 || f[deg + 2] != '.' || !AllDigits(f.substr(0, deg + 2)) ||
        !AllDigits(f.substr(deg + 3)))
        return false;
    double d = 0, m = 0;
    std::from_chars(f.data(), f.data() + deg, d);
    std::from_chars(f.data() + deg, f.data() + f.size(), m);
    // "4807.0380" with two degree digits gives 48 + 7.038 / 60 = 48.1173. The limit itself passes:
    // "9000.0000" is accepted, "9000.0001" is not.
    if (m >= 60.0 || d + m / 60.0 > limit)
        return false;
    *out = d + m / 60.0;
    return true;
}

bool Number(std::string_view f, double* out)
{
    *out = 0;
    if (f.empty())
        return true;
    auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), *out);
    // The end must be reached, since from_chars stops quietly at the first character it cannot
    // use, as in "12x". An empty field was already accepted as 0.
    return ec == std::errc() && end == f.data() + f.size() && *out >= 0;
}

}  // namespace

bool ParseGprmc(std::string_view text, double* lat, double* lon, double* speed, double* course)
{
    size_t begin = text.find("$GPRMC");
    if (begin == std::string_view::npos)
        return false;
    size_t star = text.find('*', begin);
    // The star lies after begin, so star - 1 is a valid position. An N there is the mode letter
    // for data not valid.
    if (star == std::string_view::npos || text[star - 1] == 'N')
        return false;
    std::vector<std::string_view> f;
    std::string_view body = text.substr(begin, star - begin);
    for (size_t pos = 0;;) {
        size_t comma = body.find(',', pos);
        // Empty fields are kept, so the later ones do not shift.
        f.push_back(body.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
        if (comma == std::string_view::npos)
            break;
        pos = comma + 1;
    }
    // Fields 0 to 8 are used below; status A marks a valid fix.
    if (f.size() < 9 || f[2] != "A")
        return false;
    double la = 0, lo = 0, sp = 0, co = 0;
    if (!Coordinate(f[3], 2, 90.0, &la) || !Coordinate(f[5], 3, 180.0, &lo))
        return false;
    if (f[4] == "S")
        la = -la;
    else if (f[4] != "N")
        return false;
    if (f[6] == "W")
        lo = -lo;
    else if (f[6] != "E")
        return false;
    if (!Number(f[7], &sp) || !Number(f[8], &co))
        return false;
    if (lat != nullptr)
        *lat = la;
    if (lon != nullptr)
        *lon = lo;
    // Knots to km/h: 10 becomes 18.52.
    if (speed != nullptr)
        *speed = sp * 1.852;
    if (course != nullptr)
        *course = co;
    return true;
}
