/*
 * Swaps the player's renderers for recording ones and supplies the disks that play tests run on.
 * SetUpLibrary installs the renderers and restarts the library; Attach then points it at a
 * recording, made on first use or, for the demo, found in the build folder. Each picture drawn
 * passes through PortRender::Render into a global PortDraws for its port, which tests read through
 * Draws while play goes on, hence the atomics and the lock. InfoSink gathers the play reports in a
 * similar way. RemoveRecordings comes last, since the recordings are not made a second time.
 */
#include "PlayFixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <thread>

#include "hwPlay/CPlayPortTable.h"
#include "hwPlay/Render/RenderParams.h"
#include "support/Recsim.h"
#include "support/TaskFixture.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace playtest {

namespace {

// Global because the library creates the renderers through a factory: a new renderer for a port
// goes on adding to the same record until it is cleared.
PortDraws g_draws[CPlayPortTable::kPorts];
// How long Init sleeps for each port, 0 for no delay. ClearDraws leaves it alone, so a test that
// sets a delay has to set it back.
std::atomic<int> g_startDelayMs[CPlayPortTable::kPorts];

// A draw target that keeps the text drawn on it.
class TextTarget : public CDrawTarget {
public:
    explicit TextTarget(PortDraws* draws) : m_draws(draws) {}
    int Width() const override { return 320; }
    int Height() const override { return 240; }
    bool DrawText(int, int, int, int, const char* text, uint32_t) override
    {
        std::lock_guard<std::mutex> guard(m_draws->lock);
        // Each call replaces the text before it, so only the last one drawn is kept.
        m_draws->overlay = text;
        return true;
    }

private:
    PortDraws* m_draws;
};

// The frame code in a decoded picture's luma plane.
std::optional<framecode::FrameCode> CodeOf(const AVFrame* frame)
{
    // These formats hold 8-bit luma in the first plane, which is all the code reader needs. A
    // picture in another format gives no code but still gets an entry in `codes`.
    switch (frame->format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_NV12:
        break;
    default:
        return std::nullopt;
    }
    if (!frame->data[0] || frame->width <= 0 || frame->height <= 0)
        return std::nullopt;
    return framecode::ReadCode(
        framecode::GrayView{frame->data[0], frame->width, frame->height, frame->linesize[0]});
}

// The recording renderer, counting per port and running the draw callback.
class PortRender : public CRecordingRender {
public:
    PortRender() : CRecordingRender(std::make_shared<RenderLog>()) {}
    bool Init(const RenderParams& params) override
    {
        m_params = params;
        if (params.port < CPlayPortTable::kPorts) {
            const int ms = g_startDelayMs[params.port].load();
            // Sleeping ahead of the base Init makes the renderer itself start late.
            if (ms > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
        return CRecordingRender::Init(params);
    }
    bool Render(const AVFrame* frame) override
    {
        if (m_params.port < CPlayPortTable::kPorts) {
            PortDraws& d = g_draws[m_params.port];
            // Here pkt_dts carries the picture's time in seconds, comparable with Stamp(), and pts
            // its index.
            d.lastTime = frame->pkt_dts;
            {
                std::lock_guard<std::mutex> guard(d.lock);
                if (!d.firstRead && frame->data[0] != nullptr) {
                    // Set even when no code is found, so FirstCode can tell an unreadable picture
                    // from none drawn.
                    d.firstRead = true;
                    d.firstCode = framecode::ReadCode(framecode::GrayView{
                        frame->data[0], frame->width, frame->height, frame->linesize[0]});
                }
            }
            // The same index again is the same picture redrawn. Indexes 7, 7, 7, 8 take `repeats`
            // to 2 and back to 0, add two codes and raise `pictures` by four.
            if (frame->pts == d.lastIndex.load()) {
                d.repeats.fetch_add(1);
            } else {
                d.repeats = 0;
                const std::optional<framecode::FrameCode> code = CodeOf(frame);
                const int64_t atUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count();
                // Both lists grow under one lock, so entry i of each belongs to the same picture.
                // The code and the time are taken beforehand to keep the lock short.
                std::lock_guard<std::mutex> guard(d.lock);
                d.codes.push_back(code);
                d.codesAtUs.push_back(atUs);
            }
            d.lastIndex = frame->pts;
            // The count rises before the draw callback runs, so a test that waits on it may still
            // read the overlay of the picture before.
            d.pictures.fetch_add(1);
            if (m_params.drawCallback) {
                // The lock must be free here: DrawText takes it, and a std::mutex cannot be locked
                // twice by one thread.
                TextTarget target(&d);
                m_params.drawCallback(m_params.port, &target, m_params.drawUser, 320, 240,
                                      frame->width, frame->height);
            }
        }
        return CRecordingRender::Render(frame);
    }

private:
    RenderParams m_params;
};

std::string BuildDir()
{
    const char* build = std::getenv("QUORBIN_BINARY_DIR");
    return build != nullptr ? build : ".";
}

json ReadJson(const std::string& path)
{
    // A file that cannot be opened gives a null value, while malformed text makes parse throw.
    std::ifstream in(path);
    return in ? json::parse(in) : json();
}

// The folders of the recordings made.
std::vector<std::string>& Made()
{
    static std::vector<std::string> dirs;
    return dirs;
}

// Records a scenario into a fresh temporary folder.
Recording Record(const std::string& name, const std::string& ini)
{
    Recording r;
    SimulatedDisk disk;
    std::string why;
    const bool ok = RecordScenario("quorbin-play", name, ini, &disk, &why);
    r.dir = disk.dir;
    // The folder is noted even when recording failed, so that RemoveRecordings clears it too. A
    // failed recording shows as an empty image path and a null manifest.
    if (!r.dir.empty())
        Made().push_back(r.dir);
    if (ok) {
        r.image = disk.image;
        r.manifest = disk.manifest;
    }
    return r;
}

Recording RecordSixteen()
{
    // Two 8-second files a channel, two seconds apart; the second is an
    // alarm record.
    return Record("sixteen",
                  "[recorder]\nname = sixteen\ndate = 2026-06-02\nstart = 10:00:00\ndays = 1\n"
                  "channels = 16\nfiles_per_day = 2\nfile_seconds = 8\ngap_seconds = 2\n"
                  "width = 96\nheight = 64\nfps = 10\ngop = 5\nqp = 34\nalarm_every = 2\n"
                  "alarm_kinds = A\npictures_per_day = 0\nseed = 5\njobs = 2\n\n"
                  "[disk]\nsize_mib = 1024\nwrap = bare\n\n[backup]\nenabled = 0\n");
}

Recording RecordNoFix()
{
    // One 12-second file a channel; channel 0 has no fix, channel 1 stands
    // still facing due north (course 0).
    return Record("nofix",
                  "[recorder]\nname = nofix\ndate = 2026-07-01\nstart = 09:00:00\ndays = 1\n"
                  "channels = 2\nfiles_per_day = 1\nfile_seconds = 12\nwidth = 96\n"
                  "height = 64\nfps = 10\ngop = 5\nqp = 34\nroute = 40.0,116.0; 41.0,116.0\n"
                  "speed_kmh = 0\nno_fix_channels = 0\nseed = 6\njobs = 2\n\n"
                  "[disk]\nsize_mib = 1024\nwrap = bare\n\n[backup]\nenabled = 0\n");
}

Recording RecordLongFiles()
{
    // One channel of 60-second files at 25 fps with a key frame a second:
    // the player reads a file in several pieces.
    return Record("long",
                  "[recorder]\nname = long\ndate = 2026-08-03\nstart = 11:00:00\ndays = 1\n"
                  "channels = 1\nfiles_per_day = 1\nfile_seconds = 60\nwidth = 352\n"
                  "height = 288\nfps = 25\ngop = 25\nqp = 32\nseed = 7\njobs = 2\n\n"
                  "[disk]\nsize_mib = 1024\nwrap = bare\n\n[backup]\nenabled = 0\n");
}

Recording RecordSixteenCoded()
{
    // One 10-second file a channel, large enough for the frame code to be
    // read, with a key frame every 2 seconds.
    return Record("coded",
                  "[recorder]\nname = coded\ndate = 2026-06-05\nstart = 10:00:00\ndays = 1\n"
                  "channels = 16\nfiles_per_day = 1\nfile_seconds = 10\nwidth = 176\n"
                  "height = 144\nfps = 5\ngop = 10\nqp = 30\nseed = 8\njobs = 2\n\n"
                  "[disk]\nsize_mib = 1024\nwrap = bare\n\n[backup]\nenabled = 0\n");
}

Recording& DemoStore()
{
    // Nothing is recorded here and the folder is not entered in Made(), so RemoveRecordings leaves
    // the demo in place.
    static Recording r = [] {
        Recording d;
        d.dir = BuildDir() + "/demo";
        d.image = d.dir + "/demo.img";
        d.backup = d.dir + "/demo_backup";
        d.manifest = ReadJson(d.dir + "/demo.json");
        return d;
    }();
    return r;
}

Recording& SixteenStore()
{
    // Recorded at the first call and kept for the process, also if it failed. After
    // RemoveRecordings the paths in it lead nowhere.
    static Recording r = RecordSixteen();
    return r;
}

Recording& NoFixStore()
{
    static Recording r = RecordNoFix();
    return r;
}

Recording& LongFilesStore()
{
    static Recording r = RecordLongFiles();
    return r;
}

Recording& SixteenCodedStore()
{
    static Recording r = RecordSixteenCoded();
    return r;
}

}  // namespace

void PortDraws::Clear()
{
    // The fields are not reset in one step, so clear while nothing draws, or a picture may be left
    // half recorded.
    pictures = 0;
    lastTime = 0;
    // Not 0, or a first picture with index 0 would count as a repeat.
    lastIndex = -1;
    repeats = 0;
    std::lock_guard<std::mutex> guard(lock);
    overlay.clear();
    firstCode.reset();
    firstRead = false;
    codes.clear();
    codesAtUs.clear();
}

std::vector<std::optional<framecode::FrameCode>> PortDraws::Codes()
{
    // The caller gets a copy, which it can walk while play adds more.
    std::lock_guard<std::mutex> guard(lock);
    return codes;
}

void PortDraws::CodesAt(std::vector<std::optional<framecode::FrameCode>>* out,
                        std::vector<int64_t>* atUs)
{
    // Two separate reads could catch a picture in between and return lists of different lengths.
    std::lock_guard<std::mutex> guard(lock);
    *out = codes;
    *atUs = codesAtUs;
}

size_t PortDraws::CodeCount()
{
    // Spares the copy that Codes() makes, which suits polling.
    std::lock_guard<std::mutex> guard(lock);
    return codes.size();
}

std::string PortDraws::Overlay()
{
    std::lock_guard<std::mutex> guard(lock);
    return overlay;
}

std::optional<framecode::FrameCode> PortDraws::FirstCode(bool* drawn)
{
    // `drawn` false means no picture yet; true with an empty result means the first one held no
    // readable code.
    std::lock_guard<std::mutex> guard(lock);
    *drawn = firstRead;
    return firstCode;
}

PortDraws& Draws(int port)
{
    // The port is not checked and must lie in 0 to kPorts - 1.
    return g_draws[port];
}

void ClearDraws()
{
    for (PortDraws& d : g_draws)
        d.Clear();
}

int InfoSink::Callback(int channel, const DISK_PLAY_INFO* info, void* user)
{
    auto* sink = static_cast<InfoSink*>(user);
    std::function<void()> then;
    {
        std::lock_guard<std::mutex> guard(sink->m_lock);
        sink->m_reports.push_back(InfoReport{channel, *info, NowUs()});
        // The handler is copied under the lock but called after it is released, so it may itself
        // call Reports() or SetOnReport() without a deadlock.
        then = sink->m_onReport;
    }
    if (then)
        then();
    return 0;
}

std::vector<InfoReport> InfoSink::Reports()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_reports;
}

void InfoSink::SetOnReport(std::function<void()> fn)
{
    // A report under way may still run the old handler once after this returns, so what that
    // handler captures must live on until reports have stopped.
    std::lock_guard<std::mutex> guard(m_lock);
    m_onReport = std::move(fn);
}

void InfoSink::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_reports.clear();
}

