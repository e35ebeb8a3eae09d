// The library log writer: every log line of the library goes through here.
#pragma once

#include <string>

// level 0 normal, 1 warning, 2 error; func names the class and method.
void LibWriteLog(int level, const char* func, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
// Switches logging into files under folder (which ends in a separator).
void LibSetLog(bool enable, const char* folder);
// Writes one finished text as one line.
void LibWriteLine(int level, const char* text);

// The file the next line goes to (empty before LibSetLog).
std::string LibLogCurrentFile();
