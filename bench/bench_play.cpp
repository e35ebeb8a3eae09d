// bench_play: a day of the benchmark disk image played on 1, 4 and 16 X11
// windows through the play exports: time from Quorbin_StartPlay to the first
// picture in every window (after a start, after a reposition of the playing
// channels and after a stop followed by a start), pictures drawn per second
// and channel with their spread, CPU per picture, peak memory, and the CPU
// of a paused play with the info callbacks it still gets; beside
// `ffmpeg -threads 1 -filter_threads 1 -f null` decoding the same seconds of
// the same channels in the same run, one stream at a time, and beside the
// floor any player must spend, run the same way: decoding them and scaling
// each picture to the window's size in BGRA, and that floor again with the
// streams paced at their own rate (-re), all at once, as the player plays
// them (printed: on a virtual machine waking for each picture costs much);
// and, where mpv is installed, beside mpv --vo=x11 playing the same
// streams as AVI in windows of the same size.
// Then, on the most channels the image has, synchronised play at the speed
// levels -4 to 4 and normal play at 1 to 4: the spread of the channels'
// play times and the played rate against the level's.
//
// Usage: bench_play [IMAGE [SECONDS [RENDER_TYPE]]] (default: bench-image/
// bench.img of the build tree, 30 s, render type 0; make the image with the
// target quorbin_bench_image). Uses $DISPLAY when set, else starts an Xvfb.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include "Corsane.h"
#include "BenchSupport.h"
#include "Quorbin.h"
#include "hwPlay/CPlayPortTable.h"
#include "hwPlay/DecodeShare.h"
#include "hwPlay/Render/VideoRender.h"

// After the library: X defines names the engine uses.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;

constexpr int kMaxChannels = 16;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the windows of one run showed.
struct PortCount {
    std::atomic<int> pictures{0};
    std::atomic<double> first{0};       // Now() of the first picture
    std::atomic<double> firstNew{0};    // Now() of the first picture from g_newFrom on
    std::atomic<int64_t> lastTime{0};  // the last picture's time stamp
    std::atomic<int64_t> lastIndex{0};  // its index in the port's stream
};
PortCount g_ports[kMaxChannels];
// Time stamp from which a picture counts as one of a reposition.
std::atomic<int64_t> g_newFrom{INT64_MAX};
// Info timer callbacks.
std::atomic<int> g_infoCalls{0};

int CountInfo(int, const DISK_PLAY_INFO*, void*)
{
    g_infoCalls.fetch_add(1);
    return 0;
}

// The library's own renderer, counting what it draws.
class CountingRender : public CVideoRender {
public:
    explicit CountingRender(uint32_t type) : m_inner(CreateVideoRender(type)) {}
    bool Init(const RenderParams& params) override
    {
        m_port = params.port;
        if (!m_inner)
            return false;
        m_inner->SetWindow(Window());
        return m_inner->Init(params);
    }
    void Uninit() override
    {
        if (m_inner)
            m_inner->Uninit();
    }
    bool Render(const AVFrame* frame) override
    {
        const bool ok = m_inner && m_inner->Render(frame);
        if (ok && m_port < kMaxChannels) {
            PortCount& p = g_ports[m_port];
            double none = 0;
            p.first.compare_exchange_strong(none, Now());
            if (frame->pkt_dts >= g_newFrom.load()) {
                none = 0;
                p.firstNew.compare_exchange_strong(none, Now());
            }
            p.lastTime = frame->pkt_dts;
            p.lastIndex = frame->pts;
            p.pictures.fetch_add(1);
        }
        return ok;
    }
    void SetColor(int b, int c, int s, int h) override { m_inner->SetColor(b, c, s, h); }
    void GetColor(int* b, int* c, int* s, int* h) override { m_inner->GetColor(b, c, s, h); }
    bool SetOsdFont(uint32_t height, uint32_t weight) override
    {
        return m_inner->SetOsdFont(height, weight);
    }
    bool NeedsRedraw() override { return m_inner && m_inner->NeedsRedraw(); }
    bool WatchRedraw(std::function<void()> wake) override
    {
        return m_inner && m_inner->WatchRedraw(std::move(wake));
    }
    void StopWatching() override
    {
        if (m_inner)
            m_inner->StopWatching();
    }
    void ReleaseResources() override { m_inner->ReleaseResources(); }
    bool CreateResources() override { return m_inner->CreateResources(); }
    bool ResetDevice() override { return m_inner->ResetDevice(); }
    int CheckDeviceStatus() override { return m_inner->CheckDeviceStatus(); }

private:
    std::unique_ptr<CVideoRender> m_inner;
    uint32_t m_port = 0;
};

