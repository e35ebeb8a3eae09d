// The player controller on the demo card and its backup: play with sound to
// ALSA's "null" device, seeks into the gap and past both ends, backward
// play, range export, raw backup and failures reported as such.
#ifdef QUORBIN_CARD_READBACK

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CDvxCtrl.h"
#include "Eventually.h"
#include "FakeClock.h"
#include "CardTime.h"
#include "DvxCtrl.h"
#include "Tavrin2/DrivesEnv.h"
#include "support/Recsim.h"

using nlohmann::json;

namespace {

// First record 09:30:00-09:30:11, second 09:30:57-09:31:08.
constexpr int kFirstStart = 1773480600;
constexpr int kFirstEnd = 1773480611;
constexpr int kSecondStart = 1773480657;
constexpr int kSecondEnd = 1773480668;

// Collects the controller's messages and pictures; tests wait on events,
// the timeout only keeps a broken build from hanging.
class Recorder : public IDvxNotify
{
public:
    struct Window : IDvxVideoOut {
        Recorder* owner = nullptr;
        std::atomic<int> pictures{0};
        std::atomic<uint32_t> last{0};  // time of the last picture
        std::mutex mutex;
        std::vector<uint32_t> times;
        void Picture(VideoPicture&& p) override
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                times.push_back(p.time);
            }
            last.store(p.time);
            ++pictures;
            owner->Poke();
        }
        std::vector<uint32_t> Times()
        {
            std::lock_guard<std::mutex> lock(mutex);
            return times;
        }
    };

    Recorder()
    {
        for (Window& w : windows)
            w.owner = this;
    }

    void Post(const DvxMessage& m) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(m);
        m_cv.notify_all();
    }
    void Poke()
    {
        { std::lock_guard<std::mutex> lock(m_mutex); }
        m_cv.notify_all();
    }
    bool WaitFor(const std::function<bool(const std::vector<DvxMessage>&)>& done)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(120), [&] { return done(m_messages); });
    }
    std::vector<DvxMessage> Messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages.size();
    }

    Window windows[4];

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<DvxMessage> m_messages;
};

int64_t ChunkTime(const DvxMessage& m)
{
    return CardTimeAsUtc(m.chunk.time);
}

bool HasChunkAt(const std::vector<DvxMessage>& ms, size_t from, int64_t lo, int64_t hi)
{
    for (size_t i = from; i < ms.size(); ++i)
        if (ms[i].id == kDvxChunk && ChunkTime(ms[i]) >= lo && ChunkTime(ms[i]) <= hi)
            return true;
    return false;
}

// Every one of the four channels has posted its end mark.
bool AllChannelsEnded(const std::vector<DvxMessage>& ms)
{
    std::set<intptr_t> ended;
    for (const DvxMessage& m : ms)
        if (m.id == kDvxEnd && m.lParam >= 0)
            ended.insert(m.lParam);
    return ended.size() == 4;
}

const DvxMessage* Finished(const std::vector<DvxMessage>& ms)
{
    for (const DvxMessage& m : ms)
        if (m.id == kDvxEnd && m.lParam == -1)
            return &m;
    return nullptr;
}

std::string DemoDir()
{
    const char* build = std::getenv("QUORBIN_BINARY_DIR");
    return build == nullptr ? std::string() : std::string(build) + "/demo-card";
}

// Play ends before the windows it draws into go, however a test ends.
struct StopFirst {
    CDvxCtrl* ctrl;
    ~StopFirst() { DvxCtrl_Stop(ctrl); }
};

class DvxCtrlDemo : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string dir = DemoDir();
        ASSERT_FALSE(dir.empty());
        std::ifstream in(dir + "/demo.json");
        ASSERT_TRUE(in) << "no demo card in " << dir;
        const json m = json::parse(in)["card"];
        m_card = dir + "/" + m["image"].get<std::string>();
        m_sd = dir + "/" + m["sd"].get<std::string>();
        m_out = std::filesystem::temp_directory_path() /
                ("dvxctrl-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_out);
        std::filesystem::create_directories(m_out);
        m_ctrl = DvxCtrl_Create();
        ASSERT_NE(m_ctrl, nullptr);
        m_ctrl->SetAudioDevice("null");
        DvxCtrl_SetNotifyWindow(m_ctrl, &m_rec, 0);
        for (int ch = 0; ch < 4; ++ch)
            DvxCtrl_SetVideoWindow(m_ctrl, &m_rec.windows[ch], ch);
    }
    void TearDown() override
    {
        DvxCtrl_Destroy(m_ctrl);
        std::filesystem::remove_all(m_out);
    }

    // The card as drive 11 (a drive number of two digits).
    void OpenCard()
    {
        std::string drives;
        for (int i = 0; i < 12; ++i)
            drives += (i ? ":" : "") + m_card;
        m_drives.emplace(drives);
        ASSERT_EQ(DvxCtrl_Open(m_ctrl, " tvn2://11 "), kSourceCard);
        m_first = DvxCtrl_LoadRecordList(m_ctrl);
        ASSERT_NE(m_first, nullptr);
        m_second = DvxCtrl_FindRecord(m_ctrl, m_first);
        ASSERT_NE(m_second, nullptr);
        EXPECT_EQ(DvxCtrl_FindRecord(m_ctrl, m_second), nullptr);
        // A copy of a record, not an element of the list, is searched for.
        const CardBlock copy = *m_first;
        EXPECT_EQ(DvxCtrl_FindRecord(m_ctrl, &copy), m_second);
        EXPECT_EQ(DvxCtrl_FindRecord(m_ctrl, nullptr), nullptr);
    }

    bool WaitPictures(int n)
    {
        return m_rec.WaitFor([&](const std::vector<DvxMessage>&) {
            for (auto& w : m_rec.windows)
                if (w.pictures.load() < n)
                    return false;
            return true;
        });
    }

    // Pauses play and waits until every channel's sound is held.
    bool PauseAndHold()
    {
        DvxCtrl_SetPause(m_ctrl, 1);
        return Eventually([&] {
            for (auto& s : m_ctrl->m_sound)
                if (!s->Held())
                    return false;
            return true;
        });
    }

    // Outlives the controller's threads, however a test ends: TearDown
    // destroys the controller first.
    FakeClock m_clock;
    CDvxCtrl* m_ctrl = nullptr;
    Recorder m_rec;
    std::string m_card, m_sd;
    std::optional<DrivesEnv> m_drives;
    std::filesystem::path m_out;
    const CardBlock* m_first = nullptr;
    const CardBlock* m_second = nullptr;
};

}  // namespace

TEST_F(DvxCtrlDemo, PlaysFourChannelsSeeksIntoTheGapPlaysBackwardAndStops)
{
    OpenCard();
    ASSERT_TRUE(DvxCtrl_Play(m_ctrl, m_first, 0));
    EXPECT_TRUE(DvxCtrl_Play(m_ctrl, m_first, 0));  // busy: nothing more
    ASSERT_TRUE(WaitPictures(3));
    ASSERT_TRUE(m_rec.WaitFor([&](const std::vector<DvxMessage>& ms) {
        std::set<intptr_t> sized;
        for (const DvxMessage& m : ms)
            if (m.id == kDvxPictureSize)
                sized.insert(m.lParam);
        return sized.size() == 4 && m_ctrl->m_sound[0]->BlocksPlayed() > 0;
    }));
    for (int ch = 0; ch < 4; ++ch) {
        EXPECT_TRUE(m_ctrl->m_sound[size_t(ch)]->HasDevice()) << ch;
        EXPECT_EQ(DvxCtrl_GetVideoWidth(m_ctrl, ch), 352);
        EXPECT_EQ(DvxCtrl_GetVideoHeight(m_ctrl, ch), 288);
    }

    // into the gap: play goes on at the second record
    DvxCtrl_SetSeekTime(m_ctrl, kFirstEnd + 20);
    EXPECT_EQ(DvxCtrl_GetPlayTime(m_ctrl, 0), kFirstEnd + 20);
    ASSERT_TRUE(m_rec.WaitFor([](const std::vector<DvxMessage>& ms) {
        return HasChunkAt(ms, 0, kSecondStart, kSecondStart + 1);
    }));
    EXPECT_FALSE(HasChunkAt(m_rec.Messages(), 0, kFirstEnd + 1, kSecondStart - 1));
    const int before = m_rec.windows[0].pictures.load();
    ASSERT_TRUE(m_rec.WaitFor([&](const std::vector<DvxMessage>&) {
        return m_rec.windows[0].pictures.load() > before + 2;
    }));

    // backward: the chunk counters go down
    ASSERT_TRUE(m_rec.WaitFor([](const std::vector<DvxMessage>& ms) {
        return HasChunkAt(ms, 0, kSecondStart + 3, kSecondEnd);
    }));
    DvxCtrl_SetSpeed(m_ctrl, -1);
    const size_t from = m_rec.Count();
    ASSERT_TRUE(m_rec.WaitFor([&](const std::vector<DvxMessage>& ms) {
        int down = 0;
        uint32_t prev = 0;
        for (size_t i = from; i < ms.size(); ++i) {
            if (ms[i].id != kDvxChunk)
                continue;
            down = prev != 0 && ms[i].chunk.counter + 1 == prev ? down + 1 : 0;
            prev = ms[i].chunk.counter;
        }
        return down >= 8;
    }));
    const int back = m_rec.windows[1].pictures.load();
    ASSERT_TRUE(m_rec.WaitFor([&](const std::vector<DvxMessage>&) {
        return m_rec.windows[1].pictures.load() > back;
    }));

    DvxCtrl_Stop(m_ctrl);
    EXPECT_FALSE(m_ctrl->Busy());
    EXPECT_EQ(m_ctrl->m_speed.load(), 1);
    const size_t after = m_rec.Count();
    DvxCtrl_Stop(m_ctrl);
    EXPECT_EQ(m_rec.Count(), after);  // nothing runs after Stop
    CardChunkRecord c;
    EXPECT_TRUE(DvxCtrl_GetSourceInfo(m_ctrl, &c));
}


