// Playing days of a simulator disk and backup folder through the play
// exports, with a recording renderer on every port.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "PlayFixture.h"
#include "XvfbWindows.h"
#include "api/CDiskFilePlayer.h"
#include "hwPlay/CPlayPortTable.h"
#include "hwPlay/OSThreadForH264Play.h"
#include "support/TaskFixture.h"
#include "Corsane.h"
#include "FrameSource.h"

using namespace playtest;

namespace {

const DISK_FILE_DATE kDemoDay{2026, 3, 14};
const DISK_FILE_DATE kSixteenDay{2026, 6, 2};
const DISK_FILE_DATE kNoFixDay{2026, 7, 1};

void Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Play stops before the X server goes, even when a check fails.
struct StopPlayFirst {
    ~StopPlayFirst() { Quorbin_StopPlay(); }
};

// Channels 0..count-1 drawn into the server's windows.
bool BindWindows(const CXvfbWindows& screen, int count)
{
    for (int ch = 0; ch < count; ++ch)
        if (!Quorbin_BindChannelWnd(ch, reinterpret_cast<HWND>(screen.Id(ch))))
            return false;
    return true;
}

// The frame code a window shows on the screen; none while it shows none.
std::optional<framecode::FrameCode> CodeOn(CXvfbWindows& screen, int ch)
{
    framecode::GrayPicture picture;
    std::string error;
    if (!framecode::GrabWindow(screen.Connection(), screen.Id(ch), &picture, &error))
        return std::nullopt;
    return framecode::ReadCode(picture.View());
}

int64_t FileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// The info record agrees with what the simulator wrote for its channel in
// the second shown or, where that second's info frame came before the first
// key frame played, in an earlier one.
bool InfoMatchesManifest(const json& manifest, const DISK_PLAY_INFO& info, std::string* why)
{
    int ch = 0;
    if (std::sscanf(info.info, "CH%d", &ch) != 1) {
        *why = std::string("no channel in info text: ") + info.info;
        return false;
    }
    const int64_t t = Stamp(info.time);
    for (const json& f : manifest["files"]) {
        if (f["channel"].get<int>() != ch - 1 || !f.contains("seconds"))
            continue;
        for (const json& s : f["seconds"]) {
            const int64_t at = s[0].get<int64_t>();
            if (at < t - 3 || at > t + 1)
                continue;
            if (std::fabs(s[1].get<double>() - info.gps.latitude) < 2e-5 &&
                std::fabs(s[2].get<double>() - info.gps.longitude) < 2e-5 &&
                std::fabs(s[3].get<double>() - info.speed) < 0.05 &&
                std::fabs(s[4].get<double>() - info.gps.course) < 0.05 &&
                std::fabs(s[5].get<double>() - info.gsensor[0]) < 0.0015 &&
                std::fabs(s[6].get<double>() - info.gsensor[1]) < 0.0015 &&
                std::fabs(s[7].get<double>() - info.gsensor[2]) < 0.0015)
                return true;
        }
    }
    char text[200];
    std::snprintf(text, sizeof text, "ch %d t %lld lat %.6f lon %.6f speed %.1f course %.1f g %.3f %.3f %.3f",
                  ch, static_cast<long long>(t), info.gps.latitude, info.gps.longitude,
                  info.speed, info.gps.course, info.gsensor[0], info.gsensor[1],
                  info.gsensor[2]);
    *why = text;
    return false;
}

// The library's thread starter that fails while g_failStarts is above 0.
std::atomic<int> g_failStarts{0};
int FailingStart(pthread_t* thread, const pthread_attr_t* attr, void* (*entry)(void*), void* arg)
{
    if (g_failStarts.fetch_sub(1) > 0)
        return EAGAIN;
    return pthread_create(thread, attr, entry, arg);
}

// Whether a log file of the folder has a line with the level word and text.
bool LogHasLine(const std::string& dir, const std::string& level, const std::string& text)
{
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(level, 0) == 0 && line.find(text) != std::string::npos)
                return true;
    }
    return false;
}

// The first file of a channel on a day of the manifest with the kind.
const json* FirstFile(const json& manifest, int channel, const std::string& day, int kind)
{
    for (const json& f : manifest["files"]) {
        if (f["channel"].get<int>() == channel && f["av"].get<int>() == 1 &&
            f["start"].get<std::string>().rfind(day, 0) == 0 &&
            (kind < 0 || f["kind"].get<int>() == kind))
            return &f;
    }
    return nullptr;
}

class Play : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SetUpLibrary(); }
    static void TearDownTestSuite()
    {
        Quorbin_Unit();
        RemoveRecordings();
    }

    void SetUp() override
    {
        ASSERT_FALSE(Demo().manifest.is_null()) << "the demo image is missing";
        ASSERT_FALSE(Sixteen().manifest.is_null()) << "the 16-channel image was not recorded";
        ClearDraws();
        for (int ch = 0; ch < 16; ++ch)
            ASSERT_TRUE(Quorbin_BindChannelWnd(ch, FakeWindow(ch)));
        ASSERT_TRUE(Quorbin_SetInfoCallBack(&InfoSink::Callback, &m_sink));
    }

    static void Use(const Recording& r, DISK_FILE_DATE day)
    {
        Attach(r);
        ASSERT_TRUE(Quorbin_LoadDiskFileByDate(r.disk, day));
    }

    void TearDown() override
    {
        Quorbin_StopPlay();
        Quorbin_SetInfoCallBack(nullptr, nullptr);
    }

    bool PicturesOn(int from, int to, int atLeast = 1)
    {
        return WaitFor([&] {
            for (int ch = from; ch <= to; ++ch)
                if (Draws(ch).pictures.load() < atLeast)
                    return false;
            return true;
        }, 20000);
    }

    // Waits for a report (after index from) that satisfies pred.
    bool ReportWhere(size_t from, const std::function<bool(const InfoReport&)>& pred, int ms,
                     InfoReport* out = nullptr)
    {
        return WaitFor([&] {
            const std::vector<InfoReport> r = m_sink.Reports();
            for (size_t i = from; i < r.size(); ++i)
                if (pred(r[i])) {
                    if (out)
                        *out = r[i];
                    return true;
                }
            return false;
        }, ms);
    }

    InfoSink m_sink;
};

TEST_F(Play, FourChannelsPlayInStepAndTheInfoCallbackReportsWhatWasRecorded)
{
    ASSERT_NO_FATAL_FAILURE(Use(Demo(), kDemoDay));
    DISK_FILE_DATETIME at = At("2026-03-14 08:00:10");
    ASSERT_TRUE(Quorbin_StartPlay(Demo().disk, &at, 0, 1, false));
    ASSERT_TRUE(PicturesOn(0, 3, 3));
    EXPECT_EQ(Draws(4).pictures.load(), 0);
    EXPECT_EQ(Quorbin_GetPlayStatus(), 1);

    // The lead is the channel furthest behind: on a loaded machine one
    // channel can take a while to show its first picture, so wait for the
    // reported time to move rather than for a count of reports.
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<InfoReport> r = m_sink.Reports();
        return r.size() >= 5 && Stamp(r.back().info.time) > Stamp(r.front().info.time);
    }, 20000)) << "the reported time never moved on";
    const std::vector<InfoReport> reports = m_sink.Reports();
    const int64_t start = Stamp(at);
    for (size_t i = 0; i < reports.size(); ++i) {
        const InfoReport& r = reports[i];
        EXPECT_EQ(r.channel, -1);
        EXPECT_EQ(r.info.time.year, 2026);
        EXPECT_EQ(r.info.time.month, 3);
        EXPECT_EQ(r.info.time.day, 14);
        const int64_t t = Stamp(r.info.time);
        EXPECT_GE(t, start - 2);
        EXPECT_LE(t, start + 15);
        std::string why;
        EXPECT_TRUE(InfoMatchesManifest(Demo().manifest, r.info, &why)) << why;
        if (i > 0) {
            // The lead is the channel furthest behind; when another takes
            // its place the report can step back by a second.
            EXPECT_GE(t, Stamp(reports[i - 1].info.time) - 1);
            const int64_t gapMs = (r.atUs - reports[i - 1].atUs) / 1000;
            EXPECT_GE(gapMs, 400);
            EXPECT_LE(gapMs, 3000) << "about once a second, with room for a loaded machine";
        }
    }

    // The channels show pictures of the same second or so. The four are
    // read one after another, so a loaded machine can catch one mid-step:
    // a few samples are taken.
    int64_t spread = 0;
    EXPECT_TRUE(WaitFor([&] {
        int64_t low = INT64_MAX, high = 0;
        for (int ch = 0; ch < 4; ++ch) {
            low = std::min<int64_t>(low, Draws(ch).lastTime.load());
            high = std::max<int64_t>(high, Draws(ch).lastTime.load());
        }
        spread = high - low;
        return spread <= 2;
    }, 5000)) << "channels " << spread << " s apart";
}

