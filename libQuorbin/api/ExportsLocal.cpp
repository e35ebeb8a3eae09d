// Exports: local backup folders. An unknown handle answers -86 directly
// and is never stored as the last error.
#include <cstdint>

#include "Quorbin.h"
#include "api/ExportGuard.h"
#include "storage/CLocalDir.h"

namespace {
// Goes to the reader singleton directly and not through Library(), so these exports neither test
// for Quorbin_Init nor set -100.
CLocalDir* Find(void* handle)
{
    return CDiskFileReader::GetInstance()->FindLocalDir(handle);
}

// The code is widened to pointer size first, which keeps the sign: with 64-bit pointers -86
// becomes 0xFFFFFFFFFFFFFFAA.
void* const kUnknownHandle = reinterpret_cast<void*>(static_cast<intptr_t>(QUORBIN_ERR_NO_LOCAL_DIR));
}  // namespace

extern "C" {

void* Quorbin_AddLocalDir(const char* folder)
{
    return Shielded<void*>(nullptr, [&] { return CDiskFileReader::GetInstance()->AddLocalDir(folder); });
}

bool Quorbin_DelLocalDir(void* localDir)
{
    return Shielded(false, [&] { return CDiskFileReader::GetInstance()->DelLocalDir(localDir); });
}

// Here -86 stands for an unknown handle and also for an exception.
int Quorbin_GetLocalFirstChannel(void* localDir, DISK_FILE_DATE day)
{
    return Shielded(QUORBIN_ERR_NO_LOCAL_DIR, [&] {
        CLocalDir* dir = Find(localDir);
        return dir != nullptr ? dir->GetFirstChannel(day) : QUORBIN_ERR_NO_LOCAL_DIR;
    });
}

int Quorbin_GetLocalNextChannel(void* localDir, DISK_FILE_DATE day)
{
    return Shielded(QUORBIN_ERR_NO_LOCAL_DIR, [&] {
        CLocalDir* dir = Find(localDir);
        return dir != nullptr ? dir->GetNextChannel(day) : QUORBIN_ERR_NO_LOCAL_DIR;
    });
}

bool Quorbin_GetLocalFileFirstDate(void* localDir, DISK_FILE_DATE* out)
{
    return Shielded(false, [&] {
        CLocalDir* dir = Find(localDir);
        // The answer is a plain false for an unknown handle too, so a caller cannot tell it from a
        // folder without a date.
        return dir != nullptr && dir->GetFileFirstDate(out);
    });
}

bool Quorbin_GetLocalFileNextDate(void* localDir, DISK_FILE_DATE* out)
{
    return Shielded(false, [&] {
        CLocalDir* dir = Find(localDir);
        return dir != nullptr && dir->GetFileNextDate(out);
    });
}

void* Quorbin_CreateLocalFileFinder(void* localDir, int channel, DISK_FILE_DATE day)
{
    return Shielded<void*>(nullptr, [&]() -> void* {
        CLocalDir* dir = Find(localDir);
        // An unknown handle gives kUnknownHandle, which is not null, while an exception gives
        // null. Callers must compare with both before they pass the result on as a finder.
        return dir != nullptr ? dir->CreateFileFinder(channel, day) : kUnknownHandle;
    });
}

bool Quorbin_GetLocalFirstFile(void* finder, void* localDir, int channel, DISK_FILE_DATE day,
                               DISK_FILE_INFO* out)
{
    return Shielded(false, [&] {
        CLocalDir* dir = Find(localDir);
        // The folder handle is resolved again on each call, so once it is no longer known the
        // finder is left alone and the answer is false.
        return dir != nullptr && dir->GetFirstFile(finder, channel, day, out);
    });
}

bool Quorbin_GetLocalNextFile(void* finder, void* localDir, int channel, DISK_FILE_DATE day,
                              DISK_FILE_INFO* out)
{
    return Shielded(false, [&] {
        CLocalDir* dir = Find(localDir);
        return dir != nullptr && dir->GetNextFile(finder, channel, day, out);
    });
}

}  // extern "C"
