// CQuorbinApi on the real libQuorbin. The library leaves it to its caller
// to serialise calls into the channel players: every play, sound, volume,
// record, capture and colour call and Quorbin_Refresh (which stops play)
// runs under one lock, held only for the call. The library's info callback
// must not call these: Quorbin_StopPlay waits for the thread it runs on.
#pragma once

#include "CQuorbinApi.h"

#include <mutex>

// Apart from the lock it has no state: handles, dates and channels are not remembered between
// calls, so callers keep whatever they must pass back later.
class CQuorbinLibrary final : public CQuorbinApi {
public:
    // Never null. Code that calls this directly gets the real library even while
    // CQuorbinApi::setInstance has another object in place; CQuorbinApi::instance() respects that
    // choice.
    static CQuorbinLibrary* instance();

    int getLastError() override;
    void writeLog(const char* func, const char* text, int level) override;

    // The only disk call that takes m_playerMutex.
    bool refresh(bool full) override;
    int getDiskNum() override;
    uint64_t getDiskCap(int disk) override;
    bool format(int disk, bool wipe) override;

    bool getFileLastDate(int disk, DISK_FILE_DATE* out) override;
    bool isDateExitRecord(int disk, DISK_FILE_DATE day) override;
    bool loadDiskFileByDate(int disk, DISK_FILE_DATE day) override;
    bool isLoadDiskFileByDate(int disk, DISK_FILE_DATE day) override;
    int getFirstChannel(int disk, DISK_FILE_DATE day) override;
    int getNextChannel(int disk, DISK_FILE_DATE day) override;
    void* createFileFinder(int disk, int channel, DISK_FILE_DATE day, int video) override;
    bool getFirstFile(void* finder, int disk, int channel, DISK_FILE_DATE day,
                      DISK_FILE_INFO* out) override;
    bool getNextFile(void* finder, int disk, int channel, DISK_FILE_DATE day,
                     DISK_FILE_INFO* out) override;
    bool getPicBuff(int disk, int partition, uint32_t firstCluster, char* buf, int size,
                    int* outLen) override;

    // This and extractFile replace interface defaults that answer 0xFFFFFFFF and -1, so a scripted
    // object without them reports failure while this one does the work.
    uint32_t queryChannelFileSize(int disk, uint32_t channelMask,
                                  const DISK_FILE_TIMESPAN* span) override;
    int extractFile(int disk, uint32_t channelMask, uint32_t type, const DISK_FILE_TIMESPAN* span,
                    const char* folder, DiskExtractProgress cb, void* user) override;
    // The returned handle is the localDir argument of the other local calls, localStartPlay
    // included.
    void* addLocalDir(const char* folder) override;
    bool delLocalDir(void* localDir) override;
    bool getLocalFileFirstDate(void* localDir, DISK_FILE_DATE* out) override;
    bool getLocalFileNextDate(void* localDir, DISK_FILE_DATE* inout) override;
    int getLocalFirstChannel(void* localDir, DISK_FILE_DATE day) override;
    int getLocalNextChannel(void* localDir, DISK_FILE_DATE day) override;
    void* createLocalFileFinder(void* localDir, int channel, DISK_FILE_DATE day) override;
    bool getLocalFirstFile(void* finder, void* localDir, int channel, DISK_FILE_DATE day,
                           DISK_FILE_INFO* out) override;
    bool getLocalNextFile(void* finder, void* localDir, int channel, DISK_FILE_DATE day,
                          DISK_FILE_INFO* out) override;

    bool bindChannelWnd(int channel, void* wnd) override;
    bool setInfoCallBack(DiskInfoCallback cb, void* user) override;
    // Both starts hold the lock until the library returns, so status queries from other threads
    // wait that long.
    bool startPlay(int disk, const DISK_FILE_DATETIME* at, uint32_t kindFilter,
                   uint32_t renderType, bool hwDecode) override;
    bool localStartPlay(void* localDir, const DISK_FILE_DATETIME* at, uint32_t kindFilter,
                        uint32_t renderType, bool hwDecode) override;
    bool stopPlay() override;
    bool pausePlay(bool pause) override;
    int getPlayStatus() override;
    int getPlaySpeed() override;
    bool setPlaySpeed(int level) override;
    bool setPlayMode(int mode) override;
    bool setNextFrame(bool on) override;
    bool setPrevFrame() override;

    bool openSound(int channel) override;
    bool closeSound(int channel) override;
    bool isSounding(int channel) override;
    int getVolume(int channel) override;
    bool setVolume(int channel, int volume) override;
    bool capturePic(int channel, int type, const char* path) override;
    bool startRecord(int channel, const char* path) override;
    bool stopRecord(int channel) override;
    bool isRecording(int channel) override;
    bool getColor(int channel, DISK_PLAY_COLOR* out) override;
    bool setColor(int channel, const DISK_PLAY_COLOR* in) override;

private:
    // Private, so that instance() makes the only object. A second one would have its own mutex,
    // and calls through the two would no longer exclude each other.
    CQuorbinLibrary() = default;

    // Guards the library's players, not a member of this class, so it works only for calls made
    // through this object. It is not recursive: a method that holds it must not call another
    // locking method here. A new override that reaches the players has to take it too.
    std::mutex m_playerMutex;
};
