/*
 * Sends the library's log to a fresh folder under /tmp and reads the files there back for a test
 * to search. The constructor switches the log on; the destructor switches it off before it deletes
 * the folder. Count reads the files anew through Text, so it sees what has reached them by then.
 */
#include "LibLogCapture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <utility>
#include <vector>

#include "storage/LibLog.h"

LibLogCapture::LibLogCapture()
{
    char tmpl[] = "/tmp/quorbin-log-XXXXXX";
    if (::mkdtemp(tmpl) != nullptr)
        m_folder = std::string(tmpl) + "/";
    LibSetLog(true, m_folder.c_str());
}

LibLogCapture::~LibLogCapture()
{
    LibSetLog(false, "");
    std::error_code ec;
    if (!m_folder.empty())
        std::filesystem::remove_all(m_folder, ec);
}

std::string LibLogCapture::Text() const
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

int LibLogCapture::Count(const std::string& level, const std::string& text) const
{
    // A line cut at its length limit loses its line end: records are found
    // by their level tags, wherever they start.
    const std::string all = Text();
    // The level words are padded with blanks, so a caller must pass them padded too: a bare ERROR
    // matches no record.
    static const std::regex tag(R"(\[( NORMAL|WARNING|  ERROR| UNKNOWN)\]\[)");
    std::vector<std::pair<size_t, std::string>> starts;
    for (auto it = std::sregex_iterator(all.begin(), all.end(), tag); it != std::sregex_iterator();
         ++it)
        starts.emplace_back(static_cast<size_t>(it->position()), (*it)[1].str());
    int n = 0;
    for (size_t i = 0; i < starts.size(); ++i) {
        // A record runs to the next tag or to the end of the text: with tags at 0 and 90 the first
        // one is bytes 0 to 89.
        const size_t end = i + 1 < starts.size() ? starts[i + 1].first : all.size();
        const std::string record = all.substr(starts[i].first, end - starts[i].first);
        if (starts[i].second == level && record.find(text) != std::string::npos)
            ++n;
    }
    return n;
}
