// The disk exports on recorder-simulator images, driven through the shared
// library loaded with dlopen, as a caller of Quorbin.h would.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "Quorbin.h"
#include "support/Recsim.h"

namespace {

using json = nlohmann::json;

// The exports these tests use, resolved from the shared library.
struct Api {
    // Null until Load has opened the library; Library uses this to decide whether to load.
    void* lib = nullptr;
    // The types come from the declarations in Quorbin.h. decltype does not evaluate its operand,
    // so naming the functions here needs no link against the library.
    decltype(&Quorbin_Init) Init;
    decltype(&Quorbin_Unit) Unit;
    decltype(&Quorbin_GetLastError) GetLastError;
    decltype(&Quorbin_Refresh) Refresh;
    decltype(&Quorbin_GetDiskNum) GetDiskNum;
    decltype(&Quorbin_GetNewDiskNum) GetNewDiskNum;
    decltype(&Quorbin_GetDiskCap) GetDiskCap;
    decltype(&Quorbin_Read) Read;
    decltype(&Quorbin_Write) Write;
    decltype(&Quorbin_Format) Format;
    decltype(&Quorbin_Restore) Restore;
    decltype(&Quorbin_GetFileLastDate) GetFileLastDate;
    decltype(&Quorbin_GetFileFirstDate) GetFileFirstDate;
    decltype(&Quorbin_GetFileNextDate) GetFileNextDate;
    decltype(&Quorbin_LoadDiskFileByDate) LoadDiskFileByDate;
    decltype(&Quorbin_IsLoadDiskFileByDate) IsLoadDiskFileByDate;
    decltype(&Quorbin_IsDateExitRecord) IsDateExitRecord;
    decltype(&Quorbin_GetFirstChannel) GetFirstChannel;
    decltype(&Quorbin_GetNextChannel) GetNextChannel;
    decltype(&Quorbin_CreateFileFinder) CreateFileFinder;
    decltype(&Quorbin_GetFirstFile) GetFirstFile;
    decltype(&Quorbin_GetNextFile) GetNextFile;

