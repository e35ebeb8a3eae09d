// A disk image copied only in part (a failing disk, an interrupted copy):
// what lies inside lists and plays, reads past the end fail with one log
// line per file, and nothing is written to the image.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PlayFixture.h"
#include "support/LibLogCapture.h"
#include "support/Recsim.h"

using namespace playtest;

namespace {

constexpr uint64_t kClusterSectors = 4096;  // 2 MiB clusters

std::string Sha256(const std::string& path)
{
    std::string out;
    if (FILE* p = ::popen(("sha256sum '" + path + "'").c_str(), "r")) {
        char text[128] = {};
        if (std::fgets(text, sizeof text, p) != nullptr)
            out = std::string(text).substr(0, 64);
        ::pclose(p);
    }
    return out;
}

class CutImage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SetUpLibrary(); }
    static void TearDownTestSuite()
    {
        Quorbin_Unit();
        RemoveScenario(&s_disk);
    }

    void SetUp() override
    {
        if (s_disk.manifest.is_null()) {
            // One channel of 3-second files, four clusters each, right after
            // the reserved clusters, which end at about 58 % of the disk.
            std::string why;
            ASSERT_TRUE(RecordScenario(
                "quorbin-cut", "cut",
                "[recorder]\nname = cut\ndate = 2026-05-04\nstart = 10:00:00\ndays = 1\n"
                "channels = 1\nfiles_per_day = 8\nfile_seconds = 3\ngap_seconds = 0\n"
                "width = 320\nheight = 240\nfps = 25\ngop = 25\nqp = 10\nnoise = 100\n"
                "pictures_per_day = 0\nseed = 3\njobs = 2\n\n"
                "[disk]\nsize_mib = 1024\nwrap = bare\n\n[backup]\nenabled = 0\n",
                &s_disk, &why))
                << why;
        }
        ClearDraws();
        ASSERT_TRUE(Quorbin_BindChannelWnd(0, FakeWindow(0)));
    }
    void TearDown() override { Quorbin_StopPlay(); }

    // A copy of the image cut at 60 %.
    static CutCopy Cut(const std::string& name)
    {
        CutCopy c;
        std::string why;
        EXPECT_TRUE(CutCopyOf(s_disk, name, &c, &why)) << why;
        return c;
    }

    static SimulatedDisk s_disk;
};

SimulatedDisk CutImage::s_disk;

TEST_F(CutImage, WhatLiesInsideListsAndPlaysAndReadsPastTheEndFailOncePerFile)
{
    const json& m = s_disk.manifest;
    const CutCopy cut = Cut("cut-short.img");
    ASSERT_FALSE(HasFailure());
    const std::string& image = cut.image;
    const uint64_t cutSector = cut.cutSector;
    const std::string hash = Sha256(image);
    ASSERT_EQ(hash.size(), 64u);

    // The files wholly inside, the one across the cut and those beyond.
    const FilesAtCut files = SplitAtCut(m, cut);
    const std::vector<const json*>& inside = files.inside;
    const std::vector<const json*>& beyond = files.beyond;
    const json* across = files.across;
    ASSERT_GE(inside.size(), 2u);
    ASSERT_NE(across, nullptr);
    ASSERT_FALSE(beyond.empty());

    LibLogCapture log;
    setenv("QUORBIN_DRIVES", image.c_str(), 1);
    ASSERT_TRUE(Quorbin_Refresh(true));
    ASSERT_EQ(Quorbin_GetDiskNum(), 1);
    EXPECT_TRUE(log.Has("WARNING", "disk 0 part 0 runs past the end of the device"));
    const DISK_FILE_DATE day{2026, 5, 4};
    ASSERT_TRUE(Quorbin_LoadDiskFileByDate(0, day));

    // The directory lies inside: every file lists as the manifest says.
    std::vector<uint32_t> listed, expected;
    for (const json& f : m["files"])
        expected.push_back(f["first_cluster"].get<uint32_t>());
    void* finder = Quorbin_CreateFileFinder(0, 0, day, 1);
    DISK_FILE_INFO info{};
    for (bool ok = finder != nullptr && Quorbin_GetFirstFile(finder, 0, 0, day, &info); ok;
         ok = Quorbin_GetNextFile(finder, 0, 0, day, &info))
        listed.push_back(info.firstCluster);
    EXPECT_EQ(listed, expected);

    // A file wholly inside plays.
    DISK_FILE_DATETIME at = At((*inside[1])["start"].get<std::string>());
    ASSERT_TRUE(Quorbin_StartPlay(0, &at, 0, 1, false));
    EXPECT_TRUE(WaitFor([] { return Draws(0).pictures.load() >= 5; }, 20000));
    EXPECT_EQ(Quorbin_GetPlayStatus(), 1);
    EXPECT_TRUE(Quorbin_StopPlay());

    // The file across the cut plays to the cut and ends with an error; the
    // files after it fail in turn, each with one line.
    ClearDraws();
    at = At((*across)["start"].get<std::string>());
    ASSERT_TRUE(Quorbin_StartPlay(0, &at, 0, 1, false));
    const auto errorLine = [](const json& f) {
        return "read error in the file of disk 0 part 0 cluster " +
               std::to_string(f["first_cluster"].get<uint32_t>()) + " ";
    };
    EXPECT_TRUE(WaitFor([&] { return log.Has("  ERROR", errorLine(*beyond.back())); }, 60000))
        << log.Text();
    // The port shows what was read before the cut (about 2 of 3 seconds).
    EXPECT_TRUE(WaitFor([&] { return Draws(0).lastTime.load() >= Stamp(at) + 1; }, 20000))
        << "pictures up to the cut";
    // Every channel has ended on a failed read: play no longer says it runs,
    // and the reports (the frozen time) go on, for a viewer to notice.
    EXPECT_TRUE(WaitFor([] { return Quorbin_GetPlayStatus() == 0; }, 60000));
    InfoSink sink;
    ASSERT_TRUE(Quorbin_SetInfoCallBack(&InfoSink::Callback, &sink));
    EXPECT_TRUE(WaitFor([&] { return sink.Reports().size() >= 2; }, 5000));
    Quorbin_SetInfoCallBack(nullptr, nullptr);
    EXPECT_TRUE(Quorbin_StopPlay());
    EXPECT_EQ(log.Count("  ERROR", errorLine(*across)), 1) << log.Text();
    for (const json* f : beyond)
        EXPECT_EQ(log.Count("  ERROR", errorLine(*f)), 1) << (*f)["start"];
    for (const json* f : inside)
        EXPECT_EQ(log.Count("  ERROR", errorLine(*f)), 0) << (*f)["start"];

    // Raw reads past the end fail.
    std::vector<uint8_t> sector(512);
    EXPECT_TRUE(Quorbin_Read(0, 1, cutSector - 1, sector.data()));
    EXPECT_FALSE(Quorbin_Read(0, 1, cutSector, sector.data()));

    Quorbin_Refresh(true);  // closes the drive
    setenv("QUORBIN_DRIVES", "/nonexistent", 1);
    Quorbin_Refresh(true);
    EXPECT_EQ(Sha256(image), hash) << "nothing is written to the image";
}

