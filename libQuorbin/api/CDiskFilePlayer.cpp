/*
 * Plays one day's recorded channels, each in the window bound to it, and fans the play controls
 * out to them. A start takes a disk or a backup folder, looks up each channel's day index, and
 * hands every index found to PlayIndex, which reuses or creates that channel's CPlayer. Players
 * stay in the map after they stop, until the destructor deletes them. The map lock covers players
 * and windows and is recursive, because fanned-out controls look players up again while it is
 * held. A timer reports the lead player's time and info to the caller's callback. Windows must be
 * bound before a start.
 */
#include "api/CDiskFilePlayer.h"

#include <vector>

#include "api/CDisk.h"
#include "api/CDiskFileReader.h"
#include "hwPlay/CPlayPortTable.h"
#include "hwPlay/CPlayer.h"
#include "hwPlay/DecodeShare.h"
#include "storage/CChannelDayFiles.h"
#include "storage/CLocalDir.h"
#include "storage/LibLog.h"

namespace {
CDiskFilePlayer* g_player = nullptr;

constexpr int kMaxChannels = 100;  // channel numbers of a day key: 0..99

// With the key layout yyyymmdd * 100 + channel, 2024-03-05 and channel 7 give 2024030507. Two
// digits are left for the channel, so a channel of 100 would run into the next day's keys.
uint32_t DayKey(const DISK_FILE_DATETIME& at, int channel)
{
    return DayChannelKey(at.year, at.month, at.day, channel);
}

// State 3 counts as not running here, yet EachInPlay still treats it as in play, because that test
// excludes kStopped alone.
bool Running(int state)
{
    return state != CPlayer::kStopped && state != 3;
}
}  // namespace

CDiskFilePlayer* CDiskFilePlayer::GetInstance()
{
    if (g_player == nullptr)
        g_player = new CDiskFilePlayer();
    return g_player;
}

void CDiskFilePlayer::ReleaseInstance()
{
    // Deleting null does nothing, so a release without an instance is fine. Clearing the pointer
    // lets the next GetInstance build a fresh player.
    delete g_player;
    g_player = nullptr;
}

CDiskFilePlayer::CDiskFilePlayer() : m_infoTimer(0, 500, &CDiskFilePlayer::OnInfoTimer, this)
{
}

CDiskFilePlayer::~CDiskFilePlayer()
{
    // Stopped before the map lock is taken: InfoTick takes that lock on the timer's thread, so a
    // Stop that waits for a running tick could not return with the lock held here.
    m_infoTimer.Stop();
    std::lock_guard<std::recursive_mutex> guard(m_mapLock);
    for (auto& [channel, player] : m_players) {
        player->Stop();
        delete player;
    }
    m_players.clear();
    m_windows.clear();
}

// The pointer is used after the lock is released. That works because players are deleted in the
// destructor alone; code that erased one earlier would leave callers with a dangling pointer.
CPlayer* CDiskFilePlayer::Find(int channel) const
{
    std::lock_guard<std::recursive_mutex> guard(m_mapLock);
    auto it = m_players.find(channel);
    return it != m_players.end() ? it->second : nullptr;
}

// The port table's master number is looked up as a channel in m_players. The result is null when
// there is no master or that channel never had a player, so callers must test it.
CPlayer* CDiskFilePlayer::Lead() const
{
    const int master = PlayPortTable().GetMasterPort();
    return master >= 0 ? Find(master) : nullptr;
}

// A channel counts as played only when its entry is true. With players 0, 1 and 2 and started =
// {0: true, 1: false}, players 1 and 2 are stopped.
void CDiskFilePlayer::StopOthers(const std::map<int, bool>& started)
{
    std::lock_guard<std::recursive_mutex> guard(m_mapLock);
    for (auto& [channel, player] : m_players) {
        auto it = started.find(channel);
        if ((it == started.end() || !it->second) && player->GetState() != CPlayer::kStopped) {
            // Forgotten here so that StartChannels, which reopens sound after this call, does not
            // try a channel that was just stopped.
            if (channel == m_soundChannel)
                m_soundChannel = -1;
            player->Stop();
        }
    }
}

