// Extraction of the demo disk through the C interface: raw copies byte-equal
// to the recorded files, index.dat read back as a local backup folder, the
// cut of a file at the span's end, AVI output, pictures, refusals and
// cancellation.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

#include "AviTestUtil.h"
#include "Corsane.h"
#include "JobFixture.h"
#include "api/CDiskManager.h"

namespace {

using json = nlohmann::json;

// A file that cannot be opened gives no lines, just like an empty one.
std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// True for folders as well as files; any stat failure counts as absent.
bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Files the local-folder reader lists for a channel and day.
int LocalCount(void* local, int channel, DISK_FILE_DATE day)
{
    // No finder counts as no files, so callers can expect 0 for a channel that is not in the
    // folder.
    void* finder = Quorbin_CreateLocalFileFinder(local, channel, day);
    if (finder == nullptr)
        return 0;
    DISK_FILE_INFO info;
    int n = 0;
    for (bool ok = Quorbin_GetLocalFirstFile(finder, local, channel, day, &info); ok;
         ok = Quorbin_GetLocalNextFile(finder, local, channel, day, &info))
        ++n;
    return n;
}

using Extraction = DemoDisk;

TEST_F(Extraction, RawDayOfOneChannelIsByteEqualAndReadsBackAsLocalFolder)
{
    const DISK_FILE_TIMESPAN span{{2026, 3, 14, 0, 0, 0, 0}, {2026, 3, 14, 23, 59, 59, 0}};
    ProgressLog log;
    // The return value 1 only says that the job has started; its outcome arrives later through the
    // callback. The mask 1u << 1 selects channel 1 alone, and the 0 after it asks for raw copies.
    ASSERT_EQ(Quorbin_ExtractFile(0, 1u << 1, 0, &span, dir.c_str(), ProgressLog::Callback, &log),
              1);
    ASSERT_EQ(log.Wait(), 10000);
    EXPECT_TRUE(log.refreshRefused);
    ASSERT_GE(log.values.size(), 2u);
    // All values but the final one are percentages that never go down, and the last of them must
    // reach at least 99.
    for (size_t i = 0; i + 1 < log.values.size(); ++i) {
        EXPECT_GE(log.values[i], 0);
        EXPECT_LE(log.values[i], 100);
        if (i > 0) {
            EXPECT_GE(log.values[i], log.values[i - 1]);
        }
    }
    EXPECT_GE(log.values[log.values.size() - 2], 99);

    // The job's folder is named after the first and last day of the span, even when both are the
    // same.
    const std::string top = dir + "/2026_03_14_2026_03_14/";
    std::vector<std::string> expected;
    for (const json& f : Files(1, "2026-03-14", true)) {
        const std::string rel = f["backup_path"].get<std::string>();
        // The copy is named after the close time its directory items carry.
        const std::string closed = f["item_end"].get<std::string>();
        // The date folder "/2026_03_14/" takes up 12 characters, so the search from 12 skips its
        // underscores and finds the one between the two times. The six digits after it are
        // replaced: a recorded 080000_080059 whose items close at 08:01:00 becomes 080000_080100.
        std::string copied = rel;
        copied.replace(copied.find('_', 12) + 1, 6,
                       closed.substr(11, 2) + closed.substr(14, 2) + closed.substr(17, 2));
        expected.push_back(copied);
        // top ends with a slash and the index paths begin with one, so the first character is
        // dropped.
        const std::vector<uint8_t> copy = ReadWhole(top + copied.substr(1));
        const std::vector<uint8_t> original = ReadWhole(DemoDir() + "/demo_backup" + rel);
        ASSERT_FALSE(original.empty()) << rel;
        // The disk file: the record and the rest of its last sector.
        ASSERT_GE(copy.size(), original.size()) << rel;
        // Less than one sector may be added: a record of 1000 bytes is copied as 1024.
        EXPECT_LT(copy.size(), original.size() + 512) << rel;
        EXPECT_TRUE(std::equal(original.begin(), original.end(), copy.begin())) << rel;
        EXPECT_EQ(copy.size() % 512, 0u);
    }
    ASSERT_EQ(expected.size(), 3u);
    // The index lists the copies with a leading slash, in the order of the recordings.
    EXPECT_EQ(Lines(top + "index.dat"), expected);

    void* local = Quorbin_AddLocalDir(top.c_str());
    ASSERT_NE(local, nullptr);
    // The written folder must be readable as a backup: channel 1 is its first channel, with all
    // three files, and channel 0 has none.
    EXPECT_EQ(Quorbin_GetLocalFirstChannel(local, kDay1), 1);
    EXPECT_EQ(LocalCount(local, 1, kDay1), 3);
    EXPECT_EQ(LocalCount(local, 0, kDay1), 0);

    // A second job over the same span appends to the same index.
    ProgressLog again;
    ASSERT_EQ(Quorbin_ExtractFile(0, 1u << 1, 0, &span, dir.c_str(), ProgressLog::Callback,
                                  &again), 1);
    ASSERT_EQ(again.Wait(), 10000);
    // Three lines from each job, although both wrote the same files.
    EXPECT_EQ(Lines(top + "index.dat").size(), 6u);
}

TEST_F(Extraction, SeveralChannelsAcrossTwoDaysCutTheLastFileAtTheSpanEnd)
{
    const DISK_FILE_TIMESPAN span{{2026, 3, 14, 8, 30, 0, 0}, {2026, 3, 15, 8, 0, 30, 0}};
    ProgressLog log;
    // The mask 0x5 selects channels 0 and 2, which become the folders 01 and 03.
    ASSERT_EQ(Quorbin_ExtractFile(0, 0x5, 0, &span, dir.c_str(), ProgressLog::Callback, &log), 1);
    ASSERT_EQ(log.Wait(), 10000);
    const std::string top = dir + "/2026_03_14_2026_03_15/";
    const std::vector<std::string> lines = Lines(top + "index.dat");
    // All days of one channel come before the next channel. The 08:00 files of 14 March end before
    // the span starts and are left out, while those of 15 March are cut and named after the span's
    // end, 080030.
    const std::vector<std::string> expected = {
        "/2026_03_14/01/083000_083100[A].h264", "/2026_03_14/01/090000_090100[R].h264",
        "/2026_03_15/01/080000_080030[R].h264", "/2026_03_14/03/083000_083100[A].h264",
        "/2026_03_14/03/090000_090100[R].h264", "/2026_03_15/03/080000_080030[R].h264",
    };
    EXPECT_EQ(lines, expected);

    // The cut file is the recorded file up to the first frame after 08:00:30.
    const std::vector<uint8_t> cut = ReadWhole(top + "2026_03_15/01/080000_080030[R].h264");
    const std::vector<uint8_t> whole =
        ReadWhole(DemoDir() + "/demo_backup/2026_03_15/01/080000_080059[R].h264");
    ASSERT_GT(cut.size(), 0u);
    ASSERT_LT(cut.size(), whole.size());
    // The cut changes nothing in the bytes before it.
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin()));
    H264_PARSER_HANDLE p = H264_PARSER_Create(0);
    ASSERT_EQ(H264_PARSER_InputData(p, whole.data(), static_cast<uint32_t>(whole.size())), 0);
    bool sawNext = false;
    // Walks the uncut recording to see where the cut fell. Times are compared as hhmmss numbers,
    // 08:00:30 being 80030. Frames before the cut must not be later than that, and the first one
    // after it must start exactly at the cut and be later, so no frame is split or lost.
    while (const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(p)) {
        if (f->streamOffset < cut.size()) {
            EXPECT_LE(f->hour * 10000 + f->minute * 100 + f->second, 80030u);
        } else if (!sawNext) {
            EXPECT_EQ(f->streamOffset, cut.size());
            EXPECT_GT(f->hour * 10000 + f->minute * 100 + f->second, 80030u);
            sawNext = true;
        }
    }
    H264_PARSER_Destroy(p);
    // Without a frame after the cut, the checks in the else branch would never have run.
    EXPECT_TRUE(sawNext);

    // The local reader must find the files under the names the job gave them, the cut one
    // included.
    void* local = Quorbin_AddLocalDir(top.c_str());
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(LocalCount(local, 0, kDay1), 2);
    EXPECT_EQ(LocalCount(local, 2, kDay2), 1);
}