TEST_F(Play, PauseSpeedFrameStepAndModeControlEveryChannel)
{
    ASSERT_NO_FATAL_FAILURE(Use(Demo(), kDemoDay));
    DISK_FILE_DATETIME at = At("2026-03-14 08:00:05");
    ASSERT_TRUE(Quorbin_StartPlay(Demo().disk, &at, 0, 1, false));
    ASSERT_TRUE(PicturesOn(0, 3, 2));

    ASSERT_TRUE(Quorbin_PausePlay(true));
    EXPECT_EQ(Quorbin_GetPlayStatus(), 2);
    EXPECT_FALSE(Quorbin_PausePlay(true)) << "already paused";
    Sleep(300);
    const int64_t paused = Draws(0).lastTime.load();
    Sleep(1200);
    EXPECT_EQ(Draws(0).lastTime.load(), paused);
    ASSERT_TRUE(Quorbin_PausePlay(false));
    EXPECT_EQ(Quorbin_GetPlayStatus(), 1);
    EXPECT_FALSE(Quorbin_PausePlay(false)) << "not paused";
    EXPECT_TRUE(WaitFor([&] { return Draws(0).lastTime.load() > paused; }, 10000));

    ASSERT_TRUE(Quorbin_SetPlaySpeed(2));
    EXPECT_EQ(Quorbin_GetPlaySpeed(), 2);
    EXPECT_TRUE(WaitFor([] { return Draws(1).Overlay() == "x4"; }, 10000)) << Draws(1).Overlay();
    ASSERT_TRUE(Quorbin_SetPlaySpeed(-1));
    EXPECT_EQ(Quorbin_GetPlaySpeed(), -1);
    EXPECT_TRUE(WaitFor([] { return Draws(2).Overlay() == "x1/2"; }, 10000)) << Draws(2).Overlay();
    ASSERT_TRUE(Quorbin_SetPlaySpeed(0));
    EXPECT_EQ(Quorbin_GetPlaySpeed(), 0);

    EXPECT_TRUE(Quorbin_SetPlayMode(1));
    EXPECT_TRUE(Quorbin_SetPlayMode(0));

    ASSERT_TRUE(Quorbin_SetNextFrame(true));
    EXPECT_EQ(Quorbin_GetPlayStatus(), 5);
    ASSERT_TRUE(Quorbin_SetNextFrame(false));
    EXPECT_EQ(Quorbin_GetPlayStatus(), 1);
    EXPECT_FALSE(Quorbin_SetPrevFrame()) << "no frame plays backwards";
    EXPECT_EQ(Quorbin_GetPlayStatus(), 6);

    EXPECT_TRUE(Quorbin_StopPlay());
    EXPECT_EQ(Quorbin_GetPlayStatus(), 0);
    EXPECT_FALSE(Quorbin_StopPlay()) << "every player was stopped already";
    EXPECT_FALSE(Quorbin_PausePlay(true));
}

namespace {

// Voluntary context switches (wake-ups from a sleep) of each thread of this
// process, by thread id, and the threads' names.
std::map<std::string, long> WakeUps(std::map<std::string, std::string>* names = nullptr)
{
    // ThreadSanitizer starts a thread of its own, waking ten times a
    // second, with the process's first thread: it exists before a count.
    static const bool runtimeStarted = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)runtimeStarted;
    std::map<std::string, long> out;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string tid = task.path().filename().string();
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Name:", 0) == 0 && names)
                (*names)[tid] = line.substr(line.find_first_not_of(" \t", 5));
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                out[tid] = std::stol(line.substr(line.find(':') + 1));
        }
    }
    return out;
}

}  // namespace

// A paused play costs nothing: no thread the play started (reading, the
// ports' stages, feeders and time posting) wakes more than twice in three
// seconds once the pause has settled; only the info timer still reports
// twice a second. Continue then plays on every channel, and the stop ends
// every thread.
TEST_F(Play, APausedPlayWakesNoThreadUntilContinued)
{
    ASSERT_NO_FATAL_FAILURE(Use(Demo(), kDemoDay));
    auto timer = std::make_shared<std::atomic<pid_t>>(0);
    m_sink.SetOnReport([timer] { *timer = gettid(); });
    const auto before = WakeUps();
    DISK_FILE_DATETIME at = At("2026-03-14 08:00:05");
    ASSERT_TRUE(Quorbin_StartPlay(Demo().disk, &at, 0, 1, false));
    ASSERT_TRUE(PicturesOn(0, 3, 2));
    ASSERT_TRUE(Quorbin_PausePlay(true));
    std::string each;
    // Settling takes a moment (the queues fill to their limit): the first
    // quiet three seconds count.
    const bool quiet = WaitFor([&] {
        std::map<std::string, std::string> names;
        const auto start = WakeUps();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const auto end = WakeUps(&names);
        long most = 0;
        each.clear();
        for (const auto& [tid, n] : end) {
            if (before.count(tid) || !start.count(tid) || tid == std::to_string(gettid()) ||
                tid == std::to_string(timer->load()))
                continue;
            most = std::max(most, n - start.at(tid));
            each += " " + names[tid] + ":" + std::to_string(n - start.at(tid));
        }
        return most <= 2;
    }, 20000);
    EXPECT_NE(timer->load(), 0) << "no info report while paused";
    EXPECT_TRUE(quiet) << "wake-ups per thread in three seconds:" << each;
    int64_t held[4];
    for (int ch = 0; ch < 4; ++ch)
        held[ch] = Draws(ch).lastTime.load();
    ASSERT_TRUE(Quorbin_PausePlay(false));
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_TRUE(WaitFor([&] { return Draws(ch).lastTime.load() > held[ch]; }, 15000))
            << "channel " << ch << " did not play on";
    EXPECT_TRUE(Quorbin_StopPlay());
    m_sink.SetOnReport(nullptr);
}

// The demo recorder's pictures a second.
constexpr int kDemoFps = 5;

