/*
 * Checks a list of recorded files: how it orders and copies records, which ones it drops as
 * duplicates, and how cursors walk it. The helpers build zero-filled records with just the fields
 * a test needs, and a record's start time becomes the key it is added under. Results are mostly
 * told apart by first cluster, so a walk can be compared with a plain list of numbers. A cursor
 * comes from CreateFinder, is tied to either videos or pictures, and has to be placed with
 * GetFirst before GetNext yields anything.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "storage/CChannelDayFiles.h"

namespace {

// Fields not passed stay zero, so records built here share disk 0, partition 0 and an empty name.
// Their cluster is then what sets them apart, unless a test fills in more.
DISK_FILE_INFO Video(int h, int m, int s, uint32_t cluster, int av = DISK_FILE_AV_VIDEO)
{
    DISK_FILE_INFO info{};
    info.av = av;
    info.startHour = static_cast<uint16_t>(h);
    info.startMinute = static_cast<uint16_t>(m);
    info.startSecond = static_cast<uint16_t>(s);
    info.firstCluster = cluster;
    return info;
}

DISK_FILE_INFO Picture(uint32_t cluster)
{
    DISK_FILE_INFO info{};
    info.av = DISK_FILE_AV_PICTURE;
    info.firstCluster = cluster;
    return info;
}

// Packs the time as decimal digits, so numeric order is time order: 8:30:00 gives 83000 and sorts
// before 12:00:00, which gives 120000. Pictures carry no start time here and get key 0.
uint32_t Hhmmss(const DISK_FILE_INFO& f)
{
    return f.startHour * 10000u + f.startMinute * 100u + f.startSecond;
}

bool Add(CChannelDayFiles& files, const DISK_FILE_INFO& f)
{
    return files.AddFile(Hhmmss(f), &f);
}

// Every record a fresh cursor yields, by first cluster.
std::vector<uint32_t> Walk(CChannelDayFiles& files, bool video)
{
    std::vector<uint32_t> clusters;
    void* cursor = files.CreateFinder(video);
    DISK_FILE_INFO out{};
    // GetFirst both places the cursor and yields the first record, and a false from either call
    // ends the loop, so an empty list gives an empty vector.
    for (bool ok = files.GetFirst(cursor, &out); ok; ok = files.GetNext(cursor, &out))
        clusters.push_back(out.firstCluster);
    return clusters;
}

}  // namespace

TEST(ChannelDayFiles, KeyIsKept)
{
    CChannelDayFiles files(2024050602);
    EXPECT_EQ(files.GetKey(), 2024050602u);
}

TEST(ChannelDayFiles, VideosComeOutInStartOrderAndPicturesInAddOrder)
{
    CChannelDayFiles files(2024050600);
    // The keys arrive as 120000, 5, 235959 and 83000. The clusters are numbered by the expected
    // rank, so a correct walk reads 1, 2, 3, 4.
    EXPECT_TRUE(Add(files, Video(12, 0, 0, 3)));
    EXPECT_TRUE(Add(files, Picture(90)));
    EXPECT_TRUE(Add(files, Video(0, 0, 5, 1)));
    EXPECT_TRUE(Add(files, Video(23, 59, 59, 4)));
    EXPECT_TRUE(Add(files, Picture(80)));
    EXPECT_TRUE(Add(files, Video(8, 30, 0, 2, DISK_FILE_AV_LOCAL)));  // a folder file counts as video

    EXPECT_EQ(Walk(files, true), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(Walk(files, false), (std::vector<uint32_t>{90, 80}));
    EXPECT_EQ(files.VideoCount(), 4u);
    EXPECT_EQ(files.PictureCount(), 2u);
}

TEST(ChannelDayFiles, RecordsAreCopiedWhole)
{
    CChannelDayFiles files(1);
    DISK_FILE_INFO in = Video(1, 2, 3, 77);
    std::strcpy(in.name, "/tmp/x/2024_05_06/01/010203_011000[A].h264");
    in.kind = 5;
    in.lengthKB = 123456;
    in.endHour = 1;
    in.endMinute = 10;
    in.disk = 2;
    in.partition = 3;
    ASSERT_TRUE(Add(files, in));
    in.kind = 0;  // the list holds its own copy

    void* cursor = files.CreateFinder(true);
    DISK_FILE_INFO out;
    // The output is filled with a pattern first, so that any byte GetFirst failed to write would
    // show up in the memcmp.
    std::memset(&out, 0xAB, sizeof out);
    ASSERT_TRUE(files.GetFirst(cursor, &out));
    // Puts back the value the record had when it was added; the list must still hold 5 although
    // the caller's record was changed to 0 afterwards.
    in.kind = 5;
    EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
}

TEST(ChannelDayFiles, DistinctFilesOfTheSameSecondAreAllKept)
{
    // A recorder whose clock was set back writes two files that start in
    // the same second; both must stay playable.
    CChannelDayFiles files(2024050600);
    EXPECT_TRUE(Add(files, Video(10, 0, 0, 100)));
    EXPECT_TRUE(Add(files, Video(9, 0, 0, 50)));
    EXPECT_TRUE(Add(files, Video(10, 0, 0, 200)));
    EXPECT_TRUE(Add(files, Video(10, 0, 0, 150)));
    // Key 90000 moves to the front although it was added second. The three records with key 100000
    // keep the order they were added in, so 200 stays ahead of 150.
    EXPECT_EQ(Walk(files, true), (std::vector<uint32_t>{50, 100, 200, 150}));
}

TEST(ChannelDayFiles, OnlyTrueDuplicatesAreDropped)
{
    struct Case {
        const char* what;
        DISK_FILE_INFO second;
        bool kept;
    };
    DISK_FILE_INFO first = Video(10, 0, 0, 100);
    first.disk = 1;
    first.partition = 2;

    // Each variant differs from the first record in one field, so a case that fails names the
    // field that was wrongly used or ignored in the comparison.
    DISK_FILE_INFO same = first;
    same.kind = 3;  // identity is disk, partition and cluster, not the other fields
    DISK_FILE_INFO otherCluster = first;
    otherCluster.firstCluster = 101;
    DISK_FILE_INFO otherDisk = first;
    otherDisk.disk = 0;
    DISK_FILE_INFO otherPartition = first;
    otherPartition.partition = 0;

    const Case cases[] = {
        {"same disk, partition and cluster", same, false},
        {"another cluster", otherCluster, true},
        {"another disk", otherDisk, true},
        {"another partition", otherPartition, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh list for each case, so that a variant is compared with the first record alone
        // and the count can be just 1 or 2.
        CChannelDayFiles files(0);
        ASSERT_TRUE(Add(files, first));
        EXPECT_EQ(Add(files, c.second), c.kept);
        EXPECT_EQ(files.VideoCount(), c.kept ? 2u : 1u);
    }
}

TEST(ChannelDayFiles, FolderFilesAreTheSameFileOnlyByName)
{
    CChannelDayFiles files(0);
    // Both records have cluster 0, disk 0, partition 0 and the same start, so the identity used
    // for disk files would make them one. The names differ in end time and letter, and that has to
    // keep both.
    DISK_FILE_INFO a = Video(10, 0, 0, 0, DISK_FILE_AV_LOCAL);
    std::strcpy(a.name, "/b/2024_05_06/01/100000_100959[N].h264");
    DISK_FILE_INFO b = a;
    std::strcpy(b.name, "/b/2024_05_06/01/100000_101959[A].h264");
    EXPECT_TRUE(Add(files, a));
    EXPECT_TRUE(Add(files, b));
    EXPECT_FALSE(Add(files, a));
    EXPECT_EQ(files.VideoCount(), 2u);
}

TEST(ChannelDayFiles, DuplicatePictureIsDropped)
{
    CChannelDayFiles files(0);
    EXPECT_TRUE(Add(files, Picture(7)));
    EXPECT_TRUE(Add(files, Picture(8)));
    // Pictures all share key 0, so it is the cluster that marks this one as already present. The
    // walk below shows that the first copy keeps its place.
    EXPECT_FALSE(Add(files, Picture(7)));
    EXPECT_EQ(Walk(files, false), (std::vector<uint32_t>{7, 8}));
}

TEST(ChannelDayFiles, NullRecordIsRefused)
{
    CChannelDayFiles files(0);
    EXPECT_FALSE(files.AddFile(0, nullptr));
}

TEST(ChannelDayFiles, CursorStopsAtTheEnd)
{
    CChannelDayFiles files(0);
    Add(files, Video(1, 0, 0, 1));
    Add(files, Video(2, 0, 0, 2));
    void* cursor = files.CreateFinder(true);
    DISK_FILE_INFO out{};
    EXPECT_TRUE(files.GetFirst(cursor, &out));
    EXPECT_EQ(out.firstCluster, 1u);
    EXPECT_TRUE(files.GetNext(cursor, &out));
    EXPECT_EQ(out.firstCluster, 2u);
    // Asked several times, because an exhausted cursor has to stay at the end and must neither
    // wrap round nor step further with each call.
    EXPECT_FALSE(files.GetNext(cursor, &out));
    EXPECT_FALSE(files.GetNext(cursor, &out));
    EXPECT_FALSE(files.GetNext(cursor, &out));
    // The cursor can start over.
    EXPECT_TRUE(files.GetFirst(cursor, &out));
    EXPECT_EQ(out.firstCluster, 1u);
}

TEST(ChannelDayFiles, PictureCursorStopsAtTheEnd)
{
    CChannelDayFiles files(0);
    Add(files, Picture(5));
    void* cursor = files.CreateFinder(false);
    DISK_FILE_INFO out{};
    EXPECT_TRUE(files.GetFirst(cursor, &out));
    EXPECT_FALSE(files.GetNext(cursor, &out));
    EXPECT_FALSE(files.GetNext(cursor, &out));
}

TEST(ChannelDayFiles, CursorsWalkIndependently)
{
    CChannelDayFiles files(0);
    for (uint32_t i = 1; i <= 3; ++i)
        Add(files, Video(static_cast<int>(i), 0, 0, i));
    void* a = files.CreateFinder(true);
    void* b = files.CreateFinder(true);
    ASSERT_NE(a, b);
    DISK_FILE_INFO out{};
    files.GetFirst(a, &out);
    files.GetNext(a, &out);
    // Cursor a stands on record 2 at this point. Placing b on record 1 must not move it, so the
    // next step of a has to give 3.
    files.GetFirst(b, &out);
    EXPECT_EQ(out.firstCluster, 1u);
    files.GetNext(a, &out);
    EXPECT_EQ(out.firstCluster, 3u);
}

TEST(ChannelDayFiles, EmptyListsAnswerFalse)
{
    CChannelDayFiles files(0);
    DISK_FILE_INFO out{};
    void* video = files.CreateFinder(true);
    void* picture = files.CreateFinder(false);
    EXPECT_FALSE(files.GetFirst(video, &out));
    EXPECT_FALSE(files.GetNext(video, &out));
    EXPECT_FALSE(files.GetFirst(picture, &out));
    EXPECT_FALSE(files.GetNext(picture, &out));

    // Video files do not show up on a picture cursor, nor the reverse.
    Add(files, Video(1, 0, 0, 1));
    EXPECT_FALSE(files.GetFirst(picture, &out));
}

TEST(ChannelDayFiles, CursorNotHandedOutByThisListIsRefused)
{
    CChannelDayFiles files(0);
    CChannelDayFiles other(1);
    Add(files, Video(1, 0, 0, 1));
    Add(other, Video(1, 0, 0, 1));
    DISK_FILE_INFO out{};
    // An address that was never a cursor. It has to be refused by comparing pointers, since there
    // is only an int behind it.
    int stranger = 0;
    void* foreign = other.CreateFinder(true);

    EXPECT_FALSE(files.GetFirst(nullptr, &out));
    EXPECT_FALSE(files.GetNext(nullptr, &out));
    EXPECT_FALSE(files.GetFirst(foreign, &out));  // no cursor handed out here yet
    // With cursors of its own the list now has something to compare with, so the refusals below
    // don't come merely from an empty set of cursors.
    files.CreateFinder(true);
    files.CreateFinder(false);
    EXPECT_FALSE(files.GetFirst(&stranger, &out));
    EXPECT_FALSE(files.GetNext(&stranger, &out));
    EXPECT_FALSE(files.GetFirst(foreign, &out));
    EXPECT_FALSE(files.GetNext(foreign, &out));
}

TEST(ChannelDayFiles, NullOutputIsRefused)
{
    CChannelDayFiles files(0);
    Add(files, Video(1, 0, 0, 1));
    void* cursor = files.CreateFinder(true);
    EXPECT_FALSE(files.GetFirst(cursor, nullptr));
    EXPECT_FALSE(files.GetNext(cursor, nullptr));
}

TEST(ChannelDayFiles, ClearLeavesCursorsSafe)
{
    CChannelDayFiles files(0);
    Add(files, Video(1, 0, 0, 1));
    Add(files, Video(2, 0, 0, 2));
    Add(files, Picture(9));
    void* video = files.CreateFinder(true);
    void* picture = files.CreateFinder(false);
    DISK_FILE_INFO out{};
    ASSERT_TRUE(files.GetFirst(video, &out));
    ASSERT_TRUE(files.GetFirst(picture, &out));

    // Clear drops the records but not the cursors: handles given out before it can still be passed
    // in, and they answer false while the list is empty.
    files.Clear();
    EXPECT_EQ(files.VideoCount(), 0u);
    EXPECT_FALSE(files.GetNext(video, &out));
    EXPECT_FALSE(files.GetNext(picture, &out));
    EXPECT_FALSE(files.GetFirst(video, &out));

    // Refilled, the old cursors start over on the new records.
    Add(files, Video(3, 0, 0, 3));
    Add(files, Picture(10));
    // Clear also took away the cursor's place, so new records alone don't make GetNext work again;
    // GetFirst has to be called first.
    EXPECT_FALSE(files.GetNext(video, &out));
    ASSERT_TRUE(files.GetFirst(video, &out));
    EXPECT_EQ(out.firstCluster, 3u);
    ASSERT_TRUE(files.GetFirst(picture, &out));
    EXPECT_EQ(out.firstCluster, 10u);
}

TEST(ChannelDayFiles, RecordAddedAfterTheCursorIsSeen)
{
    CChannelDayFiles files(0);
    Add(files, Video(1, 0, 0, 1));
    void* cursor = files.CreateFinder(true);
    DISK_FILE_INFO out{};
    ASSERT_TRUE(files.GetFirst(cursor, &out));
    // The new key 50000 sorts behind the cursor's record with key 10000, so the next step reaches
    // it. The walk runs on the live list, not on a snapshot taken by CreateFinder.
    Add(files, Video(5, 0, 0, 5));
    ASSERT_TRUE(files.GetNext(cursor, &out));
    EXPECT_EQ(out.firstCluster, 5u);
}

TEST(ChannelDayFiles, ThreadsCreateAndWalkCursorsTogether)
{
    CChannelDayFiles files(0);
    // With i below 50 the hour stays 0 and the minutes run from 0 to 49, so all keys and clusters
    // differ and nothing is dropped as a duplicate.
    for (uint32_t i = 0; i < 50; ++i)
        Add(files, Video(static_cast<int>(i / 60), static_cast<int>(i % 60), 0, i + 1));
    std::atomic<int> walked{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Each Walk asks for a cursor of its own, so the threads add cursors while others are
            // reading. A full walk yields 50 records, and 4 threads of 20 rounds make the 80
            // expected below.
            for (int round = 0; round < 20; ++round)
                if (Walk(files, true).size() == 50)
                    ++walked;
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(walked.load(), 80);
}