struct Done {
    std::atomic<int> result{0};
    static void Callback(int value, void* user)
    {
        if (value == 10000 || value == -88 || value == -1)
            static_cast<Done*>(user)->result = value;
    }
};

// Seconds from t0 until `when` of every one of the first `channels` ports
// is set, -1 when that takes longer than `limit` seconds.
double WaitAllShown(int channels, double t0, double limit,
                    std::atomic<double> PortCount::*when)
{
    while (Now() - t0 < limit) {
        double last = 0;
        bool all = true;
        for (int ch = 0; ch < channels && all; ++ch) {
            const double f = (g_ports[ch].*when).load();
            all = f > 0;
            last = std::max(last, f);
        }
        if (all)
            return last - t0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

void ResetPorts()
{
    for (PortCount& p : g_ports) {
        p.pictures = 0;
        p.first = 0;
        p.firstNew = 0;
        p.lastTime = 0;
        p.lastIndex = 0;
    }
    g_newFrom = INT64_MAX;
}

DISK_FILE_DATETIME Later(DISK_FILE_DATETIME at, int seconds)
{
    const int t = at.hour * 3600 + at.minute * 60 + at.second + seconds;
    at.hour = static_cast<uint16_t>(t / 3600);
    at.minute = static_cast<uint16_t>(t / 60 % 60);
    at.second = static_cast<uint16_t>(t % 60);
    return at;
}

// Wall time from opening one channel's stream to its first decoded picture
// (the key frame it starts with), single-threaded; the best of five, -1 when
// it cannot be decoded.
double FirstKeyFrameDecode(const fs::path& stream)
{
    double best = -1;
    for (int run = 0; run < 5; ++run) {
        const double t0 = Now();
        AVFormatContext* in = nullptr;
        if (avformat_open_input(&in, stream.c_str(), av_find_input_format("h264"), nullptr) < 0)
            return -1;
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        AVCodecContext* dec = avcodec_alloc_context3(codec);
        dec->thread_count = 1;
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        bool got = avcodec_open2(dec, codec, nullptr) == 0 && in->nb_streams > 0;
        bool shown = false;
        while (got && !shown && av_read_frame(in, pkt) >= 0) {
            if (avcodec_send_packet(dec, pkt) == 0)
                shown = avcodec_receive_frame(dec, frame) == 0;
            av_packet_unref(pkt);
        }
        if (got && !shown && avcodec_send_packet(dec, nullptr) == 0)
            shown = avcodec_receive_frame(dec, frame) == 0;
        const double t = Now() - t0;
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
        avformat_close_input(&in);
        if (!shown)
            return -1;
        best = best < 0 ? t : std::min(best, t);
    }
    return best;
}

// ffmpeg -threads 1 -filter_threads 1 decoding each channel's stream, with
// a filter ("" none) on the decoded pictures: one process a channel, one
// after another, so that no run waits for a CPU another one holds.
std::vector<std::string> FfmpegCommand(const fs::path& stream, const std::string& filter,
                                       bool paced)
{
    std::vector<std::string> c = {"ffmpeg", "-nostdin", "-v", "error"};
    if (paced)
        c.push_back("-re");
    c.insert(c.end(), {"-threads", "1", "-filter_threads", "1", "-f", "h264", "-i", stream.string()});
    if (!filter.empty())
        c.insert(c.end(), {"-vf", filter});
    c.insert(c.end(), {"-f", "null", "-"});
    return c;
}

ChildRun RunFfmpeg(const std::vector<fs::path>& streams, const std::string& filter = "")
{
    ChildRun all;
    all.ok = true;
    for (const fs::path& s : streams) {
        const ChildRun r = RunChild(FfmpegCommand(s, filter, false));
        all.ok = all.ok && r.ok;
        all.cpu += r.cpu;
        all.wall += r.wall;
    }
    return all;
}

// The same, every stream read at its own rate (-re) and all at once, as the
// player paces them: what waking for each picture costs on this machine
// comes on top of the unpaced run.
ChildRun RunFfmpegPaced(const std::vector<fs::path>& streams, const std::string& filter)
{
    std::vector<std::vector<std::string>> all;
    for (const fs::path& s : streams)
        all.push_back(FfmpegCommand(s, filter, true));
    return RunChildren(all);
}

// An mpv script writing, on exit, to the file of the script option `out`:
// the number of the last picture played, the pictures the output dropped
// and those the decoder dropped.
constexpr char kMpvCount[] = R"(local frame, vo, dec = -1, 0, 0
mp.add_periodic_timer(0.05, function()
  frame = mp.get_property_number("estimated-frame-number", frame)
  vo = mp.get_property_number("frame-drop-count", vo)
  dec = mp.get_property_number("decoder-frame-drop-count", dec)
end)
mp.register_event("shutdown", function()
  local f = io.open(mp.get_opt("out"), "w")
  f:write(string.format("%d %d %d\n", frame, vo, dec))
  f:close()
end)
)";

struct MpvRun {
    ChildRun ref;
    long shown = 0, dropped = 0;
};

// mpv --vo=x11 playing each AVI in a 352x288 window, one process a channel,
// all at once, tiled as the play's windows; the pictures shown are those
// played less those dropped, as mpv counts them.
MpvRun RunMpv(const std::vector<fs::path>& avis, int seconds, const fs::path& script)
{
    std::vector<std::vector<std::string>> commands;
    for (size_t ch = 0; ch < avis.size(); ++ch) {
        fs::remove(avis[ch].string() + ".count");
        commands.push_back({"mpv", "--no-config", "--vo=x11", "--hwdec=no", "--ao=null",
                            "--no-audio", "--no-input-terminal", "--really-quiet",
                            "--geometry=352x288+" + std::to_string(ch % 4 * 352) + "+" +
                                std::to_string(ch / 4 * 288),
                            "--autofit=352x288", "--length=" + std::to_string(seconds),
                            "--script=" + script.string(),
                            "--script-opts=out=" + avis[ch].string() + ".count",
                            avis[ch].string()});
    }
    MpvRun run;
    run.ref = RunChildren(commands);
    for (const fs::path& avi : avis) {
        long frame = -1, vo = 0, dec = 0;
        std::ifstream in(avi.string() + ".count");
        run.ref.ok = run.ref.ok && static_cast<bool>(in >> frame >> vo >> dec) && frame >= 0;
        run.shown += frame + 1 - vo - dec;
        run.dropped += vo + dec;
    }
    return run;
}

// One run at a speed level: the largest spread of the channels' play times
// seen and the stream played per second against the level's rate.
struct LevelRun {
    int64_t spread = -1;
    double rate = 0;
};

LevelRun PlayAtLevel(int channels, const DISK_FILE_DATETIME& at, uint32_t renderType, int level,
                     bool synchronised, double window, int frameRate)
{
    LevelRun run;
    ResetPorts();
    Quorbin_SetPlayMode(synchronised ? 1 : 0);
    DISK_FILE_DATETIME start = at;
    const double t0 = Now();
    if (!Quorbin_StartPlay(0, &start, 0, renderType, false) ||
        WaitAllShown(channels, t0, 10, &PortCount::first) < 0) {
        Quorbin_StopPlay();
        return run;
    }
    Quorbin_SetPlayMode(synchronised ? 1 : 0);
    Quorbin_SetPlaySpeed(level);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the queues refill
    std::vector<int64_t> from(channels);
    for (int ch = 0; ch < channels; ++ch)
        from[ch] = g_ports[ch].lastIndex.load();
    const double w0 = Now();
    run.spread = 0;
    while (Now() - w0 < window) {
        int64_t low = INT64_MAX, high = 0;
        for (int ch = 0; ch < channels; ++ch) {
            const int64_t t = g_ports[ch].lastTime.load();
            low = std::min(low, t);
            high = std::max(high, t);
        }
        run.spread = std::max(run.spread, high - low);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double wall = Now() - w0;
    double played = 0;  // stream seconds, summed over the channels
    for (int ch = 0; ch < channels; ++ch)
        played += static_cast<double>(g_ports[ch].lastIndex.load() - from[ch]) / frameRate;
    const double factor = level >= 0 ? double(1 << level) : 1.0 / double(1 << -level);
    run.rate = played / channels / wall / factor;
    Quorbin_SetPlaySpeed(0);
    Quorbin_StopPlay();
    Quorbin_SetPlayMode(0);
    return run;
}

// One channel at x1, counted from its first picture for `seconds`: the
// decoder with the threads the library gives a port alone, or with one
// thread (the machine's other threads taken by ports counted as playing,
// as when as many channels play). CPU ms per picture, -1 without pictures.
double OneChannelMsPerPicture(const DISK_FILE_DATETIME& at, uint32_t renderType, double seconds,
                              bool oneThread)
{
    const int others = oneThread ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) - 1 : 0;
    for (int i = 0; i < others; ++i)
        DecodeShare::PortStarted();
    ResetPorts();
    DISK_FILE_DATETIME start = at;
    const double t0 = Now();
    double ms = -1;
    // False with channels that have no window: the one with a window plays.
    Quorbin_StartPlay(0, &start, 0, renderType, false);
    const double shown = WaitAllShown(1, t0, 10, &PortCount::first);
    if (shown < 0)
        std::fprintf(stderr, "one channel, %s: no picture within 10 s\n",
                     oneThread ? "one thread" : "the library's threads");
    if (shown >= 0) {
        const int p0 = g_ports[0].pictures.load();
        const double c0 = ProcessCpuSeconds(), w0 = Now();
        while (Now() - w0 < seconds)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const double cpu = ProcessCpuSeconds() - c0;
        const int n = g_ports[0].pictures.load() - p0;
        ms = n > 0 ? cpu * 1000.0 / n : -1;
    }
    Quorbin_StopPlay();
    for (int i = 0; i < others; ++i)
        DecodeShare::PortStopped();
    return ms;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string image = BenchImagePath(argc, argv);
    const int seconds = argc > 2 ? std::max(5, std::atoi(argv[2])) : 30;
    const uint32_t renderType = argc > 3 ? static_cast<uint32_t>(std::atoi(argv[3])) : 0;
    if (image.empty())
        return 1;
    if (!StartXvfb()) {
        std::fprintf(stderr, "no X display and no Xvfb\n");
        return 1;
    }
    // The private X server ends with the bench, on every way out.
    struct XvfbStopper {
        ~XvfbStopper() { StopXvfb(); }
    } xvfbStopper;
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        std::fprintf(stderr, "cannot open the X display\n");
        return 1;
    }
    const std::string tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    const fs::path work = tmp + "/bench_play_" + std::to_string(getpid());
    fs::create_directories(work / "out");
    setenv("QUORBIN_DRIVES", image.c_str(), 1);
    PlayPortTable().SetRenderFactories(
        [](uint32_t type) -> CVideoRender* { return new CountingRender(type); }, {});
    DISK_FILE_DATE day{};
    if (!Quorbin_Init(0, 0) || !Quorbin_Refresh(true) || !Quorbin_GetFileLastDate(0, &day) ||
        !Quorbin_LoadDiskFileByDate(0, day)) {
        std::fprintf(stderr, "the benchmark image does not load\n");
        return 1;
    }
    const int first = Quorbin_GetFirstChannel(0, day);
    int available = 0;
    for (int ch = first; ch >= 0 && ch < kMaxChannels; ch = Quorbin_GetNextChannel(0, day))
        available = ch + 1;
    DISK_FILE_DATETIME at{day.year, day.month, day.day, 0, 0, 0, 0};
    {
        // The day's first record start of the first channel.
        void* finder = Quorbin_CreateFileFinder(0, first, day, 1);
        DISK_FILE_INFO f{};
        if (finder == nullptr || !Quorbin_GetFirstFile(finder, 0, first, day, &f)) {
            std::fprintf(stderr, "no record on the image's last day\n");
            return 1;
        }
        at.hour = f.startHour;
        at.minute = f.startMinute;
        at.second = f.startSecond;
    }

    // The played seconds of every channel as raw records, then as one
    // elementary stream a channel for ffmpeg.
    DISK_FILE_TIMESPAN span{at, Later(at, seconds)};
    Done done;
    if (Quorbin_ExtractFile(0, 0xFFFF, 0, &span, (work / "out").c_str(), &Done::Callback,
                            &done) != 1) {
        std::fprintf(stderr, "the reference streams cannot be extracted\n");
        return 1;
    }
    while (done.result.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<fs::path> streams(kMaxChannels);
    std::vector<long> streamPictures(kMaxChannels, 0);
    for (int ch = 0; ch < available; ++ch) {
        streams[ch] = work / ("ch" + std::to_string(ch) + ".h264");
        FILE* es = std::fopen(streams[ch].c_str(), "wb");
        std::vector<fs::path> records;
        char folder[16];
        std::snprintf(folder, sizeof folder, "%02d", ch + 1);
        for (const auto& e : fs::recursive_directory_iterator(work / "out"))
            if (e.is_regular_file() && e.path().parent_path().filename() == folder &&
                e.path().extension() == ".h264")
                records.push_back(e.path());
        std::sort(records.begin(), records.end());
        for (const fs::path& r : records)
            streamPictures[ch] += std::max(0L, AppendVideoPayloads(r, es));
        std::fclose(es);
    }

    // The recorder's picture rate, from the extracted seconds of the first
    // channel: the extract holds the span's last second too.
    const int frameRate = std::max(1, static_cast<int>(
        static_cast<double>(streamPictures[first]) / (seconds + 1) + 0.5));
    // Where mpv is installed, the same streams as AVI for it to play.
    const bool mpv = OnPath("mpv");
    std::vector<fs::path> avis(kMaxChannels);
    const fs::path mpvScript = work / "count.lua";
    if (mpv) {
        std::ofstream(mpvScript) << kMpvCount;
        std::vector<std::vector<std::string>> exports;
        for (int ch = 0; ch < available; ++ch) {
            avis[ch] = fs::path(streams[ch]).replace_extension(".avi");
            exports.push_back({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "h264", "-r",
                               std::to_string(frameRate), "-i", streams[ch].string(), "-c",
                               "copy", avis[ch].string()});
        }
        if (!RunChildren(exports).ok)
            std::fprintf(stderr, "the streams cannot be exported as AVI for mpv\n");
    }

    std::vector<Window> windows;
    for (int ch = 0; ch < kMaxChannels; ++ch) {
        const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), (ch % 4) * 352,
                                             (ch / 4) * 288, 352, 288, 0, 0, 0);
        XMapWindow(dpy, w);
        windows.push_back(w);
    }
    XSync(dpy, False);

    std::printf("play of %04d-%02d-%02d from %02d:%02d:%02d for %d s, render type %u, "
                "windows 352x288\n",
                day.year, day.month, day.day, at.hour, at.minute, at.second, seconds, renderType);
    // The library calls back only with a user value.
    Quorbin_SetInfoCallBack(&CountInfo, &g_infoCalls);
    // The start-up reference: what showing one picture costs at the least.
    const double keyDecode = FirstKeyFrameDecode(streams[first]);
    std::printf("first key frame of channel %d decoded %.4f s after its stream was opened "
                "(ffmpeg, one thread)\n",
                first + 1, keyDecode);
    struct Summary {
        int channels;
        double firstShown, restarted, paused, perFloor, perMpv, perPaced;
    };
    std::vector<Summary> summary;
    std::pair<double, double> oneChannel{-1, -1};  // ms per picture: the library's threads, one
    for (int channels : {1, 4, 16}) {
        if (channels > available) {
            std::printf("%2d channel(s): skipped, the image has %d\n", channels, available);
            continue;
        }
        // Runs go from few channels to many: a channel plays once a window
        // is bound to it, and a window stays bound.
        for (int ch = 0; ch < channels; ++ch)
            Quorbin_BindChannelWnd(ch, reinterpret_cast<HWND>(windows[ch]));
        ResetPorts();
        ResetPeakMemory();
        const double c0 = ProcessCpuSeconds(), t0 = Now();
        Quorbin_StartPlay(0, &at, 0, renderType, false);
        const double allShown = WaitAllShown(channels, t0, seconds, &PortCount::first);
        while (Now() - t0 < seconds)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const double tEnd = Now(), cpu = ProcessCpuSeconds() - c0;
        int64_t low = INT64_MAX, high = 0;
        int pictures = 0, fewest = INT32_MAX, most = 0;
        double slowest = 1e9, fastest = 0;
        for (int ch = 0; ch < channels; ++ch) {
            const int n = g_ports[ch].pictures.load();
            pictures += n;
            fewest = std::min(fewest, n);
            most = std::max(most, n);
            low = std::min<int64_t>(low, g_ports[ch].lastTime.load());
            high = std::max<int64_t>(high, g_ports[ch].lastTime.load());
            // A channel's rate counts from its own first picture.
            const double f = g_ports[ch].first.load();
            const double rate = f > 0 && tEnd > f ? (n - 1) / (tEnd - f) : 0;
            slowest = std::min(slowest, rate);
            fastest = std::max(fastest, rate);
        }
        const double peak = PeakMemoryMiB();

        // Paused: CPU and info callbacks over three seconds.
        Quorbin_PausePlay(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const int info0 = g_infoCalls.load();
        const double pc0 = ProcessCpuSeconds(), pt0 = Now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double pausedWall = Now() - pt0, pausedCpu = ProcessCpuSeconds() - pc0;
        const int pausedInfo = g_infoCalls.load() - info0;
        Quorbin_PausePlay(false);

        // A reposition of the playing channels 60 s past where they are,
        // then a stop followed by a start 30 s further on.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        int64_t playing = 0;
        for (int ch = 0; ch < channels; ++ch)
            playing = std::max<int64_t>(playing, g_ports[ch].lastTime.load());
        g_newFrom = playing + 30;
        const DISK_FILE_DATETIME jump = Later(at, seconds + 60);
        const double r0 = Now();
        Quorbin_StartPlay(0, &jump, 0, renderType, false);
        const double repositioned = WaitAllShown(channels, r0, 5, &PortCount::firstNew);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const DISK_FILE_DATETIME again = Later(at, seconds + 90);
        const double s0 = Now();
        Quorbin_StopPlay();
        ResetPorts();
        Quorbin_StartPlay(0, &again, 0, renderType, false);
        const double restarted = WaitAllShown(channels, s0, 5, &PortCount::first);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Quorbin_StopPlay();

        long refPictures = 0;
        for (int ch = 0; ch < channels; ++ch)
            refPictures += streamPictures[ch];
        const std::vector<fs::path> used(streams.begin(), streams.begin() + channels);
        const ChildRun ref = RunFfmpeg(used);
        const std::string floorFilter = "scale=352:288:flags=fast_bilinear,format=bgra";
        const ChildRun floorRef = RunFfmpeg(used, floorFilter);
        const ChildRun pacedRef = RunFfmpegPaced(used, floorFilter);
        const double wall = tEnd - t0;
        std::printf("%2d channel(s): first picture in every window %.3f s after the start, "
                    "%.3f s after a reposition, %.3f s after stop+start (-1: not every "
                    "window)\n",
                    channels, allShown, repositioned, restarted);
        std::printf("    %.1f pictures/s per channel (slowest %.1f, fastest %.1f; %d pictures "
                    "apart; play time spread %lld s); peak RSS %.0f MiB\n",
                    pictures / wall / channels, slowest, fastest, most - fewest,
                    static_cast<long long>(high - low), peak);
        std::printf("    play CPU %.2f s (%.0f%% of one core), %.2f ms per picture; paused: "
                    "%.1f%% of one core, %d info callbacks in %.1f s\n",
                    cpu, cpu / wall * 100.0, pictures > 0 ? cpu * 1000.0 / pictures : 0.0,
                    pausedCpu / pausedWall * 100.0, pausedInfo, pausedWall);
        if (ref.ok && pictures > 0 && refPictures > 0)
            std::printf("    ffmpeg -threads 1 -filter_threads 1 -f null, one stream at a time, same %d s "
                        "of %d stream(s): %ld pictures, "
                        "%.2f s CPU, %.2f ms per picture; CPU per picture play/ffmpeg %.2f "
                        "(play also paces, converts and draws)\n",
                        seconds, channels, refPictures, ref.cpu, ref.cpu * 1000.0 / refPictures,
                        (cpu / pictures) / (ref.cpu / refPictures));
        else
            std::printf("    ffmpeg: not run\n");
        if (floorRef.ok && pictures > 0 && refPictures > 0) {
            const double perPicture = cpu / pictures, floorPerPicture = floorRef.cpu / refPictures;
            std::printf("    floor at %d channel(s) (ffmpeg -threads 1 -filter_threads 1, one stream "
                        "at a time, scaled to 352x288 BGRA): %.2f s CPU, %.2f ms per picture; CPU "
                        "per picture play/floor %.2f\n",
                        channels,
                        floorRef.cpu, floorPerPicture * 1000.0, perPicture / floorPerPicture);
            double perPaced = -1;
            if (pacedRef.ok) {
                const double pacedPerPicture = pacedRef.cpu / refPictures;
                perPaced = perPicture / pacedPerPicture;
                std::printf("    the floor paced (-re, the %d stream(s) at once): %.2f s CPU, %.2f ms per "
                            "picture, %.2f x unpaced; CPU per picture play/paced floor %.2f\n",
                            channels, pacedRef.cpu, pacedPerPicture * 1000.0,
                            pacedPerPicture / floorPerPicture, perPaced);
            }
            summary.push_back({channels, allShown, restarted, pausedCpu / pausedWall * 100.0,
                               perPicture / floorPerPicture, -1, perPaced});
        } else {
            summary.push_back({channels, allShown, restarted, pausedCpu / pausedWall * 100.0, -1, -1, -1});
        }
        if (mpv) {
            const MpvRun m = RunMpv(std::vector<fs::path>(avis.begin(), avis.begin() + channels),
                                    seconds, mpvScript);
            if (m.ref.ok && pictures > 0 && m.shown > 0) {
                const double perMpv = m.ref.cpu / m.shown;
                std::printf("    mpv --vo=x11 --hwdec=no, same %d s of %d stream(s) as AVI: %ld "
                            "pictures shown (%ld dropped), %.2f s CPU, %.2f ms per picture; CPU "
                            "per picture play/mpv %.2f\n",
                            seconds, channels, m.shown, m.dropped, m.ref.cpu, perMpv * 1000.0,
                            (cpu / pictures) / perMpv);
                summary.back().perMpv = (cpu / pictures) / perMpv;
            } else {
                std::printf("    mpv: did not play\n");
            }
        }
        if (channels == 1) {
            // The decoder's thread count at x1: the library's against one.
            const DISK_FILE_DATETIME from = Later(at, 120);
            const double shared = OneChannelMsPerPicture(from, renderType, seconds / 2.0, false);
            const double single = OneChannelMsPerPicture(from, renderType, seconds / 2.0, true);
            oneChannel = {shared, single};
            std::printf("    one channel at x1 for %.0f s from its first picture: %.2f ms CPU per picture "
                        "with the library's %u decoding threads, %.2f ms with one\n",
                        seconds / 2.0, shared, std::max(1u, std::thread::hardware_concurrency()), single);
        }
        std::fflush(stdout);
    }

    // Speed levels on the most channels the image has.
    const int most = std::min(available, kMaxChannels);
    std::vector<std::pair<int, LevelRun>> synced, normal;
    for (int level = -4; level <= 4; ++level)
        synced.push_back({level, PlayAtLevel(most, at, renderType, level, true,
                                             level > 0 ? 5.0 : 3.0, frameRate)});
    for (int level = 1; level <= 4; ++level)
        normal.push_back({level, PlayAtLevel(most, at, renderType, level, false, 5.0, frameRate)});

    std::printf("\n| figure, %d-channel benchmark image | target | this run |\n|---|---|---|\n", most);
    std::printf("| synchronised play, levels -4 … 4: spread of the play times (s) | at most 1 |");
    for (const auto& [level, r] : synced)
        std::printf(" %+d: %lld", level, static_cast<long long>(r.spread));
    std::printf(" |\n| synchronised play, levels 1 … 4: played rate / the level's rate | at least 0.9 |");
    for (const auto& [level, r] : synced)
        if (level >= 1)
            std::printf(" %+d: %.2f", level, r.rate);
    std::printf(" |\n| normal play, levels 1 … 4: played rate, spread (s) | printed |");
    for (const auto& [level, r] : normal)
        std::printf(" %+d: %.2f, %lld", level, r.rate, static_cast<long long>(r.spread));
    std::printf(" |\n");
    for (const Summary& m : summary) {
        if (m.channels == kMaxChannels)
            std::printf("| first picture in all 16 windows after a start, type %u | 0.15 s | "
                        "%.3f s, %.1f x the first key frame's decode of one channel |\n",
                        renderType, m.firstShown,
                        keyDecode > 0 && m.firstShown > 0 ? m.firstShown / keyDecode : -1.0);
    }
    for (const Summary& m : summary)
        if (m.channels == kMaxChannels)
            std::printf("| first picture in all 16 windows after a stop and a start | 0.15 s | "
                        "%.3f s |\n| paused, 16 channels: share of a core | at most 2 %% | %.1f %% |\n",
                        m.restarted, m.paused);
    std::printf("| CPU per picture / the floor, at 1, 4 and 16 channels | at most 1.15 |");
    for (const Summary& m : summary)
        std::printf(" %d: %.2f", m.channels, m.perFloor);
    std::printf(" |\n| CPU per picture / the floor paced (-re), at 1, 4 and 16 channels | printed |");
    for (const Summary& m : summary)
        std::printf(" %d: %.2f", m.channels, m.perPaced);
    std::printf(" |\n| CPU per picture / mpv (--vo=x11 --hwdec=no), at 1, 4 and 16 channels | at most 0.35 |");
    if (!mpv)
        std::printf(" mpv not installed: not measured");
    else
        for (const Summary& m : summary)
            std::printf(" %d: %.2f", m.channels, m.perMpv);
    std::printf(" |\n| one channel at x1, CPU per picture: the library's %u threads / one thread | printed | "
                "%.2f / %.2f ms = %.2f |\n",
                std::max(1u, std::thread::hardware_concurrency()), oneChannel.first, oneChannel.second,
                oneChannel.second > 0 ? oneChannel.first / oneChannel.second : -1.0);
    std::fflush(stdout);
    Quorbin_SetInfoCallBack(nullptr, nullptr);
    Quorbin_Unit();
    XCloseDisplay(dpy);
    fs::remove_all(work);
    return 0;
}
