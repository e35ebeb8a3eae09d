// bench_tavrin2: the engine's cost of a shown picture (decode, convert to
// the 32-bit surface, vehicle-data text and information block) for 1 and
// 4 channels of the demo card's backup, against the same play handing out
// the decoded YUV pictures (depth 12, no overlays) in the same run; and the
// CPU of the sound output on ALSA's "null" device (which never blocks)
// against one core. Play is unpaced (a clock whose waits take no time).
// Usage: bench_tavrin2 [demo_card.sd]
#include <time.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "CAlsaSoundCtx.h"
#include "CDvxCtrl.h"
#include "ClassifySource.h"
#include "DvxCtrl.h"
#include "Tavrin2/engine/FakeClock.h"

namespace {

double CpuSeconds(clockid_t which)
{
    timespec ts{};
    clock_gettime(which, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

class Counter : public IDvxNotify
{
public:
    struct Window : IDvxVideoOut {
        std::atomic<long> pictures{0};
        void Picture(VideoPicture&&) override { ++pictures; }
    };

    void Post(const DvxMessage& m) override
    {
        if (m.id != kDvxEnd || m.lParam < 0)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended.insert(m.lParam);
        m_cv.notify_all();
    }
    // Waits for the end marks of channels 0 .. channels-1, then forgets them.
    bool WaitEnded(int channels)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const bool ok = m_cv.wait_for(lock, std::chrono::seconds(300), [&] {
            for (int ch = 0; ch < channels; ++ch)
                if (!m_ended.count(ch))
                    return false;
            return true;
        });
        m_ended.clear();
        return ok;
    }

    std::array<Window, 4> windows;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::set<intptr_t> m_ended;
};

struct Run {
    double cpu = 0;  // process CPU, seconds
    long pictures = 0;
    bool ok = false;
    double PerPictureMs() const { return pictures ? cpu * 1000 / double(pictures) : 0; }
};

// Plays the backup's records to the end `times` times on the first
// `channels` channels.
Run Play(const std::string& sd, int channels, bool shown, int times)
{
    Run out;
    CDvxCtrl* c = DvxCtrl_Create();
    Counter counter;
    FakeClock clock;
    c->SetAudioDevice("null");
    c->SetClock(clock);
    DvxCtrl_SetNotifyWindow(c, &counter, 0);
    for (int ch = 0; ch < 4; ++ch) {
        DvxCtrl_EnableAudio(c, 0, ch);
        DvxCtrl_EnableVideo(c, ch < channels, ch);
        DvxCtrl_SetVideoWindow(c, &counter.windows[size_t(ch)], ch);
    }
    if (shown) {
        DvxCtrl_SetEdrFont(c, -190, 10, 0x0000FF, 14, "Arial");
        DvxCtrl_SetOsdTime(c, 1, 0xFFFFFF);
    }
    if (DvxCtrl_Open(c, sd.c_str()) != kSourceBackup) {
        DvxCtrl_Destroy(c);
        return out;
    }
    const CardBlock* first = DvxCtrl_LoadRecordList(c);
    if (!shown)
        for (auto& d : c->m_decoder)
            if (d)
                d->SetDepth(12);
    const double t0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    out.ok = first != nullptr;
    for (int i = 0; i < times && out.ok; ++i) {
        out.ok = DvxCtrl_Play(c, first, 0) && counter.WaitEnded(channels);
        DvxCtrl_Stop(c);
    }
    out.cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - t0;
    for (int ch = 0; ch < channels; ++ch)
        out.pictures += counter.windows[size_t(ch)].pictures.load();
    DvxCtrl_Destroy(c);
    return out;
}

// Seconds of this thread's CPU per second of sound written to "null".
double SoundCpuShare(double seconds)
{
    CAlsaSoundCtx sound;
    if (!sound.Init("null"))
        return -1;
    std::vector<uint8_t> period(CAlsaSoundCtx::kPeriodBytes, 0x55);
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    // 16-bit mono at 8 kHz: 62.5 ms a period.
    const int periods = int(seconds * CAlsaSoundCtx::kRate * 2 / double(period.size()));
    for (int i = 0; i < periods; ++i)
        sound.Write(period.data(), period.size());
    const double cpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    sound.Close();
    std::printf("sound on \"null\": %d periods, %.2f s wall (%.2f s of sound)\n", periods, wall,
                periods * double(period.size()) / (CAlsaSoundCtx::kRate * 2));
    return wall > 0 ? cpu / wall : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string sd = argc > 1 ? argv[1] : "";
    if (sd.empty()) {
        const char* build = std::getenv("QUORBIN_BINARY_DIR");
        sd = std::string(build ? build : ".") + "/demo-card/demo_card.sd";
    }
    std::printf("card backup: %s\n", sd.c_str());
    std::printf("%-9s %12s %14s %14s %8s\n", "channels", "pictures", "shown ms/pic",
                "decode ms/pic", "ratio");
    for (int channels : {1, 4}) {
        // Reference first and after, so that warm-up favours neither side.
        const int times = channels == 1 ? 20 : 5;
        const Run ref1 = Play(sd, channels, false, times);
        const Run shown = Play(sd, channels, true, times);
        const Run ref2 = Play(sd, channels, false, times);
        if (!ref1.ok || !shown.ok || !ref2.ok) {
            std::fprintf(stderr, "play of %s on %d channels did not end\n", sd.c_str(), channels);
            return 1;
        }
        const double ref = (ref1.PerPictureMs() + ref2.PerPictureMs()) / 2;
        std::printf("%-9d %12ld %14.3f %14.3f %8.2f\n", channels, shown.pictures,
                    shown.PerPictureMs(), ref, ref > 0 ? shown.PerPictureMs() / ref : 0);
    }
    const double share = SoundCpuShare(3.0);
    std::printf("sound thread: %.4f of one core (target under 0.02)\n", share);
    return 0;
}