// Pause holds every channel after its frame with its sound held and the
// play clock still; frame stepping shows one frame per call.
TEST_F(DvxCtrlDemo, PauseAndFrameStepping)
{
    OpenCard();
    ASSERT_TRUE(DvxCtrl_Play(m_ctrl, m_first, 0));
    ASSERT_TRUE(WaitPictures(2));
    DvxCtrl_SetPause(m_ctrl, 1);
    CAudioCtx& sound = *m_ctrl->m_sound[0];
    ASSERT_TRUE(Eventually([&] { return sound.Held(); }));
    const int clock = DvxCtrl_UpdateStats(m_ctrl, 1);
    EXPECT_EQ(DvxCtrl_UpdateStats(m_ctrl, 1), clock);

    const int n = m_rec.windows[0].pictures.load();
    DvxCtrl_SetSpeed(m_ctrl, 11);
    DvxCtrl_SetPause(m_ctrl, 0);
    ASSERT_TRUE(Eventually([&] { return m_rec.windows[0].pictures.load() > n && sound.Held(); }));
    EXPECT_EQ(m_rec.windows[0].pictures.load(), n + 1);
    EXPECT_EQ(DvxCtrl_UpdateStats(m_ctrl, 1), DvxCtrl_UpdateStats(m_ctrl, 1));
    DvxCtrl_SetSpeed(m_ctrl, 11);
    ASSERT_TRUE(Eventually([&] { return m_rec.windows[0].pictures.load() > n + 1 && sound.Held(); }));
    EXPECT_EQ(m_rec.windows[0].pictures.load(), n + 2);

    DvxCtrl_SetSpeed(m_ctrl, 1);
    ASSERT_TRUE(m_rec.WaitFor([&](const std::vector<DvxMessage>&) {
        return m_rec.windows[0].pictures.load() > n + 4;
    }));
    DvxCtrl_Stop(m_ctrl);
    EXPECT_FALSE(sound.Held());
}

// Snapshots through the flat layer: every channel's next picture, as BMP
// with the captions and then as JPEG, named after the base path.
TEST_F(DvxCtrlDemo, SnapshotsOfAllChannelsAsBmpAndJpeg)
{
    OpenCard();
    DvxCtrl_SetOsdTime(m_ctrl, 1, 0x00FFFF);
    ASSERT_TRUE(DvxCtrl_SetEdrFont(m_ctrl, 10, -10, 0xFFFFFF, 16, "sans"));
    ASSERT_TRUE(DvxCtrl_Play(m_ctrl, m_first, 0));
    ASSERT_TRUE(WaitPictures(1));
    struct Shot {
        bool jpeg;
        bool captions;
        const char* magic;
    } shots[] = {{false, true, "BM"}, {true, false, "\xFF\xD8"}};
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.jpeg ? "jpeg" : "bmp");
        const std::string base = (m_out / "shots" / (s.jpeg ? "plain" : "captioned")).string();
        const int made = s.captions ? DvxCtrl_SnapshotWithText(m_ctrl, s.jpeg ? 1 : 0, 0, 255, base.c_str(),
                                                               "2026-03-14", "09:30:01", "CAR 7")
                                    : DvxCtrl_Snapshot(m_ctrl, s.jpeg ? 1 : 0, 0, 255, base.c_str());
        ASSERT_EQ(made, 1);
        for (int ch = 0; ch < 4; ++ch) {
            const std::string name = base + "_ch" + std::to_string(ch) + (s.jpeg ? ".jpg" : ".bmp");
            // the file name is published once the file is written
            ASSERT_TRUE(Eventually([&] { return m_ctrl->m_decoder[size_t(ch)]->LastSnapshot() == name; }));
            std::ifstream in(name, std::ios::binary);
            char head[2] = {};
            ASSERT_TRUE(in.read(head, 2)) << name;
            EXPECT_EQ(std::string(head, 2), s.magic);
            EXPECT_GT(std::filesystem::file_size(name), 1000u);
        }
    }
    DvxCtrl_Stop(m_ctrl);
}

struct SeekCase {
    const char* name;
    bool startSecond;  // play from the second record
    int waitFrom;      // first wait for a chunk at or after this time (0: none)
    int seek;
    int landLo, landHi;  // a chunk in this span is reached
    bool endMarks;       // the channels take the end mark
};

void PrintTo(const SeekCase& c, std::ostream* os)
{
    *os << c.name;
}

class DvxCtrlSeek : public DvxCtrlDemo, public testing::WithParamInterface<SeekCase> {};