    // Stores the address of one export in f, cast to the type f already has. The assertion leaves
    // only Bind, so Load goes on and every missing export is reported by name.
    template <class F>
    void Bind(F& f, const char* name)
    {
        f = reinterpret_cast<F>(dlsym(lib, name));
        ASSERT_NE(f, nullptr) << name;
    }
    void Load()
    {
        // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test;
        // RTLD_LOCAL keeps the library's symbols out of later lookups. If this fails, lib stays
        // null and nothing is bound.
        lib = dlopen(QUORBIN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        Bind(Init, "Quorbin_Init");
        Bind(Unit, "Quorbin_Unit");
        Bind(GetLastError, "Quorbin_GetLastError");
        Bind(Refresh, "Quorbin_Refresh");
        Bind(GetDiskNum, "Quorbin_GetDiskNum");
        Bind(GetNewDiskNum, "Quorbin_GetNewDiskNum");
        Bind(GetDiskCap, "Quorbin_GetDiskCap");
        Bind(Read, "Quorbin_Read");
        Bind(Write, "Quorbin_Write");
        Bind(Format, "Quorbin_Format");
        Bind(Restore, "Quorbin_Restore");
        Bind(GetFileLastDate, "Quorbin_GetFileLastDate");
        Bind(GetFileFirstDate, "Quorbin_GetFileFirstDate");
        Bind(GetFileNextDate, "Quorbin_GetFileNextDate");
        Bind(LoadDiskFileByDate, "Quorbin_LoadDiskFileByDate");
        Bind(IsLoadDiskFileByDate, "Quorbin_IsLoadDiskFileByDate");
        Bind(IsDateExitRecord, "Quorbin_IsDateExitRecord");
        Bind(GetFirstChannel, "Quorbin_GetFirstChannel");
        Bind(GetNextChannel, "Quorbin_GetNextChannel");
        Bind(CreateFileFinder, "Quorbin_CreateFileFinder");
        Bind(GetFirstFile, "Quorbin_GetFirstFile");
        Bind(GetNextFile, "Quorbin_GetNextFile");
    }
};

// The one instance shared by all tests, loaded on first use. A failed load leaves lib null, so the
// next call tries again. As a static it starts zeroed, so unbound pointers are null.
Api& Library()
{
    static Api api;
    if (api.lib == nullptr)
        api.Load();
    return api;
}

// The path goes to Attach, and the manifest tells what the recorder wrote and so what the library
// should list.
struct Image {
    std::string path;
    json manifest;
};

// The folders Record made; each test's are removed when it ends.
std::vector<std::string>& MadeDirs()
{
    // Record adds to this list and the fixture's TearDown empties it.
    static std::vector<std::string> dirs;
    return dirs;
}

// Records a small scenario with the simulator; the disk keys are given,
// and recorder keys that replace the defaults.
Image Record(const std::string& name, const std::string& disk, int channels = 2,
             const std::string& recorder = "")
{
    // The defaults give two days from 2026-05-01 with two files of 3 seconds each per day and
    // channel, long enough to pass the 2 second limit of the listings. The recorder text comes
    // after the defaults within the same section.
    std::ostringstream ini;
    ini << "[recorder]\nname = " << name
        << "\ndate = 2026-05-01\nstart = 10:00:00\ndays = 2\n"
           "channels = " << channels << "\nfiles_per_day = 2\nfile_seconds = 3\n"
           "gap_seconds = 60\nwidth = 160\nheight = 120\nfps = 5\n"
           "gop = 5\nqp = 30\nalarm_every = 2\nalarm_kinds = A\n"
           "pictures_per_day = 1\nseed = 3\n"
        << recorder << "\n\n[disk]\n" << disk << "\n\n[backup]\nenabled = 0\n";
    SimulatedDisk made;
    std::string why;
    // EXPECT is used because an ASSERT cannot return from a function with a result. Callers
    // therefore check the manifest where a failed recording would mislead them.
    EXPECT_TRUE(RecordScenario("quorbin-images", name, ini.str(), &made, &why)) << why;
    // Registered even when recording failed, so that a half-made folder is removed too.
    if (!made.dir.empty())
        MadeDirs().push_back(made.dir);
    Image image;
    image.path = made.image;
    image.manifest = made.manifest;
    return image;
}

// FNV-1a over the data regions of a sparse file (holes read as zeros and
// are skipped) and its size.
std::string Hash(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "unreadable";
    uint64_t h = 1469598103934665603ull;
    // The multiplication wraps at 64 bits, as the hash intends.
    auto mix = [&h](uint8_t byte) { h = (h ^ byte) * 1099511628211ull; };
    std::vector<uint8_t> buf(1 << 20);
    off_t pos = 0;
    for (;;) {
        // Jumps to the next stored data at or after pos. It fails when only a hole is left up to
        // the end of the file, which ends the loop.
        const off_t data = lseek(fd, pos, SEEK_DATA);
        if (data < 0)
            break;
        // The end of the file counts as a hole, so the last data region also gets an end.
        const off_t hole = lseek(fd, data, SEEK_HOLE);
        for (off_t at = data; at < hole;) {
            const ssize_t n = pread(fd, buf.data(), std::min<off_t>(hole - at, buf.size()), at);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n; ++i)
                if (buf[static_cast<size_t>(i)] != 0) {
                    // The offset is mixed in low byte first, ahead of the value: a byte 5 at
                    // offset 258 mixes 2, 1, six zeros and then 5. A moved byte therefore changes
                    // the hash, while zeros give the same result whether they are stored or a
                    // hole.
                    for (int k = 0; k < 8; ++k)
                        mix(static_cast<uint8_t>((at + i) >> (8 * k)));
                    mix(buf[static_cast<size_t>(i)]);
                }
            at += n;
        }
        pos = hole;
    }
    // The size is part of the result because zeros added at the end would not change the hash.
    const off_t size = lseek(fd, 0, SEEK_END);
    close(fd);
    return std::to_string(h) + "/" + std::to_string(size);
}

// Gives each test a freshly initialised library. A test records its images, names them with Attach
// and then calls Refresh, which makes them disks 0, 1 and so on.
class DiskImages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drops whatever state an earlier test may have left before initialising again.
        Library().Unit();
        ASSERT_TRUE(Library().Init(0, 0));
    }
    void TearDown() override
    {
        // The library is shut down before the images it may hold open are deleted.
        Library().Unit();
        unsetenv("QUORBIN_DRIVES");
        for (const std::string& dir : MadeDirs())
            std::filesystem::remove_all(dir);
        MadeDirs().clear();
    }
    static void Attach(const std::vector<std::string>& paths)
    {
        // Paths are joined with colons, so a and b become a:b. Their order is the order in which
        // the tests number the disks.
        std::string list;
        for (const std::string& p : paths)
            list += (list.empty() ? "" : ":") + p;
        setenv("QUORBIN_DRIVES", list.c_str(), 1);
    }
};

