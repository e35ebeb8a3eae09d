// Reads arbitrary index.dat contents as a local backup folder and walks
// every day, channel and file it lists.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "storage/CLocalDir.h"

namespace {
// A writable array, because mkdtemp replaces the X characters in place.
char g_folder[] = "/tmp/fuzz_index_dat_XXXXXX";
// The 16 extra bytes hold "/index.dat", which needs 10; the terminating NUL is already counted in
// sizeof g_folder.
char g_index[sizeof g_folder + 16];

void RemoveFolder()
{
    // The file goes first, since rmdir removes only an empty folder.
    unlink(g_index);
    rmdir(g_folder);
}

const std::string& Folder()
{
    // The static makes one folder on the first call and shares it among all runs in the process.
    static const std::string folder = [] {
        if (mkdtemp(g_folder) == nullptr)
            abort();
        std::snprintf(g_index, sizeof g_index, "%s/index.dat", g_folder);
        std::atexit(RemoveFolder);
        return std::string(g_folder);
    }();
    return folder;
}

void Check(bool ok)
{
    if (!ok)
        abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Must come before fopen, as the first call fills g_index.
    Folder();
    std::FILE* file = std::fopen(g_index, "wb");
    if (file == nullptr)
        return 0;
    // Empty input skips the write and still goes on, with an empty index.
    if (size > 0 && std::fwrite(data, 1, size, file) != size) {
        std::fclose(file);
        return 0;
    }
    // Closing flushes the bytes to disk before CLocalDir reads them.
    std::fclose(file);

    CLocalDir dir(Folder().c_str());
    DISK_FILE_DATE day{};
    uint32_t previous = 0;
    for (bool ok = dir.GetFileFirstDate(&day); ok; ok = dir.GetFileNextDate(&day)) {
        // 14 March 2026 becomes 20260314, so numeric order is date order; the strict comparison
        // also rejects a repeated day.
        const uint32_t date = static_cast<uint32_t>(day.year) * 10000u + day.month * 100u + day.day;
        Check(date > previous);
        Check(day.month >= 1 && day.month <= 12 && day.day >= 1 && day.day <= 31);
        previous = date;
        // Starting at -1 lets channel 0 pass the increasing-order check.
        int last = -1;
        for (int channel = dir.GetFirstChannel(day); channel >= 0; channel = dir.GetNextChannel(day)) {
            Check(channel > last && channel < 99);
            last = channel;
            void* finder = dir.CreateFileFinder(channel, day);
            Check(finder != nullptr);
            DISK_FILE_INFO info{};
            uint32_t start = 0;
            for (bool more = dir.GetFirstFile(finder, channel, day, &info); more;
                 more = dir.GetNextFile(finder, channel, day, &info)) {
                // 09:05:07 becomes 90507. Files of one channel may share a start time, so equality
                // passes here, unlike for days and channels.
                const uint32_t hhmmss = info.startHour * 10000u + info.startMinute * 100u + info.startSecond;
                Check(hhmmss >= start && info.startHour < 24 && info.endHour < 24);
                Check(info.av == DISK_FILE_AV_LOCAL && info.kind >= 0 && info.kind <= 8);
                Check(std::memchr(info.name, '\0', sizeof info.name) != nullptr);
                Check(std::strncmp(info.name, Folder().c_str(), Folder().size()) == 0);
                start = hhmmss;
            }
            // An exhausted finder must go on answering false when asked again.
            Check(!dir.GetNextFile(finder, channel, day, &info));
        }
    }
    return 0;
}
