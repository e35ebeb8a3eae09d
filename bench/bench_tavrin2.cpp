// bench_tavrin2: the cost of a shown picture on a card of four channels of
// 720x576 at 25 fps (recorded once by the simulator into the build tree),
// beside the floor measured in the same run: `ffmpeg -threads 1` decoding
// the same streams and converting them to BGRA at the picture's size, its
// start-up (a run on one picture) taken out.
//  - the whole player: the main dialog playing the backup with its four
//    channel panels, overlays and gauges on a private Xvfb, sound on ALSA's "null"
//    device, paced by the real clock for up to 15 s: the process's CPU per
//    picture (the X server's apart) and how it splits between the GUI,
//    video, source and sound threads, paints per picture, each sound
//    thread's share of a core and the peak RSS;
//  - the engine alone with its overlays, unpaced, pictures handed to
//    counters: CPU per picture.
// Floor and engine run three times in turn; the least of each is taken.
// For reference, the floor again with its streams paced as the player
// paces them (ffmpeg -re, all at once): what pacing costs on the machine.
// Usage: bench_tavrin2 [card.sd]
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "CDvxCtrl.h"
#include "CUnitSplitter.h"
#include "CardRecords.h"
#include "ClassifySource.h"
#include "DvxCtrl.h"
#include "Tavrin2/engine/FakeClock.h"

#ifdef BENCH_TAVRIN2_PANELS
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include "CChannelPanel.h"
#include "CDiskDlg.h"
#include "CMainDlg.h"
#include "support/XvfbServer.h"
#endif

namespace fs = std::filesystem;

namespace {

constexpr int kChannels = 4;

// The card's .sd backup: the argument, else the cached recording under the
// build tree, recorded first when missing.
std::string BenchCard(int argc, char** argv)
{
    if (argc > 1)
        return argv[1];
    const fs::path dir = BENCH_TAVRIN2_CARD_DIR;
    const fs::path sd = dir / "bench_card.sd";
    if (fs::exists(sd))
        return sd.string();
    std::printf("recording the benchmark card into %s\n", dir.c_str());
    std::fflush(stdout);
    setenv("TZ", "UTC", 1);
    if (!RunChild({BENCH_TAVRIN2_RECSIM, BENCH_TAVRIN2_SCENARIO, dir.string()}, true).ok || !fs::exists(sd))
        return "";
    // The disk-sized card image is not needed: its .sd backup is played.
    std::error_code ignored;
    fs::remove(dir / "bench_card.img", ignored);
    return sd.string();
}

// Writes each channel's video frames of the backup, as the engine's
// demultiplexer splits them, to dir/channel<N>.h264; the pictures of each.
std::vector<long> ExtractStreams(const std::string& sd, const fs::path& dir,
                                 std::vector<std::string>* files)
{
    std::ifstream in(sd, std::ios::binary);
    std::map<int, CUnitSplitter> split;
    std::map<int, std::FILE*> out;
    std::map<int, long> frames;
    std::vector<uint8_t> chunk(kCardChunkSize);
    in.seekg(std::streamoff(kSdData));
    while (in.read(reinterpret_cast<char*>(chunk.data()), std::streamsize(chunk.size()))) {
        CardChunkRecord rec;
        std::memcpy(&rec, chunk.data() + kCardChunkRecordOffset, sizeof rec);
        static const uint8_t kMagic[4] = {0, 0, 1, 0xA5};
        if (std::memcmp(rec.magic, kMagic, 4) != 0 || rec.channel >= kChannels)
            continue;
        const int ch = rec.channel;
        if (!out.count(ch)) {
            const fs::path f = dir / ("channel" + std::to_string(ch + 1) + ".h264");
            out[ch] = std::fopen(f.c_str(), "wb");
            if (!out[ch])
                break;
        }
        std::FILE* f = out[ch];
        long& n = frames[ch];
        split[ch].Forward(chunk.data(), CUnitSplitter::kStreamBytes,
                          [&](int type, const uint8_t* data, size_t len, bool) {
                              if (type == CUnitSplitter::kKey || type == CUnitSplitter::kFollowing) {
                                  std::fwrite(data, 1, len, f);
                                  ++n;
                              }
                          });
    }
    std::vector<long> counts;
    for (auto& [ch, f] : out) {
        if (!f)
            return {};
        long& n = frames[ch];
        split[ch].Flush([&](int type, const uint8_t* data, size_t len, bool) {
            if (type == CUnitSplitter::kKey || type == CUnitSplitter::kFollowing) {
                std::fwrite(data, 1, len, f);
                ++n;
            }
        });
        std::fclose(f);
        files->push_back((dir / ("channel" + std::to_string(ch + 1) + ".h264")).string());
        counts.push_back(n);
    }
    return counts;
}

// ms of single-threaded ffmpeg CPU per picture over all streams, start-up
// taken out; -1 when ffmpeg fails.
double FloorMsPerPicture(const std::vector<std::string>& files, const std::vector<long>& frames)
{
    double cpu = 0;
    long pictures = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        auto run = [&](bool one) {
            std::vector<std::string> a = {"ffmpeg", "-nostdin", "-hide_banner", "-threads", "1",
                                          "-f", "h264", "-i", files[i], "-threads", "1",
                                          "-filter_threads", "1", "-vf", "format=bgra"};
            if (one)
                a.insert(a.end(), {"-frames:v", "1"});
            a.insert(a.end(), {"-f", "null", "-"});
            const ChildRun r = RunChild(a, true);
            return r.ok ? r.cpu : -1.0;
        };
        // The least of two whole runs, and of three one-picture runs for
        // the start-up: other load on the machine only adds.
        double whole = 1e9, start = 1e9;
        for (int k = 0; k < 3; ++k) {
            const double w = k < 2 ? run(false) : 0;
            const double s = run(true);
            if (s < 0 || w < 0)
                return -1;
            if (k < 2)
                whole = std::min(whole, w);
            start = std::min(start, s);
        }
        cpu += whole - start;
        pictures += frames[i] - 1;
    }
    return pictures > 0 ? cpu * 1000 / double(pictures) : -1;
}