// The source only needs FindDayFiles, so disks and folders share this path; play(ch) does the part
// that differs. The result is the AND of all play calls, so a channel that has files but no bound
// window makes it false while the others still play. Both source and at are used unchecked.
template <class Source, class PlayChannel>
bool CDiskFilePlayer::StartChannels(Source* source, const DISK_FILE_DATETIME* at, bool local,
                                    PlayChannel play)
{
    // Ticks are held off while the players move, since one in between could report a half-switched
    // set of channels.
    m_infoTimer.Stop();
    const DISK_FILE_DATE day{at->year, at->month, at->day};
    bool result = true;
    std::map<int, bool> started;
    // The day's channels by their indexes: the source's channel cursor is
    // the caller's, and a browsing thread may move it meanwhile.
    std::vector<int> channels;
    // Counts just the channels PlayIndex can start, those with files and a window. With files for
    // 0, 1 and 2 but windows for 0 and 2, DecodeShare is told to expect 2.
    int playing = 0;
    for (int ch = 0; ch < kMaxChannels; ++ch) {
        if (source->FindDayFiles(DayKey(*at, ch)) == nullptr)
            continue;
        channels.push_back(ch);
        playing += ChannelWnd(ch) != nullptr;
    }
    DecodeShare::Expect(playing);
    // The channels playing now move together: none runs on at the new time
    // before the others have got there.
    std::map<int, int> moving;  // channel, port
    std::vector<int> ports;
    {
        // The lock covers only the collecting of ports. It is released before the play calls,
        // which take it themselves where they need it.
        std::lock_guard<std::recursive_mutex> guard(m_mapLock);
        for (int ch : channels) {
            auto it = m_players.find(ch);
            if (it != m_players.end() && Running(it->second->GetState())) {
                moving[ch] = it->second->Port();
                ports.push_back(it->second->Port());
            }
        }
    }
    // Has to come before the first play call, so that a player reaching the new time early already
    // finds the others awaited.
    PlayPortTable().AwaitPositions(ports);
    for (int ch : channels) {
        const bool ok = play(ch);
        started[ch] = ok;
        result = result && ok;
        // Not moved: nothing to wait for.
        if (!ok && moving.count(ch))
            PlayPortTable().NotAwaited(moving[ch]);
    }
    StopOthers(started);
    // A player that was given another day index was stopped on the way, so its sound is opened
    // again. OpenSound refuses if the remembered channel is not running.
    if (m_soundChannel >= 0)
        OpenSound(m_soundChannel);
    m_playDate = day;
    m_infoTimer.Start();
    m_local = local;
    return result;
}

bool CDiskFilePlayer::StartPlay(int disk, const DISK_FILE_DATETIME* at, uint32_t kindFilter,
                                uint32_t renderType, bool hwDecode)
{
    CDisk* d = CDiskFileReader::GetInstance()->FindDisk(disk);
    // StartChannels dereferences both pointers without a check, so they are tested here.
    if (at == nullptr || d == nullptr)
        return false;
    return StartChannels(d, at, false, [&](int ch) {
        return PlayerPlay(disk, ch, at, kindFilter, renderType, hwDecode);
    });
}

bool CDiskFilePlayer::LocalStartPlay(void* localDir, const DISK_FILE_DATETIME* at,
                                     uint32_t kindFilter, uint32_t renderType, bool hwDecode)
{
    CLocalDir* dir = CDiskFileReader::GetInstance()->FindLocalDir(localDir);
    if (at == nullptr || dir == nullptr)
        return false;
    // Going from one folder play to the next stops everything first, so players are not moved over
    // while running. StopPlay also forgets the sound channel, so StartChannels does not reopen
    // sound after this path.
    if (m_local)
        StopPlay();
    return StartChannels(dir, at, true, [&](int ch) {
        return LocalPlayerPlay(localDir, ch, at, kindFilter, renderType, hwDecode);
    });
}

bool CDiskFilePlayer::PlayerPlay(int disk, int channel, const DISK_FILE_DATETIME* at,
                                 uint32_t kindFilter, uint32_t renderType, bool hwDecode)
{
    CDisk* d = CDiskFileReader::GetInstance()->FindDisk(disk);
    if (channel < 0 || at == nullptr || d == nullptr)
        return false;
    return PlayIndex(d->FindDayFiles(DayKey(*at, channel)), channel, at, kindFilter, renderType,
                     hwDecode, true);
}

