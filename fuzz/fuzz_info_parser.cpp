// Info-frame text into DISK_PLAY_INFO: no read past the payload, and only
// finite values on the globe in the record.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hwPlay/GPSRMCParse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DISK_PLAY_INFO rec;
    std::memset(&rec, 0, sizeof rec);
    rec.gps.course = -1.0f;
    CGPSRMCParse parser;
    // The payload as it comes from a frame: counted, maybe without a NUL.
    parser.ParseInfo(reinterpret_cast<const char*>(data), size, &rec.gps, rec.gsensor, rec.info,
                     rec.status, &rec.passenger, &rec.speed);
    // And as a string, over the record parsed so far.
    std::string text(reinterpret_cast<const char*>(data), size);
    parser.ParseInfo(text.c_str(), &rec.gps, rec.gsensor, rec.info, rec.status, &rec.passenger,
                     &rec.speed);

    const DISK_PLAY_GPS& g = rec.gps;
    if (!std::isfinite(g.latitude) || std::fabs(g.latitude) > 90.0 ||
        !std::isfinite(g.longitude) || std::fabs(g.longitude) > 180.0 ||
        !std::isfinite(g.speed) || !std::isfinite(g.course) || !std::isfinite(rec.speed))
        std::abort();
    for (float v : rec.gsensor)
        if (!std::isfinite(v))
            std::abort();
    if (rec.passenger.length < 0 || rec.passenger.length > 99 ||
        rec.passenger.text[sizeof rec.passenger.text - 1] != 0)
        std::abort();
    for (size_t i = 32; i < sizeof rec.info; ++i)
        if (rec.info[i] != 0)
            std::abort();
    if (g.month > 12 || g.day > 31 || g.hour > 23 || g.minute > 59 || g.second > 59)
        std::abort();
    return 0;
}