TEST_P(DvxCtrlSeek, LandsOnTheNearestRecord)
{
    const SeekCase& p = GetParam();
    OpenCard();
    ASSERT_TRUE(DvxCtrl_Play(m_ctrl, p.startSecond ? m_second : m_first, 0));
    if (p.waitFrom != 0) {
        ASSERT_TRUE(m_rec.WaitFor([&](const std::vector<DvxMessage>& ms) {
            return HasChunkAt(ms, 0, p.waitFrom, p.waitFrom + 100);
        }));
    }
    DvxCtrl_SetSeekTime(m_ctrl, p.seek);
    ASSERT_TRUE(m_rec.WaitFor([&](const std::vector<DvxMessage>& ms) {
        if (!HasChunkAt(ms, 0, p.landLo, p.landHi))
            return false;
        return !p.endMarks || AllChannelsEnded(ms);
    }));
    DvxCtrl_Stop(m_ctrl);
    EXPECT_FALSE(HasChunkAt(m_rec.Messages(), 0, kFirstEnd + 1, kSecondStart - 1));
    EXPECT_FALSE(HasChunkAt(m_rec.Messages(), 0, kSecondEnd + 1, INT32_MAX));
    EXPECT_EQ(m_ctrl->m_seek.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Seeks, DvxCtrlSeek,
    testing::Values(SeekCase{"BeforeTheFirst", true, 0, kFirstStart - 3600, kFirstStart, kFirstStart, false},
                    SeekCase{"IntoTheGap", false, 0, kSecondStart - 10, kSecondStart, kSecondStart, false},
                    SeekCase{"PastTheEnd", false, 0, kSecondEnd + 3600, kSecondEnd, kSecondEnd, true},
                    SeekCase{"BackInsideTheBlock", true, kSecondStart + 4, kSecondStart + 1, kSecondStart + 1,
                             kSecondStart + 1, false}),
    [](const testing::TestParamInfo<SeekCase>& i) { return std::string(i.param.name); });

// Every chunk of both records reaches the handler once, with its samples.
TEST_F(DvxCtrlDemo, EveryChunkRecordIsPostedOnce)
{
    ASSERT_EQ(DvxCtrl_Open(m_ctrl, m_sd.c_str()), kSourceBackup);
    const CardBlock* first = DvxCtrl_LoadRecordList(m_ctrl);
    ASSERT_NE(first, nullptr);
    for (int ch = 0; ch < 4; ++ch)
        DvxCtrl_EnableAudio(m_ctrl, 0, ch);
    DvxCtrl_SetSpeed(m_ctrl, 6);
    ASSERT_TRUE(DvxCtrl_Play(m_ctrl, first, 0));
    ASSERT_TRUE(m_rec.WaitFor(AllChannelsEnded));
    DvxCtrl_Stop(m_ctrl);
    std::vector<uint32_t> counters;
    int withSamples = 0;
    for (const DvxMessage& m : m_rec.Messages())
        if (m.id == kDvxChunk) {
            counters.push_back(m.chunk.counter);
            withSamples += ChunkSampleCount(m.chunk) > 0;
        }
    const auto& list = m_ctrl->Source().Records();
    std::vector<uint32_t> want;
    for (const CardBlock& b : list)
        for (uint32_t k = 0; k <= BlockLastChunk(b.rec); ++k)
            want.push_back(b.rec.startCounter + k);
    EXPECT_EQ(counters, want);
    EXPECT_GT(withSamples, 0);
}

TEST_F(DvxCtrlDemo, ExportsARangeThatFfprobeOpens)
{
    OpenCard();
    const std::string path = (m_out / "clip.avi").string();
    EXPECT_FALSE(DvxCtrl_ExportRange(m_ctrl, path.c_str(), m_first, 0, kFirstStart + 6, kFirstStart + 2));
    ASSERT_TRUE(DvxCtrl_ExportRange(m_ctrl, path.c_str(), m_first, 0, kFirstStart + 2, kFirstStart + 6));
    ASSERT_TRUE(m_rec.WaitFor([](const std::vector<DvxMessage>& ms) { return Finished(ms) != nullptr; }));
    const auto ms = m_rec.Messages();
    EXPECT_EQ(Finished(ms)->status, 0) << Finished(ms)->text;
    DvxCtrl_Stop(m_ctrl);
    int opened = 0, closed = 0;
    for (const DvxMessage& m : ms) {
        opened += m.id == kDvxFileOpened;
        closed += m.id == kDvxFileClosed;
    }
    EXPECT_EQ(opened, 4);
    EXPECT_EQ(closed, 4);
    int avis = 0;
    for (const auto& e : std::filesystem::directory_iterator(m_out)) {
        if (e.path().extension() != ".avi")
            continue;
        ++avis;
        const std::string cmd = "ffprobe -v error -show_streams '" + e.path().string() + "' > /dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << e.path();
        std::filesystem::path srt = e.path();
        EXPECT_TRUE(std::filesystem::exists(srt.replace_extension(".srt"))) << srt;
    }
    EXPECT_EQ(avis, 4);
}

namespace {

// Reads the chunks of every block of a backup against the card's.
void ExpectSameBlocks(const std::string& card, const std::string& sd, size_t blocks)
{
    CStoDrive in, out;
    ASSERT_TRUE(in.OpenFile(card, false));
    ASSERT_TRUE(out.OpenFile(sd, false));
    CCardIndex a, b;
    ASSERT_TRUE(a.LoadCard(in));
    ASSERT_TRUE(b.LoadBackup(out));
    ASSERT_EQ(b.Blocks().size(), blocks);
    std::vector<uint8_t> x(kCardChunkSize), y(kCardChunkSize);
    for (size_t i = 0; i < blocks; ++i) {
        const CardBlock& s = a.Blocks()[i];
        const CardBlock& d = b.Blocks()[i];
        EXPECT_EQ(d.rec.startCounter, s.rec.startCounter);
        EXPECT_EQ(d.rec.endCounter, s.rec.endCounter);
        for (uint32_t k = 0; k <= BlockLastChunk(s.rec); ++k) {
            ASSERT_TRUE(in.Read(s.dataPos + uint64_t(k) * kCardChunkSize, x.data(), x.size()));
            ASSERT_TRUE(out.Read(d.dataPos + uint64_t(k) * kCardChunkSize, y.data(), y.size()));
            ASSERT_EQ(x, y) << "block " << i << " chunk " << k;
        }
    }
}

}  // namespace

TEST_F(DvxCtrlDemo, RawBackupReadsBackBlockForBlock)
{
    OpenCard();
    const std::string path = (m_out / "sub" / "copy.sd").string();
    const CardBlock* records[] = {m_second, m_first, m_first};
    ASSERT_TRUE(DvxCtrl_ExportRecords(m_ctrl, path.c_str(), records, 3));
    ASSERT_TRUE(m_rec.WaitFor([](const std::vector<DvxMessage>& ms) { return Finished(ms) != nullptr; }));
    EXPECT_EQ(Finished(m_rec.Messages())->status, 0);
    DvxCtrl_Stop(m_ctrl);
    ExpectSameBlocks(m_card, path, 2);
}

// A write that fails (the file size limit) ends the export as failed, and
// the backup's index holds only the blocks copied whole.
TEST_F(DvxCtrlDemo, FailedWritesAreReportedAndNotIndexed)
{
    OpenCard();
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old;
    lim.rlim_cur = kSdData + kCardBlockSize + 10 * kCardChunkSize;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);

    const std::string sd = (m_out / "cut.sd").string();
    const CardBlock* records[] = {m_first, m_second};
    const bool started = DvxCtrl_ExportRecords(m_ctrl, sd.c_str(), records, 2);
    bool done = started && m_rec.WaitFor([](const std::vector<DvxMessage>& ms) { return Finished(ms) != nullptr; });
    DvxCtrl_Stop(m_ctrl);

    // a range export into files that cannot grow
    lim.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &lim);
    Recorder second;
    DvxCtrl_SetNotifyWindow(m_ctrl, &second, 0);
    const std::string avi = (m_out / "cut.avi").string();
    const bool rangeStarted = DvxCtrl_ExportRange(m_ctrl, avi.c_str(), m_first, 0, kFirstStart, kFirstEnd);
    bool rangeDone =
        rangeStarted && second.WaitFor([](const std::vector<DvxMessage>& ms) { return Finished(ms) != nullptr; });
    DvxCtrl_Stop(m_ctrl);
    DvxCtrl_SetNotifyWindow(m_ctrl, &m_rec, 0);
    setrlimit(RLIMIT_FSIZE, &old);

    ASSERT_TRUE(done);
    const auto ms = m_rec.Messages();
    const DvxMessage* f = Finished(ms);
    EXPECT_NE(f->status, 0);
    EXPECT_FALSE(f->text.empty());
    ExpectSameBlocks(m_card, sd, 1);

    ASSERT_TRUE(rangeDone);
    const auto ms2 = second.Messages();
    const DvxMessage* g = Finished(ms2);
    EXPECT_NE(g->status, 0);
}

// Scenario cards: the chunks the reader posts are those the manifest lists
// for each record, in order; stale chunks behind a block are never played.
struct ChunkScenario {
    const char* name;
    const char* card;
    const char* recorder;
};

void PrintTo(const ChunkScenario& c, std::ostream* os)
{
    *os << c.name;
}

class DvxCtrlScenario : public testing::TestWithParam<ChunkScenario> {};

TEST_P(DvxCtrlScenario, PlaysExactlyTheBlocksChunks)
{
    const ChunkScenario& p = GetParam();
    std::string ini = std::string("[recorder]\nname = t\ndate = 2026-05-02\nstart = 08:00:00\n"
                                  "channels = 1\nfiles_per_day = 3\nfile_seconds = 6\n"
                                  "gap_seconds = 30\nwidth = 352\nheight = 288\nfps = 5\n"
                                  "route = 48.1351,11.5820; 48.1402,11.5660\nspeed_kmh = 40\n") +
                      p.recorder + "\n[card]\nenabled = 1\nblocks = 8\nno_picture_channels = 0\n" + p.card + "\n";
    SimulatedDisk sim;
    std::string why;
    ASSERT_TRUE(RecordScenario(std::string("dvxctrl-") + p.name, "t", ini, &sim, &why)) << why;
    DrivesEnv drives(sim.card);
    for (const std::string& source : {sim.cardSd, std::string("tvn2://0")}) {
        SCOPED_TRACE(source);
        Recorder rec;
        CDvxCtrl* c = DvxCtrl_Create();
        c->SetAudioDevice("null");
        DvxCtrl_SetNotifyWindow(c, &rec, 0);
        ASSERT_NE(DvxCtrl_Open(c, source.c_str()), kSourceNone);
        const CardBlock* first = DvxCtrl_LoadRecordList(c);
        ASSERT_NE(first, nullptr);
        DvxCtrl_SetSpeed(c, 6);
        ASSERT_TRUE(DvxCtrl_Play(c, first, 0));
        ASSERT_TRUE(rec.WaitFor([](const std::vector<DvxMessage>& ms) {
            for (const DvxMessage& m : ms)
                if (m.id == kDvxEnd && m.lParam == 0)
                    return true;
            return false;
        }));
        DvxCtrl_Stop(c);
        std::vector<uint32_t> got, want;
        for (const DvxMessage& m : rec.Messages())
            if (m.id == kDvxChunk)
                got.push_back(m.chunk.counter);
        for (const json& r : sim.manifest["card"]["records"])
            for (const json& ch : r["chunk_list"])
                want.push_back(ch[0].get<uint32_t>());
        EXPECT_EQ(got, want);
        DvxCtrl_Destroy(c);
    }
    std::filesystem::remove_all(sim.dir);
}

