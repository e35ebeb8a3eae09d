#include "hwPlay/CPlayer.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "hwPlay/CPlayPortTable.h"
#include "hwPlay/GPSRMCParse.h"
#include "hwPlay/Render/RenderParams.h"
#include "storage/CChannelDayFiles.h"
#include "storage/FSFileEx.h"
#include "storage/LibLog.h"

namespace {

constexpr uint32_t kPieceBytes = 64 * 1024;
// The reader's direct reads, down to the smallest (33 sectors).
constexpr uint32_t kSmallerPieces[] = {32 * 1024, 33 * 512};
constexpr uint32_t kPortCapacity = 0x200000;
constexpr int kSpeedMargin = 4;  // pixels between the speed text and the window's edge
constexpr float kNoFix = -1.0f;

uint32_t Hms(uint16_t h, uint16_t m, uint16_t s)
{
    return uint32_t(h) * 10000u + uint32_t(m) * 100u + s;
}

uint32_t StartOf(const DISK_FILE_INFO& f)
{
    return Hms(f.startHour, f.startMinute, f.startSecond);
}

// A file running past midnight ends with the day.
uint32_t EndOf(const DISK_FILE_INFO& f)
{
    const uint32_t end = Hms(f.endHour, f.endMinute, f.endSecond);
    return end < StartOf(f) ? 240000u : end;
}

bool IsVideoFile(const DISK_FILE_INFO& f)
{
    return f.av == DISK_FILE_AV_VIDEO || f.av == DISK_FILE_AV_LOCAL;
}

bool IsLocalFile(const DISK_FILE_INFO& f)
{
    return f.firstCluster < 1;
}

}  // namespace

CPlayer::CPlayer(bool hwDecode) : m_parser(H264_PARSER_Create(H264_PARSER_STREAM_PLAY)), m_hwDecode(hwDecode)
{
    ResetInfo();
}

CPlayer::~CPlayer()
{
    Stop();
    PlayPortTable().SetDrawCallback(m_port, nullptr, nullptr);
    if (m_parser)
        H264_PARSER_Destroy(m_parser);
}

void CPlayer::ResetInfo()
{
    std::lock_guard<std::mutex> guard(m_infoLock);
    m_info = DISK_PLAY_INFO{};
    m_info.gps.course = kNoFix;
    m_infoAhead.clear();
    m_infoPast.clear();
    m_infoValid = false;
}