// Each image holds the same kind of recording behind a different partition wrapper or sector size,
// and the library must report the same area as the manifest for all of them.
TEST_F(DiskImages, RefreshFindsTheAreaInEveryWrapperAndSectorSize)
{
    struct Case {
        const char* disk;
    } cases[] = {
        {"size_mib = 1024\nwrap = bare"},
        {"size_mib = 1024\nwrap = mbr"},
        {"size_mib = 1024\nwrap = gpt"},
        {"size_mib = 1024\nwrap = gpt\nsector_size = 4096"},
        {"size_mib = 1024\nwrap = mbr\nsector_size = 4096"},
    };
    for (const Case& c : cases) {
        std::string trace = c.disk;
        // Puts the ini lines on one line so the trace stays readable.
        std::replace(trace.begin(), trace.end(), '\n', ' ');
        SCOPED_TRACE(trace);
        const Image image = Record("w", c.disk);
        ASSERT_FALSE(image.manifest.is_null());
        Attach({image.path});
        ASSERT_TRUE(Library().Refresh(true));
        EXPECT_EQ(Library().GetDiskNum(), 1);
        // The first refresh after Init finds the disk, so it also counts as new.
        EXPECT_EQ(Library().GetNewDiskNum(), 1);
        EXPECT_EQ(Library().GetDiskCap(0), image.manifest["disk"]["area_sectors"].get<uint64_t>());

        // Sector 0 of the request is the first sector of the YDT area.
        uint8_t sector[512];
        // The arguments are disk, sector count, first sector and buffer; one sector fills the 512
        // bytes exactly.
        ASSERT_TRUE(Library().Read(0, 1, 0, sector));
        EXPECT_EQ(std::memcmp(sector, "YDT", 3), 0);

        // The recording starts on 1 May and covers two days, so 2 May is its last date.
        DISK_FILE_DATE last{};
        ASSERT_TRUE(Library().GetFileLastDate(0, &last));
        EXPECT_EQ(last.year, 2026);
        EXPECT_EQ(last.month, 5);
        EXPECT_EQ(last.day, 2);
    }
}

// One file as the listings give it: "hh:mm:ss-hh:mm:ss kind KB cluster part".
std::string Describe(int sh, int sm, int ss, int eh, int em, int es, int kind, uint32_t kb,
                     uint32_t cluster, int partition)
{
    // Expected and listed files both pass through this text, so one string comparison covers all
    // fields and a mismatch prints legibly. A file of kind 1 with 40 KB at cluster 7 of partition
    // 0 reads 10:00:00-10:00:03 k1 40KB c7 p0.
    char line[96];
    std::snprintf(line, sizeof line, "%02d:%02d:%02d-%02d:%02d:%02d k%d %uKB c%u p%d", sh, sm, ss, eh,
                  em, es, kind, kb, cluster, partition);
    return line;
}