INSTANTIATE_TEST_SUITE_P(
    Cards, DvxCtrlScenario,
    testing::Values(ChunkScenario{"StaleAfter300", "open = 1\nstale_chunks = 3", "files_per_day = 2\nfile_seconds = 300"},
                    ChunkScenario{"OlderFormat", "old_format_chunks = 2\nstale_chunks = 1\nformat_id = 10020", ""}),
    [](const testing::TestParamInfo<ChunkScenario>& i) { return std::string(i.param.name); });

// Only cards and backups play or export; nothing starts otherwise.
TEST(DvxCtrl, OtherSourcesDoNotPlay)
{
    CDvxCtrl* c = DvxCtrl_Create();
    ASSERT_NE(c, nullptr);
    for (const char* source : {"clip.avi", "", "http://cam/vdata1.v", "missing.sd"}) {
        SCOPED_TRACE(source);
        DvxCtrl_Open(c, source);
        EXPECT_FALSE(DvxCtrl_Play(c, nullptr, 0));
        EXPECT_FALSE(DvxCtrl_ExportRange(c, "/tmp/x.avi", nullptr, 0, 0, 10));
        EXPECT_FALSE(c->Busy());
        EXPECT_EQ(DvxCtrl_LoadRecordList(c), nullptr);
        CardChunkRecord r;
        EXPECT_FALSE(DvxCtrl_GetSourceInfo(c, &r));
    }
    EXPECT_EQ(DvxCtrl_Open(c, "clip.avi"), kSourceAvi);
    DvxCtrl_Destroy(c);
}

// The reader's limits, as a table.
TEST(SourceLimits, Table)
{
    CardBlockRecord r{};
    r.magic = kBlockMagic;
    r.startCounter = 1000;
    // an end counter past chunk 1023 stops at 1023
    r.endCounter = 1000 + 5000;
    EXPECT_EQ(BlockLastChunk(r), 1023u);
    // an event's start chunk stays inside the block
    r.eventCount = 2;
    r.events[0] = {1000 + 9000, {}, 1};
    r.events[1] = {10, {}, 1};
    EXPECT_EQ(CSourceBoxCtx::EventStartChunk(r, 1), 1023u);
    EXPECT_EQ(CSourceBoxCtx::EventStartChunk(r, 2), 0u);
    EXPECT_EQ(CSourceBoxCtx::EventStartChunk(r, 3), 0u);
    r.endCounter = 1100;
    r.events[0].counter = 1050;
    EXPECT_EQ(CSourceBoxCtx::EventStartChunk(r, 1), 50u);

    // a record export of 2047 blocks is refused, 2046 taken
    std::vector<CardBlock> blocks(kSdMaxBlocks + 1);
    std::vector<const CardBlock*> ptrs;
    for (size_t i = 0; i < blocks.size(); ++i) {
        blocks[i].rec.magic = kBlockMagic;
        blocks[i].rec.sequence = uint32_t(i + 1);
        ptrs.push_back(&blocks[i]);
    }
    CSourceBoxCtx a(nullptr);
    EXPECT_FALSE(a.AddRecords(ptrs.data(), ptrs.size()));
    EXPECT_TRUE(a.AddRecords(ptrs.data(), kSdMaxBlocks));
    EXPECT_FALSE(a.AddRecords(ptrs.data() + kSdMaxBlocks, 1));
}

#endif

