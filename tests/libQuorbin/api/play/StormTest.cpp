// Browsing, raw reads and an extraction from other threads while channels
// play and restart: every entry into the file-system core and the day index
// is serialised, and the listings stay as the simulator wrote them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "PlayFixture.h"

using namespace playtest;

namespace {

// The day that the test loads before its rounds and on which the four channels play.
const DISK_FILE_DATE kDay{2026, 3, 14};

// The midnight time is added so that At is given a full stamp; only its date part is used.
DISK_FILE_DATE DateFromText(const std::string& day)  // "YYYY-MM-DD"
{
    const DISK_FILE_DATETIME t = At(day + " 00:00:00");
    return DISK_FILE_DATE{t.year, t.month, t.day};
}

// First clusters of the manifest's videos of a channel on a day, by start.
std::vector<uint32_t> ExpectedVideos(const json& manifest, const std::string& day, int channel)
{
    // The start text is kept beside the cluster as the sort key. Stamps have a fixed width with
    // the year first, so comparing them as text orders them by time.
    std::vector<std::pair<std::string, uint32_t>> files;
    for (const json& f : manifest["files"]) {
        const std::string start = f["start"], end = f["item_end"];
        // An overwritten file is no longer on the disk, and pictures are left out because
        // ListedVideos asks the finder for type 1.
        if (f["overwritten"].get<bool>() || f["picture"].get<bool>() ||
            start.substr(0, 10) != day || f["channel"].get<int>() != channel)
            continue;
        // A video of 2 seconds or less never appears in a search.
        if (Stamp(At(end)) - Stamp(At(start)) <= 2)
            continue;
        files.emplace_back(start, f["first_cluster"].get<uint32_t>());
    }
    // Only the starts are compared, so files with the same start keep their manifest order.
    std::stable_sort(files.begin(), files.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<uint32_t> out;
    for (const auto& f : files)
        out.push_back(f.second);
    return out;
}

// Walks the finder until it reports no further file and returns the first clusters in listing
// order. A null finder gives an empty list, which looks the same as a channel without videos.
std::vector<uint32_t> ListedVideos(int channel, DISK_FILE_DATE day)
{
    std::vector<uint32_t> out;
    void* finder = Quorbin_CreateFileFinder(0, channel, day, 1);
    DISK_FILE_INFO f{};
    for (bool ok = finder != nullptr && Quorbin_GetFirstFile(finder, 0, channel, day, &f); ok;
         ok = Quorbin_GetNextFile(finder, 0, channel, day, &f))
        out.push_back(f.firstCluster);
    return out;
}

// Links the extraction's callback to the waiting test. Both members are atomic because one thread
// may store them while another polls.
struct Progress {
    std::atomic<int> last{0};
    std::atomic<bool> done{false};
    static void Callback(int value, void* user)
    {
        auto* p = static_cast<Progress*>(user);
        // The value is stored before done is set, so a thread that sees done also finds the final
        // value in last. Three values end the wait, but the test accepts only 10000 as success.
        p->last = value;
        if (value == 10000 || value == -88 || value == -1)
            p->done = true;
    }
};

// The library is set up once for the whole suite. Each test starts with cleared draw counters and
// all 16 channels bound to fake windows, and playback is stopped after it even when an assertion
// ended it early.
class Storm : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SetUpLibrary(); }
    static void TearDownTestSuite() { Quorbin_Unit(); }

    void SetUp() override
    {
        ASSERT_FALSE(Demo().manifest.is_null()) << "the demo image is missing";
        ClearDraws();
        for (int ch = 0; ch < 16; ++ch)
            ASSERT_TRUE(Quorbin_BindChannelWnd(ch, FakeWindow(ch)));
    }
    void TearDown() override { Quorbin_StopPlay(); }
};