// Differs from PlayerPlay in passing false for stopStepBack: a player stepping back on the same
// index is not stopped before it is moved.
bool CDiskFilePlayer::LocalPlayerPlay(void* localDir, int channel, const DISK_FILE_DATETIME* at,
                                      uint32_t kindFilter, uint32_t renderType, bool hwDecode)
{
    CLocalDir* dir = CDiskFileReader::GetInstance()->FindLocalDir(localDir);
    if (channel < 0 || at == nullptr || dir == nullptr)
        return false;
    return PlayIndex(dir->FindDayFiles(DayKey(*at, channel)), channel, at, kindFilter,
                     renderType, hwDecode, false);
}

// Fails without touching any player when the day has no index or the channel no window. A player
// whose SetSource fails stays in the map and is tried again by the next start.
bool CDiskFilePlayer::PlayIndex(CChannelDayFiles* index, int channel, const DISK_FILE_DATETIME* at,
                                uint32_t kindFilter, uint32_t renderType, bool hwDecode,
                                bool stopStepBack)
{
    if (index == nullptr)
        return false;
    const HWND window = ChannelWnd(channel);
    if (window == nullptr)
        return false;
    CPlayer* player = Find(channel);
    if (player == nullptr) {
        player = new CPlayer(hwDecode);
        // The mode is read and the player inserted under one lock, the same one SetPlayMode holds.
        // A mode set meanwhile is therefore either read here or applied by its loop, never missed.
        std::lock_guard<std::recursive_mutex> guard(m_mapLock);
        player->SetPlayMode(m_playMode.load());
        m_players[channel] = player;
    }
    // The key alone is not enough: 2024030507 names the same day and channel on every disk and
    // folder, so the index itself must match too. When both match, the player keeps its source and
    // just seeks.
    if (player->GetKey() != index->GetKey() || player->Source() != index) {
        if (Running(player->GetState()))
            player->Stop();
        if (!player->SetSource(window, index))
            return false;
    }
    if (stopStepBack && player->GetState() == CPlayer::kStepBack)
        player->Stop();
    player->SetRenderType(static_cast<int>(renderType));
    // A reused player was constructed with the value of an earlier start, so it is set again.
    player->SetHwDecode(hwDecode);
    if (stopStepBack)
        LibWriteLog(0, "CDiskFilePlayer::PlayerPlay", "channelNo:%d   address:%p", channel,
                    static_cast<void*>(player));
    // The date is not passed on, because the index already fixes the day.
    return player->PlayAtTime(at->hour, at->minute, at->second, kindFilter);
}

// Holds the map lock across every control call, so no player is added meanwhile. Controls may call
// Find on the same thread, which the recursive lock allows.
template <class Control>
bool CDiskFilePlayer::EachInPlay(Control control)
{
    std::lock_guard<std::recursive_mutex> guard(m_mapLock);
    bool any = false, result = true;
    for (auto& [channel, player] : m_players) {
        if (player->GetState() == CPlayer::kStopped)
            continue;
        any = true;
        // The control stands left of && so that it runs for every player, even after one has
        // failed.
        result = control(channel, player) && result;
    }
    return any && result;
}

bool CDiskFilePlayer::StopPlay()
{
    m_infoTimer.Stop();
    DecodeShare::Expect(0);
    std::lock_guard<std::recursive_mutex> guard(m_mapLock);
    // Every play thread is told first, then each is waited for.
    for (auto& [channel, player] : m_players) {
        // Threads told together wind down side by side, so the waiting takes about as long as the
        // slowest one. PlayerStop tests Running again before it waits, so RequestStop must not
        // change the state.
        if (Running(player->GetState()))
            player->RequestStop();
    }
    m_soundChannel = -1;
    // An empty map, where nothing was ever played, counts as success. With players that are all
    // stopped already, EachInPlay gives false.
    if (m_players.empty())
        return true;
    return EachInPlay([this](int channel, CPlayer*) { return PlayerStop(channel); });
}

// PlayerPause refuses a player that is already paused, so the result is false when one of them
// was, although the others do get paused.
bool CDiskFilePlayer::PausePlay()
{
    return EachInPlay([this](int channel, CPlayer*) { return PlayerPause(channel); });
}