// ms of ffmpeg CPU per picture with the streams read at their own rate
// (-re) all at once, as the player paces them; start-up taken out as in
// the floor. A reference: what pacing alone costs on this machine.
double PacedFloorMsPerPicture(const std::vector<std::string>& files, const std::vector<long>& frames)
{
    std::vector<std::vector<std::string>> all;
    long pictures = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        all.push_back({"ffmpeg", "-nostdin", "-hide_banner", "-re", "-threads", "1", "-f", "h264", "-i",
                       files[i], "-threads", "1", "-filter_threads", "1", "-vf", "format=bgra", "-f", "null",
                       "-"});
        pictures += frames[i] - 1;
    }
    const ChildRun paced = RunChildren(all, true);
    double start = 1e9;
    for (int k = 0; k < 3; ++k) {
        std::vector<std::string> one = all[0];
        one.insert(one.end() - 3, {"-frames:v", "1"});
        one.erase(one.begin() + 3);  // no -re for one picture
        const ChildRun r = RunChild(one, true);
        if (!r.ok)
            return -1;
        start = std::min(start, r.cpu);
    }
    if (!paced.ok || pictures <= 0)
        return -1;
    return (paced.cpu - start * double(files.size())) * 1000 / double(pictures);
}

class Ends : public IDvxNotify
{
public:
    void Post(const DvxMessage& m) override
    {
        if (m.id != kDvxEnd || m.lParam < 0)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended.insert(m.lParam);
        m_cv.notify_all();
    }
    bool AllEnded()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_ended.size()) >= kChannels;
    }
    bool WaitEnded()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(300),
                             [&] { return int(m_ended.size()) >= kChannels; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::set<intptr_t> m_ended;
};

