// Fixtures of the play tests: the simulator's demo disk and backup folder and
// a 16-channel disk recorded for the tests, attached as drives; a renderer
// and a sound output per port that record what reaches them; the info
// callback's reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "FrameCode.h"
#include "Quorbin.h"

namespace playtest {

using json = nlohmann::json;

struct Recording {
    std::string dir;    // the simulator's output folder
    std::string image;  // the disk image
    std::string backup; // the backup folder ("" without one)
    json manifest;
    int disk = 0;       // the disk index once attached alone
};

// What reached one port's renderer.
struct PortDraws {
    std::atomic<int> pictures{0};
    std::atomic<int64_t> lastTime{0};  // the last picture's time stamp
    // The last picture's packet index (which picture) and how many draws
    // in a row showed it again.
    std::atomic<int64_t> lastIndex{-1};
    std::atomic<int> repeats{0};
    std::mutex lock;
    std::string overlay;  // the last text the draw callback drew
    // The frame code of each new picture drawn, in drawing order (none for
    // a picture whose code could not be read).
    std::vector<std::optional<framecode::FrameCode>> codes;
    // When each of them was drawn (steady clock, microseconds).
    std::vector<int64_t> codesAtUs;
    std::vector<std::optional<framecode::FrameCode>> Codes();
    // The codes with their drawing times.
    void CodesAt(std::vector<std::optional<framecode::FrameCode>>* out, std::vector<int64_t>* atUs);
    size_t CodeCount();
    // The frame code of the first picture drawn since the last Clear.
    std::optional<framecode::FrameCode> firstCode;
    bool firstRead = false;
    void Clear();
    std::string Overlay();
    // The first picture's code, once one was drawn (none when unreadable).
    std::optional<framecode::FrameCode> FirstCode(bool* drawn);
};

PortDraws& Draws(int port);
void ClearDraws();

// One info callback.
struct InfoReport {
    int channel;
    DISK_PLAY_INFO info;
    int64_t atUs;
};

class InfoSink {
public:
    static int Callback(int channel, const DISK_PLAY_INFO* info, void* user);
    std::vector<InfoReport> Reports();
    void Clear();
    // Called on the timer thread after the report is kept.
    void SetOnReport(std::function<void()> fn);

private:
    std::function<void()> m_onReport;
    std::mutex m_lock;
    std::vector<InfoReport> m_reports;
};

// The demo disk of the build, a 16-channel disk and a 2-channel disk whose
// channel 0 has no GPS fix, each recorded once.
const Recording& Demo();
const Recording& Sixteen();
const Recording& NoFix();
// One channel of 60-second files of 352x288 at 25 fps, 2026-08-03 from
// 11:00:00.
const Recording& LongFiles();
// Sixteen channels of one 10-second file of 176x144 at 5 fps, a key frame
// every 2 seconds, 2026-06-05 from 10:00:00.
const Recording& SixteenCoded();
void RemoveRecordings();
// The library initialised with the recording renderers in place.
void SetUpLibrary();
// The recording renderers on (true) or the library's own (false).
void RecordingRenderers(bool on);
// The port's recording renderer takes ms to start (0: at once): a port
// whose decoder starts late.
void DelayRendererStart(int port, int ms);
// Makes the recording's image the only drive (disk 0).
void Attach(const Recording& r);

// Seconds since 1970 of a play time.
int64_t Stamp(const DISK_FILE_DATETIME& t);
DISK_FILE_DATETIME At(const std::string& text);  // "YYYY-MM-DD hh:mm:ss"
// A window handle for the recording renderers, which draw nowhere.
HWND FakeWindow(int channel);
bool WaitFor(const std::function<bool()>& pred, int ms);

}  // namespace playtest
