// Positioning by date and time on disk and local files. Every second of
// the test streams is kSecond bytes with its entry point first, so the
// offset of the key frame of second k is k * kSecond. Run under UTC and
// under zones with daylight saving, over a night the clocks change.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "../../../ydt/YdtRecords.h"
#include "Corsane.h"
#include "RecordStream.h"
#include "file/ydt_move.h"
#include "storage/FSFileEx.h"

using readertest::DT;
using ydtimage::Chain;
using readertest::kSecond;
using readertest::MakeStream;
using readertest::Plus;

namespace fs = std::filesystem;

namespace {

constexpr int kSeconds = 320;  // 20 clusters of 16 seconds

struct Setting {
    const char* zone;
    ydt_datetime t0;
};

ydt_time Packed(const ydt_datetime& t)
{
    ydt_time p = 0;
    ydt_time_pack(&p, &t);
    return p;
}

class SeekByTime : public records::RecordDisk, public ::testing::WithParamInterface<Setting> {
protected:
    void SetUp() override
    {
        if (const char* old = std::getenv("TZ"))
            oldZone = old;
        setenv("TZ", GetParam().zone, 1);
        tzset();
        t0 = GetParam().t0;
        char tmpl[] = "/tmp/quorbin_seektime_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        EXPECT_EQ(ydt_handles_in_use(), 0);
        fs::remove_all(dir);
        setenv("TZ", oldZone.empty() ? "UTC" : oldZone.c_str(), 1);
        tzset();
        RecordDisk::TearDown();
    }

    // The stream as one file of 20 clusters of 512 KiB, 16 seconds each.
    void MountStream(const std::vector<uint8_t>& bytes)
    {
        ydtimage::Geometry g;
        g.total = 64;
        g.spc = 1024;
        Chain c{4, 20, 0, Packed(t0)};
        c.secs = 16;
        c.lastSectors = 1024;
        Mount({c}, g, {}, false);
        const uint64_t base = (parts[0].start + g.DataOffset() + 4ull * g.spc) * 512;
        dev->Poke(base, bytes.data(), bytes.size());
    }

    // The stream as a local file named by its start and end times.
    std::string PutLocal(const std::vector<uint8_t>& bytes, const ydt_datetime& end)
    {
        char name[64];
        std::snprintf(name, sizeof name, "%02u%02u%02u_%02u%02u%02u.h264", t0.hour, t0.minute,
                      t0.second, end.hour, end.minute, end.second);
        const std::string path = dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }

    // Where the file system alone puts the time.
    uint64_t HandlePosition(const ydt_datetime& t)
    {
        FILEHANDLE h = nullptr;
        EXPECT_EQ(ydt_file_open(&h, 0, 0), 0);
        EXPECT_EQ(ydt_file_goto_clus(h, 0, 0, 4), 0);
        EXPECT_EQ(ydt_file_moveto_time(h, Packed(t)), 0);
        uint32_t at = 0;
        ydt_file_tell(h, &at);
        ydt_file_close(h);
        return static_cast<uint64_t>(at) * 512;
    }

    // The next frame read from the reader's position.
    static bool NextKeyFrame(CFSFileEx& r, ydt_datetime* when)
    {
        H264_PARSER_HANDLE p = H264_PARSER_Create(0);
        std::vector<uint8_t> buf(2 * kSecond);
        const uint32_t n = r.Read(buf.data(), 2 * kSecond);
        H264_PARSER_InputData(p, buf.data(), n);
        const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(p);
        const bool key = f != nullptr && f->streamOffset == 0 && f->type == 1 && f->subtype == 0;
        if (key)
            *when = DT(f->year, f->month, f->day, f->hour, f->minute, f->second);
        H264_PARSER_Destroy(p);
        return key;
    }

