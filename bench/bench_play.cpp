// bench_play: a day of the benchmark disk image played on 1, 4 and 16 X11
// windows through the play exports: time from Quorbin_StartPlay to the first
// picture in every window, the spread of the channels' play times after the
// run, pictures drawn per second, CPU and peak memory; beside
// `ffmpeg -threads 1 -f null` decoding the same seconds of the same
// channels in the same run.
//
// Usage: bench_play [IMAGE [SECONDS [RENDER_TYPE]]] (default: bench-image/
// bench.img of the build tree, 30 s, render type 0; make the image with the
// target quorbin_bench_image). Uses $DISPLAY when set, else starts an Xvfb.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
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
#include <libavutil/frame.h>
}

#include "Corsane.h"
#include "BenchSupport.h"
#include "Quorbin.h"
#include "hwPlay/CPlayPortTable.h"
#include "hwPlay/Render/VideoRender.h"

// After the library: X defines names the engine uses.
#include <X11/Xlib.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kMaxChannels = 16;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double CpuSeconds(int who)
{
    rusage ru{};
    getrusage(who, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Peak resident memory in MiB since the last ResetPeak.
double PeakMiB()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// What the windows of one run showed.
struct PortCount {
    std::atomic<int> pictures{0};
    std::atomic<double> first{0};       // Now() of the first picture
    std::atomic<int64_t> lastTime{0};  // the last picture's time stamp
};
PortCount g_ports[kMaxChannels];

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
            p.lastTime = frame->pkt_dts;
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

struct Reference {
    double wall = 0, cpu = 0;
    bool ok = false;
};

// ffmpeg -threads 1 decoding each channel's stream, one process a channel,
// all at once.
Reference RunFfmpeg(const std::vector<fs::path>& streams)
{
    Reference r;
    const double c0 = CpuSeconds(RUSAGE_CHILDREN), t0 = Now();
    std::vector<pid_t> pids;
    for (const fs::path& s : streams) {
        const std::string in = s.string();
        const char* argv[] = {"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-f",
                              "h264", "-i", in.c_str(), "-f", "null", "-", nullptr};
        pid_t pid = -1;
        if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char**>(argv),
                         environ) == 0)
            pids.push_back(pid);
    }
    r.ok = pids.size() == streams.size();
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.ok = r.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    r.wall = Now() - t0;
    r.cpu = CpuSeconds(RUSAGE_CHILDREN) - c0;
    return r;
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
    DISK_FILE_TIMESPAN span{at, at};
    const int end = at.hour * 3600 + at.minute * 60 + at.second + seconds;
    span.end.hour = static_cast<uint16_t>(end / 3600);
    span.end.minute = static_cast<uint16_t>(end / 60 % 60);
    span.end.second = static_cast<uint16_t>(end % 60);
    Done done;
    if (Quorbin_ExtractFile(0, 0xFFFF, 0, &span, (work / "out").c_str(), &Done::Callback,
                            &done) != 1) {
        std::fprintf(stderr, "the reference streams cannot be extracted\n");
        return 1;
    }
    while (done.result.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<fs::path> streams(kMaxChannels);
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
            AppendVideoPayloads(r, es);
        std::fclose(es);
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
    for (int channels : {1, 4, 16}) {
        if (channels > available) {
            std::printf("%2d channel(s): skipped, the image has %d\n", channels, available);
            continue;
        }
        // Runs go from few channels to many: a channel plays once a window
        // is bound to it, and a window stays bound.
        for (int ch = 0; ch < kMaxChannels; ++ch) {
            g_ports[ch].pictures = 0;
            g_ports[ch].first = 0;
            g_ports[ch].lastTime = 0;
            if (ch < channels)
                Quorbin_BindChannelWnd(ch, reinterpret_cast<HWND>(windows[ch]));
        }
        ResetPeak();
        const double c0 = CpuSeconds(RUSAGE_SELF), t0 = Now();
        Quorbin_StartPlay(0, &at, 0, renderType, false);
        double allShown = -1;
        while (Now() - t0 < seconds) {
            if (allShown < 0) {
                bool all = true;
                double last = 0;
                for (int ch = 0; ch < channels; ++ch) {
                    const double f = g_ports[ch].first.load();
                    all = all && f > 0;
                    last = std::max(last, f);
                }
                if (all)
                    allShown = last - t0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const double wall = Now() - t0, cpu = CpuSeconds(RUSAGE_SELF) - c0;
        int64_t low = INT64_MAX, high = 0;
        int pictures = 0, fewest = INT32_MAX, most = 0;
        for (int ch = 0; ch < channels; ++ch) {
            const int n = g_ports[ch].pictures.load();
            pictures += n;
            fewest = std::min(fewest, n);
            most = std::max(most, n);
            low = std::min<int64_t>(low, g_ports[ch].lastTime.load());
            high = std::max<int64_t>(high, g_ports[ch].lastTime.load());
        }
        const double peak = PeakMiB();
        Quorbin_StopPlay();

        const Reference ref = RunFfmpeg(std::vector<fs::path>(streams.begin(),
                                                              streams.begin() + channels));
        std::printf("%2d channel(s): first picture in every window %.3f s (-1: not every window); "
                    "play time spread %lld s (%d pictures apart); %.1f pictures/s "
                    "(%.1f per channel); CPU %.2f s (%.0f%% of one core); peak RSS %.0f MiB\n",
                    channels, allShown,
                    static_cast<long long>(high - low), most - fewest, pictures / wall,
                    pictures / wall / channels, cpu, cpu / wall * 100.0, peak);
        if (ref.ok && pictures > 0)
            std::printf("    ffmpeg -threads 1 -f null, same %d s of %d stream(s): %.3f s wall, "
                        "%.2f s CPU; CPU ratio play/ffmpeg %.2f (play also paces, converts "
                        "and draws)\n",
                        seconds, channels, ref.wall, ref.cpu, cpu / ref.cpu);
        else
            std::printf("    ffmpeg: not run\n");
    }
    Quorbin_Unit();
    XCloseDisplay(dpy);
    fs::remove_all(work);
    StopXvfb();
    return 0;
}
