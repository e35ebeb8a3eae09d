/*
 * Checks reading and writing of ini-style profile files, both through the free functions and
 * through CProfileFile. Encode turns one UTF-16 text into the bytes of a chosen encoding, and the
 * fixture writes them to a temporary folder and reads them back raw. The parameterised tests run
 * the same text through five encodings; the others cover length limits, number parsing, missing
 * files, links and refused writes. Where a test writes, it compares whole files byte for byte, so
 * a change to an unrelated line, line ending or byte order mark shows up.
 */
#include "ProfileFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ProfileFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string templ = (fs::temp_directory_path() / "tavrin2-profile-XXXXXX").string();
        // The name is completed in place inside templ, which is why dir_ is set afterwards.
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::string path = (dir_ / name).string();
        // The temporary stream closes at the end of the statement, so the code under test finds
        // the complete file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    std::vector<uint8_t> Bytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // Stream buffer iterators hand over raw bytes, line breaks and blanks included. A file
        // that cannot be opened yields an empty vector rather than an error.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
};

// The order must match kEncodingNames, which is indexed by the enum's value.
enum class Enc { Utf8, Utf8Bom, Utf16Le, Utf16Be, Utf16LeNoBom };

// Utf16LeNoBom matches none of the mark cases and so comes out as bare little-endian units. For ä
// (U+00E4) the UTF-16 branches give E4 00 in little-endian and 00 E4 in big-endian order.
std::vector<uint8_t> Encode(const std::u16string& text, Enc enc)
{
    std::vector<uint8_t> out;
    if (enc == Enc::Utf8 || enc == Enc::Utf8Bom) {
        if (enc == Enc::Utf8Bom)
            out = {0xEF, 0xBB, 0xBF};
        std::string utf8 = Utf16ToUtf8(text);
        out.insert(out.end(), utf8.begin(), utf8.end());
        return out;
    }
    bool be = enc == Enc::Utf16Be;
    if (enc == Enc::Utf16Le)
        out = {0xFF, 0xFE};
    if (be)
        out = {0xFE, 0xFF};
    // Works unit by unit, so a surrogate pair is written as two units in their given order.
    for (char16_t c : text) {
        out.push_back(uint8_t(be ? c >> 8 : c & 0xFF));
        out.push_back(uint8_t(be ? c & 0xFF : c >> 8));
    }
    return out;
}

// Each entry serves a lookup rule: blanks around a key and its value, quotes that preserve blanks,
// an empty value, a key without an equals sign, a repeated key, and a second section whose name
// differs from the first only in case.
const std::u16string kLanguageFile =
    u"; translated texts\r\n"
    u"[Language String]\r\n"
    u"After change language settings please restart program=Nach dem Ändern der Sprache bitte das Programm neu starten\r\n"
    u"  Open File  =  Datei öffnen  \r\n"
    u"Quoted=\"  Mit Leerzeichen  \"\r\n"
    u"Empty=\r\n"
    u"Bare key\r\n"
    u"Position=Position\r\n"
    u"Position=Second\r\n"
    u"\r\n"
    u"[Other]\r\n"
    u"Stop=Anhalten\r\n"
    u"[language string]\r\n"
    u"Stop=Never seen\r\n";

const char* const kEncodingNames[] = {"Utf8", "Utf8Bom", "Utf16Le", "Utf16Be", "Utf16LeNoBom"};

// GoogleTest puts this text into the test name, which allows only letters, digits and underscores
// and must be unique within the suite.
std::string EncodingName(const testing::TestParamInfo<Enc>& info)
{
    return kEncodingNames[int(info.param)];
}

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Enc. Failure messages then show the encoding's name instead of its number.
void PrintTo(Enc enc, std::ostream* os)
{
    *os << kEncodingNames[int(enc)];
}

class ProfileEncodingTest : public ProfileFileTest, public testing::WithParamInterface<Enc> {};

