// The info text a recorder writes once a second: the vehicle's place on its
// route as an RMC sentence, the G-sensor reading, vehicle info, status
// digits, speed and passenger counters. Every value follows from the
// scenario, the channel and the second, so that runs are reproducible.
#pragma once

#include <cstdint>
#include <string>

#include "Scenario.h"

struct CInfoValues {
    bool fix = true;          // false: the RMC sentence is void and carries no place
    double lat = 0, lon = 0;  // degrees, negative south and west
    double speedKmh = 0;      // ground speed (the RMC field carries knots)
    double course = 0;        // degrees
    double gx = 0, gy = 0, gz = 1;  // g
    char status[9] = {};      // eight digits 0/1
    int passengersIn = 0, passengersOut = 0;
};

// The values at a time stamp (seconds since 1970 on the recorder's clock).
CInfoValues InfoValuesAt(const CScenario& s, int channel, uint32_t stamp);
// The info text, sections ended by ';' and rounded as the manifest keeps them.
// Without a fix the RMC sentence is void; the other sections stay.
std::string InfoText(const CScenario& s, int channel, uint32_t stamp, const CInfoValues& v);
