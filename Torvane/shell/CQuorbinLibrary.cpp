/*
 * Passes each call of the interface to its Quorbin_ function, with arguments and result unchanged.
 * The play, sound, capture, record and colour calls and refresh() first take m_playerMutex; the
 * disk index, extraction and local folder calls go straight through. The lock ends with each
 * method, so a series of calls is not one step: another thread can get in between two of them.
 * Failures come back only as the library's own result, and nothing is checked, retried or logged
 * on the way.
 */
#include "CQuorbinLibrary.h"

// The static is built on the first call, which C++11 makes safe when several threads arrive
// together. The pointer stays owned here and must not be deleted.
CQuorbinLibrary* CQuorbinLibrary::instance()
{
    static CQuorbinLibrary library;
    return &library;
}

// Takes no lock, so the question does not wait for a play call that another thread has under way.
int CQuorbinLibrary::getLastError()
{
    return Quorbin_GetLastError();
}

void CQuorbinLibrary::writeLog(const char* func, const char* text, int level)
{
    Quorbin_WriteLog(func, text, level);
}

// Shares the lock with the play calls, so a refresh waits for a running start or stop and holds
// back later ones until it returns.
bool CQuorbinLibrary::refresh(bool full)
{
    std::lock_guard<std::mutex> guard(m_playerMutex);
    return Quorbin_Refresh(full);
}

int CQuorbinLibrary::getDiskNum()
{
    return Quorbin_GetDiskNum();
}

uint64_t CQuorbinLibrary::getDiskCap(int disk)
{
    return Quorbin_GetDiskCap(disk);
}

// Replaces the interface's default, which formats nothing and answers false; here the disk is
// really written.
bool CQuorbinLibrary::format(int disk, bool wipe)
{
    return Quorbin_Format(disk, wipe);
}

bool CQuorbinLibrary::getFileLastDate(int disk, DISK_FILE_DATE* out)
{
    return Quorbin_GetFileLastDate(disk, out);
}

bool CQuorbinLibrary::isDateExitRecord(int disk, DISK_FILE_DATE day)
{
    return Quorbin_IsDateExitRecord(disk, day);
}

bool CQuorbinLibrary::loadDiskFileByDate(int disk, DISK_FILE_DATE day)
{
    return Quorbin_LoadDiskFileByDate(disk, day);
}

bool CQuorbinLibrary::isLoadDiskFileByDate(int disk, DISK_FILE_DATE day)
{
    return Quorbin_IsLoadDiskFileByDate(disk, day);
}

// The position of the walk is not kept in this object; getNextChannel gets the same disk and day
// again and no previous channel.
int CQuorbinLibrary::getFirstChannel(int disk, DISK_FILE_DATE day)
{
    return Quorbin_GetFirstChannel(disk, day);
}

int CQuorbinLibrary::getNextChannel(int disk, DISK_FILE_DATE day)
{
    return Quorbin_GetNextChannel(disk, day);
}

// The finder is an opaque handle: the caller keeps it and hands it back to getFirstFile and
// getNextFile with the same kind of arguments.
void* CQuorbinLibrary::createFileFinder(int disk, int channel, DISK_FILE_DATE day, int video)
{
    return Quorbin_CreateFileFinder(disk, channel, day, video);
}

bool CQuorbinLibrary::getFirstFile(void* finder, int disk, int channel, DISK_FILE_DATE day,
                                   DISK_FILE_INFO* out)
{
    return Quorbin_GetFirstFile(finder, disk, channel, day, out);
}

bool CQuorbinLibrary::getNextFile(void* finder, int disk, int channel, DISK_FILE_DATE day,
                                  DISK_FILE_INFO* out)
{
    return Quorbin_GetNextFile(finder, disk, channel, day, out);
}

// buf stays the caller's memory and size is passed on unchecked, so it must not be larger than the
// buffer really is.
bool CQuorbinLibrary::getPicBuff(int disk, int partition, uint32_t firstCluster, char* buf,
                                 int size, int* outLen)
{
    return Quorbin_GetPicBuff(disk, partition, firstCluster, buf, size, outLen);
}