bool CPlayer::SetSource(HWND window, CChannelDayFiles* index)
{
    if (window == nullptr || index == nullptr || m_running.load())
        return false;
    m_window = window;
    m_source = index;
    const uint32_t key = index->GetKey();
    m_key = key;
    m_port = static_cast<int>(key % 100);
    std::vector<DISK_FILE_INFO> files;
    void* cursor = index->CreateFinder(true);
    DISK_FILE_INFO file;
    for (bool ok = index->GetFirst(cursor, &file); ok; ok = index->GetNext(cursor, &file)) {
        if (IsVideoFile(file))
            files.push_back(file);
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_files = std::move(files);
    m_current = m_files.size();
    return true;
}

bool CPlayer::Matches(const DISK_FILE_INFO& file) const
{
    return m_alarmFilter == 0 || static_cast<uint32_t>(file.kind) == m_alarmFilter;
}

bool CPlayer::FindFile(uint16_t hour, uint16_t minute, uint16_t second)
{
    LibWriteLog(0, "CPlayer::FindFile", "player%02d findfile, time:%02d:%02d:%02d id:%d", m_port,
                hour, minute, second, m_port);
    const uint32_t target = Hms(hour, minute, second);
    size_t found = m_files.size();
    for (size_t i = 0; i < m_files.size(); ++i) {
        const DISK_FILE_INFO& f = m_files[i];
        if (StartOf(f) <= target && target < EndOf(f) && Matches(f))
            found = i;
    }
    if (found == m_files.size()) {
        for (size_t i = 0; i < m_files.size(); ++i) {
            if (StartOf(m_files[i]) >= target && Matches(m_files[i])) {
                found = i;
                break;
            }
        }
    }
    if (found == m_files.size())
        return false;
    m_current = found;
    const DISK_FILE_INFO& f = m_files[found];
    LibWriteLog(0, "CPlayer::FindFile",
                "player%02d findfile ok, file starttime:%02d:%02d:%02d--%02d:%02d:%02d id:%d",
                m_port, f.startHour, f.startMinute, f.startSecond, f.endHour, f.endMinute,
                f.endSecond, m_port);
    return true;
}

bool CPlayer::NextFile()
{
    LibWriteLog(0, "CPlayer::NextFile", "player%02d play nextfile id:%d", m_port, m_port);
    for (size_t i = m_current + 1; i < m_files.size(); ++i) {
        if (Matches(m_files[i]) && IsVideoFile(m_files[i])) {
            m_current = i;
            return true;
        }
    }
    m_current = m_files.size();
    return false;
}

bool CPlayer::PlayAtTime(uint16_t hour, uint16_t minute, uint16_t second, uint32_t alarmFilter)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const uint32_t oldFilter = m_alarmFilter;
        m_alarmFilter = alarmFilter;
        if (!FindFile(hour, minute, second)) {
            m_alarmFilter = oldFilter;
            return false;
        }
        m_targetHour = hour;
        m_targetMinute = minute;
        m_targetSecond = second;
        m_frameStepMode = false;
        m_stepFlag = false;
        m_paused = false;
        m_timeGate = true;
        m_requested.fetch_add(1);
    }
    m_frameFilter = 0;
    ResetInfo();
    {
        std::lock_guard<std::mutex> guard(m_napLock);
        m_napWake.notify_all();
    }
    // A frame held in the port's slowed-input sleep is of the old position.
    PlayPortTable().WakeInput(m_port);
    if (!m_running.load()) {
        if (!StartThread())
            return false;
        m_state = kPlaying;
    }
    PlayPortTable().SetVolume(m_port, m_volume * 5);
    return true;
}

bool CPlayer::StartThread()
{
    if (m_running.load())
        return true;
    m_thread.Close();  // a play thread that ended by itself
    m_running = true;
    m_paused = false;
    m_frameStepMode = false;
    m_stepFlag = false;
    m_stop = false;
    m_endedOnFailedRead = false;
    if (m_thread.Create(0, &ThreadProc, this, 0, nullptr) != 0) {
        LibWriteLog(2, "CPlayer::StartThread", "player%02d cannot start its play thread", m_port);
        m_running = false;
        return false;
    }
    return true;
}

uint32_t CPlayer::ThreadProc(void* context)
{
    if (context == nullptr) {
        LibWriteLog(2, "CPlayer::ThreadProc", "create ThreadProc failed");
        return 0;
    }
    LibWriteLog(0, "CPlayer::ThreadProc", "create ThreadProc success");
    static_cast<CPlayer*>(context)->PlayProcV2();
    return 0;
}

void CPlayer::RequestStop()
{
    m_stop = true;
    {
        std::lock_guard<std::mutex> guard(m_napLock);
        m_napWake.notify_all();
    }
    PlayPortTable().WakeInput(m_port);
}

bool CPlayer::Stop()
{
    StopDataRecord();
    RequestStop();
    m_frameStepMode = false;
    m_stepFlag = false;
    m_paused = false;
    m_soundOn = false;
    m_recording = false;
    m_thread.Close();
    m_running = false;
    m_endedOnFailedRead = false;
    m_handled = m_requested.load();
    PlayPortTable().Stop(m_port);
    m_portOpen = false;
    m_state = kStopped;
    m_key = 0;
    m_speedLevel = 0;
    m_frameFilter = 0;
    return true;
}

