/*
 * Runs CLocalDir against an index.dat text file, in which each line names one recording by day,
 * channel folder and time span. A test writes the index into a temporary folder, opens a CLocalDir
 * on it and compares what it lists. The helpers walk days, then channels, then files, and the
 * cursors for days and channels live in the CLocalDir, so a "next" call continues the walk of the
 * last "first" call. Channel folders count from 01 in the text but from 0 in the calls. The last
 * test takes the same walk through the exported functions.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Quorbin.h"
#include "storage/CLocalDir.h"

namespace {

// A backup folder under a fresh temporary directory.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/quorbin_localdir_XXXXXX";
        const char* made = mkdtemp(pattern);
        // EXPECT and not ASSERT: the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_NE(made, nullptr);
        // Building a std::string from a null pointer is undefined, hence the stand-by path when
        // mkdtemp fails.
        m_path = made != nullptr ? made : "/nonexistent";
    }
    ~TempFolder()
    {
        std::error_code ec;
        // The error_code overload reports a failed removal through ec, so the destructor does not
        // throw for it.
        std::filesystem::remove_all(m_path, ec);
    }
    // A copy would remove the same folder a second time, while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }

    // Replaces the whole index. Binary mode keeps "\r\n" and embedded NUL bytes as given, and the
    // stream closes on return, so a CLocalDir opened afterwards sees every byte.
    void WriteIndex(const std::string& bytes) const
    {
        std::ofstream out(m_path + "/index.dat", std::ios::binary | std::ios::trunc);
        out << bytes;
    }

private:
    std::string m_path;
};

// Fields are narrowed but not range-checked, so a test can build an impossible date such as month
// 0.
DISK_FILE_DATE Date(int year, int month, int day)
{
    DISK_FILE_DATE d{};
    d.year = year;
    d.month = static_cast<uint16_t>(month);
    d.day = static_cast<uint16_t>(day);
    return d;
}

// Lists the file names of one channel and day in the order the finder yields them. A channel
// without files gives a null finder, which GetFirstFile refuses, so the result is then empty. Each
// name is copied before the next call reuses out.
std::vector<std::string> Names(CLocalDir& dir, int channel, DISK_FILE_DATE day)
{
    std::vector<std::string> names;
    void* finder = dir.CreateFileFinder(channel, day);
    DISK_FILE_INFO out{};
    for (bool ok = dir.GetFirstFile(finder, channel, day, &out); ok;
         ok = dir.GetNextFile(finder, channel, day, &out))
        names.emplace_back(out.name);
    return names;
}

// Collects channels until the -1 that marks the end. Zero is a valid channel, so the loop tests
// for c >= 0.
std::vector<int> Channels(CLocalDir& dir, DISK_FILE_DATE day)
{
    std::vector<int> channels;
    for (int c = dir.GetFirstChannel(day); c >= 0; c = dir.GetNextChannel(day))
        channels.push_back(c);
    return channels;
}

// Packs each date into one decimal number, so that lists compare easily: 2024, 5, 6 becomes 2024 *
// 10000 + 5 * 100 + 6 = 20240506.
std::vector<uint32_t> Days(CLocalDir& dir)
{
    std::vector<uint32_t> days;
    DISK_FILE_DATE d{};
    for (bool ok = dir.GetFileFirstDate(&d); ok; ok = dir.GetFileNextDate(&d))
        days.push_back(static_cast<uint32_t>(d.year) * 10000u + d.month * 100u + d.day);
    return days;
}

// Counts files over all days and channels. Each helper finishes its walk and returns a list before
// the next one starts, so the cursors inside dir are not disturbed halfway.
size_t FileCount(CLocalDir& dir)
{
    size_t n = 0;
    for (uint32_t day : Days(dir)) {
        // Undoes the packing of Days: 20240506 / 10000 = 2024, 20240506 / 100 % 100 = 5 and
        // 20240506 % 100 = 6.
        DISK_FILE_DATE d = Date(static_cast<int>(day / 10000), day / 100 % 100, day % 100);
        for (int c : Channels(dir, d))
            n += Names(dir, c, d).size();
    }
    return n;
}

// Folder 03 is channel 2 in the calls. Without its NUL the line is 36 characters long.
const char kLine[] = "/2024_05_06/03/101500_102959[A].h264";

}  // namespace

TEST(LocalDir, LineBecomesRecordUnderItsDayAndChannelKey)
{
    TempFolder folder;
    folder.WriteIndex(std::string(kLine) + "\n");
    CLocalDir dir(folder.Path().c_str());

    // The key is the packed date times 100 plus the zero-based channel: 20240506 * 100 + 2 =
    // 2024050602.
    CChannelDayFiles* files = dir.FindDayFiles(2024050602u);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->GetKey(), 2024050602u);
    void* finder = files->CreateFinder(true);
    DISK_FILE_INFO info{};
    ASSERT_TRUE(files->GetFirst(finder, &info));
    // The stored name is the folder path followed directly by the line, whose leading slash joins
    // the two.
    EXPECT_EQ(std::string(info.name), folder.Path() + kLine);
    EXPECT_EQ(info.av, DISK_FILE_AV_LOCAL);
    EXPECT_EQ(info.kind, 1);
    // The index line carries no size, and no disk position either, so those fields are expected to
    // be zero.
    EXPECT_EQ(info.lengthKB, 0u);
    EXPECT_EQ(info.startHour, 10);
    EXPECT_EQ(info.startMinute, 15);
    EXPECT_EQ(info.startSecond, 0);
    EXPECT_EQ(info.endHour, 10);
    EXPECT_EQ(info.endMinute, 29);
    EXPECT_EQ(info.endSecond, 59);
    EXPECT_EQ(info.firstCluster, 0u);
    EXPECT_EQ(info.disk, 0);
    EXPECT_EQ(info.partition, 0);
    EXPECT_FALSE(files->GetNext(finder, &info));

    // The same record has to be reachable by channel and date, without building the key by hand.
    EXPECT_EQ(Names(dir, 2, Date(2024, 5, 6)), std::vector<std::string>{folder.Path() + kLine});
}

TEST(LocalDir, KindLetters)
{
    // Eight capital letters map to 1 to 8. Another character, such as a lower-case 'a' or even
    // ']', gives kind 0, but the record is still listed.
    const struct {
        char letter;
        int kind;
    } cases[] = {{'A', 1}, {'M', 2}, {'C', 3}, {'H', 4}, {'I', 5}, {'S', 6},
                 {'F', 7}, {'N', 8}, {'R', 0}, {'a', 0}, {']', 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letter);
        TempFolder folder;
        folder.WriteIndex(std::string("/2024_05_06/01/101500_102959[") + c.letter + "].h264\n");
        CLocalDir dir(folder.Path().c_str());
        void* finder = dir.CreateFileFinder(0, Date(2024, 5, 6));
        DISK_FILE_INFO info{};
        ASSERT_TRUE(dir.GetFirstFile(finder, 0, Date(2024, 5, 6), &info));
        EXPECT_EQ(info.kind, c.kind);
    }
}

// The index names folder 04 before 01, yet the walk has to give 0 and then 3. Folder 02 belongs to
// the next day and must not show up.
TEST(LocalDir, ChannelsOfADayInOrderThenMinusOne)
{
    TempFolder folder;
    folder.WriteIndex(
        "/2024_05_06/04/080000_080959[N].h264\n"
        "/2024_05_06/01/080000_080959[N].h264\n"
        "/2024_05_07/02/080000_080959[N].h264\n");
    CLocalDir dir(folder.Path().c_str());
    DISK_FILE_DATE day = Date(2024, 5, 6);
    EXPECT_EQ(dir.GetFirstChannel(day), 0);
    EXPECT_EQ(dir.GetNextChannel(day), 3);
    EXPECT_EQ(dir.GetNextChannel(day), -1);
    // Asking again after the end keeps giving -1 and does not start over.
    EXPECT_EQ(dir.GetNextChannel(day), -1);
    EXPECT_EQ(dir.GetFirstChannel(Date(2024, 5, 8)), -1);
    EXPECT_EQ(Channels(dir, Date(2024, 5, 7)), std::vector<int>{1});
}

// Six lines cover three days, two lines each, in mixed order. A repeated day must not be reported
// twice.
TEST(LocalDir, DaysComeOnceInAscendingOrderWhateverTheLineOrder)
{
    TempFolder folder;
    folder.WriteIndex(
        "/2024_06_01/02/080000_080959[N].h264\n"
        "/2023_12_31/01/080000_080959[N].h264\n"
        "/2024_05_06/01/080000_080959[N].h264\n"
        "/2024_06_01/01/090000_090959[N].h264\n"
        "/2024_05_06/05/080000_080959[N].h264\n"
        "/2023_12_31/01/100000_100959[N].h264\n");
    CLocalDir dir(folder.Path().c_str());
    EXPECT_EQ(Days(dir), (std::vector<uint32_t>{20231231, 20240506, 20240601}));
    DISK_FILE_DATE d{};
    EXPECT_FALSE(dir.GetFileNextDate(&d));
    // The argument is not read: the walk goes on from its own cursor.
    ASSERT_TRUE(dir.GetFileFirstDate(&d));
    // The last day of the index is passed in on purpose: were it read, nothing would follow it.
    // The cursor stands on 2023-12-31, so the answer is 2024-05-06.
    DISK_FILE_DATE ignored = Date(2024, 6, 1);
    ASSERT_TRUE(dir.GetFileNextDate(&ignored));
    EXPECT_EQ(ignored.year, 2024);
    EXPECT_EQ(ignored.month, 5);
    EXPECT_EQ(ignored.day, 6);
}

// The escapes put single backslashes into the file. The listed name must equal the one that kLine
// with forward slashes gives.
TEST(LocalDir, BackslashesOfTheLineBecomeSlashes)
{
    TempFolder folder;
    folder.WriteIndex("\\2024_05_06\\03\\101500_102959[A].h264\n");
    CLocalDir dir(folder.Path().c_str());
    EXPECT_EQ(Names(dir, 2, Date(2024, 5, 6)), std::vector<std::string>{folder.Path() + kLine});
}

// The comparison is exact, so a '\r' left at the end of a name would fail it. The last line counts
// even when no newline closes it.
TEST(LocalDir, LineEndsAreStrippedWhole)
{
    const std::string second = "/2024_05_06/03/103000_104459[N].h264";
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"LF", std::string(kLine) + "\n" + second + "\n"},
        {"CRLF", std::string(kLine) + "\r\n" + second + "\r\n"},
        {"no final newline", std::string(kLine) + "\n" + second},
        {"CRLF, no final newline", std::string(kLine) + "\r\n" + second},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        folder.WriteIndex(c.bytes);
        CLocalDir dir(folder.Path().c_str());
        EXPECT_EQ(Names(dir, 2, Date(2024, 5, 6)),
                  (std::vector<std::string>{folder.Path() + kLine, folder.Path() + second}));
    }
}

TEST(LocalDir, BadLinesAreSkipped)
{
    // Most entries change one detail of a good line, so each rule of the parser is tried by
    // itself. For the year 4295 the key would be 4295010102, above the 32-bit maximum of
    // 4294967295.
    const char* const bad[] = {
        "",
        "garbage",
        "/2024_05_06/03/101500_102959",            // no kind letter
        "/2024_05_06/03/101500_102959[",           // no kind letter either
        "2024_05_06/03/101500_102959[A].h264",     // no leading separator
        "/2024-05-06/03/101500_102959[A].h264",    // wrong joiner
        "/24_05_06/03/101500_102959[A].h264",      // two-digit year
        "/2024_5_06/03/101500_102959[A].h264",     // one-digit month
        "/2024_05_06/3/101500_102959[A].h264",     // one-digit channel
        "/2024_05_06/ 3/101500_102959[A].h264",    // space for a digit
        "/2024_05_06/-3/101500_102959[A].h264",    // sign for a digit
        "/2024_05_06/00/101500_102959[A].h264",    // channel 00
        "/2024_00_06/03/101500_102959[A].h264",    // month 0
        "/2024_13_06/03/101500_102959[A].h264",    // month 13
        "/2024_05_00/03/101500_102959[A].h264",    // day 0
        "/2024_05_32/03/101500_102959[A].h264",    // day 32
        "/2023_02_29/03/101500_102959[A].h264",    // not a leap year
        "/2024_04_31/03/101500_102959[A].h264",    // April has 30 days
        "/0000_05_06/03/101500_102959[A].h264",    // year 0
        "/4295_01_01/03/101500_102959[A].h264",    // key beyond 32 bits
        "/2024_05_06/03/241500_242959[A].h264",    // hour 24
        "/2024_05_06/03/106000_106959[A].h264",    // minute 60
        "/2024_05_06/03/101560_102959[A].h264",    // second 60
        "/2024_05_06/03/101500_102960[A].h264",    // end second 60
    };
    // Bad and good lines share one index, so a bad line must neither end the reading nor spoil the
    // good lines after it.
    std::string bytes;
    for (const char* line : bad)
        bytes += std::string(line) + "\n";
    // A line too long to read is dropped whole: its tail must not pass as a line.
    for (size_t head : {254, 255, 256, 300})
        bytes += std::string(head, 'x') + kLine + "\n";
    // The NUL is added as a char, since a string literal holding it would be cut off there on
    // conversion. It splits the start time, and a reader that stops at NUL must not accept what is
    // left.
    bytes += std::string("/2024_05_06/03/10") + '\0' + "1500_102959[A].h264\n";
    bytes += "/2024_05_06/01/080000_080959[N].h264\n";
    bytes += "/2024_02_29/99/235959_235959[N].h264\n";  // leap day, channel 99
    // Channel 01 gives the key 42941231 * 100 + 0 = 4294123100, which still fits in 32 bits.
    bytes += "/4294_12_31/01/000000_000000[N].h264\n";  // the last year a key can hold

    TempFolder folder;
    folder.WriteIndex(bytes);
    CLocalDir dir(folder.Path().c_str());
    // Just the days of the three good lines at the end may appear.
    EXPECT_EQ(Days(dir), (std::vector<uint32_t>{20240229, 20240506, 42941231}));
    EXPECT_EQ(Channels(dir, Date(2024, 5, 6)), std::vector<int>{0});
    EXPECT_EQ(Channels(dir, Date(2024, 2, 29)), std::vector<int>{98});
    // One file for each good line; a bad line filed under one of the good days would raise the
    // count.
    EXPECT_EQ(FileCount(dir), 3u);
    // Folder 00 would become channel -1, and 2024050600 - 1 = 2024050599.
    EXPECT_EQ(dir.FindDayFiles(2024050599u), nullptr);  // where channel 00 of the 6th would key
}

// Files are ordered by start time, and an equal start must not make one replace another. Line a
// comes before b as in the index, although b's name sorts lower. The exact repeat of a is listed
// once.
TEST(LocalDir, FilesStartingInTheSameSecondAreAllListed)
{
    TempFolder folder;
    const std::string a = "/2024_05_06/01/100000_100959[N].h264";
    const std::string b = "/2024_05_06/01/100000_100459[A].h264";
    const std::string early = "/2024_05_06/01/090000_095959[N].h264";
    folder.WriteIndex(a + "\n" + b + "\n" + early + "\n" + a + "\n");  // a listed twice
    CLocalDir dir(folder.Path().c_str());
    const std::string p = folder.Path();
    EXPECT_EQ(Names(dir, 0, Date(2024, 5, 6)), (std::vector<std::string>{p + early, p + a, p + b}));
}

TEST(LocalDir, NameThatDoesNotFitIsSkippedAndOneThatFitsKeepsItsEnd)
{
    TempFolder root;
    // sizeof counts the closing NUL, so one is taken off, which leaves 36.
    const size_t lineLength = sizeof kLine - 1;
    // Folder names that make the name area exactly full (255 + NUL) or one over.
    for (size_t total : {size_t{255}, size_t{256}}) {
        SCOPED_TRACE(total);
        std::string folder = root.Path() + "/";
        // Pads the folder name so that path and line together are total characters long. For 255
        // the path has 219 characters and for 256 it has 220.
        folder.append(total - lineLength - folder.size(), 'd');
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        // The temporary stream closes at the end of this statement, so the index is on disk before
        // CLocalDir opens the folder.
        std::ofstream(folder + "/index.dat") << kLine << "\n";
        CLocalDir dir(folder.c_str());
        const std::vector<std::string> names = Names(dir, 2, Date(2024, 5, 6));
        if (total == 255) {
            // The name has to come back uncut, down to its ".h264".
            ASSERT_EQ(names.size(), 1u);
            EXPECT_EQ(names[0], folder + kLine);
        } else {
            EXPECT_TRUE(names.empty());
        }
    }
}

TEST(LocalDir, MissingOrUnreadableIndexGivesAnEmptyFolder)
{
    // The folder starts without an index.dat. Init reports the failure, and the object still
    // answers queries as an empty folder.
    TempFolder folder;
    {
        CLocalDir dir(folder.Path().c_str());
        EXPECT_FALSE(dir.Init());
        DISK_FILE_DATE d{};
        EXPECT_FALSE(dir.GetFileFirstDate(&d));
        EXPECT_EQ(dir.GetFirstChannel(Date(2024, 5, 6)), -1);
    }
    // A directory called index.dat exists but cannot be read as a file. On Linux fopen can open a
    // directory for reading, and only the read itself then fails.
    ASSERT_TRUE(std::filesystem::create_directory(folder.Path() + "/index.dat"));
    CLocalDir dir(folder.Path().c_str());
    EXPECT_FALSE(dir.Refresh());
    DISK_FILE_DATE d{};
    EXPECT_FALSE(dir.GetFileFirstDate(&d));
}

TEST(LocalDir, RefreshRereadsTheIndex)
{
    TempFolder folder;
    folder.WriteIndex(std::string(kLine) + "\n");
    CLocalDir dir(folder.Path().c_str());
    // A finder here proves that the first index was in use before the file is rewritten.
    void* oldFinder = dir.CreateFileFinder(2, Date(2024, 5, 6));
    ASSERT_NE(oldFinder, nullptr);

    folder.WriteIndex("/2024_05_06/03/110000_110959[N].h264\n/2024_05_07/01/110000_110959[N].h264\n");
    EXPECT_TRUE(dir.Refresh());
    EXPECT_EQ(Days(dir), (std::vector<uint32_t>{20240506, 20240507}));
    // The new content replaces the old: kLine is in the same channel and day but is no longer
    // listed.
    EXPECT_EQ(Names(dir, 2, Date(2024, 5, 6)),
              std::vector<std::string>{folder.Path() + "/2024_05_06/03/110000_110959[N].h264"});
}

TEST(LocalDir, FinderLookupsNeedTheirOwnDayAndChannel)
{
    TempFolder folder;
    folder.WriteIndex(std::string(kLine) + "\n/2024_05_06/04/101500_102959[A].h264\n");
    CLocalDir dir(folder.Path().c_str());
    const DISK_FILE_DATE day = Date(2024, 5, 6);
    DISK_FILE_INFO out{};

    EXPECT_EQ(dir.CreateFileFinder(0, day), nullptr);
    EXPECT_EQ(dir.CreateFileFinder(2, Date(2024, 5, 7)), nullptr);
    EXPECT_EQ(dir.CreateFileFinder(-1, day), nullptr);
    // 20240506 * 100 + 102 = 2024050702, which is the key of channel 2 on the 7th.
    EXPECT_EQ(dir.CreateFileFinder(102, day), nullptr);  // would alias another day's key

    void* finder = dir.CreateFileFinder(2, day);
    ASSERT_NE(finder, nullptr);
    // Channel 3 does have a file that day, so the refusal comes from the finder belonging to
    // channel 2.
    EXPECT_FALSE(dir.GetFirstFile(finder, 3, day, &out));  // another channel's list
    EXPECT_FALSE(dir.GetFirstFile(finder, 2, Date(2024, 5, 7), &out));
    EXPECT_FALSE(dir.GetFirstFile(nullptr, 2, day, &out));
    // The refused calls before this one must leave the finder usable.
    EXPECT_TRUE(dir.GetFirstFile(finder, 2, day, &out));

    // A date whose fields are out of range does not reach another day.
    DISK_FILE_DATE aliased = Date(2024, 0, 0);
    aliased.day = 506;  // 2024 * 10000 + 0 * 100 + 506 == 20240506
    EXPECT_EQ(dir.CreateFileFinder(2, aliased), nullptr);
    EXPECT_EQ(dir.GetFirstChannel(aliased), -1);
}

// The folder holds a valid record, so a false result comes from the null output and not from an
// empty list.
TEST(LocalDir, NullOutputsAreRefused)
{
    TempFolder folder;
    folder.WriteIndex(std::string(kLine) + "\n");
    CLocalDir dir(folder.Path().c_str());
    EXPECT_FALSE(dir.GetFileFirstDate(nullptr));
    EXPECT_FALSE(dir.GetFileNextDate(nullptr));
    void* finder = dir.CreateFileFinder(2, Date(2024, 5, 6));
    EXPECT_FALSE(dir.GetFirstFile(finder, 2, Date(2024, 5, 6), nullptr));
}

TEST(LocalDir, ExportsEnumerateAFolder)
{
    TempFolder folder;
    // Mixes both line-end cases: CRLF after the first line and no newline after the last.
    folder.WriteIndex(std::string(kLine) + "\r\n/2024_05_06/01/080000_080959[N].h264");
    void* handle = Quorbin_AddLocalDir(folder.Path().c_str());
    ASSERT_NE(handle, nullptr);

    DISK_FILE_DATE d{};
    ASSERT_TRUE(Quorbin_GetLocalFileFirstDate(handle, &d));
    EXPECT_EQ(d.year, 2024);
    EXPECT_EQ(d.month, 5);
    EXPECT_EQ(d.day, 6);
    // The failed call has to leave d on the 6th, because the calls below go on using it.
    EXPECT_FALSE(Quorbin_GetLocalFileNextDate(handle, &d));
    EXPECT_EQ(Quorbin_GetLocalFirstChannel(handle, d), 0);
    EXPECT_EQ(Quorbin_GetLocalNextChannel(handle, d), 2);
    EXPECT_EQ(Quorbin_GetLocalNextChannel(handle, d), -1);

    // The finder comes from the handle, and the file calls need both, with the finder first.
    void* finder = Quorbin_CreateLocalFileFinder(handle, 2, d);
    DISK_FILE_INFO info{};
    ASSERT_TRUE(Quorbin_GetLocalFirstFile(finder, handle, 2, d, &info));
    EXPECT_EQ(std::string(info.name), folder.Path() + kLine);
    EXPECT_FALSE(Quorbin_GetLocalNextFile(finder, handle, 2, d, &info));
    EXPECT_TRUE(Quorbin_DelLocalDir(handle));
}