#ifdef QUORBIN_CARD_READBACK
namespace {

// The demo backup cut 20 chunks into its second block.
std::string CutBackup(const std::string& sd, const std::filesystem::path& dir)
{
    const std::filesystem::path cut = dir / "cut.sd";
    std::filesystem::copy_file(sd, cut);
    std::filesystem::resize_file(cut, kSdData + kCardBlockSize + 20 * kCardChunkSize);
    return cut.string();
}

// Play without sound and paced by a clock that does not wait.
void Unpaced(CDvxCtrl* c, FakeClock& clock)
{
    for (int ch = 0; ch < 4; ++ch)
        DvxCtrl_EnableAudio(c, 0, ch);
    c->SetClock(clock);
}

std::string ReadText(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The CSV with every row's date and time moved by the given seconds.
std::string ShiftCsv(const std::string& csv, int seconds)
{
    std::string out;
    size_t at = 0;
    while (at < csv.size()) {
        size_t end = csv.find("\r\n", at);
        end = end == std::string::npos ? csv.size() : end + 2;
        std::string line = csv.substr(at, end - at);
        struct tm tm {};
        if (line.size() > 24 && line[0] == '"' && strptime(line.c_str(), "\"%Y-%m-%d\",\"%H:%M:%S\"", &tm) != nullptr) {
            const time_t t = timegm(&tm) + seconds;
            gmtime_r(&t, &tm);
            char when[32];
            std::strftime(when, sizeof when, "\"%Y-%m-%d\",\"%H:%M:%S\"", &tm);
            line.replace(0, 23, when);
        }
        out += line;
        at = end;
    }
    return out;
}

}  // namespace

// A failed read ends play as the end of the list does, and a seek plays
// again; a record export that fails on a read indexes only whole blocks.
TEST_F(DvxCtrlDemo, ReadErrorEndsTheWalkAndSeeksStillWork)
{
    const std::string cut = CutBackup(m_sd, m_out);
    Unpaced(m_ctrl, m_clock);
    ASSERT_EQ(DvxCtrl_Open(m_ctrl, cut.c_str()), kSourceBackup);
    const CardBlock* first = DvxCtrl_LoadRecordList(m_ctrl);
    ASSERT_NE(first, nullptr);
    const CardBlock* second = DvxCtrl_FindRecord(m_ctrl, first);
    ASSERT_NE(second, nullptr);
    const uint32_t lastRead = second->rec.startCounter + 19;
    ASSERT_TRUE(DvxCtrl_Play(m_ctrl, first, 0));
    ASSERT_TRUE(m_rec.WaitFor(AllChannelsEnded));
    auto ms = m_rec.Messages();
    uint32_t lastChunk = 0;
    for (const DvxMessage& m : ms)
        if (m.id == kDvxChunk)
            lastChunk = m.chunk.counter;
    EXPECT_EQ(lastChunk, lastRead);
    const size_t from = ms.size();
    DvxCtrl_SetSeekTime(m_ctrl, kFirstStart + 2);
    ASSERT_TRUE(m_rec.WaitFor([&](const std::vector<DvxMessage>& all) {
        return HasChunkAt(all, from, kFirstStart + 2, kFirstStart + 3);
    }));
    const int pictures = m_rec.windows[0].pictures.load();
    ASSERT_TRUE(m_rec.WaitFor([&](const std::vector<DvxMessage>&) {
        return m_rec.windows[0].pictures.load() > pictures + 5;
    }));
    DvxCtrl_Stop(m_ctrl);

    // a seek into the damaged block ends the walk again, and it waits
    // for the next seek rather than read the bad chunk over and over
    ASSERT_TRUE(DvxCtrl_Play(m_ctrl, second, 0));
    DvxCtrl_SetSeekTime(m_ctrl, kSecondEnd - 1);
    ASSERT_TRUE(Eventually([&] { return m_ctrl->m_seek.load() == 0; }));
    const size_t quiet = m_rec.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LE(m_rec.Count(), quiet + 8);
    DvxCtrl_Stop(m_ctrl);

    const std::string out = (m_out / "copy.sd").string();
    Recorder rec;
    DvxCtrl_SetNotifyWindow(m_ctrl, &rec, 0);
    const CardBlock* records[] = {first, second};
    ASSERT_TRUE(DvxCtrl_ExportRecords(m_ctrl, out.c_str(), records, 2));
    ASSERT_TRUE(rec.WaitFor([](const std::vector<DvxMessage>& all) { return Finished(all) != nullptr; }));
    const auto done = rec.Messages();
    EXPECT_NE(Finished(done)->status, 0);
    EXPECT_FALSE(Finished(done)->text.empty());
    DvxCtrl_Stop(m_ctrl);
    DvxCtrl_SetNotifyWindow(m_ctrl, &m_rec, 0);
    ExpectSameBlocks(m_card, out, 1);
}

// At speed 1 every record plays to its last second before the next one's
// pictures show, on every channel. Play starts a few seconds before each
// record's end (a picture costs much in the checked builds).
TEST_F(DvxCtrlDemo, EveryRecordPlaysToItsEnd)
{
    Unpaced(m_ctrl, m_clock);
    OpenCard();
    const auto allShown = [&](int from) {
        return m_rec.WaitFor([&](const std::vector<DvxMessage>&) {
            for (auto& w : m_rec.windows)
                if (w.last.load() < uint32_t(from))
                    return false;
            return true;
        });
    };
    ASSERT_TRUE(DvxCtrl_Play(m_ctrl, m_first, 0));
    DvxCtrl_SetSeekTime(m_ctrl, kFirstEnd - 2);
    // into the next record on every channel, then to the end of the last
    ASSERT_TRUE(allShown(kSecondStart));
    const size_t from = m_rec.Count();
    DvxCtrl_SetSeekTime(m_ctrl, kSecondEnd - 2);
    ASSERT_TRUE(m_rec.WaitFor([&](const std::vector<DvxMessage>& ms) {
        return AllChannelsEnded(std::vector<DvxMessage>(ms.begin() + long(from), ms.end()));
    }));
    DvxCtrl_Stop(m_ctrl);
    for (int ch = 0; ch < 4; ++ch) {
        SCOPED_TRACE(ch);
        const std::vector<uint32_t> times = m_rec.windows[ch].Times();
        ASSERT_FALSE(times.empty());
        EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
        std::set<uint32_t> seconds(times.begin(), times.end());
        for (int t : {kFirstEnd - 1, kFirstEnd, kSecondStart, kSecondEnd - 1, kSecondEnd})
            EXPECT_TRUE(seconds.count(uint32_t(t))) << t;
    }
}

// Each channel's times are its own: a channel without pictures reads 0,
// the others their own frame within a second, at x4 as at x1; and the info
// block's figures come from the running channels.
TEST_F(DvxCtrlDemo, TimesPerChannelAndTheInformationBlock)
{
    OpenCard();
    DvxCtrl_EnableVideo(m_ctrl, 0, 3);
    DvxCtrl_SetOsdTime(m_ctrl, 1, 255);
    DvxCtrl_UpdateStats(m_ctrl, 12345);  // the play clock is not a channel's time
    EXPECT_EQ(DvxCtrl_GetCurrentTime(m_ctrl, 0), 0);
    ASSERT_TRUE(DvxCtrl_Play(m_ctrl, m_first, 0));
    DvxCtrl_SetSpeed(m_ctrl, 3);
    ASSERT_TRUE(m_rec.WaitFor([&](const std::vector<DvxMessage>&) {
        return m_rec.windows[0].last.load() >= uint32_t(kFirstStart + 6) &&
               m_rec.windows[2].last.load() >= uint32_t(kFirstStart + 6);
    }));
    for (int ch = 0; ch < 3; ++ch) {
        SCOPED_TRACE(ch);
        const int shown = int(m_rec.windows[ch].last.load());
        EXPECT_NEAR(DvxCtrl_GetCurrentTime(m_ctrl, ch), shown, 1);
        EXPECT_NEAR(DvxCtrl_GetPlayTime(m_ctrl, ch), shown, 1);
    }
    EXPECT_EQ(DvxCtrl_GetCurrentTime(m_ctrl, 3), 0);
    EXPECT_EQ(DvxCtrl_GetPlayTime(m_ctrl, 3), 0);
    DvxCtrl_SetSeekTime(m_ctrl, kSecondStart + 2);
    EXPECT_EQ(DvxCtrl_GetPlayTime(m_ctrl, 1), kSecondStart + 2);

    bool frames = false, bytes = false;
    ASSERT_TRUE(Eventually([&] {
        DvxCtrl_UpdateStats(m_ctrl, 1);
        const CVideoCtx::OsdInfo o = m_ctrl->m_decoder[0]->Osd();
        frames = frames || o.fps > 0;
        bytes = bytes || o.bytesPerSecond > 0;
        return frames && bytes;
    }));
    DvxCtrl_Stop(m_ctrl);
    EXPECT_EQ(DvxCtrl_GetCurrentTime(m_ctrl, 0), 0);
    EXPECT_EQ(DvxCtrl_GetPlayTime(m_ctrl, 0), 0);
}

// Pause, snapshot: the files are on disk while still paused, hold the
// picture on show without the speed label; Pause, Snapshot, Stop saves
// every channel.
TEST_F(DvxCtrlDemo, SnapshotsWhilePaused)
{
    OpenCard();
    for (int ch = 0; ch < 4; ++ch)
        DvxCtrl_EnableAudio(m_ctrl, 0, ch);
    ASSERT_TRUE(DvxCtrl_Play(m_ctrl, m_first, 0));
    DvxCtrl_SetSpeed(m_ctrl, 2);
    ASSERT_TRUE(WaitPictures(3));
    ASSERT_TRUE(PauseAndHold());
    int shown[4];
    for (int ch = 0; ch < 4; ++ch)
        shown[ch] = m_rec.windows[ch].pictures.load();
    const std::string base = (m_out / "paused").string();
    ASSERT_EQ(DvxCtrl_Snapshot(m_ctrl, 0, 0, 255, base.c_str()), 1);
    for (int ch = 0; ch < 4; ++ch) {
        const std::string name = base + "_ch" + std::to_string(ch) + ".bmp";
        ASSERT_TRUE(Eventually([&] { return m_ctrl->m_decoder[size_t(ch)]->LastSnapshot() == name; })) << ch;
        EXPECT_EQ(m_rec.windows[ch].pictures.load(), shown[ch]);
    }
    DvxCtrl_Stop(m_ctrl);

    for (int ch = 0; ch < 4; ++ch)
        shown[ch] = m_rec.windows[ch].pictures.load();
    ASSERT_TRUE(DvxCtrl_Play(m_ctrl, m_first, 0));
    ASSERT_TRUE(m_rec.WaitFor([&](const std::vector<DvxMessage>&) {
        for (int ch = 0; ch < 4; ++ch)
            if (m_rec.windows[ch].pictures.load() <= shown[ch])
                return false;
        return true;
    }));
    DvxCtrl_SetPause(m_ctrl, 1);
    const std::string stopped = (m_out / "stopped").string();
    ASSERT_EQ(DvxCtrl_Snapshot(m_ctrl, 1, 0, 255, stopped.c_str()), 1);
    DvxCtrl_Stop(m_ctrl);
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_TRUE(std::filesystem::exists(stopped + "_ch" + std::to_string(ch) + ".jpg")) << ch;
}

// The vehicle data posted is that of the pictures on screen: paused, with
// the reader far ahead, the current chunk is no later than what shows.
TEST_F(DvxCtrlDemo, VehicleDataFollowsThePictures)
{
    OpenCard();
    ASSERT_TRUE(DvxCtrl_Play(m_ctrl, m_first, 0));
    ASSERT_TRUE(WaitPictures(2));
    ASSERT_TRUE(PauseAndHold());
    // let the reader fill the queues meanwhile
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    uint32_t shown = 0;
    for (auto& w : m_rec.windows)
        shown = std::max(shown, w.last.load());
    CardChunkRecord c;
    ASSERT_TRUE(DvxCtrl_GetSourceInfo(m_ctrl, &c));
    EXPECT_LE(CardTimeAsUtc(c.time), int64_t(shown));
    int64_t posted = 0;
    for (const DvxMessage& m : m_rec.Messages())
        if (m.id == kDvxChunk)
            posted = std::max(posted, ChunkTime(m));
    EXPECT_LE(posted, int64_t(shown));
    EXPECT_GE(posted, int64_t(shown) - 1);
    DvxCtrl_Stop(m_ctrl);
}

// The units and the time zone go into a range export: the subtitles in
// Mile/h and Fahrenheit, the table's times an hour later, byte for byte.
TEST_F(DvxCtrlDemo, ExportTakesTheUnitsAndTheTimeZone)
{
    OpenCard();
    auto exportTo = [&](const std::string& name) {
        Recorder rec;
        DvxCtrl_SetNotifyWindow(m_ctrl, &rec, 0);
        const std::string path = (m_out / name / "clip.avi").string();
        EXPECT_TRUE(DvxCtrl_ExportRange(m_ctrl, path.c_str(), m_first, 0, kFirstStart, kFirstStart + 6));
        EXPECT_TRUE(rec.WaitFor([](const std::vector<DvxMessage>& ms) { return Finished(ms) != nullptr; }));
        DvxCtrl_Stop(m_ctrl);
        DvxCtrl_SetNotifyWindow(m_ctrl, &m_rec, 0);
        return m_out / name / "clip-CHN01";
    };
    DvxCtrl_SetTimeZone(m_ctrl, 0);
    const auto plain = exportTo("plain");
    DvxCtrl_SetEdrUnits(m_ctrl, 1, 1);
    DvxCtrl_SetTimeZone(m_ctrl, 3600);
    const auto local = exportTo("local");

    const std::string csv = ReadText(plain.string() + ".csv");
    ASSERT_GT(csv.size(), 200u);
    EXPECT_EQ(ReadText(local.string() + ".csv"), ShiftCsv(csv, 3600));
    const std::string srt0 = ReadText(plain.string() + ".srt");
    const std::string srt1 = ReadText(local.string() + ".srt");
    EXPECT_NE(srt0.find("Km/h"), std::string::npos);
    EXPECT_NE(srt0.find("\xE2\x84\x83"), std::string::npos);
    EXPECT_EQ(srt1.find("Km/h"), std::string::npos);
    EXPECT_NE(srt1.find("Mile/h"), std::string::npos);
    EXPECT_NE(srt1.find("\xE2\x84\x89"), std::string::npos);
    EXPECT_EQ(srt1.find("\xE2\x84\x83"), std::string::npos);
}
#endif

#ifdef QUORBIN_CARD_READBACK
namespace {

struct RangeCase {
    const char* name;
    bool second;  // in the second record
    int from, to;
};

void PrintTo(const RangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class DvxCtrlRange : public DvxCtrlDemo, public testing::WithParamInterface<RangeCase>
{
};

// The pictures of the video stream of an AVI, as ffprobe counts them.
int VideoPackets(const std::string& avi)
{
    const std::string cmd = "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                            "stream=nb_read_packets -of csv=p=0 '" + avi + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return -1;
    int n = -1;
    if (std::fscanf(p, "%d", &n) != 1)
        n = -1;
    pclose(p);
    return n;
}

// The simulator's engine load of a second.
int LoadOf(int64_t second)
{
    return int(20 + second % 30);
}

}  // namespace

// A backup starts at the key picture of the first second asked and ends with
// the last second; every CSV row and subtitle cue carries the data of the
// second of the pictures it is shown with.
TEST_P(DvxCtrlRange, EachSecondWithItsOwnData)
{
    const RangeCase& c = GetParam();
    OpenCard();
    const int base = c.second ? kSecondStart : kFirstStart;
    const int from = base + c.from, to = base + c.to;
    const std::string path = (m_out / "clip.avi").string();
    DvxCtrl_SetTimeZone(m_ctrl, 0);
    ASSERT_TRUE(DvxCtrl_ExportRange(m_ctrl, path.c_str(), c.second ? m_second : m_first, 0, from, to));
    ASSERT_TRUE(m_rec.WaitFor([](const std::vector<DvxMessage>& ms) { return Finished(ms) != nullptr; }));
    const auto ms = m_rec.Messages();
    EXPECT_EQ(Finished(ms)->status, 0) << Finished(ms)->text;
    DvxCtrl_Stop(m_ctrl);
    const int seconds = to - from + 1;
    for (int ch = 0; ch < 4; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch + 1));
        const std::string file = (m_out / ("clip-CHN0" + std::to_string(ch + 1))).string();
        EXPECT_EQ(VideoPackets(file + ".avi"), 10 * seconds);