void CPlayer::WaitWhilePaused()
{
    const uint32_t handled = m_handled.load();
    std::unique_lock<std::mutex> lock(m_napLock);
    m_napWake.wait(lock, [&] {
        return m_stop.load() || m_requested.load() != handled || !m_paused.load();
    });
}

bool CPlayer::OpenFile(CFSFileEx& reader, const DISK_FILE_INFO& file)
{
    if (IsLocalFile(file)) {
        const std::string name(file.name, strnlen(file.name, sizeof file.name));
        if (name.empty() || name == m_openName)
            return !name.empty() && reader.IsOpen();
        reader.Close();
        m_diskOpen = false;
        m_openName = name;
        if (!reader.OpenPath(name.c_str(), 0)) {
            LibWriteLog(2, "CPlayer::PlayProcV2", "player%02d cannot open %s", m_port, name.c_str());
            m_openName.clear();
            return false;
        }
        return true;
    }
    if (m_diskOpen && file.firstCluster == m_openCluster && file.disk == m_openDisk &&
        file.partition == m_openPartition)
        return true;
    reader.Close();
    m_openName.clear();
    m_diskOpen = false;
    if (!reader.Open(file.disk, file.partition, file.firstCluster, 0)) {
        LibWriteLog(2, "CPlayer::PlayProcV2", "player%02d cannot open cluster %u", m_port,
                    file.firstCluster);
        return false;
    }
    m_diskOpen = true;
    m_openCluster = file.firstCluster;
    m_openDisk = file.disk;
    m_openPartition = file.partition;
    return true;
}

void CPlayer::Reposition(CFSFileEx& reader, const DISK_FILE_INFO& file, uint16_t hour,
                         uint16_t minute, uint16_t second)
{
    if (Hms(hour, minute, second) > StartOf(file)) {
        const uint32_t day = m_key.load() / 100;
        ydt_datetime at{};
        at.year = day / 10000;
        at.month = day / 100 % 100;
        at.day = day % 100;
        at.hour = hour;
        at.minute = minute;
        at.second = second;
        // To the key picture the time's second is decoded from: the pictures
        // before the time are decoded unseen, and each costs a decode.
        const bool ok = reader.SeekDateTime(at, CFSFileEx::kSeekKeyPicture);
        LibWriteLog(0, "CPlayer::PlayProcV2", "player%02d seektime %02d:%02d:%02d bRet:%d id:%d",
                    m_port, hour, minute, second, ok ? 1 : 0, m_port);
        // What lies before the time is not shown.
        m_showFromSecond = hour * 3600 + minute * 60 + second;
    } else {
        reader.Seek(0, 0);
        m_showFromSecond = -1;
    }
    // The old position's queued packets and clocks go: kind 1 flushes.
    PlayPortTable().Reset(m_port, 1);
    PlayPortTable().SetShowFrom(m_port, 0);
    NewParser();
}

void CPlayer::NewParser()
{
    if (m_parser)
        H264_PARSER_Destroy(m_parser);
    m_parser = H264_PARSER_Create(H264_PARSER_STREAM_PLAY);
    if (m_parser)
        H264_PARSER_Reset(m_parser, 1, 0);
}

// A pause holds reading once the port shows a picture: one given before the
// first picture still lets the port have that picture to show and hold. The
// port's own input limit keeps it from taking more than it holds.
bool CPlayer::ReadingHeld()
{
    if (!m_paused.load())
        return false;
    // The port is asked only until it first shows a picture.
    if (!m_portShows)
        m_portShows = PlayPortTable().GetPlayTime(m_port) != 0;
    return m_portShows;
}

