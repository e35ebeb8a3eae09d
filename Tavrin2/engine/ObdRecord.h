#pragma once

#include <cstddef>
#include <cstdint>

// One OBD record (frame type 21): upper- or lower-case hex digits, two per
// byte value unless said otherwise. The first 16 characters carry the
// engine values and the status flags; the air flow, distance and fuel
// economy follow only in records of kObdFullLength characters or more.
struct ObdRecord
{
    int speed = 0;          // km/h
    int rpm = 0;
    int load = 0;           // %
    double voltage = 0;     // V: (value + 100) / 10
    int temperature = 0;    // degrees Celsius: value - 40
    int throttle = 0;       // %
    uint8_t flags = 0;      // bit 7 emergency braking
    bool hasExtra = false;  // the three fields below were present
    int airFlow = 0;        // six digits
    int distance = 0;       // km
    double economy = 0;     // km/L: value / 10
};

constexpr size_t kObdBaseLength = 16;
constexpr size_t kObdFullLength = 28;

// Parses data[0..len): false when it is shorter than 16 characters or a
// field holds a character that is no hex digit. A NUL ends the record.
bool ParseObdRecord(const uint8_t* data, size_t len, ObdRecord* out);

// Speed unit of the EDR text and the subtitles: 0 "Km/h", 1 "Mile/h",
// 2 "Knot"; other values count as 0.
const char* SpeedUnitText(int unit);
double SpeedUnitFactor(int unit);
// Temperature in the chosen unit: 0 Celsius, any other value Fahrenheit.
int TemperatureInUnit(int celsius, int unit);
// The degree sign of the unit as UTF-8: U+2103 or U+2109.
const char* TemperatureUnitText(int unit);
