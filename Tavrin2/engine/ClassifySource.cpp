/*
 * Sorts a source string into a kind and splits out its network parts. Without "://" the ending
 * alone decides and the other fields keep their defaults. With it, the scheme sets the kind, and
 * the remainder is cut into host, port and path, from which the HTTP channel or the card drive is
 * then derived.
 */
#include "ClassifySource.h"

#include <cstdlib>

namespace {

bool EndsWith(const std::string& s, const char* tail)
{
    const std::string t(tail);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// Callers have to look at ok, because 0 is both a real number and the result for a non-digit.
int ParseNumber(const std::string& s, bool* ok)
{
    *ok = !s.empty() && s.size() <= 9;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            *ok = false;
            return 0;
        }
        v = v * 10 + (c - '0');
    }
    return v;
}

// Both paths of a pair give the same channel. The default path "/vdata.v" is in no pair and gives
// -1.
int HttpChannel(const std::string& path)
{
    static const char* const kPaths[4][2] = {
        {"/vdata0.v", "/mdata1.v"}, {"/vdata1.v", "/mdata2.v"}, {"/vdata2.v", "/mdata3.v"}, {"/vdata3.v", "/mdata4.v"}};
    for (int i = 0; i < 4; ++i)
        if (path == kPaths[i][0] || path == kPaths[i][1])
            return i;
    return -1;
}

}  // namespace

std::string TrimSource(const std::string& source)
{
    const char* ws = " \t\r\n\v\f";
    const size_t b = source.find_first_not_of(ws);
    if (b == std::string::npos)
        return {};
    return source.substr(b, source.find_last_not_of(ws) - b + 1);
}

SourceSpec ClassifySource(const std::string& s)
{
    SourceSpec out;
    const size_t sep = s.find("://");
    // The endings are matched case-sensitively, so "X.AVI" falls through to kSourceFile.
    if (sep == std::string::npos) {
        if (s.empty())
            out.kind = kSourceNone;
        else if (EndsWith(s, ".avi"))
            out.kind = kSourceAvi;
        else if (EndsWith(s, ".mjpg"))
            out.kind = kSourceMjpg;
        else if (EndsWith(s, ".rec"))
            out.kind = kSourceRec;
        else if (EndsWith(s, ".sd"))
            out.kind = kSourceBackup;
        else
            out.kind = kSourceFile;
        return out;
    }
    const std::string scheme = s.substr(0, sep);
    // An unknown scheme leaves the kind at kSourceNone, but host, port and path are still filled
    // in below.
    if (scheme == "http")
        out.kind = kSourceHttp;
    else if (scheme == "udp")
        out.kind = kSourceUdp;
    else if (scheme == "rmtp")
        out.kind = kSourceRmtp;
    else if (scheme == "mcast")
        out.kind = kSourceMcast;
    else if (scheme == "stream")
        out.kind = kSourceStream;
    else if (scheme == "mjpg")
        out.kind = kSourceMjpgStream;
    else if (scheme == "tvn2")
        out.kind = kSourceCard;

    const std::string rest = s.substr(sep + 3);
    const size_t slash = rest.find('/');
    const size_t colon = rest.find(':');
    const bool hasPort = colon != std::string::npos && (slash == std::string::npos || colon < slash);
    bool ok = false;
    if (hasPort) {
        // In "h:8080/x" the colon is at 1 and the slash at 6, so four characters are read. An
        // unreadable port becomes 0, not the scheme's default.
        out.port = ParseNumber(rest.substr(colon + 1, slash == std::string::npos ? std::string::npos : slash - colon - 1), &ok);
        if (!ok)
            out.port = 0;
    } else {
        out.port = out.kind == kSourceHttp ? 80 : out.kind == kSourceRmtp ? 10001 : 0;
    }
    size_t hostEnd = hasPort ? colon : slash;
    out.host = rest.substr(0, hostEnd == std::string::npos ? rest.size() : hostEnd);
    if (out.host.size() > 259)
        out.host.resize(259);
    // A lone slash after the host counts as no path, so the default stays.
    if (slash != std::string::npos && slash + 1 < rest.size()) {
        out.path = rest.substr(slash);
        if (out.path.size() > 259)
            out.path.resize(259);
    }
    if (out.kind == kSourceHttp)
        out.channel = HttpChannel(out.path);
    if (out.kind == kSourceCard) {
        out.drive = ParseNumber(out.host, &ok);
        if (!ok)
            out.drive = -1;
    }
    return out;
}