TEST_F(Extraction, AFileStartingBeforeTheSpanIsCopiedFromTheSpanStart)
{
    const DISK_FILE_TIMESPAN span{{2026, 3, 14, 8, 0, 30, 0}, {2026, 3, 14, 8, 10, 0, 0}};
    ProgressLog log;
    ASSERT_EQ(Quorbin_ExtractFile(0, 0x1, 0, &span, dir.c_str(), ProgressLog::Callback, &log), 1);
    ASSERT_EQ(log.Wait(), 10000);
    const std::string top = dir + "/2026_03_14_2026_03_14/";
    // The copy is named after the span's start and not after the recording's, which began at
    // 08:00:00.
    EXPECT_EQ(Lines(top + "index.dat"),
              std::vector<std::string>{"/2026_03_14/01/080030_080100[R].h264"});
    const std::vector<uint8_t> tail = ReadWhole(top + "2026_03_14/01/080030_080100[R].h264");
    const std::vector<uint8_t> whole =
        ReadWhole(DemoDir() + "/demo_backup/2026_03_14/01/080000_080059[R].h264");
    ASSERT_GT(tail.size(), 512u);
    ASSERT_LT(tail.size(), whole.size());
    // The rest of the disk file from the position of 08:00:30: the record's
    // end, then the rest of its last sector.
    const size_t from = whole.size() + 512 - tail.size();
    // The unknown padding of the last sector leaves 513 possible start positions. For a record of
    // 10000 bytes and a tail of 5120, from is 5392 and the search runs from 4880 to 5392. Only the
    // record's own bytes are compared, so the padding is ignored, and even the lowest position
    // needs no more bytes than the tail has.
    bool found = false;
    for (size_t at = from > 512 ? from - 512 : 0; at <= from && !found; ++at)
        found = std::equal(whole.begin() + static_cast<long>(at), whole.end(), tail.begin());
    EXPECT_TRUE(found);
    // The span skips the first half of a one-minute recording, so roughly half of the bytes must
    // remain.
    EXPECT_LT(tail.size(), whole.size() * 6 / 10);
    EXPECT_GT(tail.size(), whole.size() * 4 / 10);
}