// The reader reaches the cut long before the port has shown what it read:
// play runs on (and a pause holds it) until the pictures before the cut
// are shown, and only then ends.
TEST_F(CutImage, PlayAcrossTheCutEndsOnlyAfterThePicturesBeforeItAreShown)
{
    const CutCopy cut = Cut("cut-pause.img");
    ASSERT_FALSE(HasFailure());
    const FilesAtCut files = SplitAtCut(s_disk.manifest, cut);
    ASSERT_NE(files.across, nullptr);
    ASSERT_FALSE(files.beyond.empty());
    LibLogCapture log;
    setenv("QUORBIN_DRIVES", cut.image.c_str(), 1);
    ASSERT_TRUE(Quorbin_Refresh(true));
    ASSERT_TRUE(Quorbin_LoadDiskFileByDate(0, DISK_FILE_DATE{2026, 5, 4}));
    const DISK_FILE_DATETIME at = At((*files.across)["start"].get<std::string>());
    ASSERT_TRUE(Quorbin_StartPlay(0, &at, 0, 1, false));
    // Every file from there on has failed its read: the reader is done.
    const std::string lastLine = "read error in the file of disk 0 part 0 cluster " +
                                 std::to_string((*files.beyond.back())["first_cluster"].get<uint32_t>()) + " ";
    ASSERT_TRUE(WaitFor([&] { return log.Has("  ERROR", lastLine); }, 60000)) << log.Text();
    ASSERT_TRUE(Quorbin_PausePlay(true));
    EXPECT_FALSE(WaitFor([] { return Quorbin_GetPlayStatus() != 2; }, 3000))
        << "a paused play ended with pictures left to show";
    ASSERT_TRUE(Quorbin_PausePlay(false));
    EXPECT_TRUE(WaitFor([] { return Quorbin_GetPlayStatus() == 0; }, 60000));
    EXPECT_GE(Draws(0).lastTime.load(), Stamp(at) + 1) << "ended before the pictures up to the cut";
    Quorbin_StopPlay();
    setenv("QUORBIN_DRIVES", "/nonexistent", 1);
    Quorbin_Refresh(true);
}