bool CDiskFilePlayer::ContinuePlay()
{
    return EachInPlay([this](int channel, CPlayer*) { return PlayerContinue(channel); });
}

bool CDiskFilePlayer::SetPlaySpeed(int level)
{
    return EachInPlay([level](int, CPlayer* player) { return player->SetSpeed(level); });
}

// Reaches stopped players too, since PlayIndex sets the mode only on a player it creates and would
// reuse these with the old one.
bool CDiskFilePlayer::SetPlayMode(int mode)
{
    std::lock_guard<std::recursive_mutex> guard(m_mapLock);
    m_playMode = mode;
    for (auto& [channel, player] : m_players)
        player->SetPlayMode(mode);
    return true;
}

bool CDiskFilePlayer::PlayerSynNextFrame(bool on)
{
    return EachInPlay([on](int, CPlayer* player) {
        const bool ok = player->SetFrameStep(on);
        LibWriteLog(0, "CDiskFilePlayer::PlayerSynNextFrame", "PlayerNextFrame %d", ok ? 1 : 0);
        return ok;
    });
}

bool CDiskFilePlayer::PlayerSynPrevFrame()
{
    return EachInPlay([](int, CPlayer* player) {
        const bool ok = player->StepBack();
        LibWriteLog(0, "CDiskFilePlayer::PlayerSynPrevFrame", "PlayerPrevFrame %d", ok ? 1 : 0);
        return ok;
    });
}

int CDiskFilePlayer::GetPlayStatus()
{
    {
        // Stopped once every started player's thread has ended and one of
        // them ended on a file it could not read; the day's normal end
        // keeps the state.
        std::lock_guard<std::recursive_mutex> guard(m_mapLock);
        bool started = false, running = false, failed = false;
        for (auto& [channel, player] : m_players) {
            if (player->GetState() == CPlayer::kStopped)
                continue;
            started = true;
            running = running || player->IsRunning();
            failed = failed || player->EndedOnFailedRead();
        }
        // With two players whose threads have both ended, one failed read is enough to report
        // kStopped. While either thread still runs, the lead's own state is reported below.
        if (started && !running && failed)
            return CPlayer::kStopped;
    }
    CPlayer* lead = Lead();
    return lead != nullptr ? lead->GetState() : 0;
}

int CDiskFilePlayer::GetPlaySpeed()
{
    CPlayer* lead = Lead();
    return lead != nullptr ? lead->GetSpeedLevel() : 0;
}

bool CDiskFilePlayer::PlayerPause(int channel)
{
    CPlayer* player = Find(channel);
    if (player == nullptr)
        return false;
    const int state = player->GetState();
    if (state == CPlayer::kStopped || state == CPlayer::kPaused || state == 3) {
        LibWriteLog(0, "CDiskFilePlayer::PlayerPause", "port: %d, PlayerPause %d", channel, state);
        return false;
    }
    return player->Pause();
}

bool CDiskFilePlayer::PlayerContinue(int channel)
{
    CPlayer* player = Find(channel);
    if (player == nullptr || player->GetState() != CPlayer::kPaused)
        return false;
    return player->Continue();
}

bool CDiskFilePlayer::PlayerStop(int channel)
{
    CPlayer* player = Find(channel);
    if (player == nullptr)
        return false;
    m_soundChannel = -1;
    if (!Running(player->GetState()))
        return false;
    return player->Stop();
}

// The channel is remembered only once the sound is really open, so that the next start can restore
// it.
bool CDiskFilePlayer::OpenSound(int channel)
{
    CPlayer* player = Find(channel);
    if (player == nullptr || !Running(player->GetState()))
        return false;
    if (!player->OpenSound())
        return false;
    m_soundChannel = channel;
    return true;
}

bool CDiskFilePlayer::CloseSound(int channel)
{
    CPlayer* player = Find(channel);
    if (player == nullptr || !Running(player->GetState()))
        return false;
    m_soundChannel = -1;
    return player->CloseSound();
}

bool CDiskFilePlayer::IsSounding(int channel)
{
    CPlayer* player = Find(channel);
    return player != nullptr && player->IsSounding();
}

