// The file system's printers. All text reaches the debug output
// (platform/DebugOutput.h); none of them changes behaviour.
#pragma once

// Debug print: formatted into 2048 bytes (cut at 2047 characters).
int ydt_dprint(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Quiet print: the core's step-by-step trace; prints nothing.
int ydt_qprint(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Warning and error lines: a "yyyy-mm-dd hh:mm:ss|FSWarn " prefix at the
// start of each line; return the length of the formatted message.
int FSWarn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int FSError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
