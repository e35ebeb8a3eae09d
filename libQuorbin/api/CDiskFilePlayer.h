// The channel player: one player per channel, one caller window per channel,
// the play controls fanned out to all players, and the info callback.
#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include "Quorbin.h"
#include "hwPlay/CSuperTimer.h"

class CPlayer;
class CChannelDayFiles;

class CDiskFilePlayer {
public:
    static CDiskFilePlayer* GetInstance();
    static void ReleaseInstance();

    // Stops every channel player and the info timer before it returns.
    virtual ~CDiskFilePlayer();

    bool StartPlay(int disk, const DISK_FILE_DATETIME* at, uint32_t kindFilter,
                   uint32_t renderType, bool hwDecode);
    bool LocalStartPlay(void* localDir, const DISK_FILE_DATETIME* at, uint32_t kindFilter,
                        uint32_t renderType, bool hwDecode);

    bool StopPlay();
    bool PausePlay();
    bool ContinuePlay();
    bool SetPlaySpeed(int level);
    bool SetPlayMode(int mode);
    bool PlayerSynNextFrame(bool on);
    bool PlayerSynPrevFrame();
    int GetPlayStatus();
    int GetPlaySpeed();

    bool OpenSound(int channel);
    bool CloseSound(int channel);
    bool IsSounding(int channel);
    int GetVolume(int channel);
    bool SetVolume(int channel, int volume);
    bool StartRecord(int channel, const char* path, int x);
    bool StopRecord(int channel);
    bool IsRecording(int channel);
    bool CapturePic(int channel, const char* path, int type);
    DISK_PLAY_COLOR GetColor(int channel);
    bool SetColor(int channel, DISK_PLAY_COLOR colour);

    bool BindChannelWnd(int channel, HWND wnd);
    HWND ChannelWnd(int channel) const;
    void SetInfoCallBack(DiskInfoCallback cb, void* user);

    bool PlayerPause(int channel);
    bool PlayerContinue(int channel);
    bool PlayerStop(int channel);

private:
    CDiskFilePlayer();

    // Plays one channel of the day from the time; the day index comes from
    // a disk or a folder.
    bool PlayerPlay(int disk, int channel, const DISK_FILE_DATETIME* at, uint32_t kindFilter,
                    uint32_t renderType, bool hwDecode);
    bool LocalPlayerPlay(void* localDir, int channel, const DISK_FILE_DATETIME* at,
                         uint32_t kindFilter, uint32_t renderType, bool hwDecode);
    bool PlayIndex(CChannelDayFiles* index, int channel, const DISK_FILE_DATETIME* at,
                   uint32_t kindFilter, uint32_t renderType, bool hwDecode, bool stopStepBack);
    // Stops every player not in started (channels played by this start).
    void StopOthers(const std::map<int, bool>& started);
    // Starts every channel of the source (a disk or a folder) that has files
    // on the day of at, stops the others, and restarts sound and the timer.
    template <class Source, class PlayChannel>
    bool StartChannels(Source* source, const DISK_FILE_DATETIME* at, bool local,
                       PlayChannel play);
    // Runs control(channel, player) on every player of the current play (a
    // stopped one is a channel the last start did not play, or one stopped
    // since): the AND of the results, false when no player is in play.
    template <class Control>
    bool EachInPlay(Control control);
    CPlayer* Find(int channel) const;
    CPlayer* Lead() const;
    static void OnInfoTimer(void* self);
    void InfoTick();

    std::atomic<DiskInfoCallback> m_infoCallback{nullptr};
    std::atomic<void*> m_infoUser{nullptr};
    std::map<int, CPlayer*> m_players;
    std::map<int, HWND> m_windows;
    // Guards the player map against the info timer's thread.
    mutable std::recursive_mutex m_mapLock;
    CSuperTimer m_infoTimer;
    DISK_FILE_DATE m_playDate{};
    bool m_local = false;
    int m_soundChannel = -1;
    // The play mode last set: a player made later plays in it too.
    std::atomic<int> m_playMode{0};
};
