// A log file writer: one line per call, appended to a file under a folder,
// rolled over to a new file named after the current second past 1 MiB.
#pragma once

#include <cstdarg>
#include <mutex>
#include <string>

class CLogWriter {
public:
    static constexpr long kRollOverBytes = 1048576;  // a longer file rolls over
    static constexpr size_t kMessageBytes = 256;      // message and tagged text
    static constexpr size_t kLineBytes = 276;         // finished line

    // Switch and folder; every call starts a new file name. The folder is
    // used as given, so it should end in a separator.
    void SetLog(bool enable, const char* folder);

    // Formats fmt into a message, tags it "[func] message" and writes it.
    void WriteLogV(int level, const char* func, const char* fmt, va_list args);
    // Writes one finished text as one line.
    void WriteLine(int level, const char* text);

    bool Enabled() const;
    std::string CurrentFile() const;

    // " NORMAL", "WARNING", "  ERROR" or " UNKNOWN".
    static const char* LevelWord(int level);
    // "[level][YYYY-MM-DD hh:mm:ss] text\r\n", cut to 275 characters; a cut
    // line still ends in "\r\n".
    static std::string FormatLine(int level, const char* text, const struct tm& when);

private:
    std::string NameForNow() const;

    mutable std::mutex m_mutex;
    bool m_enabled = false;
    std::string m_folder;
    std::string m_current;
};