    ydt_datetime t0{};
    std::string dir, oldZone;
};

struct Case {
    int target;               // seconds after the file's start
    std::vector<int> gaps;    // seconds without frames
    int key;                  // the second whose entry point is found; -1: not refined
};

const Case kCases[] = {
    {120, {}, 117},             // the entry point 3 seconds before
    {319, {}, 316},
    {3, {}, 0},
    {2, {}, 0},
    {1, {}, -1},                // too close to the start: left where the file system put it
    {200, {196, 197, 198}, 199},  // none in the window: the first one after it
    {200, {197}, 198},
};

TEST_P(SeekByTime, DiskFilesLandOnTheEntryPointBeforeTheTime)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.target);
        MountStream(MakeStream(t0, kSeconds, 352, 288, c.gaps));
        const ydt_datetime t = Plus(t0, c.target);
        const uint64_t coarse = HandlePosition(t);
        CFSFileEx r;
        ASSERT_TRUE(r.Open(0, 0, 4, 0));
        // Mode 0 only asks the file system.
        ASSERT_TRUE(r.SeekDateTime(t, 0));
        EXPECT_EQ(r.Tell(), coarse);
        ASSERT_TRUE(r.SeekDateTime(t, 1));
        if (c.key < 0) {
            EXPECT_EQ(r.Tell(), coarse);
            continue;
        }
        EXPECT_EQ(r.Tell(), static_cast<uint64_t>(c.key) * kSecond);
        ydt_datetime when{};
        ASSERT_TRUE(NextKeyFrame(r, &when));
        EXPECT_EQ(ydt_datetime_diff(&when, &t), c.key - c.target);
    }
}

// Two pictures a second with a key picture every third, so that key
// pictures fall on a second's first picture, on its second one, and not at
// all in some seconds. Every picture is half of kSecond.
std::vector<uint8_t> ThirdsStream(const ydt_datetime& t0, int seconds)
{
    std::vector<uint8_t> out;
    CCorsaneWriter w(&out);
    std::vector<uint8_t> key(kSecond / 2 - 16, 0x5A), pic(kSecond / 2 - 8, 0x6B);
    key[0] = key[1] = key[2] = pic[0] = pic[1] = pic[2] = 0;
    key[3] = pic[3] = 1;
    key[4] = 0x65;
    pic[4] = 0x41;
    for (int i = 0; i < 2 * seconds; ++i) {
        const ydt_datetime t = Plus(t0, i / 2);
        const CorsaneTime ct{static_cast<int>(t.year),   static_cast<int>(t.month),
                             static_cast<int>(t.day),    static_cast<int>(t.hour),
                             static_cast<int>(t.minute), static_cast<int>(t.second)};
        if (i % 3 == 0)
            EXPECT_TRUE(w.KeyFrame(ct, 2, 0, 2, 352, 288, key.data(), key.size()));
        else
            EXPECT_TRUE(w.VideoFrame(ct, pic.data(), pic.size()));
    }
    EXPECT_EQ(out.size(), static_cast<size_t>(seconds) * kSecond);
    return out;
}

// The key picture at or before the first picture of the second asked, so
// that a copy from there holds that second whole and starts no earlier.
TEST_P(SeekByTime, CopiesLandOnTheKeyPictureAtOrBeforeTheSecondsFirstPicture)
{
    struct KeyCase {
        const char* what;
        std::vector<uint8_t> bytes;
        int target;
        uint64_t at;  // byte offset of the key picture
    };
    const KeyCase cases[] = {
        {"a key picture opens the second", ThirdsStream(t0, kSeconds), 9, 18 * kSecond / 2},
        {"the key picture lies in the second before", ThirdsStream(t0, kSeconds), 10, 18 * kSecond / 2},
        {"it is the last picture of that second", ThirdsStream(t0, kSeconds), 11, 21 * kSecond / 2},
        {"a key picture late in the second before", ThirdsStream(t0, kSeconds), 200, 399 * kSecond / 2},
        {"in the file's last group", ThirdsStream(t0, kSeconds), 319, 636 * kSecond / 2},
        {"the second after the first", MakeStream(t0, kSeconds), 1, 1 * kSecond},
        {"one key picture a second", MakeStream(t0, kSeconds), 120, 120 * kSecond},
        {"nothing in the second: the first picture after it",
         MakeStream(t0, kSeconds, 352, 288, {196, 197, 198}), 197, 199 * kSecond},
        {"nothing in the second or the one before",
         MakeStream(t0, kSeconds, 352, 288, {199, 200}), 200, 201 * kSecond},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ydt_datetime t = Plus(t0, c.target);
        MountStream(c.bytes);
        CFSFileEx r;
        ASSERT_TRUE(r.Open(0, 0, 4, 0));
        ASSERT_TRUE(r.SeekDateTime(t, CFSFileEx::kSeekKeyPicture));
        EXPECT_EQ(r.Tell(), c.at);
        ydt_datetime when{};
        EXPECT_TRUE(NextKeyFrame(r, &when));

        const std::string path = PutLocal(c.bytes, Plus(t0, kSeconds));
        CFSFileEx l;
        ASSERT_TRUE(l.OpenPath(path.c_str(), 0));
        ASSERT_TRUE(l.SeekDateTime(t, CFSFileEx::kSeekKeyPicture));
        EXPECT_EQ(l.Tell(), c.at);
    }
}

