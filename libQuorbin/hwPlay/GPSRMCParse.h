// Parser of info-frame text: ";"-ended sections (GPS sentence, G-sensor,
// INFO, STATUS, SPEED, PASSENGER) into the parts of DISK_PLAY_INFO.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Quorbin.h"

class CGPSRMCParse {
public:
    // Resets the process-wide G-sensor settings to fields 0, 1, 2 with gravity.
    CGPSRMCParse();
    virtual ~CGPSRMCParse();

    // Parses a NUL-terminated text. A null text does nothing; a null part
    // pointer skips its section. A section that does not parse leaves its
    // part unchanged. gsensor is float[3], info char[92], status int32[12].
    void ParseInfo(const char* text, DISK_PLAY_GPS* gps, float* gsensor, char* info,
                   int32_t* status, DISK_PLAY_PASSENGER* passenger, float* speed);
    // As above for a payload of at most length bytes; the text ends at the
    // first NUL within them, if any.
    void ParseInfo(const char* text, size_t length, DISK_PLAY_GPS* gps, float* gsensor,
                   char* info, int32_t* status, DISK_PLAY_PASSENGER* passenger, float* speed);

    // The comma-field indices of the x, y and z values and whether z carries
    // gravity (z = 1 g at rest).
    static void SetGSensorConfig(int xIndex, int yIndex, int zIndex, bool gravity);
};