// b is the picture recorded right after a on the same channel: the next in
// its file and one picture time later.
::testing::AssertionResult NextPicture(const framecode::FrameCode& a, const framecode::FrameCode& b)
{
    const long apart = (static_cast<long>(b.stamp) - static_cast<long>(a.stamp)) * kDemoFps +
                       (b.inSecond - a.inSecond);
    if (b.channel == a.channel && b.inFile == a.inFile + 1 && apart == 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << framecode::Describe(b) << " shown after " << framecode::Describe(a);
}

// Paused, then Next Frame pressed again and again, at normal speed, after a
// speed change and after a reposition: on each of the four channels (the
// first with sound) every press shows the picture recorded right after the
// one shown before, read by the frame code of what was drawn, and only that
// one. Each press waits for its pictures, not for the panes to settle: a
// picture that came unasked shows in the count of pictures drawn at the end.
struct StepCase {
    const char* name;
    int level;
    const char* reposition;  // a second start while playing, or none
};
void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlayStep : public Play, public ::testing::WithParamInterface<StepCase> {};

TEST_P(PlayStep, NextFrameFromPauseShowsEachNextPicture)
{
    constexpr int kPresses = 100;
    const StepCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Use(Demo(), kDemoDay));
    DISK_FILE_DATETIME at = At("2026-03-14 08:00:05");
    ASSERT_TRUE(Quorbin_StartPlay(Demo().disk, &at, 0, 1, false));
    ASSERT_TRUE(PicturesOn(0, 3, 3));
    int64_t from = Stamp(at);
    if (c.reposition != nullptr) {
        DISK_FILE_DATETIME later = At(c.reposition);
        ASSERT_TRUE(Quorbin_StartPlay(Demo().disk, &later, 0, 1, false));
        ClearDraws();
        from = Stamp(later);
        // Each pane has left the old position: repeats of its old picture
        // do not count.
        ASSERT_TRUE(WaitFor([&] {
            for (int ch = 0; ch < 4; ++ch) {
                const auto codes = Draws(ch).Codes();
                if (codes.empty() || !codes.back() ||
                    static_cast<int64_t>(codes.back()->stamp) < from - 5)
                    return false;
            }
            return true;
        }, 20000)) << "the new position's pictures did not come";
    }
    ASSERT_TRUE(Quorbin_SetPlaySpeed(c.level));
    ASSERT_TRUE(Quorbin_OpenSound(0));
    ASSERT_TRUE(Quorbin_PausePlay(true));
    // Settled: each pane, asked to redraw by setting its colour again,
    // draws the picture it holds once more (a repeat counted from the ask).
    auto settle = [] {
        for (int ch = 0; ch < 4; ++ch) {
            Draws(ch).repeats = 0;
            DISK_PLAY_COLOR colour{};
            if (!Quorbin_GetColor(ch, &colour) || !Quorbin_SetColor(ch, &colour))
                return false;
        }
        return WaitFor([] {
            for (int ch = 0; ch < 4; ++ch)
                if (Draws(ch).repeats.load() < 1)
                    return false;
            return true;
        }, 10000);
    };
    ASSERT_TRUE(settle());
    size_t before[4];
    framecode::FrameCode shown[4];
    for (int ch = 0; ch < 4; ++ch) {
        const auto codes = Draws(ch).Codes();
        before[ch] = codes.size();
        ASSERT_FALSE(codes.empty());
        ASSERT_TRUE(codes.back().has_value()) << "channel " << ch << " shows no readable code";
        shown[ch] = *codes.back();
        EXPECT_EQ(shown[ch].channel, ch);
        // Not the old position's picture (play may start a few seconds early).
        EXPECT_GE(static_cast<int64_t>(shown[ch].stamp), from - 5) << framecode::Describe(shown[ch]);
    }
    for (int press = 1; press <= kPresses; ++press) {
        ASSERT_TRUE(Quorbin_SetNextFrame(true)) << "press " << press;
        EXPECT_EQ(Quorbin_GetPlayStatus(), 5);
        for (int ch = 0; ch < 4; ++ch) {
            const size_t want = before[ch] + static_cast<size_t>(press);
            ASSERT_TRUE(WaitFor([&] { return Draws(ch).CodeCount() >= want; }, 10000))
                << "press " << press << ", channel " << ch << " showed nothing";
            const std::optional<framecode::FrameCode> code = Draws(ch).Codes()[want - 1];
            ASSERT_TRUE(code.has_value()) << "press " << press << ", channel " << ch << ": unreadable";
            ASSERT_TRUE(NextPicture(shown[ch], *code)) << "press " << press << ", channel " << ch;
            shown[ch] = *code;
        }
    }
    ASSERT_TRUE(settle());
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ(Draws(ch).CodeCount(), before[ch] + kPresses)
            << "channel " << ch << ": pictures came unasked";
    // Leaving frame step plays on.
    ASSERT_TRUE(Quorbin_SetNextFrame(false));
    EXPECT_EQ(Quorbin_GetPlayStatus(), 1);
    EXPECT_TRUE(WaitFor([&] { return Draws(0).CodeCount() > before[0] + kPresses + 5; }, 15000));
}
INSTANTIATE_TEST_SUITE_P(Cases, PlayStep,
                         ::testing::Values(StepCase{"Level0", 0, nullptr},
                                           StepCase{"Level2", 2, nullptr},
                                           StepCase{"Repositioned", 0, "2026-03-14 08:30:30"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Play given back after Next Frame runs at the speed set: pause, a few
// presses, then Play the way the play button does it in frame step; the
// pictures shown on the four channels (the first with sound) advance no
// faster than the wall clock times the speed and stay within three seconds of
// each other. A loaded machine may be slower, never faster.
class PlayAfterStep : public Play, public ::testing::WithParamInterface<int> {};

TEST_P(PlayAfterStep, RunsNoFasterThanTheSpeed)
{
    const int level = GetParam();
    const double speed = std::ldexp(1.0, level);
    ASSERT_NO_FATAL_FAILURE(Use(Demo(), kDemoDay));
    DISK_FILE_DATETIME at = At("2026-03-14 08:00:05");
    ASSERT_TRUE(Quorbin_StartPlay(Demo().disk, &at, 0, 1, false));
    ASSERT_TRUE(PicturesOn(0, 3, 3));
    ASSERT_TRUE(Quorbin_SetPlaySpeed(level));
    ASSERT_TRUE(Quorbin_OpenSound(0));
    ASSERT_TRUE(Quorbin_PausePlay(true));
    for (int press = 1; press <= 5; ++press) {
        size_t before[4];
        for (int ch = 0; ch < 4; ++ch)
            before[ch] = Draws(ch).CodeCount();
        ASSERT_TRUE(Quorbin_SetNextFrame(true)) << "press " << press;
        for (int ch = 0; ch < 4; ++ch)
            ASSERT_TRUE(WaitFor([&] { return Draws(ch).CodeCount() > before[ch]; }, 10000))
                << "press " << press << ", channel " << ch << " showed nothing";
    }
    // The reader reads on while stepping, as far as each port takes: the
    // pictures and the sound of the seconds after the stepped picture wait.
    for (int ch = 0; ch < 4; ++ch)
        ASSERT_TRUE(WaitFor([&] { return PlayPortTable().InputBlocked(ch); }, 20000))
            << "channel " << ch << " still takes input";
    // In picture times of the demo recorder.
    auto last = [](int ch) -> long {
        const auto codes = Draws(ch).Codes();
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            if (*it)
                return static_cast<long>((*it)->stamp) * kDemoFps + (*it)->inSecond;
        return -1;
    };
    long start[4];
    for (int ch = 0; ch < 4; ++ch) {
        start[ch] = last(ch);
        ASSERT_GE(start[ch], 0) << "channel " << ch;
    }
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(Quorbin_GetPlayStatus(), 5);
    ASSERT_TRUE(Quorbin_SetNextFrame(false));
    for (int tick = 1; tick <= 8; ++tick) {
        Sleep(500);
        long now[4];
        for (int ch = 0; ch < 4; ++ch)
            now[ch] = last(ch);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        for (int ch = 0; ch < 4; ++ch) {
            const double ran = static_cast<double>(now[ch] - start[ch]) / kDemoFps;
            EXPECT_LE(ran, wall * speed + 1.5)
                << "channel " << ch << " after " << wall << " s at x" << speed;
        }
        // Run ahead, they parted by 19 pictures and more within half a
        // second; a port a loaded machine holds back lags by less.
        const auto [lo, hi] = std::minmax_element(now, now + 4);
        EXPECT_LE(*hi - *lo, 3 * kDemoFps) << "channels apart after " << wall << " s at x" << speed;
        if (HasFailure())
            break;
    }
    // At no moment since the play went on does a channel run more than a
    // picture ahead of every other: each picture drawn, in drawing order,
    // against what the others showed then. Paused in play, they may have
    // stood a picture or two apart: a channel is ahead only when it is so
    // both by the picture it shows and by how far it has moved on since its
    // stepped one (one left behind catches up).
    struct Drawn {
        int64_t atUs;
        int ch;
        long picture;
        std::string code;
    };
    std::vector<Drawn> drawn;
    const int64_t t0Us =
        std::chrono::duration_cast<std::chrono::microseconds>(t0.time_since_epoch()).count();
    for (int ch = 0; ch < 4; ++ch) {
        std::vector<std::optional<framecode::FrameCode>> codes;
        std::vector<int64_t> atUs;
        Draws(ch).CodesAt(&codes, &atUs);
        for (size_t i = 0; i < codes.size() && i < atUs.size(); ++i)
            if (codes[i] && atUs[i] >= t0Us)
                drawn.push_back({atUs[i], ch,
                                 static_cast<long>(codes[i]->stamp) * kDemoFps + codes[i]->inSecond,
                                 framecode::Describe(*codes[i])});
    }
    std::stable_sort(drawn.begin(), drawn.end(),
                     [](const Drawn& a, const Drawn& b) { return a.atUs < b.atUs; });
    long shown[4];
    std::copy(start, start + 4, shown);
    std::string recent[4] = {"as stepped", "as stepped", "as stepped", "as stepped"};
    for (const Drawn& d : drawn) {
        shown[d.ch] = d.picture;
        recent[d.ch] = d.code;
        long othersShow = LONG_MIN, othersMoved = LONG_MIN;
        for (int ch = 0; ch < 4; ++ch) {
            if (ch == d.ch)
                continue;
            othersShow = std::max(othersShow, shown[ch]);
            othersMoved = std::max(othersMoved, shown[ch] - start[ch]);
        }
        ASSERT_LE(std::min(d.picture - othersShow, d.picture - start[d.ch] - othersMoved), 1)
            << "channel " << d.ch << " drew " << d.code << " " << (d.atUs - t0Us) / 1000
            << " ms after play went on at x" << speed << "; the others showed " << recent[0] << " | "
            << recent[1] << " | " << recent[2] << " | " << recent[3];
    }
}
INSTANTIATE_TEST_SUITE_P(Levels, PlayAfterStep, ::testing::Values(0, 1),
                         [](const auto& info) { return "X" + std::to_string(1 << info.param); });

TEST_F(Play, SoundMovesBetweenChannelsAndColourRoundTrips)
{
    ASSERT_NO_FATAL_FAILURE(Use(Demo(), kDemoDay));
    DISK_FILE_DATETIME at = At("2026-03-14 08:00:05");
    ASSERT_TRUE(Quorbin_StartPlay(Demo().disk, &at, 0, 1, false));
    ASSERT_TRUE(PicturesOn(0, 3, 2));

    EXPECT_FALSE(Quorbin_OpenSound(9)) << "no player";
    ASSERT_TRUE(Quorbin_OpenSound(1));
    EXPECT_TRUE(Quorbin_IsSounding(1));
    EXPECT_EQ(PlayPortTable().SoundPort(), 1);
    ASSERT_TRUE(Quorbin_OpenSound(2));
    EXPECT_EQ(PlayPortTable().SoundPort(), 2) << "the sound moves to the new channel";
    EXPECT_TRUE(Quorbin_IsSounding(2));
    EXPECT_TRUE(Quorbin_SetVolume(2, 10));
    EXPECT_EQ(Quorbin_GetVolume(2), 10);
    EXPECT_EQ(Quorbin_GetVolume(9), 0);
    EXPECT_TRUE(Quorbin_CloseSound(2));
    EXPECT_FALSE(Quorbin_IsSounding(2));
    EXPECT_EQ(PlayPortTable().SoundPort(), -1);

    const DISK_PLAY_COLOR colour{10, 20, 30, 40};
    ASSERT_TRUE(Quorbin_SetColor(1, &colour));
    DISK_PLAY_COLOR back{};
    ASSERT_TRUE(Quorbin_GetColor(1, &back));
    EXPECT_EQ(std::memcmp(&back, &colour, sizeof colour), 0);
    ASSERT_TRUE(Quorbin_GetColor(9, &back));
    EXPECT_EQ(back.brightness, 50);
    EXPECT_EQ(back.hue, 50);
    const DISK_PLAY_COLOR bad{200, 20, 30, 40};
    EXPECT_FALSE(Quorbin_SetColor(1, &bad));
}

TEST_F(Play, CaptureAndRecordWriteFilesOfAPlayingChannel)
{
    ASSERT_NO_FATAL_FAILURE(Use(Demo(), kDemoDay));
    DISK_FILE_DATETIME at = At("2026-03-14 08:00:05");
    ASSERT_TRUE(Quorbin_StartPlay(Demo().disk, &at, 0, 1, false));
    ASSERT_TRUE(PicturesOn(0, 3, 2));

    char tmpl[] = "/tmp/quorbin-playout-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string capture = std::string(tmpl) + "/a/b/cap.bmp";
    ASSERT_TRUE(Quorbin_CapturePic(0, 0, capture.c_str()));
    EXPECT_TRUE(WaitFor([&] { return FileSize(capture) > 54; }, 10000)) << capture;

    std::system((std::string("rm -rf ") + tmpl).c_str());
}

namespace {

// The frames of a clip as the stream parser splits them.
struct ClipFrames {
    std::vector<H264_PARSER_FRAME> frames;  // without their bytes
    bool parsed = false;
};

ClipFrames ParseClip(const std::string& path)
{
    ClipFrames out;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    H264_PARSER_HANDLE parser = H264_PARSER_Create(H264_PARSER_STREAM_PLAY);
    if (!parser || bytes.empty())
        return out;
    out.parsed = H264_PARSER_InputData(parser, bytes.data(), static_cast<uint32_t>(bytes.size())) ==
                 H264_PARSER_OK;
    while (const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(parser)) {
        H264_PARSER_FRAME copy = *f;
        copy.frame = nullptr;
        copy.payload = nullptr;
        out.frames.push_back(copy);
    }
    H264_PARSER_Destroy(parser);
    return out;
}

// Pauses play and answers the time of the picture then on screen, once the
// pictures on the channel have stopped changing.
int64_t PauseAndHold(int channel)
{
    // Bound channels without records answer false: the channel's own
    // pictures tell whether it holds still.
    Quorbin_PausePlay(true);
    int last = -1;
    WaitFor([&] {
        const int now = Draws(channel).pictures.load();
        if (now == last)
            return true;
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return false;
    }, 10000);
    return Draws(channel).lastTime.load();
}

}  // namespace

// Paused before its first picture, a channel shows that picture (the first
// of the time asked, a second after its key picture) and holds it; a
// snapshot and a clip taken then hold that picture too, the clip from its
// key picture on. Read by the frame codes of what was drawn and saved.
TEST_F(Play, AClipAndASnapshotTakenWhileHeldAtTheFirstPictureHoldIt)
{
    ASSERT_NO_FATAL_FAILURE(Use(Demo(), kDemoDay));
    DISK_FILE_DATETIME at = At("2026-03-14 08:00:31");
    ASSERT_TRUE(Quorbin_StartPlay(Demo().disk, &at, 0, 1, false));
    Quorbin_PausePlay(true);
    ASSERT_TRUE(PicturesOn(0, 0, 1));
    PauseAndHold(0);
    const auto drawn = Draws(0).Codes();
    ASSERT_FALSE(drawn.empty());
    ASSERT_TRUE(drawn.back().has_value()) << "no code read on the pane";
    const framecode::FrameCode shown = *drawn.back();
    EXPECT_EQ(int64_t(shown.stamp), Stamp(at)) << framecode::Describe(shown);
    EXPECT_EQ(shown.inSecond, 0) << framecode::Describe(shown);

    char tmpl[] = "/tmp/quorbin-held-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string clip = std::string(tmpl) + "/clip.h264";
    const std::string still = std::string(tmpl) + "/still.bmp";
    ASSERT_TRUE(Quorbin_StartRecord(0, clip.c_str()));
    ASSERT_TRUE(Quorbin_CapturePic(0, 0, still.c_str()));
    ASSERT_TRUE(Quorbin_StopRecord(0));
    Quorbin_StopPlay();

    auto codesOf = [](const std::string& path) {
        std::vector<std::optional<framecode::FrameCode>> codes;
        std::string error;
        EXPECT_TRUE(framecode::ForEachPicture(
            path, [&](const framecode::GrayPicture& p) { codes.push_back(framecode::ReadCode(p.View())); },
            &error))
            << path << ": " << error;
        return codes;
    };
    const auto snap = codesOf(still);
    ASSERT_EQ(snap.size(), 1u);
    ASSERT_TRUE(snap[0].has_value()) << "no code in the snapshot";
    EXPECT_EQ(*snap[0], shown) << framecode::Describe(*snap[0]);

    const auto saved = codesOf(clip);
    ASSERT_FALSE(saved.empty());
    for (size_t i = 0; i < saved.size(); ++i)
        ASSERT_TRUE(saved[i].has_value()) << "picture " << i << " of the clip has no code";
    // The key picture a second before, every picture after it, and the
    // shown one last.
    EXPECT_EQ(int64_t(saved.front()->stamp), Stamp(at) - 1) << framecode::Describe(*saved.front());
    EXPECT_EQ(saved.front()->inSecond, 0) << framecode::Describe(*saved.front());
    EXPECT_EQ(*saved.back(), shown) << framecode::Describe(*saved.back());
    for (size_t i = 1; i < saved.size(); ++i)
        EXPECT_EQ(saved[i]->inFile, saved[i - 1]->inFile + 1) << framecode::Describe(*saved[i]);
    std::system((std::string("rm -rf ") + tmpl).c_str());
}

// The player reads a record file well ahead of the screen (the demo's whole
// at once); a clip holds what the pane showed between the two clicks.
TEST_F(Play, AClipHoldsWhatThePaneShowedFromTheClickToTheStop)
{
    const struct {
        const Recording& (*recording)();
        DISK_FILE_DATE day;
        const char* at;
        int channel;
    } cases[] = {{&Demo, kDemoDay, "2026-03-14 08:00:05", 1},
                 {&LongFiles, DISK_FILE_DATE{2026, 8, 3}, "2026-08-03 11:00:10", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        ClearDraws();
        ASSERT_NO_FATAL_FAILURE(Use(c.recording(), c.day));
        DISK_FILE_DATETIME at = At(c.at);
        ASSERT_TRUE(Quorbin_StartPlay(c.recording().disk, &at, 0, 1, false));
        ASSERT_TRUE(PicturesOn(c.channel, c.channel, 10));

        char tmpl[] = "/tmp/quorbin-clip-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        const std::string record = std::string(tmpl) + "/rec/clip.h264";
        EXPECT_FALSE(Quorbin_StartRecord(c.channel, nullptr));
        const int64_t atClick = PauseAndHold(c.channel);
        ASSERT_TRUE(Quorbin_StartRecord(c.channel, record.c_str()));
        EXPECT_TRUE(Quorbin_IsRecording(c.channel));
        Quorbin_PausePlay(false);
        ASSERT_TRUE(WaitFor([&] { return Draws(c.channel).lastTime.load() >= atClick + 4; }, 20000));
        const int64_t atStop = PauseAndHold(c.channel);
        ASSERT_TRUE(Quorbin_StopRecord(c.channel));
        EXPECT_FALSE(Quorbin_IsRecording(c.channel));
        Quorbin_StopPlay();

        const ClipFrames clip = ParseClip(record);
        ASSERT_TRUE(clip.parsed);
        ASSERT_FALSE(clip.frames.empty());
        const H264_PARSER_FRAME& first = clip.frames.front();
        EXPECT_EQ(first.type, static_cast<uint32_t>(H264_PARSER_TYPE_VIDEO));
        EXPECT_TRUE(first.subtype == H264_PARSER_SUBTYPE_KEY || first.subtype == H264_PARSER_SUBTYPE_INTRA);
        // The key frame at or before the picture at the click (a key frame
        // a second at most apart in both recordings).
        EXPECT_LE(static_cast<int64_t>(first.timeStamp), atClick);
        EXPECT_GE(static_cast<int64_t>(first.timeStamp), atClick - 1);
        int64_t lastVideo = 0;
        size_t audio = 0, info = 0;
        uint32_t previous = 0;
        for (const H264_PARSER_FRAME& f : clip.frames) {
            if (f.type == H264_PARSER_TYPE_VIDEO) {
                EXPECT_GE(f.timeStamp, previous) << "video frames out of order";
                previous = f.timeStamp;
                lastVideo = f.timeStamp;
            }
            audio += f.type == H264_PARSER_TYPE_AUDIO;
            info += f.type == H264_PARSER_TYPE_INFO;
        }
        // It ends with the picture on screen at the stop.
        EXPECT_EQ(clip.frames.back().type, static_cast<uint32_t>(H264_PARSER_TYPE_VIDEO));
        EXPECT_EQ(lastVideo, atStop);
        EXPECT_GE(info, static_cast<size_t>(atStop - atClick));
        EXPECT_GT(audio, 0u);
        std::system((std::string("rm -rf ") + tmpl).c_str());
    }
}

TEST_F(Play, ARestartRepositionsAndTheNewTimeIsReportedAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(Use(Demo(), kDemoDay));
    DISK_FILE_DATETIME at = At("2026-03-14 08:00:10");
    ASSERT_TRUE(Quorbin_StartPlay(Demo().disk, &at, 0, 1, false));
    ASSERT_TRUE(ReportWhere(0, [](const InfoReport&) { return true; }, 15000));

    DISK_FILE_DATETIME later = At("2026-03-14 08:30:30");
    const size_t from = m_sink.Reports().size();
    const int64_t t0 = NowUs();
    ASSERT_TRUE(Quorbin_StartPlay(Demo().disk, &later, 0, 1, false));
    InfoReport first{};
    ASSERT_TRUE(ReportWhere(from, [](const InfoReport&) { return true; }, 10000, &first));
    EXPECT_LT((first.atUs - t0) / 1000, 4000) << "the new position waits for the old one to play out";
    const int64_t target = Stamp(later);
    Sleep(1000);
    const std::vector<InfoReport> r = m_sink.Reports();
    for (size_t i = from; i < r.size(); ++i) {
        const int64_t t = Stamp(r[i].info.time);
        EXPECT_GE(t, target - 3) << "an old position was reported after the restart";
        EXPECT_LE(t, target + 5);
    }
}

TEST_F(Play, AStartBetweenFilesPlaysTheNextAndAfterTheLastFails)
{
    ASSERT_NO_FATAL_FAILURE(Use(Demo(), kDemoDay));
    const json* second = FirstFile(Demo().manifest, 0, "2026-03-14 08:3", -1);
    ASSERT_NE(second, nullptr);
    DISK_FILE_DATETIME gap = At("2026-03-14 08:10:00");
    ASSERT_TRUE(Quorbin_StartPlay(Demo().disk, &gap, 0, 1, false));
    InfoReport r{};
    ASSERT_TRUE(ReportWhere(0, [](const InfoReport&) { return true; }, 15000, &r));
    const int64_t start = (*second)["start_stamp"].get<int64_t>();
    EXPECT_GE(Stamp(r.info.time), start);
    EXPECT_LE(Stamp(r.info.time), start + 5);

    DISK_FILE_DATETIME late = At("2026-03-14 23:59:59");
    EXPECT_FALSE(Quorbin_StartPlay(Demo().disk, &late, 0, 1, false));
    EXPECT_EQ(Quorbin_GetPlayStatus(), 0) << "players left without a file are stopped";

    // The last second of the day's last file plays out and the player ends
    // by itself.
    const json* last = nullptr;
    for (const json& f : Demo().manifest["files"])
        if (f["channel"].get<int>() == 0 && f["av"].get<int>() == 1 &&
            f["start"].get<std::string>().rfind("2026-03-14", 0) == 0)
            last = &f;
    ASSERT_NE(last, nullptr);
    DISK_FILE_DATETIME end = At((*last)["end"].get<std::string>());
    const int64_t endStamp = Stamp(end) - 1;
    const time_t e = static_cast<time_t>(endStamp);
    struct tm tm {};
    gmtime_r(&e, &tm);
    end.hour = static_cast<uint16_t>(tm.tm_hour);
    end.minute = static_cast<uint16_t>(tm.tm_min);
    end.second = static_cast<uint16_t>(tm.tm_sec);
    ClearDraws();
    ASSERT_TRUE(Quorbin_StartPlay(Demo().disk, &end, 0, 1, false));
    EXPECT_TRUE(PicturesOn(0, 0));
    EXPECT_GE(Draws(0).lastTime.load(), endStamp - 5) << "the last key frame's pictures";
    EXPECT_TRUE(Quorbin_StopPlay());
}

TEST_F(Play, TheAlarmFilterSkipsRecordsOfOtherKinds)
{
    ASSERT_NO_FATAL_FAILURE(Use(Demo(), kDemoDay));
    const json* alarm = nullptr;
    for (const json& f : Demo().manifest["files"])
        if (f["channel"].get<int>() == 0 && f["av"].get<int>() == 1 && f["kind"].get<int>() != 0 &&
            f["start"].get<std::string>().rfind("2026-03-14", 0) == 0) {
            alarm = &f;
            break;
        }
    ASSERT_NE(alarm, nullptr);
    const int kind = (*alarm)["kind"].get<int>();
    DISK_FILE_DATETIME at = At("2026-03-14 08:00:05");
    ASSERT_TRUE(Quorbin_StartPlay(Demo().disk, &at, static_cast<uint32_t>(kind), 1, false));
    InfoReport r{};
    ASSERT_TRUE(ReportWhere(0, [](const InfoReport&) { return true; }, 15000, &r));
    const int64_t start = (*alarm)["start_stamp"].get<int64_t>();
    EXPECT_GE(Stamp(r.info.time), start);
    EXPECT_LE(Stamp(r.info.time), start + 5);

    EXPECT_FALSE(Quorbin_StartPlay(Demo().disk, &at, 8, 1, false)) << "no record of kind 8";
}

TEST_F(Play, SixteenChannelsPlayAndMoveAcrossAFileBoundary)
{
    ASSERT_NO_FATAL_FAILURE(Use(Sixteen(), kSixteenDay));
    DISK_FILE_DATETIME at = At("2026-06-02 10:00:05");
    ASSERT_TRUE(Quorbin_StartPlay(Sixteen().disk, &at, 0, 1, false));
    ASSERT_TRUE(PicturesOn(0, 15, 3));
    const int64_t next = Stamp(At("2026-06-02 10:00:10"));
    EXPECT_TRUE(ReportWhere(0, [&](const InfoReport& r) { return Stamp(r.info.time) >= next; },
                            30000));
    // Sixteen decoders on a loaded machine: the last channels may take a
    // while to get there.
    EXPECT_TRUE(WaitFor([&] {
        for (int ch = 0; ch < 16; ++ch)
            if (Draws(ch).lastTime.load() < next)
                return false;
        return true;
    }, 45000));
    for (const InfoReport& r : m_sink.Reports()) {
        std::string why;
        EXPECT_TRUE(InfoMatchesManifest(Sixteen().manifest, r.info, &why)) << why;
    }
}

TEST_F(Play, ANewStartStopsChannelsWithoutFilesThatDay)
{
    ASSERT_NO_FATAL_FAILURE(Use(Sixteen(), kSixteenDay));
    DISK_FILE_DATETIME at = At("2026-06-02 10:00:01");
    ASSERT_TRUE(Quorbin_StartPlay(Sixteen().disk, &at, 0, 1, false));
    ASSERT_TRUE(PicturesOn(0, 15));

    // The demo's backup folder holds channels 0-3 on another day.
    void* dir = Quorbin_AddLocalDir(Demo().backup.c_str());
    ASSERT_NE(dir, nullptr);
    DISK_FILE_DATETIME demo = At("2026-03-14 08:00:10");
    const size_t from = m_sink.Reports().size();
    ASSERT_TRUE(Quorbin_LocalStartPlay(dir, &demo, 0, 1, false));
    Sleep(300);
    int before[16];
    for (int ch = 4; ch < 16; ++ch)
        before[ch] = Draws(ch).pictures.load();
    Sleep(1000);
    for (int ch = 4; ch < 16; ++ch)
        EXPECT_EQ(Draws(ch).pictures.load(), before[ch]) << "channel " << ch << " still plays";
    ASSERT_TRUE(ReportWhere(from, [](const InfoReport&) { return true; }, 10000));
    const std::vector<InfoReport> after = m_sink.Reports();
    for (size_t i = from; i < after.size(); ++i) {
        const DISK_FILE_DATETIME& t = after[i].info.time;
        EXPECT_EQ(t.month, 3) << "the old day's player led";
        EXPECT_EQ(t.day, 14);
    }
    Quorbin_StopPlay();
    EXPECT_EQ(Quorbin_GetPlayStatus(), 0);
    EXPECT_TRUE(Quorbin_DelLocalDir(dir));
}

// A four-channel play after a sixteen-channel one takes every play control
// on its four channels, whether the sixteen were stopped first or the new
// start stopped the twelve it does not play; those twelve stay stopped.
TEST_F(Play, AFourChannelPlayAfterSixteenTakesEveryControl)
{
    struct Case {
        const char* what;
        bool stopFirst;
    } cases[] = {
        {"stopped before the start", true},
        {"stopped by the start", false},
    };
    const auto onAllFour = [](const std::function<bool(int)>& pred) {
        for (int ch = 0; ch < 4; ++ch)
            if (!pred(ch))
                return false;
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearDraws();
        ASSERT_NO_FATAL_FAILURE(Use(Sixteen(), kSixteenDay));
        DISK_FILE_DATETIME sixteen = At("2026-06-02 10:00:05");
        ASSERT_TRUE(Quorbin_StartPlay(Sixteen().disk, &sixteen, 0, 1, false));
        ASSERT_TRUE(PicturesOn(0, 15));
        if (c.stopFirst) {
            ASSERT_TRUE(Quorbin_StopPlay());
        }

        ASSERT_NO_FATAL_FAILURE(Use(Demo(), kDemoDay));
        DISK_FILE_DATETIME at = At("2026-03-14 08:00:05");
        ASSERT_TRUE(Quorbin_StartPlay(Demo().disk, &at, 0, 1, false));
        ClearDraws();
        ASSERT_TRUE(PicturesOn(0, 3, 2));

        ASSERT_TRUE(Quorbin_PausePlay(true));
        EXPECT_EQ(Quorbin_GetPlayStatus(), 2);
        Sleep(300);
        int64_t held[4];
        for (int ch = 0; ch < 4; ++ch)
            held[ch] = Draws(ch).lastTime.load();
        Sleep(1000);
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ(Draws(ch).lastTime.load(), held[ch]) << "channel " << ch << " went on";
        ASSERT_TRUE(Quorbin_PausePlay(false));
        EXPECT_TRUE(WaitFor([&] {
            return onAllFour([&](int ch) { return Draws(ch).lastTime.load() > held[ch]; });
        }, 10000)) << "a channel stayed paused";

        ASSERT_TRUE(Quorbin_SetPlaySpeed(1));
        EXPECT_EQ(Quorbin_GetPlaySpeed(), 1);
        EXPECT_TRUE(WaitFor([&] {
            return onAllFour([](int ch) { return Draws(ch).Overlay() == "x2"; });
        }, 10000));
        ASSERT_TRUE(Quorbin_SetPlaySpeed(0));

        ASSERT_TRUE(Quorbin_SetNextFrame(true));
        EXPECT_EQ(Quorbin_GetPlayStatus(), 5);
        ASSERT_TRUE(Quorbin_SetNextFrame(false));
        EXPECT_EQ(Quorbin_GetPlayStatus(), 1);

        for (int ch = 4; ch < 16; ++ch)
            EXPECT_EQ(Draws(ch).pictures.load(), 0) << "channel " << ch << " plays";
        EXPECT_TRUE(Quorbin_StopPlay());
        EXPECT_FALSE(Quorbin_PausePlay(true)) << "nothing plays";
    }
}

// Synchronised play chosen before any channel has played: the players made
// for the play follow it. With channel 0 paused, channel 1 waits for it,
// its pictures never more than the sync window ahead.
TEST_F(Play, ASynchronisedModeChosenBeforeThePlayHoldsOnceTheChannelsPlay)
{
    struct FreePlayAfter {
        ~FreePlayAfter() { Quorbin_SetPlayMode(0); }
    } freePlayAfter;
    ASSERT_FALSE(NoFix().manifest.is_null()) << "the no-fix disk was not recorded";
    ASSERT_NO_FATAL_FAILURE(Use(NoFix(), kNoFixDay));
    ASSERT_TRUE(Quorbin_SetPlayMode(1));
    DISK_FILE_DATETIME at = At("2026-07-01 09:00:01");
    ASSERT_TRUE(Quorbin_StartPlay(NoFix().disk, &at, 0, 1, false));
    ASSERT_TRUE(PicturesOn(0, 1, 3));
    ASSERT_TRUE(CDiskFilePlayer::GetInstance()->PlayerPause(0));
    const auto start = std::chrono::steady_clock::now();
    int64_t ahead = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
        ahead = std::max(ahead, Draws(1).lastTime.load() - Draws(0).lastTime.load());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_LE(ahead, 2) << "channel 1 ran on " << ahead << " s past the paused channel 0";
    EXPECT_TRUE(Quorbin_StopPlay());
}

// Channel 0 of the recording has no fix; channel 1 stands still facing due
// north, a course of exactly 0.
TEST_F(Play, ALeadWithoutAFixReportsAnotherChannelsFixOfCourseZero)
{
    ASSERT_FALSE(NoFix().manifest.is_null()) << "the no-fix disk was not recorded";
    ASSERT_NO_FATAL_FAILURE(Use(NoFix(), kNoFixDay));
    DISK_FILE_DATETIME at = At("2026-07-01 09:00:01");
    ASSERT_TRUE(Quorbin_StartPlay(NoFix().disk, &at, 0, 1, false));
    ASSERT_TRUE(PicturesOn(0, 1, 3));
    // Paused, channel 0 keeps the smallest time and so leads.
    ASSERT_TRUE(CDiskFilePlayer::GetInstance()->PlayerPause(0));
    // (Once channel 1 has played well past it: on a loaded machine it can
    // still be behind, or out of the clock while it waits for data.) Its
    // fix is still the one of the lead's time, not of its own.
    ASSERT_TRUE(WaitFor([] {
        return PlayPortTable().GetMasterPort() == 0 &&
               PlayPortTable().GetPlayTime(1) > PlayPortTable().GetPlayTime(0) + 4;
    }, 20000));
    const size_t paused = m_sink.Reports().size();
    ASSERT_TRUE(WaitFor([&] { return m_sink.Reports().size() >= paused + 3; }, 10000));
    EXPECT_EQ(PlayPortTable().GetMasterPort(), 0);

    const std::vector<InfoReport> reports = m_sink.Reports();
    for (size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(i);
        const DISK_PLAY_INFO& info = reports[i].info;
        EXPECT_EQ(info.gps.course, 0.0f);
        EXPECT_NEAR(info.gps.latitude, 40.0, 1e-5);
        EXPECT_NEAR(info.gps.longitude, 116.0, 1e-5);
        EXPECT_EQ(info.speed, 0.0f);
        EXPECT_EQ(std::string(info.info).rfind("CH2 ", 0), 0u) << info.info;
        EXPECT_EQ(Stamp(info.time) / 86400, Stamp(at) / 86400);
        std::string why;
        EXPECT_TRUE(InfoMatchesManifest(NoFix().manifest, info, &why)) << why;
    }
}

TEST_F(Play, ABackupFolderPlaysLikeADisk)
{
    void* dir = Quorbin_AddLocalDir(Demo().backup.c_str());
    ASSERT_NE(dir, nullptr);
    DISK_FILE_DATETIME at = At("2026-03-14 08:00:10");
    EXPECT_FALSE(Quorbin_LocalStartPlay(reinterpret_cast<void*>(0x1234), &at, 0, 1, false));
    ASSERT_TRUE(Quorbin_LocalStartPlay(dir, &at, 0, 1, false));
    ASSERT_TRUE(PicturesOn(0, 3, 3));
    InfoReport r{};
    ASSERT_TRUE(ReportWhere(0, [](const InfoReport&) { return true; }, 15000, &r));
    EXPECT_GE(Stamp(r.info.time), Stamp(at) - 2);
    EXPECT_LE(Stamp(r.info.time), Stamp(at) + 5);
    std::string why;
    EXPECT_TRUE(InfoMatchesManifest(Demo().manifest, r.info, &why)) << why;

    // A second folder start stops the players first and plays again.
    DISK_FILE_DATETIME later = At("2026-03-14 08:30:20");
    ASSERT_TRUE(Quorbin_LocalStartPlay(dir, &later, 0, 1, false));
    const size_t from = m_sink.Reports().size();
    ASSERT_TRUE(ReportWhere(from, [&](const InfoReport& x) {
        return Stamp(x.info.time) >= Stamp(later) - 2;
    }, 15000));
    Quorbin_StopPlay();
    EXPECT_EQ(Quorbin_GetPlayStatus(), 0);
    EXPECT_TRUE(Quorbin_DelLocalDir(dir));
}

TEST_F(Play, AFailedThreadStartIsReportedAndALaterStartPlays)
{
    ASSERT_NO_FATAL_FAILURE(Use(Demo(), kDemoDay));
    char tmpl[] = "/tmp/quorbin-play-log-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string logDir = std::string(tmpl) + "/";
    struct LogOff {
        std::string dir;
        ~LogOff()
        {
            Quorbin_SetLog(false, "");
            std::filesystem::remove_all(dir);
        }
    } logOff{logDir};
    Quorbin_SetLog(true, logDir.c_str());

    // Channel 0's play thread is the first thread the start creates.
    DISK_FILE_DATETIME at = At("2026-03-14 08:00:10");
    g_failStarts = 1;
    SetOSThreadStarter(&FailingStart);
    const bool started = Quorbin_StartPlay(Demo().disk, &at, 0, 1, false);
    SetOSThreadStarter(nullptr);
    g_failStarts = 0;
    EXPECT_FALSE(started);
    ASSERT_TRUE(PicturesOn(1, 3, 3));
    EXPECT_EQ(Draws(0).pictures.load(), 0);
    EXPECT_TRUE(LogHasLine(logDir, "[  ERROR]",
                           "[CPlayer::StartThread] player00 cannot start its play thread"));

    // The next start plays channel 0 as well.
    ASSERT_TRUE(Quorbin_StartPlay(Demo().disk, &at, 0, 1, false));
    EXPECT_TRUE(PicturesOn(0, 0, 3));
}

TEST_F(Play, StopFromTheCallbackAndUnitEndEveryThread)
{
    ASSERT_NO_FATAL_FAILURE(Use(Demo(), kDemoDay));
    std::atomic<int> stops{0};
    m_sink.SetOnReport([&] {
        if (stops.fetch_add(1) == 0)
            Quorbin_StopPlay();
    });
    DISK_FILE_DATETIME at = At("2026-03-14 08:00:10");
    ASSERT_TRUE(Quorbin_StartPlay(Demo().disk, &at, 0, 1, false));
    ASSERT_TRUE(WaitFor([&] { return stops.load() >= 1; }, 15000));
    EXPECT_TRUE(WaitFor([] { return Quorbin_GetPlayStatus() == 0; }, 5000));
    Sleep(1200);
    EXPECT_EQ(stops.load(), 1) << "the timer stopped with the players";
    m_sink.SetOnReport(nullptr);

    ASSERT_TRUE(Quorbin_StartPlay(Demo().disk, &at, 0, 1, false));
    ASSERT_TRUE(PicturesOn(0, 3));
    EXPECT_TRUE(Quorbin_Unit());
    SetUpLibrary();
    ASSERT_TRUE(Quorbin_BindChannelWnd(0, FakeWindow(0)));
}

TEST_F(Play, FourChannelsDrawIntoTheirXWindowsWithBothRenderers)
{
    CXvfbWindows screen;
    std::string why;
    ASSERT_TRUE(screen.Start(4, 352, 288, &why)) << why;
    StopPlayFirst stopFirst;
    RecordingRenderers(false);
    ASSERT_NO_FATAL_FAILURE(Use(Demo(), kDemoDay));
    ASSERT_TRUE(BindWindows(screen, 4));
    for (uint32_t renderType : {0u, 1u}) {
        SCOPED_TRACE(renderType);
        DISK_FILE_DATETIME at = At("2026-03-14 08:00:10");
        ASSERT_TRUE(Quorbin_StartPlay(Demo().disk, &at, 0, renderType, false));
        // The test pattern fills each window with many colours; an empty
        // window is one grey.
        EXPECT_TRUE(WaitFor([&] {
            for (int ch = 0; ch < 4; ++ch)
                if (screen.Colours(ch) < 16)
                    return false;
            return true;
        }, 20000));
        EXPECT_TRUE(ReportWhere(m_sink.Reports().size(), [](const InfoReport&) { return true; },
                                30000));
        const char* build = std::getenv("QUORBIN_BINARY_DIR");
        if (build != nullptr && renderType == 0)
            screen.Screenshot(std::string(build) + "/play-4-channels.png");
        EXPECT_TRUE(Quorbin_StopPlay());
    }
    RecordingRenderers(true);
}

// The speed text drawn on a pane ends inside it at every speed: read as what
// changes on the held picture when the speed does. The plain renderer's
// (the program's default) only: the other draws nothing on a held picture
// on this server.
TEST_F(Play, TheSpeedTextEndsInsideThePane)
{
    CXvfbWindows screen;
    std::string why;
    ASSERT_TRUE(screen.Start(4, 352, 288, &why)) << why;
    StopPlayFirst stopFirst;
    RecordingRenderers(false);
    ASSERT_NO_FATAL_FAILURE(Use(Demo(), kDemoDay));
    ASSERT_TRUE(BindWindows(screen, 4));
    const int w = screen.Width();
    {
        DISK_FILE_DATETIME at = At("2026-03-14 08:00:10");
        ASSERT_TRUE(Quorbin_StartPlay(Demo().disk, &at, 0, 0, false));
        ASSERT_TRUE(WaitFor([&] { return screen.Colours(0) >= 16; }, 20000));
        Quorbin_PausePlay(true);
        for (int level : {-4, -3, -1, 1, 3}) {
            SCOPED_TRACE("level " + std::to_string(level));
            ASSERT_TRUE(Quorbin_SetPlaySpeed(0));
            std::vector<unsigned long> plain, labelled;
            // The held picture without the text, the same twice in a row.
            ASSERT_TRUE(WaitFor([&] {
                const std::vector<unsigned long> now = screen.Pixels(0);
                const bool same = !now.empty() && now == plain;
                plain = now;
                return same;
            }, 10000));
            ASSERT_TRUE(Quorbin_SetPlaySpeed(level));
            ASSERT_TRUE(WaitFor([&] {
                labelled = screen.Pixels(0);
                return labelled.size() == plain.size() && labelled != plain;
            }, 10000));
            int left = w, right = -1;
            for (size_t i = 0; i < plain.size(); ++i)
                if (plain[i] != labelled[i]) {
                    left = std::min(left, int(i % size_t(w)));
                    right = std::max(right, int(i % size_t(w)));
                }
            EXPECT_LT(right, w - 2) << "the text runs to the pane's edge (" << left << "-" << right
                                    << ")";
            EXPECT_GT(right - left, 4);
        }
        EXPECT_TRUE(Quorbin_StopPlay());
    }
    RecordingRenderers(true);
}

// The last pictures drawn on channels 0..count-1 and how many pictures lie
// between the furthest behind and the furthest ahead; false while one has
// drawn no readable picture.
bool Spread(int count, long* pictures, std::string* shown)
{
    std::vector<framecode::FrameCode> last;
    for (int ch = 0; ch < count; ++ch) {
        const auto codes = Draws(ch).Codes();
        if (codes.empty() || !codes.back())
            return false;
        last.push_back(*codes.back());
    }
    long lo = 0, hi = 0;
    shown->clear();
    for (const framecode::FrameCode& c : last) {
        const long at = (static_cast<long>(c.stamp) - static_cast<long>(last[0].stamp)) * kDemoFps +
                        (c.inSecond - last[0].inSecond);
        lo = std::min(lo, at);
        hi = std::max(hi, at);
        *shown += framecode::Describe(c) + "\n";
    }
    *pictures = hi - lo;
    return true;
}

// Four channels at normal speed, one of which starts drawing a second and a
// half after the others (a decoder that starts late): the late one catches
// up, and the four come within one picture of each other, read by the codes
// drawn; so again after a pause, a speed change, frame steps and a
// reposition.
TEST_F(Play, ChannelsComeWithinAPictureOfEachOtherThoughOneStartsLate)
{
    struct Undelay {
        ~Undelay() { DelayRendererStart(2, 0); }
    } undelay;
    DelayRendererStart(2, 1500);
    ASSERT_NO_FATAL_FAILURE(Use(Demo(), kDemoDay));
    DISK_FILE_DATETIME at = At("2026-03-14 08:00:10");
    ASSERT_TRUE(Quorbin_StartPlay(Demo().disk, &at, 0, 1, false));
    ASSERT_TRUE(PicturesOn(0, 3, 1));
    DISK_FILE_DATETIME later = At("2026-03-14 08:00:40");
    struct Step {
        const char* what;
        std::function<void()> act;
    } steps[] = {
        {"the start", [] {}},
        {"a pause", [] {
             ASSERT_TRUE(Quorbin_PausePlay(true));
             Sleep(700);
             ASSERT_TRUE(Quorbin_PausePlay(false));
         }},
        {"a speed change", [] {
             ASSERT_TRUE(Quorbin_SetPlaySpeed(1));
             Sleep(1000);
             ASSERT_TRUE(Quorbin_SetPlaySpeed(0));
         }},
        {"frame steps", [] {
             ASSERT_TRUE(Quorbin_PausePlay(true));
             for (int i = 0; i < 3; ++i) {
                 ASSERT_TRUE(Quorbin_SetNextFrame(true));
                 Sleep(300);
             }
             ASSERT_TRUE(Quorbin_SetNextFrame(false));
         }},
        {"a reposition", [&] {
             ASSERT_TRUE(Quorbin_StartPlay(Demo().disk, &later, 0, 1, false));
             ClearDraws();
             ASSERT_TRUE(WaitFor([&] {
                 for (int ch = 0; ch < 4; ++ch) {
                     const auto codes = Draws(ch).Codes();
                     if (codes.empty() || !codes.back() ||
                         int64_t(codes.back()->stamp) < Stamp(later))
                         return false;
                 }
                 return true;
             }, 20000));
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_NO_FATAL_FAILURE(step.act());
        long apart = 0;
        std::string shown;
        EXPECT_TRUE(WaitFor([&] { return Spread(4, &apart, &shown) && apart <= 1; }, 15000))
            << apart << " pictures apart:\n" << shown;
    }
}

// Play from a time between key pictures shows that time's first picture
// first, on every channel: what lies between the key picture and the time is
// decoded, not shown. Kept last: it ends on a sixteen-channel disk, and the
// tests above expect the demo's four channels alone.
TEST_F(Play, PlayStartsWithTheFirstPictureOfTheTimeAsked)
{
    struct Case {
        const char* what;
        const Recording& (*recording)();
        DISK_FILE_DATE day;
        const char* at;
        int channels;
    } cases[] = {
        {"one channel, a second after its key picture", Demo, kDemoDay, "2026-03-14 08:00:31", 1},
        {"four channels", Demo, kDemoDay, "2026-03-14 08:00:47", 4},
        {"sixteen channels", SixteenCoded, {2026, 6, 5}, "2026-06-05 10:00:07", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Quorbin_StopPlay();
        ClearDraws();
        ASSERT_NO_FATAL_FAILURE(Use(c.recording(), c.day));
        DISK_FILE_DATETIME at = At(c.at);
        ASSERT_TRUE(Quorbin_StartPlay(c.recording().disk, &at, 0, 1, false));
        ASSERT_TRUE(PicturesOn(0, c.channels - 1, 1));
        for (int ch = 0; ch < c.channels; ++ch) {
            bool drawn = false;
            const std::optional<framecode::FrameCode> code = Draws(ch).FirstCode(&drawn);
            ASSERT_TRUE(drawn) << ch;
            ASSERT_TRUE(code.has_value()) << "channel " << ch << ": no code read";
            EXPECT_EQ(code->channel, ch);
            EXPECT_EQ(int64_t(code->stamp), Stamp(at)) << framecode::Describe(*code);
            EXPECT_EQ(code->inSecond, 0) << framecode::Describe(*code);
        }
    }
}

}  // namespace

// Sixteen windows drawn by the library's own renderers all show their
// channel's picture after a start, and again after a stop and a start: read
// as the frame codes on the screen. The windows are cleared before each
// start, so that a code read is one the new play drew.
TEST_F(Play, SixteenWindowsAllShowTheirPicturesAfterAStartAndAfterAStopAndAStart)
{
    CXvfbWindows screen;
    std::string why;
    ASSERT_TRUE(screen.Start(16, 176, 144, &why)) << why;
    StopPlayFirst stopFirst;
    RecordingRenderers(false);
    ASSERT_NO_FATAL_FAILURE(Use(SixteenCoded(), {2026, 6, 5}));
    ASSERT_TRUE(BindWindows(screen, 16));
    // Channels whose window does not show a code of theirs from `from` on,
    // and what those show.
    std::string shown[16];
    const auto missing = [&](int64_t from) {
        std::vector<int> out;
        for (int ch = 0; ch < 16; ++ch) {
            const auto code = CodeOn(screen, ch);
            if (!code || code->channel != ch || int64_t(code->stamp) < from) {
                out.push_back(ch);
                shown[ch] = code ? framecode::Describe(*code) : "no code";
            }
        }
        return out;
    };
    for (uint32_t renderType : {0u, 1u}) {
        SCOPED_TRACE("render type " + std::to_string(renderType));
        // From the stopped play of the renderer before, then from this
        // renderer's own play.
        const char* starts[] = {"2026-06-05 10:00:02", "2026-06-05 10:00:05"};
        for (const char* start : starts) {
            SCOPED_TRACE(start);
            Quorbin_StopPlay();
            for (int ch = 0; ch < 16; ++ch)
                screen.Clear(ch);
            DISK_FILE_DATETIME at = At(start);
            ASSERT_TRUE(Quorbin_StartPlay(SixteenCoded().disk, &at, 0, renderType, false));
            std::vector<int> left;
            EXPECT_TRUE(WaitFor([&] { return (left = missing(Stamp(At(start)))).empty(); }, 30000))
                << "windows without their picture: " << ::testing::PrintToString(left)
                << ", the first shows " << (left.empty() ? "" : shown[left[0]]);
        }
    }
    EXPECT_TRUE(Quorbin_StopPlay());
    RecordingRenderers(true);
}

// A paused pane draws its picture again when its window is exposed: the
// same picture, read as its frame code, and the other panes keep theirs.
// The plain renderer's (the program's default) only: the other draws
// nothing on a held picture on this server.
TEST_F(Play, APausedPaneShowsTheSamePictureAgainAfterAnExpose)
{
    CXvfbWindows screen;
    std::string why;
    ASSERT_TRUE(screen.Start(16, 176, 144, &why)) << why;
    StopPlayFirst stopFirst;
    RecordingRenderers(false);
    ASSERT_NO_FATAL_FAILURE(Use(SixteenCoded(), {2026, 6, 5}));
    ASSERT_TRUE(BindWindows(screen, 16));
    const auto codeOn = [&](int ch) { return CodeOn(screen, ch); };
    const auto same = [](const std::optional<framecode::FrameCode>& a,
                         const std::optional<framecode::FrameCode>& b) {
        return a && b && a->channel == b->channel && a->stamp == b->stamp && a->inFile == b->inFile;
    };
    DISK_FILE_DATETIME at = At("2026-06-05 10:00:02");
    ASSERT_TRUE(Quorbin_StartPlay(SixteenCoded().disk, &at, 0, 0, false));
    ASSERT_TRUE(WaitFor([&] { return codeOn(0).has_value() && codeOn(1).has_value(); }, 30000));
    ASSERT_TRUE(Quorbin_PausePlay(true));
    // The held picture: the same code twice in a row.
    std::optional<framecode::FrameCode> held[2];
    ASSERT_TRUE(WaitFor([&] {
        bool still = true;
        for (int ch = 0; ch < 2; ++ch) {
            const auto now = codeOn(ch);
            still = still && same(now, held[ch]);
            held[ch] = now;
        }
        return still;
    }, 10000));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("expose " + std::to_string(round + 1));
        screen.ExposeWindow(0);
        std::optional<framecode::FrameCode> now;
        EXPECT_TRUE(WaitFor([&] { return same(now = codeOn(0), held[0]); }, 10000))
            << "shown after the expose: " << (now ? framecode::Describe(*now) : "no code")
            << ", held: " << framecode::Describe(*held[0]);
        EXPECT_TRUE(same(codeOn(1), held[1])) << "the pane not exposed changed";
    }
    EXPECT_TRUE(Quorbin_StopPlay());
    RecordingRenderers(true);
}

// Synchronised play started again at an earlier time, with every channel
// well past it: each shows the new time's pictures at once, none waits on
// its old picture for the others to get there, and none runs more than a
// second of the recording ahead of another, read by the codes drawn.
TEST_F(Play, SynchronisedPlayStartedAgainEarlierKeepsSixteenChannelsWithinASecond)
{
    struct FreePlayAfter {
        ~FreePlayAfter() { Quorbin_SetPlayMode(0); }
    } freePlayAfter;
    ASSERT_NO_FATAL_FAILURE(Use(SixteenCoded(), {2026, 6, 5}));
    DISK_FILE_DATETIME at = At("2026-06-05 10:00:00");
    ASSERT_TRUE(Quorbin_StartPlay(SixteenCoded().disk, &at, 0, 0, false));
    ASSERT_TRUE(Quorbin_SetPlayMode(1));
    const auto allAt = [](int64_t stamp) {
        for (int ch = 0; ch < 16; ++ch)
            if (Draws(ch).lastTime.load() < stamp)
                return false;
        return true;
    };
    ASSERT_TRUE(WaitFor([&] { return allAt(Stamp(At("2026-06-05 10:00:03"))); }, 30000));

    ClearDraws();
    ASSERT_TRUE(Quorbin_StartPlay(SixteenCoded().disk, &at, 0, 0, false));
    // Each channel's last picture once it has shown the new time's first:
    // a channel reads on at its old place for a moment after the start.
    const auto spread = [&](long* apart, std::string* shown) {
        long lo = LONG_MAX, hi = LONG_MIN;
        shown->clear();
        for (int ch = 0; ch < 16; ++ch) {
            const auto codes = Draws(ch).Codes();
            const auto first = std::find_if(codes.begin(), codes.end(), [&](const auto& c) {
                return c && int64_t(c->stamp) == Stamp(at) && c->inSecond == 0;
            });
            if (first == codes.end() || !codes.back())
                return false;
            const long n = static_cast<long>(codes.back()->stamp - Stamp(at)) * kDemoFps +
                           codes.back()->inSecond;
            lo = std::min(lo, n);
            hi = std::max(hi, n);
            *shown += framecode::Describe(*codes.back()) + "\n";
        }
        *apart = hi - lo;
        return true;
    };
    long worst = 0;
    std::string worstShown;
    const bool through = WaitFor([&] {
        long apart = 0;
        std::string shown;
        if (spread(&apart, &shown) && apart > worst) {
            worst = apart;
            worstShown = shown;
        }
        return allAt(Stamp(At("2026-06-05 10:00:06")));
    }, 60000);
    EXPECT_TRUE(through) << "not every channel got to 10:00:06";
    EXPECT_LE(worst, kDemoFps) << worst << " pictures apart:\n" << worstShown;
}