        std::istringstream csv(ReadText(file + ".csv"));
        std::string line;
        std::getline(csv, line);  // the heading
        std::vector<int64_t> rows;
        while (std::getline(csv, line)) {
            struct tm tm {};
            ASSERT_NE(strptime(line.c_str(), "\"%Y-%m-%d\",\"%H:%M:%S\"", &tm), nullptr) << line;
            const int64_t t = timegm(&tm);
            rows.push_back(t);
            int speed = 0, rpm = 0, load = 0;
            ASSERT_EQ(std::sscanf(line.c_str() + 24, "\"%d\",\"%d\",\"%d\"", &speed, &rpm, &load), 3) << line;
            EXPECT_EQ(load, LoadOf(t)) << line;
        }
        ASSERT_EQ(rows.size(), size_t(seconds));
        EXPECT_EQ(rows.front(), from);
        EXPECT_EQ(rows.back(), to);

        // cue k: its start from the first picture gives its second
        const std::string srt = ReadText(file + ".srt");
        int cues = 0;
        for (size_t at = srt.find(" --> "); at != std::string::npos; at = srt.find(" --> ", at + 5)) {
            int h = 0, m = 0, s = 0, ms = 0;
            ASSERT_EQ(std::sscanf(srt.c_str() + at - 12, "%d:%d:%d,%d", &h, &m, &s, &ms), 4);
            const int64_t second = from + h * 3600 + m * 60 + s;
            const size_t load = srt.find("Engine Loading: ", at);
            ASSERT_NE(load, std::string::npos);
            EXPECT_EQ(std::atoi(srt.c_str() + load + 16), LoadOf(second)) << "cue " << cues + 1;
            ++cues;
        }
        EXPECT_EQ(cues, seconds);
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, DvxCtrlRange,
                         testing::Values(RangeCase{"WholeSeconds", false, 2, 6}, RangeCase{"OneSecond", false, 5, 5},
                                         RangeCase{"WholeRecord", false, 0, 11},
                                         RangeCase{"InsideTheSecondRecord", true, 3, 11}),
                         [](const testing::TestParamInfo<RangeCase>& i) { return std::string(i.param.name); });
#endif

#ifdef QUORBIN_CARD_READBACK
// A key picture every other second: a one-second backup of a second with
// one writes its pictures, one of a second without reports a failure and
// leaves no file, never a success with nothing written.
TEST(DvxCtrlOneSecond, WritesItsSecondOrFails)
{
    const std::string ini = "[recorder]\nname = t\ndate = 2026-05-02\nstart = 08:00:00\n"
                            "channels = 1\nfiles_per_day = 1\nfile_seconds = 4\nwidth = 176\nheight = 144\n"
                            "fps = 5\ngop = 10\n[card]\nenabled = 1\nblocks = 2\n";
    SimulatedDisk sim;
    std::string why;
    ASSERT_TRUE(RecordScenario("dvxctrl-onesecond", "t", ini, &sim, &why)) << why;
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("second " + std::to_string(s));
        Recorder rec;
        CDvxCtrl* c = DvxCtrl_Create();
        DvxCtrl_SetNotifyWindow(c, &rec, 0);
        ASSERT_EQ(DvxCtrl_Open(c, sim.cardSd.c_str()), kSourceBackup);
        const CardBlock* first = DvxCtrl_LoadRecordList(c);
        ASSERT_NE(first, nullptr);
        const int t = int(CardTimeAsUtc(first->rec.startTime)) + s;
        const std::filesystem::path dir = std::filesystem::path(sim.dir) / ("s" + std::to_string(s));
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(DvxCtrl_ExportRange(c, (dir / "clip.avi").c_str(), first, 0, t, t));
        ASSERT_TRUE(rec.WaitFor([](const std::vector<DvxMessage>& ms) { return Finished(ms) != nullptr; }));
        const auto ms = rec.Messages();
        const DvxMessage* f = Finished(ms);
        DvxCtrl_Stop(c);
        DvxCtrl_Destroy(c);
        const std::filesystem::path avi = dir / "clip-CHN01.avi";
        if (s % 2 == 0) {
            EXPECT_EQ(f->status, 0) << f->text;
            EXPECT_EQ(VideoPackets(avi.string()), 5);
        } else {
            EXPECT_NE(f->status, 0);
            EXPECT_FALSE(f->text.empty());
            EXPECT_FALSE(std::filesystem::exists(avi));
        }
    }
    std::filesystem::remove_all(sim.dir);
}
#endif

