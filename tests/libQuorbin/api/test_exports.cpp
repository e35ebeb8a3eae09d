// The exported interface: the symbol table of the shared library, the
// singletons' lifetime and the last-error codes.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Quorbin.h"
#include "api/LibraryState.h"
#include "support/TaskFixture.h"

namespace {

// Both ExportTable tests measure the built library against this one list, first by looking each
// name up with dlsym, then by requiring the set of defined dynamic symbols to equal it. An export
// added to or removed from the library therefore needs the same edit here. The remaining tests
// call the functions directly, and the Library fixture brings the shared state back to
// uninitialised around each of them.
const char* const kExports[] = {
    "Quorbin_Init", "Quorbin_Unit", "Quorbin_GetLastError", "Quorbin_SetLog", "Quorbin_WriteLog",
    "Quorbin_Refresh", "Quorbin_GetDiskNum", "Quorbin_GetNewDiskNum", "Quorbin_GetDiskCap",
    "Quorbin_Read", "Quorbin_Write", "Quorbin_Format", "Quorbin_Restore",
    "Quorbin_LoadDiskFileByDate", "Quorbin_IsLoadDiskFileByDate", "Quorbin_IsDateExitRecord",
    "Quorbin_GetFileFirstDate", "Quorbin_GetFileNextDate", "Quorbin_GetFileLastDate",
    "Quorbin_GetFirstChannel", "Quorbin_GetNextChannel", "Quorbin_CreateFileFinder",
    "Quorbin_GetFirstFile", "Quorbin_GetNextFile", "Quorbin_QueryChannelFileSize",
    "Quorbin_GetPicBuff", "Quorbin_ExtractFile", "Quorbin_ExtractFrameInfo",
    "Quorbin_ExportInfoData", "Quorbin_ExportInfoFrame", "Quorbin_StartPlay",
    "Quorbin_LocalStartPlay", "Quorbin_StopPlay", "Quorbin_PausePlay", "Quorbin_GetPlayStatus",
    "Quorbin_GetPlaySpeed", "Quorbin_SetPlaySpeed", "Quorbin_SetPlayMode", "Quorbin_SetNextFrame",
    "Quorbin_SetPrevFrame", "Quorbin_BindChannelWnd", "Quorbin_SetInfoCallBack",
    "Quorbin_OpenSound", "Quorbin_CloseSound", "Quorbin_IsSounding", "Quorbin_GetVolume",
    "Quorbin_SetVolume", "Quorbin_CapturePic", "Quorbin_StartRecord", "Quorbin_StopRecord",
    "Quorbin_IsRecording", "Quorbin_GetColor", "Quorbin_SetColor", "Quorbin_AddLocalDir",
    "Quorbin_DelLocalDir", "Quorbin_GetLocalFirstChannel", "Quorbin_GetLocalNextChannel",
    "Quorbin_GetLocalFileFirstDate", "Quorbin_GetLocalFileNextDate",
    "Quorbin_CreateLocalFileFinder", "Quorbin_GetLocalFirstFile", "Quorbin_GetLocalNextFile",
};

// Runs nm on the library and keeps the last field of each output line. If the command can't be
// started the set comes back empty, which fails the comparison with the table instead of passing
// unnoticed.
std::set<std::string> DynamicSymbols(const char* library)
{
    std::set<std::string> names;
    // Without --defined-only the list would also hold the symbols the library imports, such as
    // those from libc, and they would count as exports.
    const std::string cmd = std::string("nm -D --defined-only ") + library;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return names;
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        // A line has the form "0000000000001139 T Quorbin_Init", so the text after the last space
        // is the name.
        const size_t space = s.rfind(' ');
        if (space != std::string::npos)
            names.insert(s.substr(space + 1));
    }
    pclose(p);
    return names;
}

TEST(ExportTable, SharedLibraryResolvesEveryExport)
{
    // RTLD_NOW resolves the library's undefined functions during loading, so a missing dependency
    // fails here and not at some later call.
    void* lib = dlopen(QUORBIN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    // This has to stop the test: with glibc a null handle means the default search scope, where
    // dlsym could find the names outside the library.
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : kExports)
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    dlclose(lib);
}

TEST(ExportTable, SharedLibraryExportsNothingElse)
{
    const std::set<std::string> expected(std::begin(kExports), std::end(kExports));
    // The set drops duplicates, so a name listed twice would go unnoticed in the comparison below;
    // equal sizes rule that out.
    ASSERT_EQ(expected.size(), std::size(kExports));
    EXPECT_EQ(DynamicSymbols(QUORBIN_LIBRARY_PATH), expected);
}