TEST_P(SeekByTime, DiskFilesStayWhereTheFileSystemPutThemWhenNothingFits)
{
    struct Bad {
        const char* what;
        std::vector<uint8_t> bytes;
        int target;
    } bad[] = {
        {"pictures above the HD limit", MakeStream(t0, kSeconds, 1280, 720), 120},
        {"frames an hour off", MakeStream(Plus(t0, -3600), kSeconds), 120},
        {"no frames before the end", MakeStream(t0, kSeconds, 352, 288, [] {
             std::vector<int> g;
             for (int i = 290; i < kSeconds; ++i)
                 g.push_back(i);
             return g;
         }()), 310},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        MountStream(b.bytes);
        const ydt_datetime t = Plus(t0, b.target);
        CFSFileEx r;
        ASSERT_TRUE(r.Open(0, 0, 4, 0));
        ASSERT_TRUE(r.SeekDateTime(t, 1));
        EXPECT_EQ(r.Tell(), HandlePosition(t));
    }
    // A time past the end of the file returns at once.
    MountStream(MakeStream(t0, kSeconds));
    CFSFileEx r;
    ASSERT_TRUE(r.Open(0, 0, 4, 0));
    r.SeekDateTime(Plus(t0, 4000), 1);
    EXPECT_LE(r.Tell(), static_cast<uint64_t>(kSeconds) * kSecond);
    r.Close();
    EXPECT_FALSE(r.SeekDateTime(t0, 1));  // closed
}

TEST_P(SeekByTime, LocalFilesLandOnTheEntryPointBeforeTheTime)
{
    for (const Case& c : kCases) {
        if (c.key < 0)
            continue;
        SCOPED_TRACE(c.target);
        const std::string path = PutLocal(MakeStream(t0, kSeconds, 352, 288, c.gaps), Plus(t0, kSeconds));
        CFSFileEx r;
        ASSERT_TRUE(r.OpenPath(path.c_str(), 0));
        FSFileDescription d{};
        ASSERT_TRUE(r.GetFileInfo(&d));
        EXPECT_EQ(ydt_datetime_diff(&d.start, &t0), 0);
        EXPECT_EQ(ydt_datetime_diff(&d.end, &t0), kSeconds);
        EXPECT_EQ(d.length_kb, kSeconds * kSecond / 1024u);
        // The date comes from the file; only the time of day is the caller's.
        ydt_datetime t = Plus(t0, c.target);
        t.year = 2001;
        ASSERT_TRUE(r.SeekDateTime(t, 0));
        EXPECT_EQ(r.Tell(), static_cast<uint64_t>(c.key) * kSecond);
        ydt_datetime when{};
        ASSERT_TRUE(NextKeyFrame(r, &when));
        const ydt_datetime want = Plus(t0, c.key);
        EXPECT_EQ(ydt_datetime_diff(&when, &want), 0);
    }
}