struct Counter : IDvxVideoOut {
    std::atomic<long> pictures{0};
    void Picture(VideoPicture&&) override { ++pictures; }
};

// The program's overlays: vehicle-data text at its default place and face.
void SetProgramOverlays(CDvxCtrl* c)
{
    DvxCtrl_SetEdrFont(c, -190, 10, 255, 14, "Arial");
    DvxCtrl_SetEdrUnits(c, 0, 0);
}

struct EngineRun {
    double cpu = 0;
    long pictures = 0;
    bool ok = false;
};

// The engine alone with its overlays, unpaced, no sound.
EngineRun PlayEngine(const std::string& sd)
{
    EngineRun out;
    CDvxCtrl* c = DvxCtrl_Create();
    Ends ends;
    std::array<Counter, kChannels> windows;
    FakeClock clock;
    c->SetAudioDevice("null");
    c->SetClock(clock);
    DvxCtrl_SetNotifyWindow(c, &ends, 0);
    for (int ch = 0; ch < kChannels; ++ch) {
        DvxCtrl_EnableAudio(c, 0, ch);
        DvxCtrl_EnableVideo(c, 1, ch);
        DvxCtrl_SetVideoWindow(c, &windows[size_t(ch)], ch);
    }
    SetProgramOverlays(c);
    const CardBlock* first = nullptr;
    if (DvxCtrl_Open(c, sd.c_str()) == kSourceBackup)
        first = DvxCtrl_LoadRecordList(c);
    const double t0 = ProcessCpuSeconds();
    out.ok = first && DvxCtrl_Play(c, first, 0) && ends.WaitEnded();
    DvxCtrl_Stop(c);
    out.cpu = ProcessCpuSeconds() - t0;
    for (auto& w : windows)
        out.pictures += w.pictures.load();
    DvxCtrl_Destroy(c);
    return out;
}

#ifdef BENCH_TAVRIN2_PANELS
// CPU seconds of each of this process's threads, by thread id, with its
// name ("" for the main thread).
struct ThreadCpu {
    std::string name;
    double cpu = 0;
};
std::map<long, ThreadCpu> ThreadsCpu()
{
    std::map<long, ThreadCpu> out;
    const long tick = sysconf(_SC_CLK_TCK);
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        const long tid = std::atol(task.path().filename().c_str());
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        // Fields after the name: state is field 3, utime 14, stime 15.
        std::vector<std::string> fields;
        size_t p = close + 2;
        while (p < text.size()) {
            const size_t q = text.find(' ', p);
            fields.push_back(text.substr(p, q == std::string::npos ? std::string::npos : q - p));
            if (q == std::string::npos)
                break;
            p = q + 1;
        }
        if (fields.size() > 12)
            out[tid] = {tid == long(getpid()) ? std::string() : name,
                        double(std::atol(fields[11].c_str()) + std::atol(fields[12].c_str())) / double(tick)};
    }
    return out;
}

// Where the player's CPU went between two looks, by kind of thread.
struct ThreadShares {
    double gui = 0, video = 0, source = 0, sound = 0;
    std::vector<double> soundEach;
};
ThreadShares Shares(const std::map<long, ThreadCpu>& before, const std::map<long, ThreadCpu>& after)
{
    ThreadShares out;
    for (const auto& [tid, t] : after) {
        const auto was = before.find(tid);
        const double cpu = t.cpu - (was != before.end() ? was->second.cpu : 0);
        if (t.name.empty())
            out.gui += cpu;
        else if (t.name.rfind("t2video", 0) == 0)
            out.video += cpu;
        else if (t.name.rfind("t2source", 0) == 0)
            out.source += cpu;
        else if (t.name.rfind("t2audio", 0) == 0) {
            out.sound += cpu;
            out.soundEach.push_back(cpu);
        }
    }
    return out;
}

