#include "ProfileFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f' ||
           c == 0x1A;
}

std::u16string_view Trim(std::u16string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Upper case of the letters of ASCII, Latin-1, Greek and Cyrillic; the
// names of sections and keys are English, this covers what else occurs.
char16_t Fold(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return c - 0x20;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return c - 0x20;
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2)
        return c - 0x20;
    if (c >= 0x430 && c <= 0x44F)
        return c - 0x20;
    if (c >= 0x450 && c <= 0x45F)
        return c - 0x50;
    return c;
}

bool SameName(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    return true;
}

bool HasLineBreak(std::u16string_view s)
{
    return s.find_first_of(u"\r\n") != std::u16string_view::npos;
}

std::u16string DecodeUtf16(const uint8_t* p, size_t n, bool bigEndian)
{
    std::u16string out;
    out.reserve(n / 2);
    for (size_t i = 0; i + 1 < n; i += 2)
        out.push_back(bigEndian ? char16_t(p[i] << 8 | p[i + 1]) : char16_t(p[i + 1] << 8 | p[i]));
    return out;
}

// UTF-8, with every byte that starts no valid sequence taken as Latin-1.
std::u16string DecodeUtf8(const uint8_t* p, size_t n)
{
    std::u16string out;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        uint8_t b = p[i];
        uint32_t cp = 0;
        size_t len = 0;
        uint32_t min = 0;
        if (b < 0x80) {
            cp = b;
            len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            len = 2;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            len = 3;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            len = 4;
            min = 0x10000;
        }
        bool ok = len != 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = cp << 6 | (p[i + k] & 0x3F);
        }
        if (ok && len > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            out.push_back(char16_t(b));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 | cp >> 10));
            out.push_back(char16_t(0xDC00 | (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += len;
    }
    return out;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > CProfileFile::kMaxFileBytes) {
        ::close(fd);
        return false;
    }
    out.assign(size_t(st.st_size), 0);
    size_t got = 0;
    while (got < out.size()) {
        ssize_t r = ::read(fd, out.data() + got, out.size() - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += size_t(r);
    }
    ::close(fd);
    out.resize(got);
    return true;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += size_t(w);
    }
    return true;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text)
{
    return DecodeUtf8(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | cp >> 6));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | cp >> 12));
            out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | cp >> 18));
            out.push_back(char(0x80 | (cp >> 12 & 0x3F)));
            out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

CProfileFile::Line CProfileFile::Classify(std::u16string raw)
{
    Line line;
    std::u16string_view text = Trim(raw);
    if (!text.empty() && text.front() == u'[') {
        size_t close = text.rfind(u']');
        if (close != std::u16string_view::npos) {
            line.kind = Kind::Section;
            line.name = Trim(text.substr(1, close - 1));
        }
    }
    if (line.kind == Kind::Other && !text.empty() && text.front() != u';') {
        size_t eq = text.find(u'=');
        line.kind = Kind::Key;
        line.name = Trim(text.substr(0, eq));
        if (eq != std::u16string_view::npos) {
            std::u16string_view v = Trim(text.substr(eq + 1));
            if (v.size() >= 2 && v.front() == v.back() && (v.front() == u'"' || v.front() == u'\''))
                v = v.substr(1, v.size() - 2);
            if (!v.empty())
                line.value = std::u16string(v);
        }
    }
    line.raw = std::move(raw);
    return line;
}

CProfileFile CProfileFile::Parse(const uint8_t* data, size_t size)
{
    CProfileFile file;
    std::u16string text;
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        file.encoding_ = Encoding::Utf8Bom;
        text = DecodeUtf8(data + 3, size - 3);
    } else if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        file.encoding_ = Encoding::Utf16Le;
        text = DecodeUtf16(data + 2, size - 2, false);
    } else if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
        file.encoding_ = Encoding::Utf16Be;
        text = DecodeUtf16(data + 2, size - 2, true);
    } else if (size >= 2 && size % 2 == 0 && data[0] != 0 && data[1] == 0) {
        // UTF-16 without its mark: ASCII text with every second byte zero.
        file.encoding_ = Encoding::Utf16Le;
        text = DecodeUtf16(data, size, false);
    } else {
        text = DecodeUtf8(data, size);
    }

    size_t firstBreak = text.find(u'\n');
    file.crlf_ = firstBreak == std::u16string::npos || (firstBreak > 0 && text[firstBreak - 1] == u'\r');
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos)
            end = text.size();
        else if (end + 1 == text.size())
            file.finalEol_ = true;
        size_t stop = end;
        if (stop > start && text[stop - 1] == u'\r')
            --stop;
        file.lines_.push_back(Classify(text.substr(start, stop - start)));
        start = end + 1;
    }
    return file;
}

bool CProfileFile::Load(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) {
        *this = CProfileFile();
        return false;
    }
    *this = Parse(bytes.data(), bytes.size());
    return true;
}

