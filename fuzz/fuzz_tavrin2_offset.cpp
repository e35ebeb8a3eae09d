// offset_min.bin: load any bytes, then look up positions on and off the grid.
#include "GpsOffsetTable.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GpsOffsetTable table;
    if (!table.LoadGpsOffsetTable(data, size))
        return 0;
    const double points[][2] = {{0, 0}, {116.397, 39.908}, {-0.7, -33.9}, {1e10, -1e10}, {121.5, 31.25}};
    for (const auto& p : points)
        (void)table.LookupGpsOffset(p[0], p[1]);
    // Positions from the table's own keys (the first row and cell).
    if (size >= 32 + 32 + 48) {
        double lng, lat;
        std::memcpy(&lng, data + 32, sizeof lng);
        std::memcpy(&lat, data + size - 40, sizeof lat);
        (void)table.LookupGpsOffset(lng, lat);
        (void)table.LookupGpsOffset(lng + table.Step() / 2, lat - table.Step() / 2);
    }
    return 0;
}
