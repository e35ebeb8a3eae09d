// Reads a local record file through the record-file reader: its description
// (the first dated frame and the times in its name) and the positioning by
// time with its frame refinement over whatever frames the bytes hold.
//
// Input: byte 0 the target in seconds after 10:00:00, byte 1 the file's
// length in seconds (its name's end time), byte 2 bit 0 the mode; the rest
// is the file.
//
// Checked beyond the sanitizers: positioning always returns, and leaves the
// reader inside the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "storage/FSFileEx.h"

namespace {

const std::string& Dir()
{
    static const std::string dir = [] {
        char tmpl[] = "/tmp/fuzz_record_reader_XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            std::abort();
        return std::string(tmpl);
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint32_t target = data[0];
    const uint32_t length = data[1];
    const int mode = data[2] & 1;
    const uint32_t end = 10 * 3600 + length;
    char name[64];
    std::snprintf(name, sizeof name, "/100000_%02u%02u%02u[R].h264", end / 3600, end / 60 % 60, end % 60);
    const std::string path = Dir() + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        std::abort();
    std::fwrite(data + 3, 1, size - 3, f);
    std::fclose(f);

    CFSFileEx r;
    if (!r.OpenPath(path.c_str(), 0))
        std::abort();
    FSFileDescription d{};
    r.GetFileInfo(&d);
    const ydt_datetime t{2026, 3, 14, 0, 10, target / 60, target % 60, 0};
    r.SeekDateTime(t, mode);
    if (r.Tell() > size - 3)
        std::abort();
    uint8_t buf[4096];
    while (r.Read(buf, sizeof buf) == sizeof buf) {
    }
    r.Close();
    std::remove(path.c_str());
    return 0;
}
