// The frame and info export jobs on the demo disk: every frame or info
// record of a span or day, in order, against the simulator's manifest.
#include <cmath>
#include <cstring>
#include <ctime>
#include <thread>

#include "JobFixture.h"

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// What the callbacks of one or more jobs deliver. Job threads and the test share it, so every
// field is used under lock once a job has started, and it must outlive the jobs that were given
// its address.
struct Collected {
    std::mutex lock;
    std::condition_variable wake;
    std::vector<std::string> texts;
    std::vector<DISK_PLAY_INFO> infos;
    std::vector<int> frameTypes;
    std::vector<int> channels;
    bool ended = false;
    // While set, the text callback waits (to hold its job running).
    bool hold = false;

    // Sleeps until pred holds and returns its last value, so false means that 120 seconds passed
    // without it. pred runs with lock held and must not take it again.
    template <class Pred>
    bool WaitFor(Pred pred)
    {
        std::unique_lock<std::mutex> guard(lock);
        return wake.wait_for(guard, std::chrono::seconds(120), pred);
    }
};

void OnText(int channel, const char* text, void* user)
{
    auto* c = static_cast<Collected*>(user);
    std::unique_lock<std::mutex> guard(c->lock);
    // Waiting releases the lock, so several jobs can be held here at once while the test can still
    // take the lock to clear hold.
    c->wake.wait(guard, [c] { return !c->hold; });
    c->channels.push_back(channel);
    c->texts.emplace_back(text);
    c->wake.notify_all();
}

int OnInfo(int channel, const DISK_PLAY_INFO* info, void* user)
{
    auto* c = static_cast<Collected*>(user);
    std::lock_guard<std::mutex> guard(c->lock);
    c->channels.push_back(channel);
    // The record is copied because the pointer belongs to the caller and is not kept past this
    // call.
    c->infos.push_back(*info);
    c->wake.notify_all();
    return 0;
}

void OnFrame(int channel, int type, const void* data, uint32_t size, void* user)
{
    auto* c = static_cast<Collected*>(user);
    std::lock_guard<std::mutex> guard(c->lock);
    // Channel and type both -1 mark the end of a frame job. The mark only sets ended and is not
    // added to the lists, so these hold real frames alone.
    if (channel == -1 && type == -1) {
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 0u);
        c->ended = true;
    } else {
        EXPECT_NE(data, nullptr);
        EXPECT_GT(size, 0u);
        c->channels.push_back(channel);
        c->frameTypes.push_back(type);
    }
    c->wake.notify_all();
}

using ExportJobs = DemoDisk;

TEST_F(ExportJobs, InfoFramesOfADayArriveInOrderWithAnEndRecordPerFile)
{
    Collected got;
    ASSERT_TRUE(Quorbin_ExportInfoFrame(0, 0, kDay1, OnInfo, &got));
    const std::vector<json> files = Files(0, "2026-03-14", true);
    size_t expected = 0;
    // Each file yields one record per entry of its seconds list and one closing record: 60 entries
    // give 61 records.
    for (const json& f : files)
        expected += f["seconds"].size() + 1;
    ASSERT_TRUE(got.WaitFor([&] { return got.infos.size() >= expected; }));
    std::lock_guard<std::mutex> guard(got.lock);
    ASSERT_EQ(got.infos.size(), expected);
    // at runs on across the files, so a missing, extra or swapped record shifts all later
    // comparisons. The exact count asserted above keeps it within infos.
    size_t at = 0;
    for (const json& f : files) {
        DISK_FILE_DATETIME last{};
        for (const json& s : f["seconds"]) {
            const DISK_PLAY_INFO& r = got.infos[at++];
            // Entry 0 of a second is a Unix time. It is split up with gmtime_r so that the result
            // does not depend on the machine's time zone.
            const std::time_t stamp = s[0].get<int64_t>();
            std::tm tm{};
            gmtime_r(&stamp, &tm);
            SCOPED_TRACE(stamp);
            EXPECT_EQ(r.time.year, tm.tm_year + 1900);
            EXPECT_EQ(r.time.month, tm.tm_mon + 1);
            EXPECT_EQ(r.time.day, tm.tm_mday);
            EXPECT_EQ(r.time.hour, tm.tm_hour);
            EXPECT_EQ(r.time.minute, tm.tm_min);
            EXPECT_EQ(r.time.second, tm.tm_sec);
            EXPECT_NEAR(r.gps.latitude, s[1].get<double>(), 1e-4);
            EXPECT_NEAR(r.gps.longitude, s[2].get<double>(), 1e-4);
            EXPECT_NEAR(r.speed, s[3].get<double>(), 0.05);
            EXPECT_NEAR(r.gsensor[0], s[5].get<double>(), 0.0015);
            EXPECT_NEAR(r.gsensor[1], s[6].get<double>(), 0.0015);
            EXPECT_NEAR(r.gsensor[2], s[7].get<double>(), 0.0015);
            last = r.time;
        }
        // The closing record has -10000 on each g-sensor axis, speed 0 and the time of the file's
        // last record with 4 added to the seconds.
        const DISK_PLAY_INFO& end = got.infos[at++];
        for (float g : end.gsensor)
            EXPECT_EQ(g, -10000.0f);
        EXPECT_EQ(end.time.year, last.year);
        EXPECT_EQ(end.time.minute, last.minute);
        EXPECT_EQ(end.time.second, last.second + 4);  // 59 becomes 63: no carry
        EXPECT_EQ(end.speed, 0.0f);
    }
    for (int ch : got.channels)
        EXPECT_EQ(ch, 0);
}

