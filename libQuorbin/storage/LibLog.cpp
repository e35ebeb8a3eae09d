/*
 * Forwards the library's free logging functions to one shared CLogWriter, built on first use, so a
 * call made while other static objects are still being constructed finds a ready writer.
 */
#include "storage/LibLog.h"

#include <cstdarg>

#include "storage/LogWriter.h"

namespace {
CLogWriter& Writer()
{
    static CLogWriter writer;
    return writer;
}
}  // namespace

void LibWriteLog(int level, const char* func, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    Writer().WriteLogV(level, func, fmt, args);
    va_end(args);
}

void LibSetLog(bool enable, const char* folder)
{
    Writer().SetLog(enable, folder);
}

void LibWriteLine(int level, const char* text)
{
    Writer().WriteLine(level, text);
}

std::string LibLogCurrentFile()
{
    return Writer().CurrentFile();
}