const Recording& Demo()
{
    return DemoStore();
}

const Recording& Sixteen()
{
    return SixteenStore();
}

const Recording& NoFix()
{
    return NoFixStore();
}

const Recording& LongFiles()
{
    return LongFilesStore();
}

const Recording& SixteenCoded()
{
    return SixteenCodedStore();
}

void DelayRendererStart(int port, int ms)
{
    // Takes effect at the port's next Init; ports outside the table are ignored.
    if (port >= 0 && port < CPlayPortTable::kPorts)
        g_startDelayMs[port] = ms;
}

void RecordingRenderers(bool on)
{
    // Left empty when `on` is false. Sound is recorded in both cases.
    CVideoTask::RenderFactory video;
    if (on)
        video = [](uint32_t) -> CVideoRender* { return new PortRender(); };
    PlayPortTable().SetRenderFactories(
        video, [](int) -> CAudioRender* { return new CRecordingPcm(std::make_shared<SoundLog>()); });
}

void SetUpLibrary()
{
    // The factories go in before Init, and Quorbin_Unit first ends what an earlier suite started.
    // A failed ASSERT leaves only this function, so the caller has to check for it.
    RecordingRenderers(true);
    Quorbin_Unit();
    ASSERT_TRUE(Quorbin_Init(0, 0));
}

