/*
 * Formats the playback engine's log lines and turns error codes into text. Every line goes through
 * one shared writer, so a switch or folder change applies to all callers at once. An error line is
 * built by looking up the code's name in its own source, cutting it at the first line end, adding
 * the hex code and writing the finished line.
 */
#include "api/HwPlayLog.h"

#include <EGL/egl.h>
#include <va/va.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "storage/LogWriter.h"

namespace {
CLogWriter& Writer()
{
    // Built on first use, so logging also works from constructors of other static objects; the
    // language makes this initialisation thread-safe.
    static CLogWriter writer;
    return writer;
}

const char* EglErrorName(uint32_t code)
{
    switch (code) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    default: return "";
    }
}

std::string SystemErrorText(uint32_t code)
{
    // Codes outside 1 to 4095 give an empty text, which also keeps the cast to int from going
    // negative.
    if (code == 0 || code > 4095)
        return "";
    char buf[256];
    // This is the GNU form, which may return a static string and leave buf unused, so the returned
    // pointer must be read and not buf.
    const char* text = strerror_r(static_cast<int>(code), buf, sizeof buf);
    return text != nullptr ? text : "";
}
}  // namespace

void HwPlayWriteLog(int level, const char* func, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    Writer().WriteLogV(level, func, fmt, args);
    va_end(args);
}

void HwPlayWriteLine(int level, const char* text)
{
    Writer().WriteLine(level, text);
}

void HwPlaySetLog(bool enable, const char* folder)
{
    Writer().SetLog(enable, folder);
}

std::string HwPlayErrorText(HwErrorSource source, uint32_t code)
{
    std::string text;
    switch (source) {
    case HwErrorSource::System:
        text = SystemErrorText(code);
        break;
    case HwErrorSource::Egl:
        text = EglErrorName(code);
        break;
    case HwErrorSource::Va: {
        const char* s = vaErrorStr(static_cast<VAStatus>(code));
        text = s != nullptr ? s : "";
        break;
    }
    }
    // Keeps one error on one log line: "abc\r\n" becomes "abc".
    const size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos)
        text.resize(end);
    return text;
}

void HwPlayLogDxError(int level, const char* func, uint32_t code, HwErrorSource source)
{
    std::string text = HwPlayErrorText(source, code);
    char hex[16];
    // Code 5 gives " (0x00000005)", 13 characters, so 16 bytes hold any 32-bit code. An unknown
    // code still shows its number this way.
    std::snprintf(hex, sizeof hex, " (0x%08x)", code);
    text += hex;
    char line[1024];
    // At most 259 bytes of the function name are used, so a long name cannot crowd out the error
    // text.
    std::snprintf(line, sizeof line, "[Dx函数: %.259s], 发生错误：%s", func != nullptr ? func : "",
                  text.c_str());
    HwPlayWriteLine(level, line);
}