TEST_F(Extraction, AviFilesOpenWithTheRecordedFramesAndSound)
{
    const DISK_FILE_TIMESPAN span{{2026, 3, 14, 8, 0, 0, 0}, {2026, 3, 14, 8, 10, 0, 0}};
    ProgressLog log;
    // Output form 1 asks for AVI files; the mask 0x3 selects channels 0 and 1.
    ASSERT_EQ(Quorbin_ExtractFile(0, 0x3, 1, &span, dir.c_str(), ProgressLog::Callback, &log), 1);
    // The final call comes only after the last conversion has closed its file.
    ASSERT_EQ(log.Wait(), 10000);
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch);
        const json f = Files(ch, "2026-03-14", true).at(0);
        char path[256];
        // The folder number is the channel plus one, and the AVI name carries no type mark such as
        // [R].
        std::snprintf(path, sizeof path, "%s/2026_03_14_2026_03_14/2026_03_14/%02d/080000_080100.avi",
                      dir.c_str(), ch + 1);
        ASSERT_TRUE(Exists(path));
        // Swapping the four characters of ".avi" for "[R].h264" gives the raw copy, which must
        // still be there beside the AVI.
        EXPECT_TRUE(Exists(std::string(path).replace(std::string(path).size() - 4, 4, "[R].h264")));
        ProbeStream video, sound;
        ASSERT_TRUE(Probe(path, &video, &sound));
        EXPECT_EQ(video.codec, "h264");
        // No frame may be lost on the way from the disk through the raw copy to the AVI.
        EXPECT_EQ(video.frames, f["video_frames"].get<int>());
        EXPECT_EQ(video.frameRate, std::to_string(manifest["fps"].get<int>()) + "/1");
        EXPECT_EQ(sound.codec, "pcm_s16le");
        EXPECT_EQ(sound.bitsPerSample, 16);
        std::string errors;
        EXPECT_TRUE(DecodesToEnd(path, &errors)) << errors;
    }
}