// Reads the two digits at an offset of a stamp: 5 is the month, 8 the day, 11 the hour, 14 the
// minute and 17 the second. For 2026-05-01 10:00:03 offset 17 gives 3.
int Field(const std::string& stamp, int at)
{
    return std::stoi(stamp.substr(static_cast<size_t>(at), 2));
}

// "YYYY-MM-DD hh:mm:ss" as seconds since the epoch (UTC).
int64_t Seconds(const std::string& stamp)
{
    // The struct counts years from 1900 and months from 0, so May 2026 is 126 and 4. timegm reads
    // it as UTC, which keeps the local time zone out of the differences.
    std::tm tm{};
    tm.tm_year = std::stoi(stamp.substr(0, 4)) - 1900;
    tm.tm_mon = Field(stamp, 5) - 1;
    tm.tm_mday = Field(stamp, 8);
    tm.tm_hour = Field(stamp, 11);
    tm.tm_min = Field(stamp, 14);
    tm.tm_sec = Field(stamp, 17);
    return static_cast<int64_t>(timegm(&tm));
}

// The manifest's files of a day and channel (keyed by their start day), in
// listing order: videos by start time, then pictures.
std::vector<std::string> Expected(const json& manifest, const std::string& day, int channel, bool video)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const json& f : manifest["files"]) {
        const std::string start = f["start"], end = f["item_end"];
        // The last test drops the other sort: with video true a picture is skipped, and with video
        // false a video is.
        if (f["overwritten"].get<bool>() || start.substr(0, 10) != day ||
            f["channel"].get<int>() != channel || f["picture"].get<bool>() == video)
            continue;
        // A video of 2 seconds or less never appears in a search.
        if (video && Seconds(end) - Seconds(start) <= 2)
            continue;
        int eh = Field(end, 11), em = Field(end, 14), es = Field(end, 17);
        // A file that ends exactly at midnight is listed as ending at 23:59:59, so 23:59:50 to
        // 00:00:00 becomes 23:59:50-23:59:59. A file that also starts at 00:00:00 keeps its end.
        if ((Field(start, 11) | Field(start, 14) | Field(start, 17)) != 0 && (eh | em | es) == 0) {
            eh = 23;
            em = es = 59;
        }
        files.emplace_back(start, Describe(Field(start, 11), Field(start, 14), Field(start, 17), eh, em,
                                           es, f["kind"], f["length_kb"], f["first_cluster"],
                                           f["partition"]));
    }
    // For pictures the comparison is false for every pair, so the stable sort leaves them in
    // manifest order.
    std::stable_sort(files.begin(), files.end(),
                     [video](const auto& a, const auto& b) { return video && a.first < b.first; });
    std::vector<std::string> out;
    for (const auto& f : files)
        out.push_back(f.second);
    return out;
}

// Collects what the library lists for a channel of disk 0, in its own order. A null finder yields
// an empty list, equal to what Expected gives for a channel without files.
std::vector<std::string> Listed(int channel, DISK_FILE_DATE day, bool video)
{
    std::vector<std::string> out;
    void* finder = Library().CreateFileFinder(0, channel, day, video ? 1 : 0);
    if (finder == nullptr)
        return out;
    DISK_FILE_INFO f{};
    for (bool ok = Library().GetFirstFile(finder, 0, channel, day, &f); ok;
         ok = Library().GetNextFile(finder, 0, channel, day, &f)) {
        // Every entry must be of the sort asked for and belong to the disk asked about.
        EXPECT_EQ(f.av, video ? 1 : 0);
        EXPECT_EQ(f.disk, 0);
        // The listing is expected to leave the whole name field zero.
        for (char c : f.name)
            EXPECT_EQ(c, 0);
        out.push_back(Describe(f.startHour, f.startMinute, f.startSecond, f.endHour, f.endMinute,
                               f.endSecond, f.kind, f.lengthKB, f.firstCluster, f.partition));
    }
    return out;
}