#ifdef QUORBIN_CARD_READBACK
// Backward play from the end of a record: each picture shows with its own
// second's time and the vehicle data of that second, on every channel.
TEST_F(DvxCtrlDemo, BackwardPicturesCarryTheirOwnSecondsData)
{
    struct Window : IDvxVideoOut {
        CDvxCtrl* ctrl = nullptr;
        int channel = 0;
        Recorder* owner = nullptr;
        std::mutex mutex;
        std::vector<std::pair<uint32_t, int>> seen;  // time, engine load (-1: none)
        void Picture(VideoPicture&& p) override
        {
            const CVideoCtx& d = *ctrl->m_decoder[size_t(channel)];
            {
                std::lock_guard<std::mutex> lock(mutex);
                seen.emplace_back(p.time, d.HasObd() ? int(d.Obd().load) : -1);
            }
            owner->Poke();
        }
        std::vector<std::pair<uint32_t, int>> Seen()
        {
            std::lock_guard<std::mutex> lock(mutex);
            return seen;
        }
    };
    Unpaced(m_ctrl, m_clock);
    OpenCard();
    Window windows[4];
    for (int ch = 0; ch < 4; ++ch) {
        windows[ch].ctrl = m_ctrl;
        windows[ch].channel = ch;
        windows[ch].owner = &m_rec;
        DvxCtrl_SetVideoWindow(m_ctrl, &windows[ch], ch);
    }
    StopFirst stopFirst{m_ctrl};
    DvxCtrl_SetSpeed(m_ctrl, -1);
    ASSERT_TRUE(DvxCtrl_Play(m_ctrl, m_first, 0));
    // backward from chunk 0 ends at once; a seek walks back from the end
    ASSERT_TRUE(m_rec.WaitFor(AllChannelsEnded));
    const size_t from = m_rec.Count();
    DvxCtrl_SetSeekTime(m_ctrl, kFirstEnd);
    ASSERT_TRUE(m_rec.WaitFor([&](const std::vector<DvxMessage>& ms) {
        return AllChannelsEnded(std::vector<DvxMessage>(ms.begin() + long(from), ms.end()));
    }));
    DvxCtrl_Stop(m_ctrl);
    for (int ch = 0; ch < 4; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch + 1));
        const auto seen = windows[ch].Seen();
        std::set<uint32_t> seconds;
        for (const auto& [time, load] : seen) {
            seconds.insert(time);
            if (load >= 0) {
                EXPECT_EQ(load, LoadOf(time)) << time;
            }
        }
        // the record's seconds back from its end
        EXPECT_GE(seconds.size(), 10u);
        ASSERT_FALSE(seen.empty());
        EXPECT_GE(*seconds.rbegin(), uint32_t(kFirstEnd - 1));
    }
}
#endif

#ifdef QUORBIN_CARD_READBACK
#include "FrameCode.h"

namespace {

// The frame codes of the pictures a channel's window was handed, in order.
struct CodeWindow : IDvxVideoOut {
    Recorder* owner = nullptr;
    std::mutex mutex;
    std::vector<framecode::FrameCode> codes;
    std::atomic<int> unread{0};
    void Picture(VideoPicture&& p) override
    {
        const std::vector<uint8_t> grey = framecode::LumaOfBgra(p.data.data(), p.width, p.height, p.stride);
        const auto code = framecode::ReadCode(framecode::GrayView{grey.data(), p.width, p.height, p.width});
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (code)
                codes.push_back(*code);
            else
                ++unread;
        }
        owner->Poke();
    }
    std::vector<framecode::FrameCode> Codes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return codes;
    }
};

// Each channel's pictures drawn into its window, the codes read as they come.
void DrawInto(CDvxCtrl* ctrl, Recorder* rec, CodeWindow (&windows)[4])
{
    for (int ch = 0; ch < 4; ++ch) {
        windows[ch].owner = rec;
        DvxCtrl_SetVideoWindow(ctrl, &windows[ch], ch);
    }
}

}  // namespace

// Frame stepping turns round at the picture on show: Next three times then
// Previous shows the picture before, Previous then Next the one after.
TEST_F(DvxCtrlDemo, TurningRoundGoesOnFromThePictureOnShow)
{
    // paced as on screen, so that play stays inside the first record
    for (int ch = 0; ch < 4; ++ch)
        DvxCtrl_EnableAudio(m_ctrl, 0, ch);
    OpenCard();
    CodeWindow windows[4];
    DrawInto(m_ctrl, &m_rec, windows);
    StopFirst stopFirst{m_ctrl};
    const auto count = [&](int ch) { return windows[ch].Codes().size(); };
    const auto held = [&] {
        for (auto& s : m_ctrl->m_sound)
            if (!s->Held())
                return false;
        return true;
    };
    // One Next (11) or Previous (-11): one more picture on every channel.
    const auto step = [&](int speed) {
        size_t before[4];
        for (int ch = 0; ch < 4; ++ch)
            before[ch] = count(ch);
        DvxCtrl_SetSpeed(m_ctrl, speed);
        DvxCtrl_SetPause(m_ctrl, 0);
        return Eventually([&] {
            for (int ch = 0; ch < 4; ++ch)
                if (count(ch) <= before[ch])
                    return false;
            return held();
        });
    };
    DvxCtrl_SetPause(m_ctrl, 1);
    ASSERT_TRUE(DvxCtrl_Play(m_ctrl, m_first, 0));
    ASSERT_TRUE(Eventually([&] { return count(0) > 0 && count(1) > 0 && count(2) > 0 && count(3) > 0 && held(); }));
    for (int i = 0; i < 14; ++i)
        ASSERT_TRUE(step(11)) << i;
    int start[4];
    for (int ch = 0; ch < 4; ++ch) {
        const auto codes = windows[ch].Codes();
        start[ch] = codes.back().inFile;
        EXPECT_EQ(codes.back().channel, ch);
    }
    const struct {
        int speed;
        int offset;  // of the picture shown, from the one at the start
    } kSteps[] = {{11, 1}, {11, 2}, {11, 3}, {-11, 2}, {-11, 1}, {-11, 0}, {-11, -1},
                  {-11, -2}, {-11, -3}, {11, -2}, {11, -1}, {-11, -2}, {11, -1}};
    for (const auto& s : kSteps) {
        ASSERT_TRUE(step(s.speed));
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ(windows[ch].Codes().back().inFile, start[ch] + s.offset)
                << "channel " << ch + 1 << ", step " << s.speed << " to " << s.offset << ": "
                << framecode::Describe(windows[ch].Codes().back());
    }

    DvxCtrl_Stop(m_ctrl);
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ(windows[ch].unread.load(), 0) << ch;
}

namespace {

struct TurnCase {
    const char* name;
    int from;  // speed of the play that turns round
    int to;
};

void PrintTo(const TurnCase& c, std::ostream* os)
{
    *os << c.name;
}

class DvxCtrlTurn : public DvxCtrlDemo, public testing::WithParamInterface<TurnCase> {};

// Whether after turns into the direction dir right next to on: every
// picture between them in that direction is one the speed passes over
// (its number in its second not in shown; all are shown when it is empty).
testing::AssertionResult NextTo(const framecode::FrameCode& on, const framecode::FrameCode& after, int dir,
                                const std::set<int>& shown)
{
    const auto fail = [&] {
        return testing::AssertionFailure()
               << framecode::Describe(after) << " after " << framecode::Describe(on) << " turning "
               << (dir > 0 ? "forward" : "backward");
    };
    const framecode::FrameCode& lo = dir > 0 ? on : after;
    const framecode::FrameCode& hi = dir > 0 ? after : on;
    if (hi.inFile <= lo.inFile || hi.stamp < lo.stamp || hi.stamp > lo.stamp + 1)
        return fail();
    // the numbers in their second of the pictures strictly between lo and hi
    std::vector<int> between;
    if (hi.stamp == lo.stamp) {
        for (int i = lo.inSecond + 1; i < hi.inSecond; ++i)
            between.push_back(i);
    } else {
        const int restOfLo = hi.inFile - hi.inSecond - lo.inFile - 1;
        for (int i = 1; i <= restOfLo; ++i)
            between.push_back(lo.inSecond + i);
        for (int i = 0; i < hi.inSecond; ++i)
            between.push_back(i);
    }
    for (int i : between)
        if (shown.empty() || shown.count(i) != 0)
            return fail() << ": passes over picture " << i << " of its second";
    return testing::AssertionSuccess();
}

}  // namespace