// With channelMask 0x5, channels 0 and 2 are asked about; an answer of 0x4 then says that channel
// 2 has no records.
uint32_t CQuorbinLibrary::queryChannelFileSize(int disk, uint32_t channelMask,
                                              const DISK_FILE_TIMESPAN* span)
{
    return Quorbin_QueryChannelFileSize(disk, channelMask, span);
}

// Runs without the player lock, so play controls do not wait for this call. cb and user go to the
// library as given, and nothing here keeps or frees them.
int CQuorbinLibrary::extractFile(int disk, uint32_t channelMask, uint32_t type,
                                 const DISK_FILE_TIMESPAN* span, const char* folder,
                                 DiskExtractProgress cb, void* user)
{
    return Quorbin_ExtractFile(disk, channelMask, type, span, folder, cb, user);
}

void* CQuorbinLibrary::addLocalDir(const char* folder)
{
    return Quorbin_AddLocalDir(folder);
}

// Takes the handle that addLocalDir returned; this class has no list of open folders to check it
// against.
bool CQuorbinLibrary::delLocalDir(void* localDir)
{
    return Quorbin_DelLocalDir(localDir);
}

bool CQuorbinLibrary::getLocalFileFirstDate(void* localDir, DISK_FILE_DATE* out)
{
    return Quorbin_GetLocalFileFirstDate(localDir, out);
}

bool CQuorbinLibrary::getLocalFileNextDate(void* localDir, DISK_FILE_DATE* inout)
{
    return Quorbin_GetLocalFileNextDate(localDir, inout);
}

int CQuorbinLibrary::getLocalFirstChannel(void* localDir, DISK_FILE_DATE day)
{
    return Quorbin_GetLocalFirstChannel(localDir, day);
}

int CQuorbinLibrary::getLocalNextChannel(void* localDir, DISK_FILE_DATE day)
{
    return Quorbin_GetLocalNextChannel(localDir, day);
}

void* CQuorbinLibrary::createLocalFileFinder(void* localDir, int channel, DISK_FILE_DATE day)
{
    return Quorbin_CreateLocalFileFinder(localDir, channel, day);
}

bool CQuorbinLibrary::getLocalFirstFile(void* finder, void* localDir, int channel,
                                        DISK_FILE_DATE day, DISK_FILE_INFO* out)
{
    return Quorbin_GetLocalFirstFile(finder, localDir, channel, day, out);
}

bool CQuorbinLibrary::getLocalNextFile(void* finder, void* localDir, int channel,
                                       DISK_FILE_DATE day, DISK_FILE_INFO* out)
{
    return Quorbin_GetLocalNextFile(finder, localDir, channel, day, out);
}

// Under the lock, so a channel's window cannot change in the middle of a start made through this
// object.
bool CQuorbinLibrary::bindChannelWnd(int channel, void* wnd)
{
    std::lock_guard<std::mutex> guard(m_playerMutex);
    return Quorbin_BindChannelWnd(channel, wnd);
}

// The one call of the play group without the lock, so setting the callback does not wait for a
// start or stop in progress.
bool CQuorbinLibrary::setInfoCallBack(DiskInfoCallback cb, void* user)
{
    return Quorbin_SetInfoCallBack(cb, user);
}

bool CQuorbinLibrary::startPlay(int disk, const DISK_FILE_DATETIME* at, uint32_t kindFilter,
                                uint32_t renderType, bool hwDecode)
{
    std::lock_guard<std::mutex> guard(m_playerMutex);
    return Quorbin_StartPlay(disk, at, kindFilter, renderType, hwDecode);
}

// Needs the same lock as startPlay: each start also stops channels, so two at once would interfere
// with each other's players.
bool CQuorbinLibrary::localStartPlay(void* localDir, const DISK_FILE_DATETIME* at,
                                     uint32_t kindFilter, uint32_t renderType, bool hwDecode)
{
    std::lock_guard<std::mutex> guard(m_playerMutex);
    return Quorbin_LocalStartPlay(localDir, at, kindFilter, renderType, hwDecode);
}