TEST_P(ProfileEncodingTest, SentenceKeysFollowTheLookupRules)
{
    std::string path = Write("de_DE.ini", Encode(kLanguageFile, GetParam()));
    auto read = [&](std::u16string_view section, std::u16string_view key) {
        return ReadProfileString(path, section, key, u"<default>");
    };
    EXPECT_EQ(read(u"Language String", u"After change language settings please restart program"),
              u"Nach dem Ändern der Sprache bitte das Programm neu starten");
    // Sections and keys without regard to case or surrounding blanks.
    EXPECT_EQ(read(u"LANGUAGE STRING", u"open file"), u"Datei öffnen");
    // The blanks here are in the caller's arguments, not in the file, so both sides have to be
    // trimmed.
    EXPECT_EQ(read(u" language string ", u" Open File "), u"Datei öffnen");
    // Quotes are removed and the blanks inside them stay, whereas the unquoted value of Open File
    // loses its surrounding blanks.
    EXPECT_EQ(read(u"Language String", u"Quoted"), u"  Mit Leerzeichen  ");
    // Empty, bare and missing keys give the default.
    EXPECT_EQ(read(u"Language String", u"Empty"), u"<default>");
    EXPECT_EQ(read(u"Language String", u"Bare key"), u"<default>");
    EXPECT_EQ(read(u"Language String", u"Missing"), u"<default>");
    // First key of the first matching section only.
    EXPECT_EQ(read(u"Language String", u"Position"), u"Position");
    // Stop stands in [Other] and in the second [language string]. If sections of the same name
    // were merged, this would give "Never seen".
    EXPECT_EQ(read(u"Language String", u"Stop"), u"<default>");
    EXPECT_EQ(read(u"Other", u"Stop"), u"Anhalten");
    EXPECT_EQ(read(u"Missing", u"Stop"), u"<default>");
    // The comment line stands before the first header and is not a key of this section.
    EXPECT_EQ(read(u"Language String", u"; translated texts"), u"<default>");
}

TEST_P(ProfileEncodingTest, WriteKeepsEncodingAndOtherLines)
{
    std::string path = Write("Config.ini", Encode(kLanguageFile, GetParam()));
    // The three writes cover the three cases: change an existing key, add a key to an existing
    // section, and add a section at the end.
    ASSERT_TRUE(WriteProfileString(path, u"other", u"STOP", u"Halt"));
    ASSERT_TRUE(WriteProfileString(path, u"Language String", u"New key", u"Neu"));
    ASSERT_TRUE(WriteProfileString(path, u"Config", u"UIMode", u"2"));

    CProfileFile file;
    // Loading anew checks what reached the disk.
    ASSERT_TRUE(file.Load(path));
    Enc enc = GetParam();
    // Little-endian text without a mark falls into the last branch, since after a write it is
    // reported as plain Utf16Le.
    CProfileFile::Encoding expected = enc == Enc::Utf8      ? CProfileFile::Encoding::Utf8
                                      : enc == Enc::Utf8Bom ? CProfileFile::Encoding::Utf8Bom
                                      : enc == Enc::Utf16Be ? CProfileFile::Encoding::Utf16Be
                                                            : CProfileFile::Encoding::Utf16Le;
    EXPECT_EQ(file.FileEncoding(), expected);
    EXPECT_EQ(file.Find(u"Other", u"Stop"), u"Halt");
    EXPECT_EQ(file.Find(u"Language String", u"New key"), u"Neu");
    EXPECT_EQ(file.Find(u"Config", u"UIMode"), u"2");
    EXPECT_EQ(file.Find(u"Language String", u"Open File"), u"Datei öffnen");

    // The key kept its spelling, went in place, and the rest is untouched.
    std::u16string expectedText = kLanguageFile;
    // "Stop=Anhalten" is 13 units long. The find stops at its first occurrence, which is the line
    // in [Other], and the key stays "Stop" although the write named it "STOP".
    expectedText.replace(expectedText.find(u"Stop=Anhalten"), 13, u"Stop=Halt");
    // "Position=Second\r\n" is 17 units long, so the new line goes right behind the section's last
    // entry and ahead of the blank line that separates it from [Other].
    expectedText.replace(expectedText.find(u"Position=Second\r\n") + 17, 0, u"New key=Neu\r\n");
    expectedText += u"\r\n[Config]\r\nUIMode=2\r\n";
    // A file that came without a mark has gained one by being written, so the expected bytes are
    // those of the marked form.
    std::vector<uint8_t> want = Encode(expectedText, enc == Enc::Utf16LeNoBom ? Enc::Utf16Le : enc);
    EXPECT_EQ(Bytes(path), want);
}

INSTANTIATE_TEST_SUITE_P(Encodings, ProfileEncodingTest,
                         testing::Values(Enc::Utf8, Enc::Utf8Bom, Enc::Utf16Le, Enc::Utf16Be, Enc::Utf16LeNoBom),
                         EncodingName);

TEST_F(ProfileFileTest, ValuesAndDefaultsAreCutToTheBuffer)
{
    std::u16string longValue(300, u'x');
    std::u16string longKey(300, u'k');
    std::string path = Write("long.ini", Encode(u"[S]\nv=" + longValue + u"\n", Enc::Utf8));
    EXPECT_EQ(ReadProfileString(path, u"S", u"v", u""), std::u16string(259, u'x'));
    // The long key is not in the file, so the default comes back, and it is subject to the same
    // limit of 259 UTF-16 units as a stored value.
    EXPECT_EQ(ReadProfileString(path, u"S", longKey, longKey), std::u16string(259, u'k'));
    // A pair is not split at the cut.
    std::u16string pairs = std::u16string(258, u'a') + u"\U0001F600";
    EXPECT_EQ(ReadProfileString(path, u"S", u"none", pairs), std::u16string(258, u'a'));
}

