/*
 * Formats printf-style text into stack buffers and hands it to DebugOutput. FSWarn and FSError
 * share vwarn, which puts a time and severity prefix before a message unless the previous one left
 * its line unfinished. ydt_dprint neither reads nor changes that line state.
 */
#include "file/ydt_print.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "file/ydt_time.h"
#include "platform/DebugOutput.h"

namespace {

// Shared by FSWarn and FSError: the next message starts a new line.
bool g_line_start = true;

int vwarn(const char* word, const char* fmt, va_list ap)
{
    if (fmt == nullptr)
        return 0;
    if (g_line_start) {
        ydt_time now = 0;
        ydt_time_now(&now);
        char prefix[64];
        std::snprintf(prefix, sizeof prefix, "%04d-%02d-%02d %02d:%02d:%02d|%s ",
                      static_cast<int>(YDT_TIME_YEAR(now)) + 2000,
                      static_cast<int>(YDT_TIME_MON(now)), static_cast<int>(YDT_TIME_DAY(now)),
                      static_cast<int>(YDT_TIME_HOUR(now)), static_cast<int>(YDT_TIME_MIN(now)),
                      static_cast<int>(YDT_TIME_SEC(now)), word);
        DebugOutput(prefix);
    }
    char text[8192];
    int n = std::vsnprintf(text, sizeof text, fmt, ap);
    if (n < 0)
        return n;
    DebugOutput(text);
    size_t len = std::strlen(text);
    // A message without a final newline is continued by the next: "a" and then "b\n" share one
    // prefix. The text in the buffer is examined because n counts the full length, even when the
    // output was cut.
    g_line_start = len > 0 && text[len - 1] == '\n';
    return n;
}

}  // namespace

int ydt_dprint(const char* fmt, ...)
{
    if (fmt == nullptr)
        return 0;
    char text[2048] = {};
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    DebugOutput(text);
    return n;
}

int ydt_qprint(const char*, ...)
{
    // The arguments are still evaluated at the call, so side effects in them take place.
    return 0;
}

int FSWarn(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vwarn("FSWarn", fmt, ap);
    va_end(ap);
    return n;
}

int FSError(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vwarn("FSError", fmt, ap);
    va_end(ap);
    return n;
}