TEST_F(ExportJobs, InfoTextsOfADayArriveInOrder)
{
    Collected got;
    ASSERT_TRUE(Quorbin_ExportInfoData(0, 2, kDay2, OnText, &got));
    size_t expected = 0;
    for (const json& f : Files(2, "2026-03-15", true))
        expected += f["info_frames"].get<size_t>();
    ASSERT_TRUE(got.WaitFor([&] { return got.texts.size() >= expected; }));
    std::lock_guard<std::mutex> guard(got.lock);
    ASSERT_EQ(got.texts.size(), expected);
    std::string previous;
    for (const std::string& t : got.texts) {
        EXPECT_EQ(t.rfind("GPS:$GPRMC,", 0), 0u) << t;
        // Channels count from 0 in the calls but from 1 in the text, so channel 2 appears as CH3.
        EXPECT_NE(t.find("INFO:CH3 "), std::string::npos) << t;
        // The prefix checked above is 11 characters long, so the six digits after it are the time
        // as hhmmss. At a fixed width, comparing the strings also compares the times; equal
        // neighbours are allowed.
        const std::string hms = t.substr(11, 6);
        EXPECT_GE(hms, previous);
        previous = hms;
    }
}

TEST_F(ExportJobs, FiveInfoRequestsWhileFourRunAndFinishedSlotsAreReused)
{
    Collected held;
    // Set before any job starts, so no lock is needed yet. Each job then stops in its first OnText
    // call and keeps its slot, which makes the refusal of the fifth request certain.
    held.hold = true;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(Quorbin_ExportInfoData(0, 0, kDay1, OnText, &held)) << i;
    EXPECT_FALSE(Quorbin_ExportInfoData(0, 0, kDay1, OnText, &held));
    EXPECT_FALSE(Quorbin_Refresh(false));  // jobs still run
    {
        std::lock_guard<std::mutex> guard(held.lock);
        held.hold = false;
        held.wake.notify_all();
    }
    // Each file is taken to give 60 texts, so a day of 3 files would give 180 per job and 720 for
    // the four held jobs.
    const size_t perJob = Files(0, "2026-03-14", true).size() * 60;
    ASSERT_TRUE(held.WaitFor([&] { return held.texts.size() >= 4 * perJob; }));

    // The same request again and again: a finished job frees its slot.
    for (int i = 0; i < 6; ++i) {
        // More rounds than the four slots, so a slot that stayed taken would make a later request
        // fail.
        Collected again;
        ASSERT_TRUE(Quorbin_ExportInfoData(0, 0, kDay1, OnText, &again)) << i;
        ASSERT_TRUE(again.WaitFor([&] { return again.texts.size() >= perJob; }));
    }
}