// Play turns round at the picture on show, on every channel: the pictures
// before the turn go on in the old direction, the first one after it is
// the one next to the picture on show in the new, and none comes twice.
TEST_P(DvxCtrlTurn, GoesOnFromThePictureOnShow)
{
    const TurnCase& p = GetParam();
    // paced as on screen, so that play stays inside the first record
    for (int ch = 0; ch < 4; ++ch)
        DvxCtrl_EnableAudio(m_ctrl, 0, ch);
    OpenCard();
    CodeWindow windows[4];
    DrawInto(m_ctrl, &m_rec, windows);
    StopFirst stopFirst{m_ctrl};
    const auto allHave = [&](const size_t (&n)[4]) {
        return m_rec.WaitFor([&](const std::vector<DvxMessage>&) {
            for (int ch = 0; ch < 4; ++ch)
                if (windows[ch].Codes().size() < n[ch])
                    return false;
            return true;
        });
    };
    size_t base[4] = {0, 0, 0, 0};
    DvxCtrl_SetSpeed(m_ctrl, p.from);
    ASSERT_TRUE(DvxCtrl_Play(m_ctrl, m_first, 0));
    // backward from the record's first chunk ends at once
    if (p.from < 0) {
        ASSERT_TRUE(m_rec.WaitFor(AllChannelsEnded));
    }
    for (int ch = 0; ch < 4; ++ch)
        base[ch] = windows[ch].Codes().size();
    // from the middle of the record, with room for the turn either way
    DvxCtrl_SetSeekTime(m_ctrl, p.from < 0 ? kFirstStart + 8 : kFirstStart + 4);
    // a second or more of the record in the old direction, then the turn
    size_t before[4], after[4];
    for (int ch = 0; ch < 4; ++ch)
        before[ch] = base[ch] + 12;
    ASSERT_TRUE(allHave(before));
    for (int ch = 0; ch < 4; ++ch)
        before[ch] = windows[ch].Codes().size();
    DvxCtrl_SetSpeed(m_ctrl, p.to);
    for (int ch = 0; ch < 4; ++ch)
        after[ch] = before[ch] + 8;
    ASSERT_TRUE(allHave(after)) << [&] {
        // which channel stopped short, and on what picture
        std::string said;
        for (int ch = 0; ch < 4; ++ch) {
            const auto codes = windows[ch].Codes();
            said += "\nchannel " + std::to_string(ch + 1) + ": " + std::to_string(codes.size() - before[ch]) +
                    " pictures after the turn, the last " +
                    (codes.empty() ? std::string("none") : framecode::Describe(codes.back()));
        }
        return said;
    }();
    DvxCtrl_Stop(m_ctrl);

    const int oldDir = p.from < 0 ? -1 : 1, newDir = -oldDir;
    for (int ch = 0; ch < 4; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch + 1));
        const auto codes = windows[ch].Codes();
        ASSERT_GE(codes.size(), after[ch]);
        // where the pictures turn: the last one in the old direction
        size_t turn = before[ch] - 1;
        while (turn + 1 < codes.size() && (codes[turn + 1].inFile - codes[turn].inFile) * oldDir > 0)
            ++turn;
        ASSERT_LT(turn + 4, codes.size()) << "play did not turn round";
        // the first pictures after the turn (the channels that run ahead
        // meanwhile may reach the record's end)
        const size_t end = std::min(codes.size(), turn + 8);
        std::set<int> shown;  // numbers in their second the new speed shows
        if (std::abs(p.to) > 2)
            for (size_t i = turn + 1; i < end; ++i)
                shown.insert(codes[i].inSecond);
        EXPECT_TRUE(NextTo(codes[turn], codes[turn + 1], newDir, shown));
        for (size_t i = turn + 1; i + 1 < end; ++i)
            EXPECT_GT((codes[i + 1].inFile - codes[i].inFile) * newDir, 0)
                << framecode::Describe(codes[i + 1]) << " after " << framecode::Describe(codes[i]);
        for (const auto& c : codes)
            EXPECT_EQ(c.channel, ch);
        EXPECT_EQ(windows[ch].unread.load(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, DvxCtrlTurn,
    testing::Values(TurnCase{"BackwardThenPlay", -1, 1}, TurnCase{"PlayThenBackward", 1, -1},
                    TurnCase{"BackwardX4ThenX4", -3, 3}, TurnCase{"X4ThenBackwardX4", 3, -3},
                    TurnCase{"PlayThenBackwardX8", 1, -4}, TurnCase{"BackwardX8ThenPlay", -4, 1}),
    [](const testing::TestParamInfo<TurnCase>& i) { return std::string(i.param.name); });
#endif

#ifdef QUORBIN_CARD_READBACK
namespace {

// The frame code of a BMP snapshot (bottom-up rows of BGR padded to four
// bytes), none when the file cannot be read or shows no code.
std::optional<framecode::FrameCode> SnapshotCode(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto le = [&](size_t at) {
        return at + 4 <= file.size() ? uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 |
                                           uint32_t(file[at + 2]) << 16 | uint32_t(file[at + 3]) << 24
                                     : 0u;
    };
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M')
        return std::nullopt;
    const uint32_t offset = le(10);
    const int w = int(le(18)), h = int(le(22));
    const size_t row = (size_t(w) * 3 + 3) & ~size_t(3);
    if (w <= 0 || h <= 0 || offset + row * size_t(h) > file.size())
        return std::nullopt;
    std::vector<uint8_t> topDown(row * size_t(h));
    for (int y = 0; y < h; ++y)
        std::memcpy(topDown.data() + row * size_t(y), file.data() + offset + row * size_t(h - 1 - y), row);
    const std::vector<uint8_t> grey = framecode::LumaOfRgb(topDown.data(), w, h, int(row));
    return framecode::ReadCode(framecode::GrayView{grey.data(), w, h, w});
}

bool SameCode(const framecode::FrameCode& a, const framecode::FrameCode& b)
{
    return a.channel == b.channel && a.stamp == b.stamp && a.inFile == b.inFile;
}

struct ShotCase {
    const char* name;
    int speed;
    bool paused;  // paused and held before the snapshot
    bool stop;    // stopped right after it
};

void PrintTo(const ShotCase& c, std::ostream* os)
{
    *os << c.name;
}

class DvxCtrlShot : public DvxCtrlDemo, public testing::WithParamInterface<ShotCase> {};

}  // namespace

// A snapshot holds a picture the channel's window was handed: paused, the
// picture on show; playing, the next one drawn; asked for right before a
// stop, one drawn after it was asked for or, when none came, the one on
// show.
TEST_P(DvxCtrlShot, HoldsThePictureOnScreen)
{
    const ShotCase& p = GetParam();
    for (int ch = 0; ch < 4; ++ch)
        DvxCtrl_EnableAudio(m_ctrl, 0, ch);
    OpenCard();
    CodeWindow windows[4];
    DrawInto(m_ctrl, &m_rec, windows);
    StopFirst stopFirst{m_ctrl};
    DvxCtrl_SetSpeed(m_ctrl, p.speed);
    ASSERT_TRUE(DvxCtrl_Play(m_ctrl, m_first, 0));
    if (p.speed < 0) {
        // backward from the record's first chunk ends at once
        ASSERT_TRUE(m_rec.WaitFor(AllChannelsEnded));
        DvxCtrl_SetSeekTime(m_ctrl, kFirstStart + 8);
    }
    size_t base[4];
    for (int ch = 0; ch < 4; ++ch)
        base[ch] = windows[ch].Codes().size();
    ASSERT_TRUE(m_rec.WaitFor([&](const std::vector<DvxMessage>&) {
        for (int ch = 0; ch < 4; ++ch)
            if (windows[ch].Codes().size() < base[ch] + 3)
                return false;
        return true;
    }));
    if (p.paused) {
        ASSERT_TRUE(PauseAndHold());
    }
    size_t asked[4];
    for (int ch = 0; ch < 4; ++ch)
        asked[ch] = windows[ch].Codes().size();
    const std::string shots = (m_out / p.name).string();
    ASSERT_EQ(DvxCtrl_Snapshot(m_ctrl, 0, 0, 255, shots.c_str()), 1);
    if (p.stop)
        DvxCtrl_Stop(m_ctrl);
    for (int ch = 0; ch < 4; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch + 1));
        const std::string name = shots + "_ch" + std::to_string(ch) + ".bmp";
        ASSERT_TRUE(Eventually([&] { return m_ctrl->m_decoder[size_t(ch)]->LastSnapshot() == name; }));
        const auto shot = SnapshotCode(name);
        ASSERT_TRUE(shot.has_value());
        EXPECT_EQ(shot->channel, ch);
        // the window has it, or is about to be handed it
        std::vector<framecode::FrameCode> codes;
        ASSERT_TRUE(Eventually([&] {
            codes = windows[ch].Codes();
            return std::any_of(codes.begin() + long(asked[ch]) - 1, codes.end(),
                               [&](const auto& c) { return SameCode(c, *shot); });
        })) << framecode::Describe(*shot);
        if (p.paused) {
            EXPECT_EQ(codes.size(), asked[ch]) << "a paused channel drew another picture";
            EXPECT_TRUE(SameCode(codes.back(), *shot))
                << framecode::Describe(*shot) << " on show: " << framecode::Describe(codes.back());
        } else if (!p.stop) {
            EXPECT_FALSE(SameCode(codes[asked[ch] - 1], *shot)) << "not the next picture drawn";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, DvxCtrlShot,
    testing::Values(ShotCase{"Paused", 1, true, false}, ShotCase{"PausedAtX2", 2, true, false},
                    ShotCase{"PausedBackward", -1, true, false}, ShotCase{"Playing", 1, false, false},
                    ShotCase{"PlayingThenStopped", 1, false, true},
                    ShotCase{"BackwardThenStopped", -1, false, true}),
    [](const testing::TestParamInfo<ShotCase>& i) { return std::string(i.param.name); });
#endif
