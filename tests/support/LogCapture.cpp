/*
 * Keeps the library log in a temporary folder for the object's lifetime and counts the lines a
 * test looks for. Logging stops before the folder is removed. Count splits into lines what Text
 * joins from the folder's files.
 */
#include "LogCapture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "storage/LibLog.h"

LogCapture::LogCapture()
{
    char tmpl[] = "/tmp/quorbin-log-XXXXXX";
    if (::mkdtemp(tmpl) != nullptr)
        m_folder = std::string(tmpl) + "/";
    LibSetLog(true, m_folder.c_str());
}

LogCapture::~LogCapture()
{
    LibSetLog(false, "");
    std::error_code ec;
    if (!m_folder.empty())
        std::filesystem::remove_all(m_folder, ec);
}

std::string LogCapture::Text() const
{
    std::string text;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder, ec)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        text += s.str();
    }
    return text;
}

int LogCapture::Count(const std::string& level, const std::string& text) const
{
    std::istringstream in(Text());
    int n = 0;
    // The tag must open the line, and a line counts once however often it holds text.
    for (std::string line; std::getline(in, line);)
        if (line.find("[" + level + "]") == 0 && line.find(text) != std::string::npos)
            ++n;
    return n;
}