TEST_F(Extraction, PicturesOfEveryDayOfTheSpanAreWrittenAsJpeg)
{
    const DISK_FILE_TIMESPAN span{{2026, 3, 14, 9, 0, 0, 0}, {2026, 3, 15, 7, 0, 0, 0}};
    ProgressLog log;
    // Output form 3 asks for pictures only.
    ASSERT_EQ(Quorbin_ExtractFile(0, 0x1, 3, &span, dir.c_str(), ProgressLog::Callback, &log), 1);
    ASSERT_EQ(log.Wait(), 10000);
    const std::string top = dir + "/2026_03_14_2026_03_15/";
    // The index belongs to the raw copies, so a picture job writes none.
    EXPECT_FALSE(Exists(top + "index.dat"));
    for (const char* day : {"2026-03-14", "2026-03-15"}) {
        // All pictures of both days are expected; the loop does not filter them by the hours of
        // the span.
        for (const json& f : Files(0, day, false)) {
            const std::string start = f["start"].get<std::string>();
            // Builds the path from a start such as "2026-03-14 09:00:00", which gives
            // 2026_03_14/01/090000.jpg below the job's folder.
            const std::string name = top + start.substr(0, 4) + "_" + start.substr(5, 2) + "_" +
                                     start.substr(8, 2) + "/01/" + start.substr(11, 2) +
                                     start.substr(14, 2) + start.substr(17, 2) + ".jpg";
            const std::vector<uint8_t> jpg = ReadWhole(name);
            ASSERT_GE(jpg.size(), 2u) << name;
            // The size in the manifest is 16 bytes larger than the picture itself.
            EXPECT_EQ(jpg.size(), f["bytes"].get<size_t>() - 16);
            // A JPEG file begins with the bytes FF D8.
            EXPECT_EQ(jpg[0], 0xFF);
            EXPECT_EQ(jpg[1], 0xD8);
        }
    }
}

TEST_F(Extraction, RefusalsAndEmptySpans)
{
    const DISK_FILE_TIMESPAN empty{{2026, 3, 16, 0, 0, 0, 0}, {2026, 3, 16, 23, 59, 59, 0}};
    ProgressLog log;
    ASSERT_EQ(Quorbin_ExtractFile(0, 0xF, 0, &empty, dir.c_str(), ProgressLog::Callback, &log), 1);
    // An empty span is no refusal: the job starts with 1 and reports -88 as its final value.
    EXPECT_EQ(log.Wait(), -88);

    const DISK_FILE_TIMESPAN day{{2026, 3, 14, 0, 0, 0, 0}, {2026, 3, 14, 23, 59, 59, 0}};
    // Refusals come back at once as the return value and start no job: -2 for a target folder that
    // does not exist, -1 for a drive number or a date that does not.
    EXPECT_EQ(Quorbin_ExtractFile(0, 1, 0, &day, (dir + "/absent").c_str(), nullptr, nullptr), -2);
    EXPECT_EQ(Quorbin_ExtractFile(5, 1, 0, &day, dir.c_str(), nullptr, nullptr), -1);
    // 30 February is a date that a lenient conversion would turn into 2 March; it must be refused
    // instead.
    const DISK_FILE_TIMESPAN bad{{2026, 2, 30, 0, 0, 0, 0}, {2026, 3, 14, 23, 59, 59, 0}};
    EXPECT_EQ(Quorbin_ExtractFile(0, 1, 0, &bad, dir.c_str(), nullptr, nullptr), -1);

    // A target where nothing can be written (a plain file stands where the
    // span's folder goes): files qualify, none is written, and that is no
    // success.
    std::ofstream(dir + "/2026_03_14_2026_03_14") << "x";
    ProgressLog failed;
    // The target folder itself exists, so the job starts, and the failure can arrive only through
    // the callback.
    ASSERT_EQ(Quorbin_ExtractFile(0, 1, 0, &day, dir.c_str(), ProgressLog::Callback, &failed), 1);
    EXPECT_EQ(failed.Wait(), -1);
}

TEST_F(Extraction, ASpanOfOneSecondSizedAtNothingStillCopiesAndReports)
{
    // Both ends of the span seek to the same place: the size query counts
    // 0 KB, yet the second's frames are copied.
    const DISK_FILE_TIMESPAN span{{2026, 3, 14, 8, 0, 30, 0}, {2026, 3, 14, 8, 0, 30, 0}};
    ProgressLog log;
    ASSERT_EQ(Quorbin_ExtractFile(0, 0x1, 0, &span, dir.c_str(), ProgressLog::Callback, &log), 1);
    ASSERT_EQ(log.Wait(), 10000);
    // With a total of 0 KB there is nothing to divide the progress by, yet each reported value
    // must stay a percentage.
    for (size_t i = 0; i + 1 < log.values.size(); ++i) {
        EXPECT_GE(log.values[i], 0);
        EXPECT_LE(log.values[i], 100);
    }
    const std::string copy = dir + "/2026_03_14_2026_03_14/2026_03_14/01/080030_080030[R].h264";
    EXPECT_GT(ReadWhole(copy).size(), 0u) << copy;
}