DISK_FILE_DATE DateOf(const std::string& day)
{
    return DISK_FILE_DATE{std::stoi(day.substr(0, 4)), static_cast<uint16_t>(std::stoi(day.substr(5, 2))),
                          static_cast<uint16_t>(std::stoi(day.substr(8, 2)))};
}

// Compares everything the library lists for disk 0 with the manifest. It needs a Refresh before
// it. All days are loaded first and compared in a second pass, so loading one day must not disturb
// the lists of another.
void ExpectListingsMatch(const json& manifest)
{
    // Later days first: a file crossing midnight must not make the earlier
    // day count as loaded.
    // The days that still hold files (a wrapped ring may have overwritten a day).
    std::set<std::string> kept;
    // The set removes duplicates and sorts the day texts, which is also date order.
    for (const json& f : manifest["files"])
        if (!f["overwritten"].get<bool>())
            kept.insert(f["start"].get<std::string>().substr(0, 10));
    std::vector<std::string> days(kept.rbegin(), kept.rend());
    for (const std::string& day : days) {
        SCOPED_TRACE(day);
        const DISK_FILE_DATE d = DateOf(day);
        EXPECT_TRUE(Library().IsDateExitRecord(0, d));
        EXPECT_TRUE(Library().LoadDiskFileByDate(0, d));
        EXPECT_TRUE(Library().IsLoadDiskFileByDate(0, d));
    }
    for (const std::string& day : days) {
        SCOPED_TRACE(day);
        const DISK_FILE_DATE d = DateOf(day);
        std::vector<int> channels;
        for (int c = Library().GetFirstChannel(0, d); c >= 0; c = Library().GetNextChannel(0, d))
            channels.push_back(c);
        // Asking once more after the end must not start the walk over.
        EXPECT_EQ(Library().GetNextChannel(0, d), -1) << "stays at the end";
        std::vector<int> expectedChannels;
        // A channel counts only if something of it would be listed; one whose only files are too
        // short videos is not expected.
        for (int c = 0; c < 16; ++c)
            if (!Expected(manifest, day, c, true).empty() || !Expected(manifest, day, c, false).empty())
                expectedChannels.push_back(c);
        EXPECT_EQ(channels, expectedChannels);
        for (int c : expectedChannels) {
            EXPECT_EQ(Listed(c, d, true), Expected(manifest, day, c, true)) << "channel " << c;
            EXPECT_EQ(Listed(c, d, false), Expected(manifest, day, c, false)) << "channel " << c;
        }
    }
    // The loaded days in ascending order, once each.
    std::vector<std::string> listed;
    // Every day in kept was loaded above, so the walk over loaded days must return the whole set.
    DISK_FILE_DATE d{};
    for (bool ok = Library().GetFileFirstDate(0, &d); ok; ok = Library().GetFileNextDate(0, &d)) {
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
        listed.push_back(text);
    }
    EXPECT_EQ(listed, std::vector<std::string>(kept.begin(), kept.end()));
    // Days that were recorded but hold no surviving file must no longer be reported as having
    // records.
    for (const json& day : manifest["days"]) {
        if (kept.count(day.get<std::string>()) == 0) {
            EXPECT_FALSE(Library().IsDateExitRecord(0, DateOf(day))) << day << " was overwritten";
        }
    }
}