bool CPlayer::Feed(const H264_PARSER_FRAME* frame)
{
    CPlayPortTable& table = PlayPortTable();
    if (m_showFromSecond >= 0 && frame->type == H264_PARSER_TYPE_VIDEO &&
        frame->subtype == H264_PARSER_SUBTYPE_KEY && frame->year != 0) {
        // The stamp of the second asked, on the clock of the stream.
        const int64_t day = int64_t(frame->timeStamp) -
                            (int64_t(frame->hour) * 3600 + frame->minute * 60 + frame->second);
        table.SetShowFrom(m_port, day + m_showFromSecond);
        m_showFromSecond = -1;
    }
    while (true) {
        // The epoch first: a request after the look below wakes the input.
        const uint32_t epoch = table.InputEpoch(m_port);
        if (m_stop.load() || RepositionPending())
            return false;
        const uint32_t room = table.InputRoom(m_port);
        if (table.InputFrame(m_port, frame, epoch))
            break;
        // Refused: the port says when it has room; a stop or reposition
        // wakes the input too.
        table.WaitForInputRoom(m_port, epoch, room);
    }
    if (frame->type == H264_PARSER_TYPE_VIDEO) {
        const int64_t stamp = frame->timeStamp;
        int64_t none = 0;
        m_firstFed.compare_exchange_strong(none, stamp);
        m_lastFed = stamp;
    }
    return true;
}

