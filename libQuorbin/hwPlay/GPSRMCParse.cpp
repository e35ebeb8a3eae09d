/*
 * Splits a text of sections ended by ";" and turns them into position, acceleration, info text,
 * status, passenger counts and speed. ParseInfo walks the sections once, stores the speed on the
 * way and remembers the last section of each other kind; after the walk it hands each remembered
 * one to its parser, if the caller gave a place for the result. The parsers work on views into the
 * caller's text. The G-sensor settings are shared by all CGPSRMCParse objects of the process.
 */
#include "hwPlay/GPSRMCParse.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

std::atomic<int> g_gsensorX{0};
std::atomic<int> g_gsensorY{1};
std::atomic<int> g_gsensorZ{2};
std::atomic<bool> g_gsensorGravity{true};

constexpr size_t kMaxSection = 256;     // a section this long stops the parse
constexpr size_t kSectionBuffer = 127;  // section text kept after its keyword
// ReadDecimal looks at no more than this many characters of a coordinate; longer text is cut, not
// refused.
constexpr size_t kDoubleField = 47;
constexpr size_t kFloatField = 63;
constexpr size_t kInfoChars = 32;

using sv = std::string_view;

// The k-th field of a comma-separated text (0 = up to the first comma);
// false when there are fewer fields.
bool Field(sv text, int index, sv* out)
{
    // A negative index can come in through SetGSensorConfig.
    if (index < 0)
        return false;
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        size_t comma = text.find(',', start);
        if (comma == sv::npos)
            return false;
        start = comma + 1;
    }
    size_t end = text.find(',', start);
    *out = text.substr(start, end == sv::npos ? sv::npos : end - start);
    return true;
}

// Digits with at most one "."; the k-th digit after it adds digit / 10^k.
// Reads the longest such prefix (at most maxChars); false without a digit.
bool ReadDecimal(sv text, size_t maxChars, double* out)
{
    text = text.substr(0, maxChars);
    double value = 0.0;
    double scale = 1.0;
    bool fraction = false;
    bool digits = false;
    // "12.5x" reads as 12.5 and "1.2.3" as 1.2, because the first character that does not fit ends
    // the number without an error.
    for (char c : text) {
        if (c == '.' && !fraction) {
            fraction = true;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            if (fraction) {
                scale *= 10.0;
                value += (c - '0') / scale;
            } else {
                value = value * 10.0 + (c - '0');
            }
        } else {
            break;
        }
    }
    *out = value;
    return digits && std::isfinite(value);
}

// A float field; an empty field reads as 0.
bool ReadFloatField(sv field, float* out)
{
    double v = 0.0;
    if (!field.empty() && !ReadDecimal(field, kFloatField, &v))
        return false;
    float f = static_cast<float>(v);
    if (!std::isfinite(f))
        return false;
    *out = f;
    return true;
}

// Reads two digits at offset at and ignores what follows, so "123519.00" gives 12, 35 and 19 at
// offsets 0, 2 and 4.
bool TwoDigits(sv text, size_t at, int* out)
{
    if (text.size() < at + 2)
        return false;
    char a = text[at], b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9')
        return false;
    *out = (a - '0') * 10 + (b - '0');
    return true;
}

// One latitude or longitude, both as decimal degrees and split into parts. South and west make the
// value and each numeric part negative, not just the degrees.
struct Coordinate {
    double value;
    int32_t degrees;
    // Whole minutes and their fraction times 10000, cut to an integer.
    int32_t minutes10k;
    int32_t seconds;
    char letter;
};

// ddmm.mmmm or dddmm.mmmm with its hemisphere letter; false for anything
// off the globe or malformed.
bool ReadCoordinate(sv field, sv letterField, char positive, char negative, double limit,
                    Coordinate* out)
{
    if (letterField.size() != 1 || (letterField[0] != positive && letterField[0] != negative))
        return false;
    double v;
    // The bound leaves at most five digits before the point, dddmm, and keeps the integer
    // conversion below in range.
    if (!ReadDecimal(field, kDoubleField, &v) || v >= 100000.0)
        return false;
    if (letterField[0] == negative)
        v = -v;
    // Division truncates toward zero, so the parts keep the sign. "4807.5" with N gives 48 degrees
    // and 7.5 minutes, thus 48.125, minutes10k 75000 and seconds 30; with S all of these are
    // negative.
    int32_t degrees = static_cast<int32_t>(v) / 100;
    float minutes = static_cast<float>(v - degrees * 100.0);
    // Refuses "4875.0", whose minutes would be 75.
    if (!(std::fabs(minutes) < 60.0f))
        return false;
    double coord = degrees + minutes / 60.0;
    if (!std::isfinite(coord) || std::fabs(coord) > limit)
        return false;
    out->value = coord;
    out->degrees = degrees;
    out->minutes10k = static_cast<int32_t>(minutes * 10000);
    out->seconds = static_cast<int32_t>((minutes - static_cast<int32_t>(minutes)) * 60);
    out->letter = letterField[0];
    return true;
}