TEST_F(DiskImages, ListingsOfTheDemoImageMatchItsManifest)
{
    // The demo image comes from the build and not from Record. Without the variable it is looked
    // for below the working directory, and a missing image skips the test.
    const char* build = std::getenv("QUORBIN_BINARY_DIR");
    const std::string dir = std::string(build != nullptr ? build : ".") + "/demo";
    std::ifstream in(dir + "/demo.json");
    if (!in)
        GTEST_SKIP() << "no demo image in " << dir;
    const json manifest = json::parse(in);
    Attach({dir + "/demo.img"});
    ASSERT_TRUE(Library().Refresh(true));
    ExpectListingsMatch(manifest);
    // A day without records.
    EXPECT_FALSE(Library().IsDateExitRecord(0, DISK_FILE_DATE{2026, 3, 20}));
    // The walk ends at once, with the same -1 that marks the end of a longer one.
    EXPECT_EQ(Library().GetFirstChannel(0, DISK_FILE_DATE{2026, 3, 20}), -1);
}

TEST_F(DiskImages, ListingsWithAFileCrossingMidnightMatchTheManifest)
{
    // The midnight key asks for a file that starts on one day and ends on the next; Expected files
    // it under its start day only.
    const Image image = Record("m", "size_mib = 1024\nwrap = bare\nmidnight = 1");
    ASSERT_FALSE(image.manifest.is_null());
    Attach({image.path});
    ASSERT_TRUE(Library().Refresh(true));
    ExpectListingsMatch(image.manifest);
}

// Both disks carry the same dates and both have channel 0, so only correct separation by disk
// keeps them apart. Channel 1 exists on disk 0 alone and would show up on disk 1 if the lists were
// mixed.
TEST_F(DiskImages, EachDiskListsOnlyItsOwnFiles)
{
    const Image two = Record("two", "size_mib = 1024\nwrap = bare", 2);
    const Image one = Record("one", "size_mib = 1024\nwrap = gpt", 1);
    Attach({two.path, one.path});
    ASSERT_TRUE(Library().Refresh(true));
    ASSERT_EQ(Library().GetDiskNum(), 2);
    const DISK_FILE_DATE day{2026, 5, 1};
    for (int disk = 0; disk < 2; ++disk) {
        SCOPED_TRACE(disk);
        ASSERT_TRUE(Library().LoadDiskFileByDate(disk, day));
        std::vector<int> channels;
        for (int c = Library().GetFirstChannel(disk, day); c >= 0; c = Library().GetNextChannel(disk, day))
            channels.push_back(c);
        const std::vector<int> expected = disk == 0 ? std::vector<int>{0, 1} : std::vector<int>{0};
        EXPECT_EQ(channels, expected);
        void* finder = Library().CreateFileFinder(disk, 0, day, 1);
        DISK_FILE_INFO f{};
        for (bool ok = Library().GetFirstFile(finder, disk, 0, day, &f); ok;
             ok = Library().GetNextFile(finder, disk, 0, day, &f))
            EXPECT_EQ(f.disk, disk);
    }
}

TEST_F(DiskImages, PlainImageIsNotARecorderDisk)
{
    char tmpl[] = "/tmp/quorbin-plainXXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    // Extends the empty file to 2 GiB without writing data. It reads as zeros, so it has no
    // recorder area, yet its size lies within the range the plain scan keeps.
    ASSERT_EQ(ftruncate(fd, 2LL << 30), 0);
    close(fd);
    Attach({tmpl});
    EXPECT_FALSE(Library().Refresh(true));
    EXPECT_EQ(Library().GetDiskNum(), 0);
    EXPECT_EQ(Library().GetNewDiskNum(), 0);
    // The plain scan keeps drives of 1 to 60 GiB, but builds no disk object
    // for them.
    EXPECT_TRUE(Library().Refresh(false));
    unlink(tmpl);
}