void CPlayer::PlayProcV2()
{
    CPlayPortTable& table = PlayPortTable();
    bool ok = true;
    // Every start sets the port up with the settings of now. A thread that
    // ended at the end of the day leaves its port playing; a new one goes on
    // feeding it, so that its speed and colour stay, unless the renderer,
    // the decoder or the window chosen since differs: then the port opens anew.
    const int renderType = m_renderType.load();
    const bool hwDecode = m_hwDecode.load();
    const bool synchronised = m_syncMode.load() != 0;
    table.SetHwDecode(m_port, hwDecode);
    table.SetRenderType(renderType);
    table.SetDrawCallback(m_port, &CPlayer::DrawSpeed, this);
    table.SetSyncFlag(m_port, synchronised);
    if (m_portOpen.load() && (renderType != m_openRenderType || hwDecode != m_openHwDecode ||
                              m_window != m_openWindow))
        m_portOpen = false;
    else if (m_portOpen.load())
        table.SetPlayMode(m_port, synchronised);
    if (!m_portOpen.load()) {
        ok = table.Open(m_port, m_window, 1, kPortCapacity) &&
             table.SetInfoCallback(m_port, &CPlayer::InfoFrameCallProc, this) &&
             table.Start(m_port);
        if (!ok)
            LibWriteLog(2, "CPlayer::PlayProcV2", "player%02d cannot open port %d", m_port, m_port);
        m_portOpen = ok;
        m_openRenderType = renderType;
        m_openHwDecode = hwDecode;
        m_openWindow = m_window;
    }
    // A pause given before the port opened.
    if (ok && m_paused.load())
        table.Pause(m_port, true);

    CFSFileEx reader;
    std::vector<uint8_t> piece(kPieceBytes);
    m_openName.clear();
    m_diskOpen = false;
    m_portShows = false;
    bool ended = false;
    DISK_FILE_INFO current{};
    // The file whose read failed, while no later read succeeded.
    bool failing = false;
    DISK_FILE_INFO failedFile{};
    uint64_t backFrom = 0;  // where a reposition started reading
    uint64_t backStep = 0;
    for (;;) {
        while (ok && !m_stop.load()) {
            if (RepositionPending() || ended) {
                const bool reposition = RepositionPending();
                m_keySeen = false;
                DISK_FILE_INFO file;
                uint16_t hour, minute, second;
                uint32_t request = 0;
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    request = m_requested.load();
                    hour = m_targetHour;
                    minute = m_targetMinute;
                    second = m_targetSecond;
                    const bool found = reposition ? FindFile(hour, minute, second) : NextFile();
                    if (!found)
                        break;
                    file = m_files[m_current];
                }
                ended = false;
                backFrom = 0;
                if (!OpenFile(reader, file)) {
                    if (!failing)
                        failedFile = file;
                    failing = true;
                    break;
                }
                current = file;
                if (reposition) {
                    Reposition(reader, file, hour, minute, second);
                    backFrom = reader.Tell();
                    backStep = kPieceBytes / 2;
                    ResetInfo();
                    m_portShows = false;
                    m_firstFed = 0;
                    m_lastFed = 0;
                    m_handled = request;
                }
            }
            if (ReadingHeld()) {
                WaitWhilePaused();
                continue;
            }
            uint32_t got = reader.Read(piece.data(), kPieceBytes);
            // A piece that reaches into a part of the disk that fails: what
            // lies before that part is read in smaller pieces.
            for (const uint32_t smaller : kSmallerPieces) {
                if (got != 0 || !reader.HasReadFailed())
                    break;
                got = reader.Read(piece.data(), smaller);
            }
            if (got != 0) {
                failing = false;
            } else if (reader.HasReadFailed() && !failing) {
                failing = true;
                failedFile = current;
            }
            if (got == 0) {
                // A position past the file's last key frame shows nothing: step
                // back until a key frame comes, at worst to the file's start.
                if (!m_keySeen.load() && backFrom > 0) {
                    backStep *= 2;
                    backFrom = backFrom > backStep ? backFrom - backStep : 0;
                    if (reader.Seek(static_cast<int64_t>(backFrom), 0) >= 0) {
                        NewParser();
                        continue;
                    }
                }
                ended = true;
                continue;
            }
            if (RepositionPending())
                continue;
            if (m_parser == nullptr) {
                LibWriteLog(2, "CPlayer::PlayProcV2", "m_parser error id:%d", m_port);
                break;
            }
            if (H264_PARSER_InputData(m_parser, piece.data(), got) != H264_PARSER_OK)
                continue;
            while (const H264_PARSER_FRAME* frame = H264_PARSER_GetNextFrame(m_parser)) {
                if (m_stop.load() || RepositionPending())
                    break;
                const bool video = frame->type == H264_PARSER_TYPE_VIDEO;
                if (video && frame->subtype == H264_PARSER_SUBTYPE_KEY)
                    m_keySeen = true;
                if (!m_keySeen.load())
                    continue;
                if (m_frameFilter.load() == 2 && video && frame->subtype != H264_PARSER_SUBTYPE_KEY)
                    continue;
                while (ReadingHeld() && !m_stop.load() && !RepositionPending())
                    WaitWhilePaused();
                if (!Feed(frame))
                    break;
            }
        }
        // Nothing more to read: the pictures the decoder holds back are shown.
        if (!m_stop.load())
            PlayPortTable().EndInput(m_port);
        // A read that failed ends play only once the port has shown what was
        // read before it: the port holds far more than the pictures on screen.
        if (failing && !WaitUntilPlayedOut()) {
            failing = false;
            continue;  // a reposition came meanwhile
        }
        break;
    }
    if (failing && !m_stop.load()) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_failedFile = failedFile;
        }
        m_endedOnFailedRead = true;
        LibWriteLog(2, "CPlayer::PlayProcV2", "player%02d ended: cannot read cluster %u",
                    m_port, failedFile.firstCluster);
    }
    m_running = false;
    m_frameStepMode = false;
    m_stepFlag = false;
    m_soundOn = false;
    m_recording = false;
    m_paused = false;
    reader.Close();
    m_openName.clear();
    m_diskOpen = false;
}

bool CPlayer::WaitUntilPlayedOut()
{
    // Twice in a row, so that a frame passing between the port's stages
    // is not taken for the end.
    constexpr auto kLook = std::chrono::milliseconds(100);
    int seen = 0;
    while (!m_stop.load() && !RepositionPending()) {
        seen = PlayPortTable().PlayedOut(m_port) ? seen + 1 : 0;
        if (seen >= 2)
            return true;
        std::unique_lock<std::mutex> lock(m_napLock);
        m_napWake.wait_for(lock, kLook, [&] { return m_stop.load() || RepositionPending(); });
    }
    return m_stop.load();
}