// The lock is held while the library waits for its callback thread. If the callback called a
// locked method here, it would wait for this lock and neither side could go on.
bool CQuorbinLibrary::stopPlay()
{
    std::lock_guard<std::mutex> guard(m_playerMutex);
    return Quorbin_StopPlay();
}

bool CQuorbinLibrary::pausePlay(bool pause)
{
    std::lock_guard<std::mutex> guard(m_playerMutex);
    return Quorbin_PausePlay(pause);
}

// Even a plain query takes the lock, so it can block for the length of a start or stop. The answer
// may be out of date once the lock is released.
int CQuorbinLibrary::getPlayStatus()
{
    std::lock_guard<std::mutex> guard(m_playerMutex);
    return Quorbin_GetPlayStatus();
}

int CQuorbinLibrary::getPlaySpeed()
{
    std::lock_guard<std::mutex> guard(m_playerMutex);
    return Quorbin_GetPlaySpeed();
}

bool CQuorbinLibrary::setPlaySpeed(int level)
{
    std::lock_guard<std::mutex> guard(m_playerMutex);
    return Quorbin_SetPlaySpeed(level);
}

bool CQuorbinLibrary::setPlayMode(int mode)
{
    std::lock_guard<std::mutex> guard(m_playerMutex);
    return Quorbin_SetPlayMode(mode);
}

bool CQuorbinLibrary::setNextFrame(bool on)
{
    std::lock_guard<std::mutex> guard(m_playerMutex);
    return Quorbin_SetNextFrame(on);
}

bool CQuorbinLibrary::setPrevFrame()
{
    std::lock_guard<std::mutex> guard(m_playerMutex);
    return Quorbin_SetPrevFrame();
}

bool CQuorbinLibrary::openSound(int channel)
{
    std::lock_guard<std::mutex> guard(m_playerMutex);
    return Quorbin_OpenSound(channel);
}

// The result already tells whether sound was on, which saves a separate isSounding call that
// another thread could overtake.
bool CQuorbinLibrary::closeSound(int channel)
{
    std::lock_guard<std::mutex> guard(m_playerMutex);
    return Quorbin_CloseSound(channel);
}

bool CQuorbinLibrary::isSounding(int channel)
{
    std::lock_guard<std::mutex> guard(m_playerMutex);
    return Quorbin_IsSounding(channel);
}

int CQuorbinLibrary::getVolume(int channel)
{
    std::lock_guard<std::mutex> guard(m_playerMutex);
    return Quorbin_GetVolume(channel);
}

// No range check here; volume reaches the library as the caller gave it.
bool CQuorbinLibrary::setVolume(int channel, int volume)
{
    std::lock_guard<std::mutex> guard(m_playerMutex);
    return Quorbin_SetVolume(channel, volume);
}

bool CQuorbinLibrary::capturePic(int channel, int type, const char* path)
{
    std::lock_guard<std::mutex> guard(m_playerMutex);
    return Quorbin_CapturePic(channel, type, path);
}

bool CQuorbinLibrary::startRecord(int channel, const char* path)
{
    std::lock_guard<std::mutex> guard(m_playerMutex);
    return Quorbin_StartRecord(channel, path);
}

bool CQuorbinLibrary::stopRecord(int channel)
{
    std::lock_guard<std::mutex> guard(m_playerMutex);
    return Quorbin_StopRecord(channel);
}

bool CQuorbinLibrary::isRecording(int channel)
{
    std::lock_guard<std::mutex> guard(m_playerMutex);
    return Quorbin_IsRecording(channel);
}

bool CQuorbinLibrary::getColor(int channel, DISK_PLAY_COLOR* out)
{
    std::lock_guard<std::mutex> guard(m_playerMutex);
    return Quorbin_GetColor(channel, out);
}

// Changing one colour value takes getColor and then setColor, two separate locks; a setColor from
// another thread in between would be overwritten.
bool CQuorbinLibrary::setColor(int channel, const DISK_PLAY_COLOR* in)
{
    std::lock_guard<std::mutex> guard(m_playerMutex);
    return Quorbin_SetColor(channel, in);
}