// Takes four fields in a row from latField on: latitude, its letter, longitude, its letter. lat
// may already be filled when the longitude fails, so callers pass locals and store them only on
// true.
bool ReadPosition(sv sentence, int latField, Coordinate* lat, Coordinate* lon)
{
    sv latText, latLetter, lonText, lonLetter;
    return Field(sentence, latField, &latText) && Field(sentence, latField + 1, &latLetter) &&
           Field(sentence, latField + 2, &lonText) &&
           Field(sentence, latField + 3, &lonLetter) &&
           ReadCoordinate(latText, latLetter, 'N', 'S', 90.0, lat) &&
           ReadCoordinate(lonText, lonLetter, 'E', 'W', 180.0, lon);
}

void StorePosition(const Coordinate& lat, const Coordinate& lon, DISK_PLAY_GPS* gps)
{
    gps->latitude = lat.value;
    gps->latDegrees = lat.degrees;
    gps->latMinutes10k = lat.minutes10k;
    gps->latSeconds = lat.seconds;
    gps->latHemisphere = lat.letter;
    gps->longitude = lon.value;
    gps->lonDegrees = lon.degrees;
    gps->lonMinutes10k = lon.minutes10k;
    gps->lonSeconds = lon.seconds;
    gps->lonHemisphere = lon.letter;
}

// Years here run from 2000 to 2099, where a leap year falls on every fourth year without
// exception.
int DaysInMonth(int month, int year)
{
    switch (month) {
    case 2:
        return year % 4 == 0 ? 29 : 28;
    case 4: case 6: case 9: case 11:
        return 30;
    default:
        return 31;
    }
}

// Uses fields 1 time (hhmmss), 2 status, 3 to 6 position, 7 speed in knots, 8 course and 9 date
// (ddmmyy). Everything is read and checked into locals first, so a refused sentence leaves gps
// untouched.
void ParseRmc(sv s, DISK_PLAY_GPS* gps)
{
    sv status, timeField, dateField, speedField, courseField;
    // In RMC, "A" marks a valid fix; with any other status the sentence is dropped.
    if (!Field(s, 2, &status) || status != "A")
        return;
    Coordinate lat, lon;
    if (!ReadPosition(s, 3, &lat, &lon))
        return;
    float knots, course;
    if (!Field(s, 7, &speedField) || !ReadFloatField(speedField, &knots) ||
        !Field(s, 8, &courseField) || !ReadFloatField(courseField, &course))
        return;
    // A speed in knots that a float holds may not hold in km/h.
    const double kmh = double(knots) * 1.852;
    if (!(kmh <= double(std::numeric_limits<float>::max())))
        return;
    int hour, minute, second, day, month, year;
    if (!Field(s, 1, &timeField) || !TwoDigits(timeField, 0, &hour) ||
        !TwoDigits(timeField, 2, &minute) || !TwoDigits(timeField, 4, &second) ||
        !Field(s, 9, &dateField) || !TwoDigits(dateField, 0, &day) ||
        !TwoDigits(dateField, 2, &month) || !TwoDigits(dateField, 4, &year))
        return;
    // Second 60 is let through for a leap second and carried over below.
    if (hour > 23 || minute > 59 || second > 60 || day < 1 || day > 31 || month < 1 ||
        month > 12)
        return;

    year += 2000;
    // The carry must run from seconds up to years, since each step can set off the next. 23:59:60
    // on 31 December 2016 becomes minute 60, hour 24, day 32 and month 13 in turn, and ends as
    // 00:00:00 on 1 January 2017.
    if (second > 59) {
        second = 0;
        ++minute;
    }
    if (minute > 59) {
        minute = 0;
        ++hour;
    }
    if (hour > 23) {
        hour -= 24;
        if (++day > DaysInMonth(month, year)) {
            day = 1;
            ++month;
        }
    }
    if (month > 12) {
        month -= 12;
        ++year;
    }

    StorePosition(lat, lon, gps);
    gps->speed = static_cast<float>(kmh);
    gps->course = course;
    gps->year = year;
    gps->month = static_cast<uint16_t>(month);
    gps->day = static_cast<uint16_t>(day);
    gps->hour = static_cast<uint16_t>(hour);
    gps->minute = static_cast<uint16_t>(minute);
    gps->second = static_cast<uint16_t>(second);
}