TEST_F(ProfileFileTest, IntegersFollowTheProfileIntegerRules)
{
    std::string path = Write("Config.ini",
                             Encode(u"[Config]\nShowEDR_Left=-190\nA= 42abc\nB=abc\nC=\nD=4294967295\nE=+7\nF=\"12\"\n",
                                    Enc::Utf8));
    // Parsing skips leading blanks and stops at the first character that is not a digit, so "
    // 42abc" gives 42. Text without digits gives 0, but an empty value counts as missing and gives
    // the default 55. 4294967295 wraps to -1 in 32 bits.
    struct Case {
        const char16_t* key;
        int32_t want;
    } cases[] = {{u"ShowEDR_Left", -190}, {u"A", 42},  {u"B", 0},  {u"C", 55},
                 {u"D", -1},              {u"E", 7},   {u"F", 12}, {u"Missing", 55}};
    for (const Case& c : cases)
        EXPECT_EQ(ReadProfileInt(path, u"config", c.key, 55), c.want) << Utf16ToUtf8(c.key);
}

TEST_F(ProfileFileTest, MissingFilesReadAsEmptyAndWritesCreateThem)
{
    std::string path = (dir_ / "Config.ini").string();
    // Reading a file that does not exist is no error; the caller's default comes back.
    EXPECT_EQ(ReadProfileString(path, u"Config", u"BackupPath", u"C:\\RevovAvi"), u"C:\\RevovAvi");
    EXPECT_EQ(ReadProfileInt(path, u"Config", u"AutoPlay", 1), 1);
    ASSERT_TRUE(WriteProfileString(path, u"Config", u"Language File", u"de_DE"));
    ASSERT_TRUE(WriteProfileString(path, u"Channel-02", u"EnableAudio", u"1"));
    // A newly created file is UTF-8 without a mark and has CRLF line endings, and a blank line
    // separates the second section from the first.
    std::vector<uint8_t> bytes = Bytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "[Config]\r\nLanguage File=de_DE\r\n\r\n[Channel-02]\r\nEnableAudio=1\r\n");
}

TEST_F(ProfileFileTest, AWriteThroughALinkKeepsTheLink)
{
    // The file uses plain LF endings, and the comparison below shows that changing a value keeps
    // them.
    std::string target = Write("shared.ini", Encode(u"[Config]\nA=1\n", Enc::Utf8));
    fs::create_symlink(target, dir_ / "Config.ini");
    ASSERT_TRUE(WriteProfileString((dir_ / "Config.ini").string(), u"Config", u"A", u"2"));
    // Replacing the file by renaming a new one over the given path would turn the link into a
    // regular file and leave the target unchanged.
    EXPECT_TRUE(fs::is_symlink(dir_ / "Config.ini"));
    EXPECT_EQ(Bytes(target), Encode(u"[Config]\nA=2\n", Enc::Utf8));
}

TEST_F(ProfileFileTest, UnsafeWritesAreRefused)
{
    std::string path = Write("Config.ini", Encode(u"[Config]\nA=1\n", Enc::Utf8));
    // Written as is, the line break would end the entry and the rest would read back as a section
    // header.
    EXPECT_FALSE(WriteProfileString(path, u"Config", u"A", u"1\r\n[Evil]"));
    // "A=B=1" would read back as key A with value "B=1", so the key could not be found again. A
    // closing bracket in a section name would likewise end its header early.
    EXPECT_FALSE(WriteProfileString(path, u"Config", u"A=B", u"1"));
    EXPECT_FALSE(WriteProfileString(path, u"Con]fig", u"A", u"1"));
    EXPECT_FALSE(WriteProfileString(path, u"Config", u"  ", u"1"));
    EXPECT_EQ(Bytes(path), Encode(u"[Config]\nA=1\n", Enc::Utf8));
    // A path that is there but cannot be read is never replaced.
    fs::create_directory(dir_ / "folder.ini");
    EXPECT_FALSE(WriteProfileString((dir_ / "folder.ini").string(), u"Config", u"A", u"1"));
    EXPECT_TRUE(fs::is_directory(dir_ / "folder.ini"));
}

TEST_F(ProfileFileTest, BrokenUtf8ReadsAsLatin1)
{
    // In UTF-8, 0xE4 announces two continuation bytes, but an "n" follows, so the text is invalid.
    // In Latin-1 the same byte is ä.
    std::vector<uint8_t> bytes = {'[', 'L', ']', '\n', 'k', '=', 'R', 'u', 'm', 0xE4, 'n', 'i', 's', 'c', 'h', '\n'};
    std::string path = Write("latin1.ini", bytes);
    EXPECT_EQ(ReadProfileString(path, u"L", u"k", u""), u"Rumänisch");
}

}  // namespace
