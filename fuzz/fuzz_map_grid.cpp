// The map panel's correction grid: any text fills the tables without
// writing past them, and corrections stay inside them.
#include "CoordinateFix.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CoordinateFixGrid grid;
    grid.parse(std::string_view(reinterpret_cast<const char*>(data), size));
    const double points[][2] = {{30.0, 82.0}, {54.9, 137.9}, {10.0, 72.0}, {39.9, 116.4}, {54.89, 137.86}};
    for (const auto& p : points)
        grid.fix(p[0], p[1]);
    return 0;
}