std::vector<uint8_t> CProfileFile::Serialize() const
{
    std::u16string text;
    const std::u16string_view eol = crlf_ ? u"\r\n" : u"\n";
    for (size_t i = 0; i < lines_.size(); ++i) {
        text += lines_[i].raw;
        if (i + 1 < lines_.size() || finalEol_)
            text += eol;
    }
    std::vector<uint8_t> out;
    switch (encoding_) {
    case Encoding::Utf8Bom:
        out = {0xEF, 0xBB, 0xBF};
        [[fallthrough]];
    case Encoding::Utf8: {
        std::string utf8 = Utf16ToUtf8(text);
        // Text whose second byte is NUL would read back as UTF-16: mark it.
        if (encoding_ == Encoding::Utf8 && utf8.size() >= 2 && utf8.size() % 2 == 0 && utf8[0] != 0 && utf8[1] == 0)
            out = {0xEF, 0xBB, 0xBF};
        out.insert(out.end(), utf8.begin(), utf8.end());
        break;
    }
    case Encoding::Utf16Le:
    case Encoding::Utf16Be: {
        bool be = encoding_ == Encoding::Utf16Be;
        out = be ? std::vector<uint8_t>{0xFE, 0xFF} : std::vector<uint8_t>{0xFF, 0xFE};
        for (char16_t c : text) {
            out.push_back(uint8_t(be ? c >> 8 : c & 0xFF));
            out.push_back(uint8_t(be ? c & 0xFF : c >> 8));
        }
        break;
    }
    }
    return out;
}

bool CProfileFile::Save(const std::string& linkOrPath) const
{
    std::vector<uint8_t> bytes = Serialize();
    // A linked file is replaced where it lies, the link kept.
    std::string path = linkOrPath;
    if (char* real = ::realpath(linkOrPath.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        // A folder we may not create files in, with a file we may write.
        fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0)
            return false;
        bool ok = WriteAll(fd, bytes);
        return ::close(fd) == 0 && ok;
    }
    struct stat st {};
    ::fchmod(fd, ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

size_t CProfileFile::FindSection(std::u16string_view section) const
{
    section = Trim(section);
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Kind::Section && SameName(lines_[i].name, section))
            return i;
    return std::string::npos;
}

std::optional<std::u16string> CProfileFile::Find(std::u16string_view section, std::u16string_view key) const
{
    size_t i = FindSection(section);
    if (i == std::string::npos)
        return std::nullopt;
    key = Trim(key);
    for (++i; i < lines_.size() && lines_[i].kind != Kind::Section; ++i)
        if (lines_[i].kind == Kind::Key && SameName(lines_[i].name, key))
            return lines_[i].value;
    return std::nullopt;
}

bool CProfileFile::Set(std::u16string_view section, std::u16string_view key, std::u16string_view value)
{
    section = Trim(section);
    key = Trim(key);
    if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
        section.find(u']') != std::u16string_view::npos || key.find(u'=') != std::u16string_view::npos ||
        key.front() == u'[' || key.front() == u';')
        return false;

    size_t s = FindSection(section);
    if (s == std::string::npos) {
        if (!lines_.empty() && !Trim(lines_.back().raw).empty())
            lines_.push_back(Classify(u""));
        lines_.push_back(Classify(u"[" + std::u16string(section) + u"]"));
        lines_.push_back(Classify(std::u16string(key) + u"=" + std::u16string(value)));
        finalEol_ = true;
        return true;
    }
    size_t lastFilled = s;
    for (size_t i = s + 1; i < lines_.size() && lines_[i].kind != Kind::Section; ++i) {
        if (lines_[i].kind == Kind::Key && SameName(lines_[i].name, key)) {
            lines_[i] = Classify(lines_[i].name + u"=" + std::u16string(value));
            return true;
        }
        if (!Trim(lines_[i].raw).empty())
            lastFilled = i;
    }
    lines_.insert(lines_.begin() + std::ptrdiff_t(lastFilled + 1),
                  Classify(std::u16string(key) + u"=" + std::u16string(value)));
    if (lastFilled + 2 == lines_.size())
        finalEol_ = true;
    return true;
}

std::u16string ReadProfileString(const std::string& path, std::u16string_view section,
                                 std::u16string_view key, std::u16string_view def)
{
    CProfileFile file;
    file.Load(path);
    std::optional<std::u16string> value = file.Find(section, key);
    std::u16string out = value ? std::move(*value) : std::u16string(def);
    if (out.size() > CProfileFile::kValueBuffer - 1) {
        out.resize(CProfileFile::kValueBuffer - 1);
        // Never end on the first half of a pair.
        if (out.back() >= 0xD800 && out.back() <= 0xDBFF)
            out.pop_back();
    }
    return out;
}

int32_t ReadProfileInt(const std::string& path, std::u16string_view section, std::u16string_view key, int32_t def)
{
    std::u16string text = ReadProfileString(path, section, key, u"");
    if (text.empty())
        return def;
    size_t i = 0;
    bool negative = false;
    if (text[i] == u'-' || text[i] == u'+')
        negative = text[i++] == u'-';
    uint32_t n = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        n = n * 10u + uint32_t(text[i] - u'0');
    return int32_t(negative ? 0u - n : n);
}

bool WriteProfileString(const std::string& path, std::u16string_view section, std::u16string_view key,
                        std::u16string_view value)
{
    CProfileFile file;
    if (!file.Load(path) && ::access(path.c_str(), F_OK) == 0)
        return false;  // there but unreadable: never overwrite what we could not read
    return file.Set(section, key, value) && file.Save(path);
}