TEST_F(Extraction, TargetWithoutEnoughSpaceIsRefusedBeforeAnythingIsWritten)
{
    // A 64 KiB file system of its own, mounted in a private mount namespace
    // of a child process.
    const std::string small = dir + "/small";
    ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
    const DISK_FILE_TIMESPAN day{{2026, 3, 14, 0, 0, 0, 0}, {2026, 3, 14, 23, 59, 59, 0}};
    // The mount happens in a child so that the test process keeps its own view of the file system.
    // The child starts with a copy of the loaded disk state and can report only through its exit
    // code, as a failed assertion in it would not reach the parent.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child leaves without the sanitizers' exit checks: they would
        // count the threads of the parent it was copied from.
        auto leave = [](int code) { syscall(SYS_exit_group, code); };
        // The mounts are made private before the tmpfs is added; otherwise the new mount could
        // spread back to the parent's namespace. These calls need privileges, so exit code 77
        // tells the parent to skip the test.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
            leave(77);
        // The day of four channels is far larger than 64 KiB, so the call itself must return -3
        // and start no job.
        const int r = Quorbin_ExtractFile(0, 0xF, 0, &day, small.c_str(), nullptr, nullptr);
        struct stat st;
        // Checked in the child because the parent cannot see the small file system.
        const bool untouched = stat((small + "/2026_03_14_2026_03_14").c_str(), &st) != 0;
        leave(r == -3 && untouched ? 0 : 1);
    }
    int status = 0;
    // The exit code 0 means refused and untouched, 1 means that one of the two did not hold.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Extraction, SizeQueriesAndPictureReads)
{
    const DISK_FILE_TIMESPAN span{{2026, 3, 13, 0, 0, 0, 0}, {2026, 3, 15, 23, 59, 59, 0}};
    // The result is a mask of the requested channels without files. 0x13 asks for channels 0, 1
    // and 4, and only bit 4 comes back.
    EXPECT_EQ(Quorbin_QueryChannelFileSize(0, 0x13, &span), 0x10u);  // channel 4 has nothing
    const DISK_FILE_TIMESPAN unloaded{{2026, 3, 16, 0, 0, 0, 0}, {2026, 3, 17, 0, 0, 0, 0}};
    // Neither day of this span is loaded, so both requested channels come back.
    EXPECT_EQ(Quorbin_QueryChannelFileSize(0, 0x3, &unloaded), 0x3u);

    const json pic = Files(2, "2026-03-14", false).at(0);
    std::vector<char> buf(1 << 20);
    int len = -1;
    EXPECT_FALSE(Quorbin_GetPicBuff(0, 0, pic["first_cluster"].get<uint32_t>(), buf.data(), 16,
                                    &len));
    ASSERT_TRUE(Quorbin_GetPicBuff(0, pic["partition"].get<int>(),
                                   pic["first_cluster"].get<uint32_t>(), buf.data(),
                                   static_cast<int>(buf.size()), &len));
    // The length leaves out the same 16 bytes as the extracted picture files do.
    EXPECT_EQ(len, static_cast<int>(pic["bytes"].get<size_t>()) - 16);
    EXPECT_EQ(static_cast<uint8_t>(buf[0]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(buf[1]), 0xD8);
    // A buffer smaller than the picture gets what fits, and says so.
    std::vector<char> small(100, 0);
    ASSERT_TRUE(Quorbin_GetPicBuff(0, pic["partition"].get<int>(),
                                   pic["first_cluster"].get<uint32_t>(), small.data(), 100, &len));
    // The length is that of the part copied and not of the whole picture, and the part must be the
    // picture's beginning.
    EXPECT_EQ(len, 100);
    EXPECT_EQ(std::memcmp(small.data(), buf.data(), 100), 0);
}

// Shutting down must end a running job without waiting for its work to finish. The job holds the
// address of the local log, so Quorbin_Unit may return only once no further callback can come.
TEST_F(Extraction, UnitDuringAJobCancelsAndJoinsIt)
{
    const DISK_FILE_TIMESPAN span{{2026, 3, 14, 0, 0, 0, 0}, {2026, 3, 15, 23, 59, 59, 0}};
    ProgressLog log;
    // All four channels over both days with AVI output, to keep the job busy long enough to be
    // interrupted.
    ASSERT_EQ(Quorbin_ExtractFile(0, 0xF, 1, &span, dir.c_str(), ProgressLog::Callback, &log), 1);
    EXPECT_FALSE(Quorbin_Format(0, false));  // refused while the job runs
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(Quorbin_Unit());
    // The limit is generous: it is there to catch a shutdown that waits for the whole job or
    // hangs.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    std::lock_guard<std::mutex> guard(log.lock);
    // ended is set only by 10000, -88 or -1, so a cancelled job must send none of them.
    EXPECT_FALSE(log.ended);  // no final call after a cancel
}

}  // namespace

