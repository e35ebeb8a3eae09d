/*
 * Holds the process-wide state behind accessor functions. The two error codes are atomic and
 * independent; the cached pointers are plain.
 */
#include "api/LibraryState.h"

#include <atomic>

namespace {
LibraryState g_state;
std::atomic<int> g_lastError{0};
std::atomic<int> g_osError{0};
}  // namespace

LibraryState& Library()
{
    return g_state;
}

void SetLastErrorCode(int code)
{
    g_lastError.store(code);
}

int LastErrorCode()
{
    return g_lastError.load();
}

void SetOsError(int err)
{
    g_osError.store(err);
}

int OsError()
{
    return g_osError.load();
}
