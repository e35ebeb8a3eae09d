/*
 * Turns a log call into one bounded line, sends it to the debug output and, when logging is on,
 * appends it to the current file. WriteLogV formats and tags, then passes the text to WriteLine,
 * which stamps the time. One mutex guards the switch, folder and file name, and stays held during
 * the file work.
 */
#include "storage/LogWriter.h"

#include <cstdio>
#include <ctime>

#include "platform/Clock.h"
#include "platform/DebugOutput.h"

namespace {
constexpr size_t kPathBytes = 1024;

std::string Truncated(const char* text, size_t bytes)
{
    std::string s(text != nullptr ? text : "");
    if (s.size() > bytes - 1)
        s.resize(bytes - 1);
    return s;
}
}  // namespace

const char* CLogWriter::LevelWord(int level)
{
    switch (level) {
    case 0:
        return " NORMAL";
    case 1:
        return "WARNING";
    case 2:
        return "  ERROR";
    default:
        return " UNKNOWN";
    }
}

std::string CLogWriter::FormatLine(int level, const char* text, const struct tm& when)
{
    char line[kLineBytes];
    std::snprintf(line, sizeof line, "[%s][%02d-%02d-%02d %02d:%02d:%02d] %s\r\n", LevelWord(level),
                  when.tm_year + 1900, when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min,
                  when.tm_sec, text != nullptr ? text : "");
    // With a seven-character level the prefix takes 31 characters, so 242 characters of text fit
    // with the line end; a 243rd is lost.
    std::string out(line);
    // A cut line keeps its line end, so the next line starts on its own.
    if (out.size() == sizeof line - 1 && out.compare(out.size() - 2, 2, "\r\n") != 0)
        out.replace(out.size() - 2, 2, "\r\n");
    return out;
}

// Reads m_folder without locking: its callers already hold m_mutex, which is not recursive.
std::string CLogWriter::NameForNow() const
{
    std::tm now{};
    LocalTime(WallClockNow(), &now);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", now.tm_year + 1900,
                  now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    return Truncated((m_folder + stamp + ".log").c_str(), kPathBytes);
}

void CLogWriter::SetLog(bool enable, const char* folder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_enabled = enable;
    m_folder = Truncated(folder, kPathBytes);
    m_current = NameForNow();
}

void CLogWriter::WriteLogV(int level, const char* func, const char* fmt, va_list args)
{
    char message[kMessageBytes];
    std::vsnprintf(message, sizeof message, fmt != nullptr ? fmt : "", args);
    // The tag shares the 255 characters: a ten-character func takes 13, leaving 242 for the
    // message.
    char tagged[kMessageBytes];
    // Cut, never overrun: a long message loses its tail.
    if (std::snprintf(tagged, sizeof tagged, "[%s] %s", func != nullptr ? func : "", message) < 0)
        tagged[0] = '\0';
    WriteLine(level, tagged);
}

void CLogWriter::WriteLine(int level, const char* text)
{
    std::tm now{};
    LocalTime(WallClockNow(), &now);
    const std::string line = FormatLine(level, text, now);
    DebugOutput(line.c_str());

    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_enabled)
        return;
    if (FILE* f = std::fopen(m_current.c_str(), "ab+")) {
        long length = -1;
        // The seek is needed because the initial position of an append stream depends on the C
        // library; a failure leaves -1, which starts no new file.
        if (std::fseek(f, 0, SEEK_END) == 0)
            length = std::ftell(f);
        std::fclose(f);
        // A file of exactly 1048576 bytes still takes this line; the next call finds it longer and
        // moves on.
        if (length > kRollOverBytes)
            m_current = NameForNow();
    }
    if (FILE* f = std::fopen(m_current.c_str(), "ab+")) {
        std::fputs(line.c_str(), f);
        std::fclose(f);
    }
}

bool CLogWriter::Enabled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_enabled;
}

std::string CLogWriter::CurrentFile() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_current;
}