int CDiskFilePlayer::GetVolume(int channel)
{
    CPlayer* player = Find(channel);
    return player != nullptr ? player->GetVolume() : 0;
}

// Unlike the record controls, volume, colour and capture do not ask for a running player; it is
// enough that the channel has one.
bool CDiskFilePlayer::SetVolume(int channel, int volume)
{
    CPlayer* player = Find(channel);
    return player != nullptr && player->SetVolume(volume);
}

bool CDiskFilePlayer::StartRecord(int channel, const char* path, int x)
{
    CPlayer* player = Find(channel);
    if (player == nullptr || !Running(player->GetState()))
        return false;
    return player->StartDataRecord(path, x);
}

bool CDiskFilePlayer::StopRecord(int channel)
{
    CPlayer* player = Find(channel);
    if (player == nullptr || !Running(player->GetState()))
        return false;
    return player->StopDataRecord();
}

bool CDiskFilePlayer::IsRecording(int channel)
{
    CPlayer* player = Find(channel);
    return player != nullptr && player->IsRecording();
}

bool CDiskFilePlayer::CapturePic(int channel, const char* path, int type)
{
    CPlayer* player = Find(channel);
    return player != nullptr && player->CapturePic(path, type);
}

DISK_PLAY_COLOR CDiskFilePlayer::GetColor(int channel)
{
    // Returned as it is when the channel has no player, so a caller cannot tell these defaults
    // from real settings.
    DISK_PLAY_COLOR colour{50, 50, 50, 50};
    CPlayer* player = Find(channel);
    if (player != nullptr)
        player->GetColor(&colour);
    return colour;
}

bool CDiskFilePlayer::SetColor(int channel, DISK_PLAY_COLOR colour)
{
    CPlayer* player = Find(channel);
    return player != nullptr && player->SetColor(&colour);
}

// PlayIndex refuses a channel without an entry here. Binding again replaces the window for the
// next lookup.
bool CDiskFilePlayer::BindChannelWnd(int channel, HWND wnd)
{
    if (channel < 0 || wnd == nullptr)
        return false;
    std::lock_guard<std::recursive_mutex> guard(m_mapLock);
    m_windows[channel] = wnd;
    return true;
}

HWND CDiskFilePlayer::ChannelWnd(int channel) const
{
    std::lock_guard<std::recursive_mutex> guard(m_mapLock);
    auto it = m_windows.find(channel);
    return it != m_windows.end() ? it->second : nullptr;
}

// InfoTick needs both values, so a null user switches the reports off just as a null callback
// does.
void CDiskFilePlayer::SetInfoCallBack(DiskInfoCallback cb, void* user)
{
    m_infoCallback = cb;
    m_infoUser = user;
}

void CDiskFilePlayer::OnInfoTimer(void* self)
{
    static_cast<CDiskFilePlayer*>(self)->InfoTick();
}

void CDiskFilePlayer::InfoTick()
{
    const DiskInfoCallback callback = m_infoCallback.load();
    void* user = m_infoUser.load();
    if (callback == nullptr || user == nullptr)
        return;
    DISK_PLAY_INFO info{};
    {
        std::lock_guard<std::recursive_mutex> guard(m_mapLock);
        CPlayer* lead = Lead();
        DISK_FILE_DATETIME t{};
        int64_t stamp = 0;
        // Without a lead, or before the lead has a play time, this tick reports nothing.
        if (lead == nullptr || !lead->GetPlayTime(&t, &stamp))
            return;
        lead->GetInfo(&info);
        // A course below zero marks "no fix yet"; 0 is a valid course.
        // Another channel's fix is the one of the lead's time: that channel
        // may play seconds ahead (the lead is the one furthest behind).
        if (info.gps.course < 0.0f) {
            for (auto& [channel, player] : m_players) {
                DISK_PLAY_INFO other{};
                if (player != lead && Running(player->GetState()) &&
                    player->GetInfoAt(stamp, &other) && other.gps.course >= 0.0f) {
                    info = other;
                    break;
                }
            }
        }
        // Taking over another channel's info replaced the whole record, so the lead's time is
        // written last and the report carries it in both cases.
        info.time = t;
    }
    // Called after the lock is released: a callback that waits for another thread using this class
    // would otherwise deadlock.
    callback(-1, &info, user);
}
