// The channel player: one player per channel, one caller window per channel,
// the play controls fanned out to all players, and the info callback.
#pragma once

#include <map>

#include "Quorbin.h"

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

private:
    CDiskFilePlayer() = default;

    DiskInfoCallback m_infoCallback = nullptr;
    void* m_infoUser = nullptr;
    std::map<int, HWND> m_windows;
    DISK_FILE_DATE m_playDate{};
    bool m_local = false;
    int m_soundChannel = -1;
};