TEST_F(DiskImages, BrowsingLeavesACleanDiskByteIdentical)
{
    const Image image = Record("c", "size_mib = 1024\nwrap = gpt");
    // Taken before the library sees the image.
    const std::string before = Hash(image.path);
    Attach({image.path});
    ASSERT_TRUE(Library().Refresh(true));
    DISK_FILE_DATE last{};
    EXPECT_TRUE(Library().GetFileLastDate(0, &last));
    uint8_t sector[512];
    EXPECT_TRUE(Library().Read(0, 1, 100, sector));
    // The second refresh has to cope with a disk that is already open, again without leaving a
    // trace in the image.
    ASSERT_TRUE(Library().Refresh(true));
    // Shut down before hashing, so that anything written while closing would be noticed too.
    Library().Unit();
    EXPECT_EQ(Hash(image.path), before);
}

TEST_F(DiskImages, RawWritesAreRelativeToTheAreaAndSeenThroughTheCache)
{
    const Image image = Record("r", "size_mib = 1024\nwrap = mbr");
    Attach({image.path});
    ASSERT_TRUE(Library().Refresh(true));
    // Eight sectors before the end of the area, so the two sectors written stay inside it.
    const uint64_t lba = image.manifest["disk"]["area_sectors"].get<uint64_t>() - 8;
    std::vector<uint8_t> data(2 * 512);
    // The cast keeps the low byte, so index 37 gives 259 and is stored as 3. The pattern differs
    // from byte to byte, which shows up shifted data.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(Library().Write(0, 2, lba, data.data()));
    std::vector<uint8_t> back(2 * 512);
    ASSERT_TRUE(Library().Read(0, 2, lba, back.data()));
    EXPECT_EQ(back, data);
    // On the file: at the area start plus lba.
    std::ifstream f(image.path, std::ios::binary);
    // The library counts sectors from the area start, the file from its own start. An area at
    // sector 2048 and lba 100 would give byte 2148 * 512 = 1099776.
    f.seekg(static_cast<std::streamoff>((image.manifest["disk"]["area_start"].get<uint64_t>() + lba) * 512));
    std::vector<char> onDisk(1024);
    f.read(onDisk.data(), 1024);
    EXPECT_EQ(std::memcmp(onDisk.data(), data.data(), 1024), 0);

    // Beyond the area: refused, with the OS error kept.
    EXPECT_FALSE(Library().Read(0, 1, image.manifest["disk"]["area_sectors"].get<uint64_t>(), back.data()));
    EXPECT_GT(Library().GetLastError(), 0);
    // A request for no sectors is refused as well.
    EXPECT_FALSE(Library().Read(0, 0, 0, back.data()));
}

// Formats every wrapper both ways and checks that the disk stays recognised while its records are
// gone.
TEST_F(DiskImages, FormatThenRefreshShowsAnEmptyDisk)
{
    for (const char* wrap : {"bare", "mbr", "gpt"}) {
        for (bool wipe : {false, true}) {
            SCOPED_TRACE(std::string(wrap) + (wipe ? " wipe" : " keep partitioning"));
            const Image image = Record("f", std::string("size_mib = 1024\nwrap = ") + wrap);
            ASSERT_FALSE(image.manifest.is_null());
            Attach({image.path});
            ASSERT_TRUE(Library().Refresh(true));
            // Kept for comparison, because formatting without wipe must not change the size of the
            // area.
            const uint64_t cap = Library().GetDiskCap(0);
            DISK_FILE_DATE last{};
            // The date has to be readable before the format, or its absence afterwards would prove
            // nothing.
            ASSERT_TRUE(Library().GetFileLastDate(0, &last));
            ASSERT_TRUE(Library().Format(0, wipe));
            ASSERT_TRUE(Library().Refresh(true)) << "the formatted disk is still recognised";
            EXPECT_EQ(Library().GetDiskNum(), 1);
            EXPECT_FALSE(Library().GetFileLastDate(0, &last));
            const DISK_FILE_DATE first{2026, 5, 1};
            EXPECT_FALSE(Library().IsDateExitRecord(0, first));
            // Loading a day of an empty disk succeeds; the lack of files shows only in the channel
            // walk.
            EXPECT_TRUE(Library().LoadDiskFileByDate(0, first));
            EXPECT_EQ(Library().GetFirstChannel(0, first), -1);
            uint8_t sector[512];
            ASSERT_TRUE(Library().Read(0, 1, 0, sector));
            EXPECT_EQ(std::memcmp(sector, "YDT", 3), 0);
            if (wipe) {
                // No wrapper left: the area is the whole image.
                struct stat st {};
                ASSERT_EQ(stat(image.path.c_str(), &st), 0);
                // The capacity is in sectors of 512 bytes, so a file of 1 GiB gives 2097152.
                EXPECT_EQ(Library().GetDiskCap(0), static_cast<uint64_t>(st.st_size) / 512);
            } else {
                EXPECT_EQ(Library().GetDiskCap(0), cap);
            }
        }
    }
}