// A raw export of the day over the cut: the files wholly inside are copied
// whole; none is left or named for the file across the cut or those beyond
// it; the log names the channel and seconds not copied, and the job fails.
TEST_F(CutImage, AnExportOverTheCutFailsAndLeavesOnlyWholeFiles)
{
    const json& m = s_disk.manifest;
    const CutCopy cut = Cut("cut-export.img");
    ASSERT_FALSE(HasFailure());
    const std::string& image = cut.image;
    const uint64_t cutSector = cut.cutSector, dataStart = cut.dataStart;
    std::set<std::string> whole, missing;
    for (const json& f : m["files"]) {
        const uint64_t end = dataStart + (f["clusters"].back().get<uint64_t>() + 1) * kClusterSectors;
        std::string start = f["start"].get<std::string>().substr(11);
        start.erase(std::remove(start.begin(), start.end(), ':'), start.end());
        (end <= cutSector ? whole : missing).insert(start);
    }
    ASSERT_GE(whole.size(), 2u);
    ASSERT_GE(missing.size(), 2u);

    LibLogCapture log;
    setenv("QUORBIN_DRIVES", image.c_str(), 1);
    ASSERT_TRUE(Quorbin_Refresh(true));
    ASSERT_EQ(Quorbin_GetDiskNum(), 1);
    ASSERT_TRUE(Quorbin_LoadDiskFileByDate(0, DISK_FILE_DATE{2026, 5, 4}));
    const std::string out = s_disk.dir + "/export-over-cut";
    std::system(("rm -rf '" + out + "'").c_str());
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    static std::atomic<int> final{0};
    final = 0;
    DISK_FILE_TIMESPAN span{};
    span.start = {2026, 5, 4, 10, 0, 0, 0};
    span.end = {2026, 5, 4, 10, 59, 59, 0};
    auto progress = [](int value, void*) {
        if (value > 100 || value < 0)
            final = value;
    };
    int user = 0;
    ASSERT_EQ(Quorbin_ExtractFile(0, 1, 0, &span, out.c_str(), progress, &user), 1);
    ASSERT_TRUE(WaitFor([] { return final.load() != 0; }, 120000));
    EXPECT_EQ(final.load(), -1) << "an export missing files reported success";

    std::set<std::string> copied;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() != ".h264")
            continue;
        copied.insert(name.substr(0, 6));
        EXPECT_GT(std::filesystem::file_size(e.path()), 0u) << name;
    }
    EXPECT_EQ(copied, whole);
    for (const std::string& start : missing)
        EXPECT_TRUE(log.Has("WARNING", "channel 1, 2026-05-04 " + start + "-") ||
                    log.Has("  ERROR", "channel 1, 2026-05-04 " + start + "-"))
            << start << "\n" << log.Text();

    std::system(("rm -rf '" + out + "'").c_str());
    setenv("QUORBIN_DRIVES", "/nonexistent", 1);
    Quorbin_Refresh(true);
}

// The whole image played to the day's end: the threads end on no error, and
// the state stays as it was until Stop.
TEST_F(CutImage, TheDaysNormalEndKeepsPlaying)
{
    const json& files = s_disk.manifest["files"];
    LibLogCapture log;
    setenv("QUORBIN_DRIVES", s_disk.image.c_str(), 1);
    ASSERT_TRUE(Quorbin_Refresh(true));
    ASSERT_EQ(Quorbin_GetDiskNum(), 1);
    ASSERT_TRUE(Quorbin_LoadDiskFileByDate(0, DISK_FILE_DATE{2026, 5, 4}));
    const DISK_FILE_DATETIME at = At(files.back()["start"].get<std::string>());
    ASSERT_TRUE(Quorbin_StartPlay(0, &at, 0, 1, false));
    EXPECT_TRUE(WaitFor([&] { return Draws(0).lastTime.load() >= Stamp(at) + 2; }, 20000));
    // The day ends on its last picture, and on none before: also those a
    // decoder of several threads holds back until the input ends are shown.
    const uint32_t lastSecond = files.back()["end_stamp"].get<uint32_t>();
    const int fps = s_disk.manifest["fps"].get<int>();
    const auto last = [&] {
        const auto codes = Draws(0).Codes();
        return codes.empty() || !codes.back() ? std::string("none")
                                              : framecode::Describe(*codes.back());
    };
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto codes = Draws(0).Codes();
            return !codes.empty() && codes.back() && codes.back()->stamp == lastSecond &&
                   codes.back()->inSecond == fps - 1;
        },
        10000))
        << "the last picture shown is " << last();
    // Past the last picture the thread has ended; the state must not turn.
    EXPECT_FALSE(WaitFor([] { return Quorbin_GetPlayStatus() != 1; }, 3000));
    EXPECT_FALSE(log.Has("  ERROR", "read error")) << log.Text();
    EXPECT_TRUE(Quorbin_StopPlay());
    EXPECT_EQ(Quorbin_GetPlayStatus(), 0);
    setenv("QUORBIN_DRIVES", "/nonexistent", 1);
    Quorbin_Refresh(true);
}

}  // namespace