// An RMC sentence sets position, speed, course and time. "$GNGGA" sets the position only, from
// field 2 on, and leaves the other values as they were; other identifiers change nothing.
void ParseGps(sv s, DISK_PLAY_GPS* gps)
{
    sv id;
    // Field 0 exists even in an empty text, so the result needs no check.
    Field(s, 0, &id);
    static constexpr sv kRmc[] = {"$GPRMC", "$BDRMC", "$GNRMC", "$GLRMC", "$GARMC", "$CCRMC"};
    for (sv rmc : kRmc) {
        if (id == rmc) {
            ParseRmc(s, gps);
            return;
        }
    }
    if (id == "$GNGGA") {
        Coordinate lat, lon;
        if (ReadPosition(s, 2, &lat, &lon))
            StorePosition(lat, lon, gps);
    }
}

// A signed value; a value written without its sign counts as positive.
bool ReadAxis(sv s, int index, bool* plus, float* value)
{
    sv field;
    // An empty field counts as missing; the test also has to come before field[0] is read.
    if (!Field(s, index, &field) || field.empty())
        return false;
    *plus = field[0] != '-';
    if (field[0] == '+' || field[0] == '-')
        field.remove_prefix(1);
    double v;
    if (!ReadDecimal(field, kFloatField, &v))
        return false;
    *value = static_cast<float>(v);
    return std::isfinite(*value);
}

// Reads the three axes from the configured fields and scales them by 1/1000. Unless all three can
// be read, g keeps its old values.
void ParseGSensor(sv s, float* g)
{
    bool px, py, pz;
    float vx, vy, vz;
    if (!ReadAxis(s, g_gsensorX.load(), &px, &vx) || !ReadAxis(s, g_gsensorY.load(), &py, &vy) ||
        !ReadAxis(s, g_gsensorZ.load(), &pz, &vz))
        return;
    g[0] = (px ? vx : -vx) / 1000;
    g[1] = (py ? vy : -vy) / 1000;
    // The third axis comes out as 1 - z/1000 with the gravity setting and as 1 + z/1000 without
    // it, z being signed: "+250" gives 0.75 or 1.25, "-250" gives 1.25 or 0.75.
    bool less = g_gsensorGravity.load() ? pz : !pz;
    g[2] = less ? (1000 - vz) / 1000 : (1000 + vz) / 1000;
}

void ParseInfoText(sv s, char* info)
{
    // Clears the whole field, so a shorter text leaves nothing of the previous one; info must be
    // as large as DISK_PLAY_INFO::info.
    std::memset(info, 0, sizeof(DISK_PLAY_INFO::info));
    sv kept = s.substr(0, kInfoChars);
    std::memcpy(info, kept.data(), kept.size());
}

// Fills up to 12 entries: one per character, then a bit mask in entry 11. Entries 8 to 10 are
// written only for a text of exactly 11 characters and otherwise keep their values.
void ParseStatus(sv s, int32_t* status)
{
    // A missing character gives 0 - '0' = -48, which can never pass for a 1 in the mask.
    for (size_t i = 0; i < 8; ++i)
        status[i] = (i < s.size() ? s[i] : 0) - '0';
    if (s.size() == 11) {
        for (size_t i = 8; i < 11; ++i)
            status[i] = s[i] - '0';
    }
    // Characters 1 to 6 become bits 0 to 5; "01100000" gives mask 3.
    int32_t mask = 0;
    for (int k = 1; k <= 6; ++k) {
        if (status[k] == 1)
            mask |= 1 << (k - 1);
    }
    status[11] = mask;
}

// Callers pass two or four characters, so v stays below 10000. An empty text is not a number.
bool Digits(sv s, int* out)
{
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return !s.empty();
}

