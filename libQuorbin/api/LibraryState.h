// The library's file-level state: the three cached singletons, the last
// error and the OS error of the last failed drive operation.
#pragma once

class CDiskFileReader;
class CDiskFilePlayer;
class CDiskManager;

struct LibraryState {
    CDiskFileReader* reader = nullptr;
    CDiskFilePlayer* player = nullptr;
    CDiskManager* manager = nullptr;
};

// The cached pointers; set only by Quorbin_Init, cleared only by Quorbin_Unit.
LibraryState& Library();

void SetLastErrorCode(int code);
int LastErrorCode();

// errno of the last failed drive operation; stays until the next one
// overwrites it (0 clears it).
void SetOsError(int err);
int OsError();
