// Exports: library lifetime, errors and logging.
#include "Quorbin.h"
#include "api/CDiskFilePlayer.h"
#include "api/ExportGuard.h"
#include "storage/LibLog.h"

extern "C" {

// Fills the cached pointers that the other exports test. Calling it again while the reader is
// cached answers false and changes neither the stream type nor the last error.
bool Quorbin_Init(int mode, int streamType)
{
    return Shielded(false, [&] {
        LibWriteLog(0, "Quorbin_Init", "Quorbin Init");
        LibraryState& lib = Library();
        if (lib.player == nullptr)
            lib.player = CDiskFilePlayer::GetInstance();
        if (lib.manager == nullptr)
            lib.manager = CDiskManager::GetInstance();
        if (lib.reader != nullptr)
            return false;
        // The reader is cached before its Init runs and stays cached if that fails, so another
        // attempt needs Quorbin_Unit first.
        lib.reader = CDiskFileReader::GetInstance();
        SetLastErrorCode(QUORBIN_OK);
        lib.reader->SetStreamType(streamType);
        return lib.reader->Init(mode);
    });
}

bool Quorbin_Unit(void)
{
    return Shielded(false, [&] {
        LibraryState& lib = Library();
        // Jobs first, then the players, then the disks they read.
        if (lib.manager != nullptr) {
            CDiskManager::ReleaseInstance();
            lib.manager = nullptr;
        }
        if (lib.player != nullptr) {
            CDiskFilePlayer::ReleaseInstance();
            lib.player = nullptr;
        }
        // The manager and player have been released by now even if this fails with -100.
        if (lib.reader == nullptr) {
            SetLastErrorCode(QUORBIN_ERR_NOT_INIT);
            return false;
        }
        CDiskFileReader::ReleaseInstance();
        lib.reader = nullptr;
        SetLastErrorCode(QUORBIN_OK);
        return true;
    });
}

int Quorbin_GetLastError(void)
{
    // A positive OS error takes precedence: with errno 5 stored and a last error of -96 the answer
    // is 5, until a later drive operation overwrites or clears it.
    const int os = OsError();
    return os > 0 ? os : LastErrorCode();
}

void Quorbin_SetLog(bool enable, const char* folder)
{
    Shielded(0, [&] {
        LibSetLog(enable, folder);
        return 0;
    });
}

void Quorbin_WriteLog(const char* func, const char* text, int level)
{
    Shielded(0, [&] {
        // The text goes through "%s" so that percent signs in it are not read as format
        // directives.
        LibWriteLog(level, func, "%s", text != nullptr ? text : "");
        return 0;
    });
}

}  // extern "C"