// The last record date is the latest end over every segment of every
// partition: a wrapped ring, a clock that went back, a second partition
// left open by an unclean stop.
TEST_F(DiskImages, LastDateIsTheLatestEndOverEverySegment)
{
    struct Case {
        const char* what;
        const char* disk;
        const char* recorder;
        // The wrapped case records more channels, and many short files, to fill the ring until it
        // overwrites itself.
        int channels;
    } cases[] = {
        {"collision", "size_mib = 1024\ncollision = 1", "", 2},
        {"two partitions, unclean stop", "size_mib = 2048\npartitions = 2\nclean = 0", "", 2},
        {"wrapped ring", "size_mib = 2048\nring = 1",
         "files_per_day = 200\nfile_seconds = 3\ngap_seconds = 1\nheight = 64\nwidth = 64\n"
         "fps = 2\ngop = 6\nqp = 40\nalarm_every = 3\npictures_per_day = 0",
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Image image = Record("l", c.disk, c.channels, c.recorder);
        ASSERT_FALSE(image.manifest.is_null());
        // The latest end among surviving files, compared as text. The empty string sorts before
        // every stamp, so the first file replaces it.
        std::string latest;
        bool overwritten = false;
        for (const json& f : image.manifest["files"]) {
            overwritten = overwritten || f["overwritten"].get<bool>();
            if (!f["overwritten"].get<bool>())
                latest = std::max(latest, f["item_end"].get<std::string>());
        }
        if (std::string(c.what) == "wrapped ring") {
            // Without this check the case would still pass on a recording too small to wrap, and
            // would then test nothing special.
            ASSERT_TRUE(overwritten) << "the ring did not wrap";
        }
        Attach({image.path});
        ASSERT_TRUE(Library().Refresh(true));
        DISK_FILE_DATE last{};
        ASSERT_TRUE(Library().GetFileLastDate(0, &last));
        // Only the date part is compared, since the library returns no time here.
        EXPECT_EQ(last.year, std::stoi(latest.substr(0, 4)));
        EXPECT_EQ(last.month, std::stoi(latest.substr(5, 2)));
        EXPECT_EQ(last.day, std::stoi(latest.substr(8, 2)));
        ExpectListingsMatch(image.manifest);
    }
}

TEST_F(DiskImages, RestoreFailsAndKeepsTheLastError)
{
    const Image image = Record("x", "size_mib = 1024\nwrap = bare");
    Attach({image.path});
    ASSERT_TRUE(Library().Refresh(true));
    // Disk 5 does not exist, so the call must fail and leave an error to observe.
    EXPECT_EQ(Library().GetFileLastDate(5, nullptr), false);
    // An OS error of an earlier drive operation, while pending, hides -96.
    const int before = Library().GetLastError();
    EXPECT_TRUE(before == -96 || before > 0) << before;
    // Restore must fail without setting an error of its own, so the value read before it has to be
    // there afterwards.
    EXPECT_FALSE(Library().Restore(0));
    EXPECT_EQ(Library().GetLastError(), before);
}

}  // namespace