// Runs Qt's loop for ms.
void RunLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct PlayerRun {
    double cpu = 0, wall = 0;
    // paints: all paints of the panels; picturePaints: those that showed a
    // picture (the first exposes of the panels, before any picture, not)
    long pictures = 0, paints = 0, picturePaints = 0;
    ThreadShares threads;
    double peakMiB = 0;
    bool ok = false;
#ifdef BENCH_TAVRIN2_PANELS
    QSize panel;
#endif
};

// The player as the program runs it: the main dialog, the backup opened
// through its disk dialog and played from the first record with its
// panels, overlays and gauges, on the real clock, for up to `seconds`.
PlayerRun PlayMainDialog(const std::string& sd, double seconds)
{
    PlayerRun out;
    CMainDlg dlg;
    dlg.Ctrl()->SetAudioDevice("null");
    dlg.openFolder = [](const QString&) {};
    dlg.DiskDlg()->report = [](const QString& text) {
        std::fprintf(stderr, "the disk dialog says: %s\n", text.toLocal8Bit().constData());
    };
    dlg.show();
    RunLoopFor(500);
    if (!dlg.DiskDlg()->OpenBackupFile(QString::fromStdString(sd)))
        return out;
    RunLoopFor(200);
    long paints0 = 0, picturePaints0 = 0;
    for (int ch = 0; ch < kChannels; ++ch) {
        paints0 += dlg.Panel(ch)->Paints();
        picturePaints0 += dlg.Panel(ch)->PicturePaints();
    }
    const double cpu0 = ProcessCpuSeconds();
    const std::map<long, ThreadCpu> threads0 = ThreadsCpu();
    QElapsedTimer wall;
    wall.start();
    out.ok = dlg.StartPlay(0);
    if (out.ok) {
        // Qt's loop as the program runs it; a check every 100 ms ends it.
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (!dlg.Playing() || wall.elapsed() >= qint64(seconds * 1000))
                loop.quit();
        });
        check.start(100);
        loop.exec();
    }
    out.threads = Shares(threads0, ThreadsCpu());
    out.wall = double(wall.elapsed()) / 1000;
    out.cpu = ProcessCpuSeconds() - cpu0;
    long paints = 0, picturePaints = 0;
    for (int ch = 0; ch < kChannels; ++ch) {
        out.pictures += dlg.Panel(ch)->Pictures();
        paints += dlg.Panel(ch)->Paints();
        picturePaints += dlg.Panel(ch)->PicturePaints();
    }
    out.paints = paints - paints0;
    out.picturePaints = picturePaints - picturePaints0;
    out.panel = dlg.Panel(0)->size();
    dlg.StopPlay();
    out.peakMiB = PeakMemoryMiB();
    return out;
}
#endif