void Attach(const Recording& r)
{
    // Set before the refresh, which is then expected to find this one image and no other disk.
    setenv("QUORBIN_DRIVES", r.image.c_str(), 1);
    ASSERT_TRUE(Quorbin_Refresh(true));
    ASSERT_EQ(Quorbin_GetDiskNum(), 1);
}

void RemoveRecordings()
{
    for (const std::string& dir : Made())
        std::system(("rm -rf " + dir).c_str());
    // Emptied so that a second call does not delete the same paths again.
    Made().clear();
}

int64_t Stamp(const DISK_FILE_DATETIME& t)
{
    struct tm tm {};
    // struct tm counts years from 1900 and months from 0: May 2026 is 126 and 4.
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // timegm reads the fields as UTC, so the result does not depend on the machine's time zone.
    return static_cast<int64_t>(timegm(&tm));
}

DISK_FILE_DATETIME At(const std::string& text)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // %d reads "08" as decimal 8. Fields missing from the text stay 0.
    std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    DISK_FILE_DATETIME t{};
    t.year = y;
    t.month = static_cast<uint16_t>(mo);
    t.day = static_cast<uint16_t>(d);
    t.hour = static_cast<uint16_t>(h);
    t.minute = static_cast<uint16_t>(mi);
    t.second = static_cast<uint16_t>(s);
    return t;
}

HWND FakeWindow(int channel)
{
    // A distinct non-null handle for each channel, 0x1003 for channel 3, with no window behind it:
    // use it only with renderers that leave the window alone.
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000 + channel));
}

bool WaitFor(const std::function<bool()>& pred, int ms)
{
    return WaitUntil(pred, ms);
}

}  // namespace playtest
