// OBD records as the video overlay and the exporter read them: any bytes,
// any length, and the same bytes cut at every length up to 32.
#include "ObdRecord.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ObdRecord r;
    if (ParseObdRecord(data, size, &r) && r.hasExtra && size < kObdFullLength)
        std::abort();
    for (size_t n = 0; n <= 32 && n <= size; ++n) {
        // An exact-size copy, so that a read past n is caught.
        std::vector<uint8_t> cut(data, data + n);
        ObdRecord c;
        const bool ok = ParseObdRecord(cut.data(), cut.size(), &c);
        if (ok && (n < kObdBaseLength || (c.hasExtra && n < kObdFullLength)))
            std::abort();
        if (ok && (c.speed > 0xFF || c.rpm > 0xFFFF || c.temperature < -40))
            std::abort();
    }
    return 0;
}
