#include "api/CDiskFilePlayer.h"

#include "api/CDiskFileReader.h"

// No channel player exists yet: every control answers as for an empty
// player map, and StartPlay finds no disk or folder to play.

namespace {
CDiskFilePlayer* g_player = nullptr;
}

CDiskFilePlayer* CDiskFilePlayer::GetInstance()
{
    if (g_player == nullptr)
        g_player = new CDiskFilePlayer();
    return g_player;
}

void CDiskFilePlayer::ReleaseInstance()
{
    delete g_player;
    g_player = nullptr;
}

CDiskFilePlayer::~CDiskFilePlayer()
{
    StopPlay();
}

bool CDiskFilePlayer::StartPlay(int disk, const DISK_FILE_DATETIME* at, uint32_t, uint32_t, bool)
{
    if (at == nullptr || CDiskFileReader::GetInstance()->FindDisk(disk) == nullptr)
        return false;
    return false;
}

bool CDiskFilePlayer::LocalStartPlay(void* localDir, const DISK_FILE_DATETIME* at, uint32_t,
                                     uint32_t, bool)
{
    if (at == nullptr || CDiskFileReader::GetInstance()->FindLocalDir(localDir) == nullptr)
        return false;
    return false;
}

bool CDiskFilePlayer::StopPlay()
{
    return true;
}

bool CDiskFilePlayer::PausePlay()
{
    return false;
}

bool CDiskFilePlayer::ContinuePlay()
{
    return false;
}

bool CDiskFilePlayer::SetPlaySpeed(int)
{
    return false;
}

bool CDiskFilePlayer::SetPlayMode(int)
{
    return true;
}

bool CDiskFilePlayer::PlayerSynNextFrame(bool)
{
    return false;
}

bool CDiskFilePlayer::PlayerSynPrevFrame()
{
    return false;
}

int CDiskFilePlayer::GetPlayStatus()
{
    return 0;
}

int CDiskFilePlayer::GetPlaySpeed()
{
    return 0;
}

bool CDiskFilePlayer::OpenSound(int)
{
    return false;
}

bool CDiskFilePlayer::CloseSound(int)
{
    return false;
}

bool CDiskFilePlayer::IsSounding(int)
{
    return false;
}

int CDiskFilePlayer::GetVolume(int)
{
    return 0;
}

bool CDiskFilePlayer::SetVolume(int, int)
{
    return false;
}

bool CDiskFilePlayer::StartRecord(int, const char*, int)
{
    return false;
}

bool CDiskFilePlayer::StopRecord(int)
{
    return false;
}

bool CDiskFilePlayer::IsRecording(int)
{
    return false;
}

bool CDiskFilePlayer::CapturePic(int, const char*, int)
{
    return false;
}

DISK_PLAY_COLOR CDiskFilePlayer::GetColor(int)
{
    return DISK_PLAY_COLOR{50, 50, 50, 50};
}

bool CDiskFilePlayer::SetColor(int, DISK_PLAY_COLOR)
{
    return false;
}

bool CDiskFilePlayer::BindChannelWnd(int channel, HWND wnd)
{
    if (channel < 0 || wnd == nullptr)
        return false;
    m_windows[channel] = wnd;
    return true;
}

HWND CDiskFilePlayer::ChannelWnd(int channel) const
{
    auto it = m_windows.find(channel);
    return it != m_windows.end() ? it->second : nullptr;
}

void CDiskFilePlayer::SetInfoCallBack(DiskInfoCallback cb, void* user)
{
    m_infoCallback = cb;
    m_infoUser = user;
}
