/*
 * Turns one second's encoder packet, samples, pts value and car data into units appended to the
 * caller's byte buffer. A unit is 00 00 00, a type byte and its payload, brought to a multiple of
 * four bytes. PadToWord measures the whole buffer and not the unit, so the caller must hand over a
 * buffer whose size is already a multiple of four. The OBD text is built first by CardObdRecord
 * and then wrapped by AppendCardObdUnit.
 */
#include "CardUnits.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "CardTables.h"
#include "InfoText.h"

namespace ct = cardtables;

namespace {

void PutStart(std::vector<uint8_t>* out, uint8_t type)
{
    out->insert(out->end(), {0, 0, 0, type});
}

void PadToWord(std::vector<uint8_t>* out)
{
    while (out->size() % 4 != 0)
        out->push_back(0);
}

// Keeps the last `digits` characters, so a value too large loses its high digits instead of
// shifting the fields after it: 0x1FF in two digits gives "FF".
std::string Hex(unsigned value, int digits)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, value);
    return std::string(buf).substr(std::strlen(buf) - static_cast<size_t>(digits));
}

}  // namespace

// The OBD record of a second: speed, engine speed, load, battery, engine
// temperature, throttle, status flags, air flow, distance, fuel economy.
std::string CardObdRecord(const CScenario& s, int channel, uint32_t stamp, uint32_t runStart)
{
    CInfoValues v = InfoValuesAt(s, channel, stamp);
    unsigned speed = static_cast<unsigned>(std::min(255.0, std::lround(v.speedKmh) * 1.0));
    unsigned rpm = 800 + speed * 30;
    unsigned load = 20 + stamp % 30;
    unsigned volt = 40;        // 14.0 V
    unsigned temp = 90 + 40;   // 90 degrees
    unsigned throttle = speed / 2;
    // The subtraction is unsigned, so stamp must not lie before runStart. Two hours at 50 km/h
    // give 7200 x 50 / 3600 = 100.
    unsigned km = static_cast<unsigned>((stamp - runStart) * v.speedKmh / 3600.0);
    return Hex(speed, 2) + Hex(rpm, 4) + Hex(load, 2) + Hex(volt, 2) + Hex(temp, 2) +
           Hex(throttle, 2) + Hex(0, 2) + Hex(10, 2) + Hex(11, 2) + Hex(12, 2) + Hex(km, 4) +
           Hex(120, 2);
}

int CardPictureMode(int width, int height)
{
    for (int mode = 0; mode < 15; ++mode) {
        int index = ct::kModeToSize[mode];
        // Mode 8 maps to index 9, past the end of kSizes, hence the bound. 640x480 is shared by
        // several modes and yields 0.
        if (index < 9 && ct::kSizes[index][0] == width && ct::kSizes[index][1] == height)
            return mode;
    }
    return -1;
}

void AppendCardVideoUnits(const std::vector<uint8_t>& packet, std::vector<uint8_t>* out)
{
    // Find the NAL units between Annex B start codes (three or four bytes).
    std::vector<std::pair<size_t, size_t>> nals;
    size_t i = 0, n = packet.size(), begin = SIZE_MAX;
    while (i + 3 <= n) {
        if (packet[i] == 0 && packet[i + 1] == 0 && packet[i + 2] == 1) {
            if (begin != SIZE_MAX) {
                size_t end = i;
                // Drops the extra zero of a following four-byte start code, which would otherwise
                // end up in this NAL.
                while (end > begin && packet[end - 1] == 0)
                    --end;
                nals.push_back({begin, end});
            }
            begin = i + 3;
            i += 3;
        } else {
            ++i;
        }
    }
    if (begin != SIZE_MAX && begin < n)
        nals.push_back({begin, n});
    for (auto [b, e] : nals) {
        if (e <= b)
            continue;
        uint8_t header = packet[b];
        int type = header & 0x1F;
        if (type == 6 || type == 9)  // SEI and access unit delimiters are left out
            continue;
        // 0x41 becomes 0x61, while a non-reference 0x01 stays as it is.
        if ((header & 0x60) != 0)
            header = static_cast<uint8_t>(header | 0x60);
        PutStart(out, 1);
        out->push_back(header);
        out->insert(out->end(), packet.begin() + static_cast<ptrdiff_t>(b + 1),
                    packet.begin() + static_cast<ptrdiff_t>(e));
        PadToWord(out);
    }
}

void AppendCardPtsUnit(uint64_t pts, std::vector<uint8_t>* out)
{
    PutStart(out, 3);
    for (int d = 15; d >= 0; --d)
        out->push_back(static_cast<uint8_t>(0x30 | ((pts >> (4 * d)) & 15)));
}

void AppendCardPcmUnit(const std::vector<int16_t>& samples, std::vector<uint8_t>* out)
{
    PutStart(out, 2);
    for (int16_t s : samples) {
        // A run of silence becomes 01 00 pairs and so has no two zero bytes in a row.
        uint16_t v = static_cast<uint16_t>(s == 0 ? 1 : s);
        out->push_back(static_cast<uint8_t>(v));
        out->push_back(static_cast<uint8_t>(v >> 8));
    }
    PadToWord(out);
}

void AppendCardObdUnit(const std::string& record, std::vector<uint8_t>* out)
{
    PutStart(out, 4);
    out->insert(out->end(), record.begin(), record.end());
    PadToWord(out);
}

