// The program's seam over libQuorbin: every Quorbin_ call that the main
// window, the panes and the record worker make goes through one object of
// this interface, so that tests can put a scripted library in its place.
// Qt-free; callable from any thread.
#pragma once

#include "Quorbin.h"

#include <cstdint>

class CQuorbinApi {
public:
    virtual ~CQuorbinApi() = default;

    // The object in use: the one set last, else the real library.
    static CQuorbinApi* instance();
    // Puts api in place of the real library (nullptr: back to it).
    static void setInstance(CQuorbinApi* api);

    virtual int getLastError() = 0;
    virtual void writeLog(const char* func, const char* text, int level) = 0;

    // Disks; refresh stops every play.
    virtual bool refresh(bool full) = 0;
    virtual int getDiskNum() = 0;
    // Capacity in 512-byte sectors (~0: no such disk); format or, with
    // wipe, wipe the partition information and format.
    virtual uint64_t getDiskCap(int disk)
    {
        (void)disk;
        return ~uint64_t{0};
    }
    virtual bool format(int disk, bool wipe)
    {
        (void)disk, (void)wipe;
        return false;
    }

    // Record index of a disk.
    virtual bool getFileLastDate(int disk, DISK_FILE_DATE* out) = 0;
    virtual bool isDateExitRecord(int disk, DISK_FILE_DATE day) = 0;
    virtual bool loadDiskFileByDate(int disk, DISK_FILE_DATE day) = 0;
    virtual bool isLoadDiskFileByDate(int disk, DISK_FILE_DATE day) = 0;
    virtual int getFirstChannel(int disk, DISK_FILE_DATE day) = 0;
    virtual int getNextChannel(int disk, DISK_FILE_DATE day) = 0;
    // video: 1 the video files, 0 the pictures.
    virtual void* createFileFinder(int disk, int channel, DISK_FILE_DATE day, int video) = 0;
    virtual bool getFirstFile(void* finder, int disk, int channel, DISK_FILE_DATE day,
                              DISK_FILE_INFO* out) = 0;
    virtual bool getNextFile(void* finder, int disk, int channel, DISK_FILE_DATE day,
                             DISK_FILE_INFO* out) = 0;
    virtual bool getPicBuff(int disk, int partition, uint32_t firstCluster, char* buf, int size,
                            int* outLen) = 0;

    // Extraction: bit n of the answer set for each requested channel without
    // records on the span's loaded days (0xFFFFFFFF: no such disk); the job
    // answers as Quorbin_ExtractFile does (0 while one still runs).
    virtual uint32_t queryChannelFileSize(int disk, uint32_t channelMask,
                                          const DISK_FILE_TIMESPAN* span)
    {
        (void)disk, (void)channelMask, (void)span;
        return 0xFFFFFFFFu;
    }
    virtual int extractFile(int disk, uint32_t channelMask, uint32_t type,
                            const DISK_FILE_TIMESPAN* span, const char* folder,
                            DiskExtractProgress cb, void* user)
    {
        (void)disk, (void)channelMask, (void)type, (void)span, (void)folder, (void)cb, (void)user;
        return -1;
    }
    // Local backup folders.
    virtual void* addLocalDir(const char* folder) = 0;
    virtual bool delLocalDir(void* localDir) = 0;
    virtual bool getLocalFileFirstDate(void* localDir, DISK_FILE_DATE* out) = 0;
    virtual bool getLocalFileNextDate(void* localDir, DISK_FILE_DATE* inout) = 0;
    virtual int getLocalFirstChannel(void* localDir, DISK_FILE_DATE day) = 0;
    virtual int getLocalNextChannel(void* localDir, DISK_FILE_DATE day) = 0;
    virtual void* createLocalFileFinder(void* localDir, int channel, DISK_FILE_DATE day) = 0;
    virtual bool getLocalFirstFile(void* finder, void* localDir, int channel, DISK_FILE_DATE day,
                                   DISK_FILE_INFO* out) = 0;
    virtual bool getLocalNextFile(void* finder, void* localDir, int channel, DISK_FILE_DATE day,
                                  DISK_FILE_INFO* out) = 0;

    // Play. Both starts stop every channel they do not start.
    virtual bool bindChannelWnd(int channel, void* wnd) = 0;
    virtual bool setInfoCallBack(DiskInfoCallback cb, void* user) = 0;
    virtual bool startPlay(int disk, const DISK_FILE_DATETIME* at, uint32_t kindFilter,
                           uint32_t renderType, bool hwDecode) = 0;
    virtual bool localStartPlay(void* localDir, const DISK_FILE_DATETIME* at,
                                uint32_t kindFilter, uint32_t renderType, bool hwDecode) = 0;
    // The result means nothing.
    virtual bool stopPlay() = 0;
    virtual bool pausePlay(bool pause) = 0;
    virtual int getPlayStatus() = 0;
    virtual int getPlaySpeed() = 0;
    virtual bool setPlaySpeed(int level) = 0;
    virtual bool setPlayMode(int mode) = 0;
    virtual bool setNextFrame(bool on) = 0;
    virtual bool setPrevFrame() = 0;

    // Sound (closeSound answers whether it switched sound off), volume
    // (75 until set), capture, record, colour.
    virtual bool openSound(int channel) = 0;
    virtual bool closeSound(int channel) = 0;
    virtual bool isSounding(int channel) = 0;
    virtual int getVolume(int channel) = 0;
    virtual bool setVolume(int channel, int volume) = 0;
    virtual bool capturePic(int channel, int type, const char* path) = 0;
    virtual bool startRecord(int channel, const char* path) = 0;
    virtual bool stopRecord(int channel) = 0;
    virtual bool isRecording(int channel) = 0;
    virtual bool getColor(int channel, DISK_PLAY_COLOR* out) = 0;
    virtual bool setColor(int channel, const DISK_PLAY_COLOR* in) = 0;
};