bool CPlayer::EndedOnFailedRead(DISK_FILE_INFO* file)
{
    if (m_running.load() || !m_endedOnFailedRead.load())
        return false;
    if (file != nullptr) {
        std::lock_guard<std::mutex> guard(m_lock);
        *file = m_failedFile;
    }
    return true;
}

bool CPlayer::Pause()
{
    if (m_frameStepMode.load() && m_state.load() == kFrameStep)
        return false;
    m_paused = true;
    // A play thread that has not opened its port yet pauses it once it has.
    if (!PlayPortTable().Pause(m_port, true) && !m_running.load())
        return false;
    m_state = kPaused;
    return true;
}

bool CPlayer::Continue()
{
    if (m_state.load() != kPaused)
        return false;
    m_paused = false;
    {
        std::lock_guard<std::mutex> guard(m_napLock);
        m_napWake.notify_all();
    }
    if (!PlayPortTable().Pause(m_port, false) && !m_running.load())
        return false;
    LibWriteLog(0, "CPlayer::Continue", "player %02d Continue", m_port);
    m_state = kPlaying;
    return true;
}

bool CPlayer::SetFrameStep(bool on)
{
    const int state = m_state.load();
    // A step asked while paused steps on from the picture shown.
    const bool fromPause = on && state == kPaused;
    if (state != kPlaying && state != kFrameStep && !fromPause)
        return false;
    if (on) {
        m_soundOn = false;
        PlayPortTable().CloseSound(m_port);
        if (!PlayPortTable().FrameStep(m_port, true))
            return false;
        if (fromPause) {
            // The port steps rather than pauses, and reading goes on.
            m_paused = false;
            {
                std::lock_guard<std::mutex> guard(m_napLock);
                m_napWake.notify_all();
            }
            if (!PlayPortTable().Pause(m_port, false))
                return false;
        }
        m_state = kFrameStep;
        m_frameStepMode = true;
    } else {
        if (!PlayPortTable().FrameStep(m_port, false))
            return false;
        m_state = kPlaying;
        m_frameStepMode = false;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_stepFlag = false;
    return true;
}

bool CPlayer::StepBack()
{
    m_state = kStepBack;
    return false;
}

bool CPlayer::SetSpeed(int level)
{
    // The speed text is drawn from m_speedLevel, and a held picture is
    // drawn again as soon as the port hears of a level: each level is held
    // here before the port is told.
    int current = m_speedLevel.load();
    while (current != level) {
        const int next = current < level ? current + 1 : current - 1;
        m_speedLevel = next;
        if (!(next > current ? PlayPortTable().Faster(m_port) : PlayPortTable().Slower(m_port))) {
            m_speedLevel = current;
            return false;
        }
        current = next;
    }
    return true;
}

bool CPlayer::SetVolume(int volume)
{
    if (!PlayPortTable().SetVolume(m_port, volume * 5))
        return false;
    m_volume = volume;
    return true;
}

int CPlayer::GetVolume() const
{
    return m_volume < 0 ? 0 : m_volume;
}

bool CPlayer::OpenSound()
{
    m_soundOn = PlayPortTable().OpenSound(m_port);
    PlayPortTable().SetVolume(m_port, m_volume * 5);
    return m_soundOn.load();
}

bool CPlayer::CloseSound()
{
    if (!PlayPortTable().CloseSound(m_port))
        return false;
    m_soundOn = false;
    return true;
}

void CPlayer::CreateFolders(const char* path)
{
    if (path == nullptr)
        return;
    const std::string p(path);
    auto next = [&p](size_t from) {
        size_t at = p.find('/', from);
        return at != std::string::npos ? at : p.find('\\', from);
    };
    // The root of an absolute path is no folder to create.
    const size_t from = p.size() > 1 && p[0] == '/' && p[1] != '/' ? 1 : 0;
    for (size_t at = next(from); at != std::string::npos && at >= 1; at = next(at + 1)) {
        const std::string folder = p.substr(0, at);
        struct stat st;
        if (stat(folder.c_str(), &st) != 0)
            mkdir(folder.c_str(), 0755);
    }
}

bool CPlayer::CapturePic(const char* path, int type)
{
    if (path == nullptr)
        return false;
    CreateFolders(path);
    LibWriteLog(0, "CPlayer::CapturePic", "player %02d CapturePic", m_port);
    return PlayPortTable().CapturePic(m_port, path, type);
}

bool CPlayer::StartDataRecord(const char* path, int)
{
    if (path == nullptr)
        return false;
    CreateFolders(path);
    LibWriteLog(0, "CPlayer::StartDataRecord", "player %02d StartRecord..", m_port);
    m_recording = PlayPortTable().StartRecord(m_port, path);
    return m_recording.load();
}

bool CPlayer::StopDataRecord()
{
    // The clip ends either way; false when it holds nothing (no file left)
    // or could not be written.
    const bool written = PlayPortTable().StopRecord(m_port);
    m_recording = false;
    return written;
}

bool CPlayer::IsRecording() const
{
    // A write that failed ends the clip on the port.
    return m_recording.load() && PlayPortTable().IsRecording(m_port);
}

bool CPlayer::GetPlayTime(DISK_FILE_DATETIME* out, int64_t* stamp)
{
    if (out == nullptr || RepositionPending())
        return false;
    const int64_t time = PlayPortTable().GetPlayTime(m_port);
    if (time <= 0)
        return false;
    if (m_timeGate.load()) {
        // Until the port shows a picture of the new position its time is
        // the old position's.
        const int64_t first = m_firstFed.load();
        if (first == 0 || time < first || time > m_lastFed.load())
            return false;
        m_timeGate = false;
    }
    const time_t t = static_cast<time_t>(time);
    struct tm tm {};
    if (gmtime_r(&t, &tm) == nullptr)
        return false;
    *out = DISK_FILE_DATETIME{};
    out->year = tm.tm_year + 1900;
    out->month = static_cast<uint16_t>(tm.tm_mon + 1);
    out->day = static_cast<uint16_t>(tm.tm_mday);
    out->hour = static_cast<uint16_t>(tm.tm_hour);
    out->minute = static_cast<uint16_t>(tm.tm_min);
    out->second = static_cast<uint16_t>(tm.tm_sec);
    if (stamp != nullptr)
        *stamp = time;
    return true;
}

void CPlayer::TakeInfoAhead()
{
    m_info = m_infoAhead.front().second;
    m_infoPast.push_back(std::move(m_infoAhead.front()));
    m_infoAhead.pop_front();
    if (m_infoPast.size() > kInfoPast)
        m_infoPast.pop_front();
    m_infoValid = true;
}

void CPlayer::FollowInfo(int64_t now)
{
    // The latest record not after the picture shown becomes current; before
    // any, the first one of the position.
    bool taken = false;
    while (!m_infoAhead.empty() && now > 0 && m_infoAhead.front().first <= now) {
        TakeInfoAhead();
        taken = true;
    }
    if (!taken && !m_infoValid && !m_infoAhead.empty())
        TakeInfoAhead();
}

bool CPlayer::GetInfo(DISK_PLAY_INFO* out)
{
    if (out == nullptr)
        return false;
    const int64_t now = PlayPortTable().GetPlayTime(m_port);
    std::lock_guard<std::mutex> guard(m_infoLock);
    FollowInfo(now);
    *out = m_info;
    return true;
}

bool CPlayer::GetInfoAt(int64_t stamp, DISK_PLAY_INFO* out)
{
    if (out == nullptr || stamp <= 0)
        return false;
    const int64_t now = PlayPortTable().GetPlayTime(m_port);
    std::lock_guard<std::mutex> guard(m_infoLock);
    FollowInfo(now);
    const std::pair<uint32_t, DISK_PLAY_INFO>* best = nullptr;
    const std::pair<uint32_t, DISK_PLAY_INFO>* next = nullptr;
    for (const auto* list : {&m_infoPast, &m_infoAhead}) {
        for (const auto& record : *list) {
            if (record.first <= stamp)
                best = &record;
            else if (!next)
                next = &record;
        }
    }
    if (best && best->first + kInfoStaleSeconds >= stamp)
        *out = best->second;
    else if (!best && next && next->first <= stamp + 1)
        *out = next->second;
    else
        return false;
    return true;
}

void CPlayer::GetColor(DISK_PLAY_COLOR* out)
{
    if (out == nullptr)
        return;
    int b = 50, c = 50, s = 50, h = 50;
    if (!PlayPortTable().GetColor(m_port, &b, &c, &s, &h))
        b = c = s = h = 50;
    *out = DISK_PLAY_COLOR{b, c, s, h};
}

bool CPlayer::SetColor(const DISK_PLAY_COLOR* colour)
{
    return colour != nullptr && PlayPortTable().SetColor(m_port, colour->brightness,
                                                         colour->contrast, colour->saturation,
                                                         colour->hue);
}

void CPlayer::SetPlayMode(int mode)
{
    m_syncMode = mode;
    if (m_running.load())
        PlayPortTable().SetPlayMode(m_port, mode != 0);
}

bool CPlayer::SetModeFlagOne()
{
    m_frameFilter = 1;
    return true;
}

bool CPlayer::SetModeFlagTwo()
{
    m_frameFilter = 2;
    return true;
}

bool CPlayer::ClearModeFlag()
{
    m_frameFilter = 0;
    return true;
}

void CPlayer::InfoFrameCallProc(int port, int timeStamp, const char* text, int length,
                                void* user)
{
    auto* player = static_cast<CPlayer*>(user);
    if (text == nullptr || length <= 0 || player == nullptr || player->m_port != port)
        return;
    LibWriteLog(0, "CPlayer::InfoFrameCallProc", "InfoFrameCallProc port:%02d, InfoFrame: %.*s",
                port, length, text);
    DISK_PLAY_INFO info{};
    info.gps.course = kNoFix;
    CGPSRMCParse parser;
    parser.ParseInfo(text, static_cast<size_t>(length), &info.gps, info.gsensor, info.info,
                     info.status, &info.passenger, &info.speed);
    if (info.speed > -1e-6f && info.speed < 1e-6f)
        info.speed = info.gps.speed;
    const uint32_t stamp = static_cast<uint32_t>(timeStamp);
    std::lock_guard<std::mutex> guard(player->m_infoLock);
    // A stamp older than the last one queued starts a new position.
    if (!player->m_infoAhead.empty() && stamp < player->m_infoAhead.back().first) {
        player->m_infoAhead.clear();
        player->m_infoPast.clear();
    }
    if (player->m_infoAhead.size() >= kInfoAhead)
        player->TakeInfoAhead();
    player->m_infoAhead.emplace_back(stamp, info);
}

std::string CPlayer::SpeedText(int level)
{
    if (level >= 1 && level < 31)
        return "x" + std::to_string(1 << level);
    if (level <= -1 && level > -31)
        return "x1/" + std::to_string(1 << -level);
    return std::string();
}

void CPlayer::DrawSpeed(uint32_t, CDrawTarget* target, void* user, int, int, int, int)
{
    auto* player = static_cast<CPlayer*>(user);
    if (player == nullptr || target == nullptr)
        return;
    const std::string text = SpeedText(player->m_speedLevel.load());
    if (text.empty())
        return;
    const int w = target->Width();
    const int h = target->Height();
    // A text wider than its place ("x1/16") moves left so as to end inside
    // the window.
    const int fit = w - target->TextWidth(text.c_str()) - kSpeedMargin;
    if (player->m_renderType.load() == 0)
        target->DrawText(std::min(w - 35, fit), h - 20, w, h, text.c_str(), 0xFFFF0000u);
    else
        target->DrawText(std::min(w - 45, fit), 20, w, 60, text.c_str(), 0xFFFF0000u);
}
