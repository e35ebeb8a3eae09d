// Chunk NMEA text into ParseGprmc: no read past the text, and on success
// only finite values on the globe.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CardGprmc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    double lat = 1e9, lon = 1e9, speed = -1, course = -1;
    if (!ParseGprmc(text, &lat, &lon, &speed, &course))
        return 0;
    if (!std::isfinite(lat) || std::fabs(lat) > 90.0 || !std::isfinite(lon) || std::fabs(lon) > 180.0 ||
        !std::isfinite(speed) || speed < 0 || !std::isfinite(course) || course < 0)
        std::abort();
    ParseGprmc(text, nullptr, nullptr, nullptr, nullptr);
    return 0;
}