TEST_P(SeekByTime, LocalFilesWithoutAMatchKeepTheEstimate)
{
    // The name promises 40 seconds more than the stream holds.
    const std::string path = PutLocal(MakeStream(t0, kSeconds), Plus(t0, kSeconds + 40));
    CFSFileEx r;
    ASSERT_TRUE(r.OpenPath(path.c_str(), 0));
    ASSERT_TRUE(r.SeekDateTime(Plus(t0, kSeconds + 30), 1));
    const uint64_t length = static_cast<uint64_t>(kSeconds) * kSecond;
    EXPECT_EQ(r.Tell(), static_cast<uint64_t>(static_cast<double>(length) * (kSeconds + 30) / (kSeconds + 40)));
    // Past the end and before the start: clamped to the file.
    ASSERT_TRUE(r.SeekDateTime(Plus(t0, kSeconds + 100), 1));
    EXPECT_EQ(r.Tell(), length);
    ASSERT_TRUE(r.SeekDateTime(Plus(t0, -100), 1));
    EXPECT_EQ(r.Tell(), 0u);

    // Every frame is later than the name says: the refinement goes back to
    // the start once, finds nothing earlier and keeps the estimate.
    const std::string late = PutLocal(MakeStream(Plus(t0, 100), kSeconds), Plus(t0, kSeconds));
    CFSFileEx l;
    ASSERT_TRUE(l.OpenPath(late.c_str(), 0));
    ASSERT_TRUE(l.SeekDateTime(Plus(t0, 40), 1));
    EXPECT_EQ(l.Tell(), static_cast<uint64_t>(40) * kSecond);
}

TEST_P(SeekByTime, ALocalFileOverMidnight)
{
    t0 = DT(GetParam().t0.year, GetParam().t0.month, GetParam().t0.day, 23, 58, 0);
    const std::string path = PutLocal(MakeStream(t0, 240), Plus(t0, 240));
    CFSFileEx r;
    ASSERT_TRUE(r.OpenPath(path.c_str(), 0));
    ASSERT_TRUE(r.SeekDateTime(Plus(t0, 180), 1));  // 00:01:00 the next day
    EXPECT_EQ(r.Tell(), 177u * kSecond);
    // Asked in the middle of the file, past midnight: still the whole file.
    FSFileDescription d{};
    ASSERT_TRUE(r.GetFileInfo(&d));
    EXPECT_EQ(d.length_kb, 240u * kSecond / 1024);
    EXPECT_EQ(ydt_datetime_diff(&d.start, &t0), 0);
    EXPECT_EQ(ydt_datetime_diff(&d.end, &t0), 240);
    ASSERT_TRUE(r.SeekDateTime(Plus(t0, 60), 1));  // 23:59:00
    EXPECT_EQ(r.Tell(), 57u * kSecond);
}

TEST_P(SeekByTime, ALocalFileOfNoRecordsIsRefused)
{
    const std::string path = PutLocal(std::vector<uint8_t>(100000, 0x33), Plus(t0, 60));
    CFSFileEx r;
    ASSERT_TRUE(r.OpenPath(path.c_str(), 0));
    FSFileDescription d{};
    EXPECT_FALSE(r.GetFileInfo(&d));
    EXPECT_FALSE(r.SeekDateTime(t0, 1));
    const std::string bad = dir + "/record.h264";
    fs::copy_file(PutLocal(MakeStream(t0, 4), Plus(t0, 4)), bad);
    ASSERT_TRUE(r.OpenPath(bad.c_str(), 0));
    EXPECT_FALSE(r.GetFileInfo(&d));  // the name holds no times
}

INSTANTIATE_TEST_SUITE_P(
    Zones, SeekByTime,
    ::testing::Values(Setting{"UTC", DT(2026, 7, 15, 10, 0, 0)},
                      Setting{"Europe/Berlin", DT(2026, 7, 15, 10, 0, 0)},
                      Setting{"Europe/Berlin", DT(2026, 3, 29, 1, 57, 0)},  // over 02:00-03:00
                      Setting{"America/New_York", DT(2026, 11, 1, 1, 57, 0)}),
    [](const ::testing::TestParamInfo<Setting>& info) {
        return std::string(info.param.zone[0] == 'U' ? "Utc" : info.param.zone[0] == 'E' ? "Berlin" : "NewYork") +
               std::to_string(info.index);
    });

}  // namespace