TEST_F(ExportJobs, FrameJobPassesEveryFrameOfTheSpanThenTheEndMark)
{
    const DISK_FILE_TIMESPAN span{{2026, 3, 14, 8, 0, 0, 0}, {2026, 3, 14, 8, 10, 0, 0}};
    Collected got;
    // Bits 1 and 2 of the mask 0x6 select channels 1 and 2.
    ASSERT_TRUE(Quorbin_ExtractFrameInfo(0, 0x6, 0, &span, OnFrame, &got));
    ASSERT_TRUE(got.WaitFor([&] { return got.ended; }));
    std::lock_guard<std::mutex> guard(got.lock);
    int keys = 0, audio = 0, info = 0, channel1 = 0;
    for (size_t i = 0; i < got.frameTypes.size(); ++i) {
        const int t = got.frameTypes[i];
        // Type 0 is counted as a key frame, 10 as audio and 11 as info; other types enter only the
        // per-channel total.
        keys += t == 0;
        audio += t == 10;
        info += t == 11;
        channel1 += got.channels[i] == 1;
    }
    const json f1 = Files(1, "2026-03-14", true).at(0);
    const json f2 = Files(2, "2026-03-14", true).at(0);
    EXPECT_EQ(keys, f1["key_frames"].get<int>() + f2["key_frames"].get<int>());
    EXPECT_EQ(audio, f1["audio_frames"].get<int>() + f2["audio_frames"].get<int>());
    EXPECT_EQ(info, f1["info_frames"].get<int>() + f2["info_frames"].get<int>());
    // Both channels must deliver equally many frames. With channel 1 first and channel 2 last,
    // this fits one channel being exported after the other.
    EXPECT_EQ(channel1, static_cast<int>(got.frameTypes.size()) / 2);
    ASSERT_FALSE(got.channels.empty());
    EXPECT_EQ(got.channels.front(), 1);
    EXPECT_EQ(got.channels.back(), 2);
}

TEST_F(ExportJobs, FrameJobWithoutFilesStillEndsWithTheEndMark)
{
    // SetUp loads 14 and 15 March only, so no file falls into this span and the end mark is the
    // only call.
    const DISK_FILE_TIMESPAN span{{2026, 3, 16, 0, 0, 0, 0}, {2026, 3, 16, 23, 0, 0, 0}};
    Collected got;
    ASSERT_TRUE(Quorbin_ExtractFrameInfo(0, 0xFFFF, 0, &span, OnFrame, &got));
    ASSERT_TRUE(got.WaitFor([&] { return got.ended; }));
    EXPECT_TRUE(got.frameTypes.empty());
}

}  // namespace

namespace {

TEST_F(ExportJobs, UnitStopsRunningInfoAndFrameJobs)
{
    // The jobs hold pointers to these locals, so Quorbin_Unit must have ended every job before the
    // test returns.
    Collected texts, infos, frames;
    const DISK_FILE_TIMESPAN span{{2026, 3, 14, 0, 0, 0, 0}, {2026, 3, 15, 23, 59, 59, 0}};
    ASSERT_TRUE(Quorbin_ExtractFrameInfo(0, 0xF, 0, &span, OnFrame, &frames));
    for (int ch = 0; ch < 4; ++ch) {
        // Four jobs of each info kind run beside the frame job, within the limit of four that the
        // slot test shows.
        ASSERT_TRUE(Quorbin_ExportInfoData(0, ch, kDay1, OnText, &texts));
        ASSERT_TRUE(Quorbin_ExportInfoFrame(0, ch, kDay2, OnInfo, &infos));
    }
    EXPECT_FALSE(Quorbin_Refresh(false));
    EXPECT_TRUE(Quorbin_Unit());
    // Nothing arrives once Unit has returned.
    size_t counts[3];
    {
        // The locks are held only for this block. Kept during the sleep below, they would block a
        // late callback, and it would go unnoticed.
        std::lock_guard<std::mutex> a(texts.lock), b(infos.lock), c(frames.lock);
        counts[0] = texts.texts.size();
        counts[1] = infos.infos.size();
        counts[2] = frames.frameTypes.size();
    }
    // Gives a job that is still running time to deliver something and change the counts.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> a(texts.lock), b(infos.lock), c(frames.lock);
    EXPECT_EQ(texts.texts.size(), counts[0]);
    EXPECT_EQ(infos.infos.size(), counts[1]);
    EXPECT_EQ(frames.frameTypes.size(), counts[2]);
}

}  // namespace