TEST_F(Storm, BrowsingRawReadsAndAnExtractionWhileFourChannelsPlayAndRestart)
{
    ASSERT_NO_FATAL_FAILURE(Attach(Demo()));
    const json& manifest = Demo().manifest;
    // Day text, then channel, then first clusters. It is filled before any thread starts and only
    // read afterwards, so the browser thread uses it without a lock.
    std::map<std::string, std::map<int, std::vector<uint32_t>>> expected;
    for (const json& d : manifest["days"])
        for (int ch = 0; ch < 16; ++ch)
            expected[d.get<std::string>()][ch] = ExpectedVideos(manifest, d.get<std::string>(), ch);

    // The raw sectors the browsing thread reads, as the image holds them.
    const uint64_t areaStart = manifest["disk"]["area_start"].get<uint64_t>();
    // 16 sectors of 512 bytes, 8192 in all, read from the image file directly and not through the
    // library, so the comparison has an independent source.
    std::vector<uint8_t> want(16 * 512);
    {
        const int fd = ::open(Demo().image.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pread(fd, want.data(), want.size(), static_cast<off_t>(areaStart * 512)),
                  static_cast<ssize_t>(want.size()));
        ::close(fd);
    }

    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char tmpl[] = "/tmp/quorbin-storm-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string folder = tmpl;

    ASSERT_TRUE(Quorbin_LoadDiskFileByDate(0, kDay));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::atomic<bool> stop{false};
        // The browser thread only counts what goes wrong; the main thread checks the counts once
        // it has joined it.
        std::atomic<int> browsed{0};
        std::atomic<int> badReads{0};
        std::atomic<int> badListings{0};
        std::thread browser([&] {
            std::vector<uint8_t> got(want.size());
            while (!stop.load()) {
                for (const auto& [dayText, channels] : expected) {
                    const DISK_FILE_DATE d = DateFromText(dayText);
                    Quorbin_LoadDiskFileByDate(0, d);
                    // Channels with no expected videos are passed over here. The comparison after
                    // the last round covers them too.
                    for (const auto& [ch, clusters] : channels)
                        if (!clusters.empty() && ListedVideos(ch, d) != clusters)
                            ++badListings;
                    // The body is empty on purpose: the walk itself is the load on the day index.
                    for (int c = Quorbin_GetFirstChannel(0, d); c >= 0;
                         c = Quorbin_GetNextChannel(0, d)) {
                    }
                }
                for (uint16_t day = 1; day <= 31; ++day)
                    Quorbin_IsDateExitRecord(0, DISK_FILE_DATE{2026, 3, day});
                DISK_FILE_DATE d{};
                for (bool ok = Quorbin_GetFileFirstDate(0, &d); ok;
                     ok = Quorbin_GetFileNextDate(0, &d)) {
                }
                // Cleared first, so that bytes left by the previous pass cannot make a read that
                // delivered nothing look right.
                std::fill(got.begin(), got.end(), 0);
                if (!Quorbin_Read(0, 16, 0, got.data()) || got != want)
                    ++badReads;
                ++browsed;
            }
        });

        Progress progress;
        DISK_FILE_TIMESPAN span{};
        span.start = At("2026-03-14 08:00:00");
        span.end = At("2026-03-14 08:00:40");
        const std::string out = folder + "/" + std::to_string(round);
        ::mkdir(out.c_str(), 0755);
        // The call returns while the work may still be going on; its end is learned from progress
        // further down.
        EXPECT_EQ(Quorbin_ExtractFile(0, 0x3, 0, &span, out.c_str(), &Progress::Callback,
                                      &progress),
                  1);

        // Four channels play; each restart reopens the day at another time.
        for (int restart = 0; restart < 3; ++restart) {
            // The counters start from zero, so the pictures awaited below belong to this start and
            // not to the one before.
            ClearDraws();
            DISK_FILE_DATETIME at = At("2026-03-14 08:00:05");
            // Restarts 0, 1 and 2 begin at 08:00:05, 08:00:15 and 08:00:25.
            at.second = static_cast<uint16_t>(5 + 10 * restart);
            ASSERT_TRUE(Quorbin_StartPlay(0, &at, 0, 1, false));
            EXPECT_TRUE(WaitFor([&] {
                for (int ch = 0; ch < 4; ++ch)
                    if (Draws(ch).pictures.load() < 2)
                        return false;
                return true;
            }, 30000)) << "restart " << restart << ", pictures " << Draws(0).pictures.load()
                       << " " << Draws(1).pictures.load() << " " << Draws(2).pictures.load()
                       << " " << Draws(3).pictures.load();
            // Restart 1 thus replaces a running play, while restart 2 begins from a stopped one.
            if (restart == 1)
                Quorbin_StopPlay();
        }
        // Two full browsing passes are required, so that a quick extraction cannot end the round
        // before the browser has done its share.
        EXPECT_TRUE(WaitFor([&] { return progress.done.load() && browsed.load() >= 2; }, 60000));
        // The browser looks at stop only between passes, so join may wait for a whole pass. The
        // counts are final after it.
        stop = true;
        browser.join();
        Quorbin_StopPlay();
        EXPECT_EQ(progress.last.load(), 10000);
        EXPECT_EQ(badReads.load(), 0);
        EXPECT_EQ(badListings.load(), 0);
    }
    std::system(("rm -rf " + folder).c_str());

    // Afterwards every listing equals the manifest.
    for (const auto& [dayText, channels] : expected)
        for (const auto& [ch, clusters] : channels)
            EXPECT_EQ(ListedVideos(ch, DateFromText(dayText)), clusters) << dayText << " ch " << ch;
}

}  // namespace