// Every test starts and ends with the library uninitialised.
class Library : public ::testing::Test {
protected:
    // Unit's result is ignored because it returns false when nothing was initialised. That failing
    // call also stores -100, so a test that relies on the last error sets it first or checks it
    // right after a call.
    void SetUp() override
    {
        Quorbin_Unit();
        SetOsError(0);
    }
    // Runs after a failed ASSERT too, so a test that stops early doesn't hand an initialised
    // library to the next one.
    void TearDown() override
    {
        Quorbin_Unit();
        SetOsError(0);
    }
};

TEST_F(Library, DiskCallsBeforeInitFailWithNotInitialised)
{
    const DISK_FILE_DATE day{2025, 1, 31};
    DISK_FILE_DATE out{};
    DISK_FILE_DATETIME at{2025, 1, 31, 12, 0, 0, 0};
    char sector[512];

    EXPECT_EQ(Quorbin_GetDiskNum(), -100);
    EXPECT_EQ(Quorbin_GetLastError(), -100);
    EXPECT_EQ(Quorbin_GetNewDiskNum(), -100);
    EXPECT_EQ(Quorbin_GetFirstChannel(0, day), -100);
    EXPECT_EQ(Quorbin_GetNextChannel(0, day), -100);

    struct Case {
        const char* name;
        bool result;
    };
    // The calls happen here, in order, while the array is being filled; the loop below only
    // reports the stored results by name.
    const Case cases[] = {
        {"Refresh", Quorbin_Refresh(true)},
        {"Read", Quorbin_Read(0, 1, 0, sector)},
        {"Write", Quorbin_Write(0, 1, 0, sector)},
        {"Format", Quorbin_Format(0, false)},
        {"Restore", Quorbin_Restore(0)},
        {"LoadDiskFileByDate", Quorbin_LoadDiskFileByDate(0, day)},
        {"IsDateExitRecord", Quorbin_IsDateExitRecord(0, day)},
        {"GetFileFirstDate", Quorbin_GetFileFirstDate(0, &out)},
        {"GetFileLastDate", Quorbin_GetFileLastDate(0, &out)},
        {"StartPlay", Quorbin_StartPlay(0, &at, 0, 0, false)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(c.result) << c.name;
    // The earlier calls have already left -100 behind. Clearing it shows that Write stores the
    // code itself.
    SetLastErrorCode(0);
    EXPECT_FALSE(Quorbin_Write(0, 1, 0, sector));
    EXPECT_EQ(Quorbin_GetLastError(), -100);
    EXPECT_EQ(Quorbin_CreateFileFinder(0, 0, day, 1), nullptr);
}

TEST_F(Library, DiskCapBeforeInitAnswersMinus100AndKeepsLastError)
{
    SetLastErrorCode(-96);
    // The return type is unsigned, so -100 arrives as 2^64 - 100, or 18446744073709551516. The -96
    // planted beforehand differs from it, which shows that this call leaves the last error alone.
    EXPECT_EQ(Quorbin_GetDiskCap(0), static_cast<uint64_t>(int64_t{-100}));
    EXPECT_EQ(Quorbin_GetLastError(), -96);
}

TEST_F(Library, InitAndUnitPairUp)
{
    EXPECT_TRUE(Quorbin_Init(0, 0));
    EXPECT_EQ(Quorbin_GetLastError(), 0);
    EXPECT_FALSE(Quorbin_Init(1, 2)) << "second Init";
    // Zero rather than -100 shows that the refused second Init left the library initialised.
    EXPECT_EQ(Quorbin_GetDiskNum(), 0);
    EXPECT_TRUE(Quorbin_Unit());
    EXPECT_EQ(Quorbin_GetLastError(), 0);
    EXPECT_FALSE(Quorbin_Unit());
    EXPECT_EQ(Quorbin_GetLastError(), -100);
    // A fresh Init after Unit starts over.
    EXPECT_TRUE(Quorbin_Init(0, 0));
}

TEST_F(Library, UnknownDiskAfterInit)
{
    ASSERT_TRUE(Quorbin_Init(0, 0));
    const DISK_FILE_DATE day{2025, 1, 31};
    char sector[512];

    EXPECT_EQ(Quorbin_GetFirstChannel(7, day), -96);
    EXPECT_EQ(Quorbin_GetLastError(), -96);
    // Reset before each further call, otherwise the -96 from the previous one would satisfy the
    // next check.
    SetLastErrorCode(0);
    // An unknown disk gives -1 as an unsigned value, while an uninitialised library gives -100, so
    // a caller has two failure values to tell from a real capacity.
    EXPECT_EQ(Quorbin_GetDiskCap(7), ~uint64_t{0});
    EXPECT_EQ(Quorbin_GetLastError(), -96);
    SetLastErrorCode(0);
    EXPECT_FALSE(Quorbin_Read(7, 1, 0, sector));
    EXPECT_EQ(Quorbin_GetLastError(), -96);
    SetLastErrorCode(0);
    EXPECT_FALSE(Quorbin_LoadDiskFileByDate(7, day));
    EXPECT_EQ(Quorbin_GetLastError(), -96);

    const DISK_FILE_TIMESPAN span{{2025, 1, 31, 0, 0, 0, 0}, {2025, 1, 31, 23, 59, 59, 0}};
    EXPECT_EQ(Quorbin_QueryChannelFileSize(7, 3, &span), 0xFFFFFFFFu);
    EXPECT_EQ(Quorbin_ExtractFile(7, 3, 0, &span, "/tmp", nullptr, nullptr), -1);
}

TEST_F(Library, RefreshWithoutDrivesFindsNone)
{
    ASSERT_TRUE(Quorbin_Init(0, 0));
    EXPECT_FALSE(Quorbin_Refresh(true));
    // Finding no drive makes Refresh return false but doesn't end the initialised state, which
    // would answer -100 here.
    EXPECT_EQ(Quorbin_GetDiskNum(), 0);
}

TEST_F(Library, OsErrorHidesTheLibraryCodeWhilePositive)
{
    EXPECT_EQ(Quorbin_GetDiskNum(), -100);
    // A positive OS error is reported in place of the library code but doesn't overwrite it: -100
    // shows again once the OS error is back to 0.
    SetOsError(5);
    EXPECT_EQ(Quorbin_GetLastError(), 5);
    SetOsError(0);
    EXPECT_EQ(Quorbin_GetLastError(), -100);
}

TEST_F(Library, UnknownLocalFolderHandleAnswersMinus86WithoutStoringIt)
{
    // Its address serves as a non-null handle that AddLocalDir never returned.
    int bogus = 0;
    const DISK_FILE_DATE day{2025, 1, 31};
    DISK_FILE_DATE out{};
    DISK_FILE_INFO info{};
    SetLastErrorCode(0);
    EXPECT_EQ(Quorbin_GetLocalFirstChannel(&bogus, day), -86);
    // The library is uninitialised here, yet the answer is -86 and not -100: the local folder
    // calls judge the handle without needing Init.
    EXPECT_EQ(Quorbin_GetLocalNextChannel(nullptr, day), -86);
    // The error code comes back as a pointer value, so a caller that tests only for null would
    // take it for a finder.
    EXPECT_EQ(Quorbin_CreateLocalFileFinder(&bogus, 0, day),
              reinterpret_cast<void*>(static_cast<intptr_t>(-86)));
    EXPECT_FALSE(Quorbin_GetLocalFileFirstDate(&bogus, &out));
    EXPECT_FALSE(Quorbin_GetLocalFirstFile(nullptr, &bogus, 0, day, &info));
    EXPECT_FALSE(Quorbin_LocalStartPlay(&bogus, nullptr, 0, 0, false));
    EXPECT_FALSE(Quorbin_DelLocalDir(&bogus));
    EXPECT_EQ(Quorbin_GetLastError(), 0);
}

TEST_F(Library, LocalFolderAddsBeforeInitOnceAndOnlyWithAnIndex)
{
    // mkdtemp writes the final name over the XXXXXX, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/quorbin-localXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    EXPECT_EQ(Quorbin_AddLocalDir(nullptr), nullptr);
    EXPECT_EQ(Quorbin_AddLocalDir(dir), nullptr) << "no index.dat";
    // The temporary stream closes at the end of the statement, so the file exists before the next
    // call. An empty index is enough for the folder to be accepted.
    std::ofstream(std::string(dir) + "/index.dat") << "";
    void* handle = Quorbin_AddLocalDir(dir);
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(Quorbin_AddLocalDir(dir), nullptr) << "same folder twice";
    EXPECT_TRUE(Quorbin_DelLocalDir(handle));
    EXPECT_FALSE(Quorbin_DelLocalDir(handle));
    // rmdir removes only an empty directory, so the index has to go first.
    std::remove((std::string(dir) + "/index.dat").c_str());
    rmdir(dir);
}

TEST_F(Library, ChannelControlsWithoutPlayers)
{
    // The starting values differ from 50, so the checks below prove that GetColor wrote all four
    // fields.
    DISK_PLAY_COLOR colour{1, 2, 3, 4};
    EXPECT_FALSE(Quorbin_GetColor(3, nullptr));
    EXPECT_TRUE(Quorbin_GetColor(3, &colour));
    EXPECT_EQ(colour.brightness, 50);
    EXPECT_EQ(colour.contrast, 50);
    EXPECT_EQ(colour.saturation, 50);
    EXPECT_EQ(colour.hue, 50);
    EXPECT_FALSE(Quorbin_SetColor(3, nullptr));
    EXPECT_FALSE(Quorbin_SetColor(3, &colour));

    EXPECT_FALSE(Quorbin_StartRecord(0, nullptr));
    // The window value is just a non-zero number cast to a handle. A negative channel and a null
    // window are each refused, and the valid pair is accepted even before Init.
    EXPECT_FALSE(Quorbin_BindChannelWnd(-1, reinterpret_cast<HWND>(0x400001)));
    EXPECT_FALSE(Quorbin_BindChannelWnd(0, nullptr));
    EXPECT_TRUE(Quorbin_BindChannelWnd(0, reinterpret_cast<HWND>(0x400001)));
    EXPECT_TRUE(Quorbin_SetInfoCallBack(nullptr, nullptr));

    // With nothing playing, stopping and setting the mode succeed, while pausing, resuming and
    // changing speed fail.
    EXPECT_TRUE(Quorbin_StopPlay());
    EXPECT_FALSE(Quorbin_PausePlay(true));
    EXPECT_FALSE(Quorbin_PausePlay(false));
    EXPECT_FALSE(Quorbin_SetPlaySpeed(1));
    EXPECT_TRUE(Quorbin_SetPlayMode(1));
    EXPECT_EQ(Quorbin_GetPlayStatus(), 0);
    EXPECT_EQ(Quorbin_GetPlaySpeed(), 0);
    EXPECT_EQ(Quorbin_GetVolume(0), 0);
    EXPECT_FALSE(Quorbin_OpenSound(0));
    EXPECT_FALSE(Quorbin_CapturePic(0, 0, "/tmp/x.bmp"));
}

// The names of the process's threads.
std::multiset<std::string> Threads()
{
    // A multiset, because threads can share a name and each one has to count.
    std::multiset<std::string> names;
    // Linux keeps one directory per thread here, with the thread's name in its comm file.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(entry.path() / "comm"), name);
        names.insert(name);
    }
    return names;
}

std::string Joined(const std::multiset<std::string>& names)
{
    std::string s;
    for (const std::string& n : names)
        s += n + " ";
    return s;
}

// Unit stops the players and the info timer with a flag and a join: no
// library thread outlives it.
TEST_F(Library, UnitLeavesNoLibraryThreadRunning)
{
    // Five seconds of pictures from 2026-03-14 08:00:00.
    std::vector<uint8_t> stream;
    std::string why;
    // The start time is in UTC seconds: midnight of that day is 1773446400, and eight hours add
    // 28800.
    ASSERT_TRUE(WriteTestRecord(5 * kTestRate, 0, 1773475200u, &stream, &why)) << why;
    char dir[] = "/tmp/quorbin-threadsXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string folder = dir;
    // Used both as the path below the folder and as the index entry, so the two can't drift apart.
    // The leading slash lets it be appended directly to the folder name.
    const std::string line = "/2026_03_14/01/080000_080004[N].h264";
    std::filesystem::create_directories(folder + "/2026_03_14/01");
    std::ofstream(folder + line, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
    std::ofstream(folder + "/index.dat") << line << "\n";

    std::thread([] {}).join();  // a sanitizer's helper thread starts with the first thread
    const std::multiset<std::string> before = Threads();
    ASSERT_TRUE(Quorbin_Init(0, 0));
    void* local = Quorbin_AddLocalDir(folder.c_str());
    ASSERT_NE(local, nullptr);
    // One second into the recording, so playback starts inside the file's range.
    DISK_FILE_DATETIME at{2026, 3, 14, 8, 0, 1, 0};
    Quorbin_LocalStartPlay(local, &at, 0, 0, false);
    EXPECT_GT(Threads().size(), before.size()) << "play started no thread";
    // Gives the threads time to get to work, so that Unit has to stop running threads and not ones
    // just created.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(Quorbin_Unit());
    // Comparing names as well as the count also catches a library thread that has taken the place
    // of one from the baseline.
    EXPECT_EQ(Threads(), before) << Joined(Threads()) << "/ " << Joined(before);
    // Comes after Unit, when playback no longer needs the files.
    std::filesystem::remove_all(folder);
}

TEST_F(Library, PictureBufferTooSmallFailsAtOnce)
{
    ASSERT_TRUE(Quorbin_Init(0, 0));
    char buf[16];
    int len = 0;
    // The 16 repeats the size of buf, so the two must change together.
    EXPECT_FALSE(Quorbin_GetPicBuff(0, 0, 1, buf, 16, &len));
}

}  // namespace
