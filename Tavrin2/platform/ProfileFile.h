// Windows profile (INI) files as the settings and language files use them:
// sections and keys compared without regard to letter case, surrounding
// blanks and one pair of matching quotes dropped from values, an empty value
// read as missing, values cut to the 260-character buffer of the readers.
// Files come in UTF-8 (with or without a byte-order mark) or UTF-16 (either
// byte order); a write keeps the file's encoding and every other line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CProfileFile {
public:
    // Characters a reader's buffer holds, its terminating NUL included.
    static constexpr size_t kValueBuffer = 260;
    // Files larger than this are not settings files: they read as unreadable.
    static constexpr size_t kMaxFileBytes = 16u << 20;

    enum class Encoding { Utf8, Utf8Bom, Utf16Le, Utf16Be };

    CProfileFile() = default;
    static CProfileFile Parse(const uint8_t* data, size_t size);

    // false when the file cannot be opened or read; the profile is then empty.
    bool Load(const std::string& path);
    // Writes through a temporary file beside `path` and renames it over.
    bool Save(const std::string& path) const;
    std::vector<uint8_t> Serialize() const;

    // The value of the first key `key` in the first section `section`,
    // trimmed and unquoted; none when either is missing or the value is
    // empty. Not cut.
    std::optional<std::u16string> Find(std::u16string_view section, std::u16string_view key) const;

    // Replaces the value of the key (keeping its spelling), or adds the key
    // at the end of its section, or the section at the end of the file.
    // false for names or values that cannot be stored on one line.
    bool Set(std::u16string_view section, std::u16string_view key, std::u16string_view value);

    Encoding FileEncoding() const { return encoding_; }

private:
    enum class Kind { Other, Section, Key };
    struct Line {
        std::u16string raw;
        Kind kind = Kind::Other;
        std::u16string name;  // section or key, trimmed
        std::optional<std::u16string> value;
    };

    static Line Classify(std::u16string raw);
    // Index of the first section line named `section`, or npos.
    size_t FindSection(std::u16string_view section) const;

    std::vector<Line> lines_;
    Encoding encoding_ = Encoding::Utf8;
    bool crlf_ = true;
    bool finalEol_ = false;
};

// The profile calls of the readers. A missing file reads as empty.
// The value, or `def`, cut to kValueBuffer - 1 characters.
std::u16string ReadProfileString(const std::string& path, std::u16string_view section,
                                 std::u16string_view key, std::u16string_view def);
// The value's leading decimal integer (sign allowed, 0 without digits,
// wrapping at 32 bits), or `def` when the value is missing or empty.
int32_t ReadProfileInt(const std::string& path, std::u16string_view section,
                       std::u16string_view key, int32_t def);
// Creates the file when missing.
bool WriteProfileString(const std::string& path, std::u16string_view section,
                        std::u16string_view key, std::u16string_view value);

// Conversions between UTF-8 and UTF-16 for callers with narrow text.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