// The layout is a two-digit length, that many text characters, then groups of a two-character code
// and a four-digit counter. "03ABC000012110005" gives the text "ABC", counter00 = 12 and counter11
// = 5.
void ParsePassenger(sv s, DISK_PLAY_PASSENGER* out)
{
    int n;
    if (s.size() < 2 || !Digits(s.substr(0, 2), &n) || s.size() - 2 < size_t(n))
        return;
    // Starts from zeros and replaces the whole output at the end, so counters absent from the text
    // read 0 and not their earlier value.
    DISK_PLAY_PASSENGER p{};
    p.length = n;
    std::memcpy(p.text, s.data() + 2, size_t(n));
    // An incomplete group at the end is ignored; a group whose counter is not numeric is skipped,
    // and the next ones still count.
    for (size_t at = 2 + size_t(n); at + 6 <= s.size(); at += 6) {
        sv code = s.substr(at, 2);
        int counter;
        if (!Digits(s.substr(at + 2, 4), &counter))
            continue;
        if (code == "00")
            p.counter00 = counter;
        else if (code == "10")
            p.counter10 = counter;
        else if (code == "01")
            p.counter01 = counter;
        else if (code == "11")
            p.counter11 = counter;
    }
    *out = p;
}

} // namespace

CGPSRMCParse::CGPSRMCParse()
{
    // These settings are process-wide, so creating another object resets what an earlier
    // SetGSensorConfig chose.
    SetGSensorConfig(0, 1, 2, true);
}

CGPSRMCParse::~CGPSRMCParse() = default;

void CGPSRMCParse::SetGSensorConfig(int xIndex, int yIndex, int zIndex, bool gravity)
{
    g_gsensorX.store(xIndex);
    g_gsensorY.store(yIndex);
    g_gsensorZ.store(zIndex);
    g_gsensorGravity.store(gravity);
}

void CGPSRMCParse::ParseInfo(const char* text, DISK_PLAY_GPS* gps, float* gsensor, char* info,
                             int32_t* status, DISK_PLAY_PASSENGER* passenger, float* speed)
{
    if (!text)
        return;
    ParseInfo(text, std::strlen(text), gps, gsensor, info, status, passenger, speed);
}

void CGPSRMCParse::ParseInfo(const char* text, size_t length, DISK_PLAY_GPS* gps,
                             float* gsensor, char* info, int32_t* status,
                             DISK_PLAY_PASSENGER* passenger, float* speed)
{
    if (!text)
        return;
    sv all(text, length);
    // The text ends at the first zero byte even when length reaches further.
    all = all.substr(0, all.find('\0'));

    enum { kGps, kGSensor, kInfo, kStatus, kPassenger, kParts };
    sv parts[kParts];
    // Tells an empty section from an absent one: "INFO:;" clears the info text, while no INFO
    // section leaves it alone.
    bool seen[kParts] = {};

    size_t start = 0;
    // Text after the last ";" is not a section and is ignored.
    for (size_t end = all.find(';'); end != sv::npos; end = all.find(';', start)) {
        sv sec = all.substr(start, end - start);
        start = end + 1;
        // An overlong section ends the walk and zeroes the speed; sections remembered before it
        // are still parsed below.
        if (sec.size() >= kMaxSection) {
            if (speed)
                *speed = 0.0f;
            break;
        }
        // The text kept starts the keyword's length after the section's start.
        auto keep = [&](int part, sv keyword) {
            // The section contains the keyword and so is at least as long, which keeps substr
            // within its range.
            parts[part] = sec.substr(keyword.size(), kSectionBuffer);
            seen[part] = true;
        };
        // The first matching test takes the section. The keywords may stand anywhere in it, except
        // STATUS:, which must open it.
        if (sec.find("GPS:") != sv::npos) {
            keep(kGps, "GPS:");
        } else if (sec.find("G-SENSOR:") != sv::npos) {
            keep(kGSensor, "G-SENSOR:");
        } else if (sec.find("INFO:") != sv::npos) {
            keep(kInfo, "INFO:");
        } else if (sec.starts_with("STATUS:")) {
            keep(kStatus, "STATUS:");
        } else if (sec.find("SPEED:") != sv::npos) {
            double v;
            // Speed is stored during the walk, so the last readable one stands; an unreadable one
            // leaves the earlier value.
            if (speed && ReadDecimal(sec.substr(6), kFloatField, &v) &&
                std::isfinite(static_cast<float>(v)))
                *speed = static_cast<float>(v);
        } else if (sec.find("PASSENGER:") != sv::npos) {
            keep(kPassenger, "PASSENGER:");
        }
    }

    // Of "GPS:a;GPS:b;" only b is parsed, and a is not tried again if b turns out malformed.
    if (seen[kGps] && gps)
        ParseGps(parts[kGps], gps);
    if (seen[kGSensor] && gsensor)
        ParseGSensor(parts[kGSensor], gsensor);
    if (seen[kInfo] && info)
        ParseInfoText(parts[kInfo], info);
    if (seen[kStatus] && status)
        ParseStatus(parts[kStatus], status);
    if (seen[kPassenger] && passenger)
        ParsePassenger(parts[kPassenger], passenger);
}
