// The chunk's NMEA text: position, speed and course of an RMC sentence.
#pragma once

#include <string_view>

// Latitude and longitude in degrees (south and west negative), speed in
// km/h, course in degrees; any output may be null. False when the text has
// no valid "$GPRMC" sentence up to its '*'.
bool ParseGprmc(std::string_view text, double* lat, double* lon, double* speed, double* course);
