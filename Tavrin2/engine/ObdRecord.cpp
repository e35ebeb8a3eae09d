/*
 * Reads engine values from a record of fixed-position hex fields and supplies the factors and
 * texts that show them in other units. ParseObdRecord measures the text up to its first NUL, reads
 * each field through HexField and HexDigit, and copies the result out only when all the fields it
 * read are valid. The unit helpers do not depend on the parser and keep no state.
 */
#include "ObdRecord.h"

namespace {

int HexDigit(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Digits [pos, pos + n) as one number; -1 when one is no hex digit.
int HexField(const uint8_t* p, size_t pos, size_t n)
{
    // The longest field read here has six digits, so the value stays below 0x1000000 and cannot be
    // confused with the -1 of a bad digit. "1F" gives 1 * 16 + 15 = 31.
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
        int d = HexDigit(p[pos + i]);
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

} // namespace

bool ParseObdRecord(const uint8_t* data, size_t len, ObdRecord* out)
{
    if (data == nullptr || out == nullptr)
        return false;
    size_t n = 0;
    while (n < len && data[n] != 0)
        ++n;
    if (n < kObdBaseLength)
        return false;
    const int speed = HexField(data, 0, 2);
    const int rpm = HexField(data, 2, 4);
    const int load = HexField(data, 6, 2);
    const int volt = HexField(data, 8, 2);
    const int temp = HexField(data, 10, 2);
    const int throttle = HexField(data, 12, 2);
    const int flags = HexField(data, 14, 2);
    if (speed < 0 || rpm < 0 || load < 0 || volt < 0 || temp < 0 || throttle < 0 || flags < 0)
        return false;
    ObdRecord r;
    r.speed = speed;
    r.rpm = rpm;
    r.load = load;
    r.voltage = (volt + 100) / 10.0;
    r.temperature = temp - 40;
    r.throttle = throttle;
    r.flags = static_cast<uint8_t>(flags);
    // A record of 16 to 27 characters still succeeds, with hasExtra false. From 28 on, one bad
    // digit in the extra fields rejects the base values too.
    if (n >= kObdFullLength) {
        const int air = HexField(data, 16, 6);
        const int dist = HexField(data, 22, 4);
        const int eco = HexField(data, 26, 2);
        if (air < 0 || dist < 0 || eco < 0)
            return false;
        r.hasExtra = true;
        r.airFlow = air;
        r.distance = dist;
        r.economy = eco / 10.0;
    }
    *out = r;
    return true;
}

const char* SpeedUnitText(int unit)
{
    switch (unit) {
    case 1:
        return "Mile/h";
    case 2:
        return "Knot";
    default:
        return "Km/h";
    }
}

double SpeedUnitFactor(int unit)
{
    switch (unit) {
    case 1:
        return 0.6214;
    case 2:
        return 0.5399;
    default:
        return 1.0;
    }
}

int TemperatureInUnit(int celsius, int unit)
{
    // Multiplying first loses only the last fraction: 37 gives 333 / 5 + 32 = 98.
    return unit == 0 ? celsius : celsius * 9 / 5 + 32;
}

const char* TemperatureUnitText(int unit)
{
    return unit == 0 ? "\xE2\x84\x83" : "\xE2\x84\x89";
}