namespace {

// SpanDays splits a span into calendar days, each with a from and a to as hhmmss numbers. The
// first day starts at the span's start, the last ends at its end, and the others run from 0 to
// 235959. Stepping by 24 hours would fail here: from midnight on 2026-11-01 it reaches only 23:00
// of the same day, which would then be listed twice.
TEST(SpanDays, EachCalendarDayOnceWhateverTheClockChanges)
{
    // A zone whose 2026-11-01 lasts 25 hours.
    setenv("TZ", "America/New_York", 1);
    // The C library takes over a changed TZ only when tzset runs.
    tzset();
    // The cases cover the 25-hour day, a span within the 23-hour day of 2026-03-08, the turn of a
    // year, the leap day of 2028 and a span whose end lies before its start.
    struct Case {
        DISK_FILE_TIMESPAN span;
        std::vector<std::string> days;  // "yyyy-mm-dd from to"
    } cases[] = {
        {{{2026, 10, 31, 12, 0, 0, 0}, {2026, 11, 2, 6, 0, 0, 0}},
         {"2026-10-31 120000 235959", "2026-11-01 0 235959", "2026-11-02 0 60000"}},
        {{{2026, 3, 8, 1, 2, 3, 0}, {2026, 3, 8, 4, 5, 6, 0}}, {"2026-03-08 10203 40506"}},
        {{{2027, 12, 31, 0, 0, 0, 0}, {2028, 1, 1, 23, 59, 59, 0}},
         {"2027-12-31 0 235959", "2028-01-01 0 235959"}},
        {{{2028, 2, 28, 0, 0, 0, 0}, {2028, 3, 1, 0, 0, 1, 0}},
         {"2028-02-28 0 235959", "2028-02-29 0 235959", "2028-03-01 0 1"}},
        {{{2026, 3, 15, 0, 0, 0, 0}, {2026, 3, 14, 0, 0, 0, 0}}, {}},
    };
    for (const Case& c : cases) {
        std::vector<CDiskManager::SpanDay> days;
        // A reversed span is still accepted and gives an empty list; false is kept for impossible
        // dates and times.
        ASSERT_TRUE(CDiskManager::SpanDays(c.span, &days));
        std::vector<std::string> got;
        for (const auto& d : days) {
            char line[64];
            // from and to are printed without leading zeros, so 06:00:00 appears as 60000 and
            // 00:00:01 as 1.
            std::snprintf(line, sizeof line, "%04d-%02d-%02d %u %u", d.day.year, d.day.month,
                          d.day.day, d.from, d.to);
            got.push_back(line);
        }
        EXPECT_EQ(got, c.days);
    }
    std::vector<CDiskManager::SpanDay> days;
    // 2026 has no 29 February, hours end at 23 and months at 12, so each of these starts is
    // refused.
    const DISK_FILE_TIMESPAN bad[] = {
        {{2026, 2, 29, 0, 0, 0, 0}, {2026, 3, 1, 0, 0, 0, 0}},
        {{2026, 3, 1, 24, 0, 0, 0}, {2026, 3, 1, 0, 0, 0, 0}},
        {{2026, 13, 1, 0, 0, 0, 0}, {2026, 3, 1, 0, 0, 0, 0}},
    };
    for (const DISK_FILE_TIMESPAN& b : bad)
        EXPECT_FALSE(CDiskManager::SpanDays(b, &days));
    // The zone belongs to the whole process, so it is set to UTC for the tests that run after this
    // one.
    setenv("TZ", "UTC", 1);
    tzset();
}

}  // namespace