void Ratio(const char* what, double ms, double floor, double target)
{
    const double r = floor > 0 ? ms / floor : 0;
    std::printf("%-34s %9.3f %9.2f %9.2f  %s\n", what, ms, r, target, r <= target ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string sd = BenchCard(argc, argv);
    if (sd.empty()) {
        std::fprintf(stderr, "no benchmark card (the simulator failed)\n");
        return 1;
    }
    std::printf("card backup: %s\n", sd.c_str());
    const fs::path streams = fs::path(BENCH_TAVRIN2_CARD_DIR);
    fs::create_directories(streams);
    std::vector<std::string> files;
    const std::vector<long> frames = ExtractStreams(sd, streams, &files);
    if (frames.empty()) {
        std::fprintf(stderr, "no video streams in %s\n", sd.c_str());
        return 1;
    }
    long all = 0;
    for (long n : frames)
        all += n;
    std::printf("streams: %zu, %ld pictures\n", files.size(), all);

#ifdef BENCH_TAVRIN2_PANELS
    pid_t xvfb = -1;
    if (!SpawnXvfbForXcb("1280x1024x24", &xvfb))
        return 1;
    PlayerRun player;
    {
        int qargc = 1;
        char name[] = "bench_tavrin2";
        char* qargv[] = {name, nullptr};
        QApplication app(qargc, qargv);
        player = PlayMainDialog(sd, 15.0);
    }
    StopXvfb(xvfb);
    if (!player.ok) {
        std::fprintf(stderr, "the player did not play %s\n", sd.c_str());
        return 1;
    }
#endif
    // Floor and engine in turn, three times; the least of each counts, as
    // other load on the machine only adds.
    double floor = 1e9;
    EngineRun engine;
    std::vector<double> floors, engines;
    for (int round = 0; round < 3; ++round) {
        const double f = FloorMsPerPicture(files, frames);
        const EngineRun e = PlayEngine(sd);
        if (f < 0 || !e.ok || e.pictures == 0) {
            std::fprintf(stderr, "%s\n", e.ok ? "ffmpeg failed (is it installed?)" : "the engine's play did not end");
            return 1;
        }
        floors.push_back(f);
        engines.push_back(e.cpu * 1000 / double(e.pictures));
        floor = std::min(floor, f);
        if (round == 0 || engines.back() < engine.cpu * 1000 / double(engine.pictures))
            engine = e;
    }
    const double paced = PacedFloorMsPerPicture(files, frames);
    std::printf("floor (ffmpeg -threads 1, to BGRA), ms/picture: %.3f %.3f %.3f\n", floors[0], floors[1],
                floors[2]);
    std::printf("the same paced (-re, %zu at once), ms/picture:   %.3f (%.2f x floor)\n", files.size(), paced,
                floor > 0 ? paced / floor : 0);
    std::printf("engine with overlays, ms/picture:              %.3f %.3f %.3f\n", engines[0], engines[1],
                engines[2]);
    std::printf("engine alone: %ld pictures, %.2f s CPU\n", engine.pictures, engine.cpu);
#ifdef BENCH_TAVRIN2_PANELS
    std::printf("player (main dialog, panels of %dx%d): %ld pictures in %.1f s, %.2f s CPU, %ld paints "
                "(%ld of them with a picture)\n",
                player.panel.width(), player.panel.height(), player.pictures, player.wall, player.cpu,
                player.paints, player.picturePaints);
#endif
    std::printf("\n%-34s %9s %9s %9s\n", "per picture", "ms", "x floor", "target");
#ifdef BENCH_TAVRIN2_PANELS
    Ratio("whole player (main dialog on X)", player.pictures ? player.cpu * 1000 / double(player.pictures) : 0,
          floor, 1.5);
#endif
    Ratio("engine with overlays", engine.pictures ? engine.cpu * 1000 / double(engine.pictures) : 0, floor,
          1.15);
#ifdef BENCH_TAVRIN2_PANELS
    // Paints that showed a picture, per picture: the panels' first exposes
    // (black, before their first picture) are not the pictures' cost.
    const double paintsPer = player.pictures ? double(player.picturePaints) / double(player.pictures) : 0;
    std::printf("%-34s %9.3f %9s %9.2f  %s\n", "paints per picture shown", paintsPer, "", 1.0,
                paintsPer <= 1.0 ? "met" : "NOT met");
    const double n = player.pictures ? double(player.pictures) : 1;
    const ThreadShares& t = player.threads;
    std::printf("player's threads, ms/picture: GUI %.3f, video %.3f, source %.3f, sound %.3f, others %.3f\n",
                t.gui * 1000 / n, t.video * 1000 / n, t.source * 1000 / n, t.sound * 1000 / n,
                (player.cpu - t.gui - t.video - t.source - t.sound) * 1000 / n);
    for (size_t i = 0; i < t.soundEach.size(); ++i) {
        const double share = player.wall > 0 ? t.soundEach[i] / player.wall : 0;
        char what[64];
        std::snprintf(what, sizeof what, "sound thread %zu (share of a core)", i + 1);
        std::printf("%-34s %9.4f %9s %9.2f  %s\n", what, share, "", 0.02, share < 0.02 ? "met" : "NOT met");
    }
    std::printf("peak RSS (VmHWM) after the player:  %.1f MiB\n", player.peakMiB);
#endif
    return 0;
}
