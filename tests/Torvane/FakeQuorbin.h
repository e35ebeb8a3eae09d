// A scripted stand-in for libQuorbin behind CQuorbinApi: disks and local
// folders are described by the test, the record index, finders, play and
// refresh behave as the library's do. Every call is logged; a call can be
// held until the test lets it go. Thread-safe.
#pragma once

#include "CQuorbinApi.h"

#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class FakeQuorbin final : public CQuorbinApi {
public:
    struct ChannelFiles {
        std::vector<DISK_FILE_INFO> videos;
        std::vector<DISK_FILE_INFO> pictures;
    };
    // day key -> channel -> files
    using Days = std::map<uint32_t, std::map<int, ChannelFiles>>;

    static uint32_t key(int year, int month, int day) { return year * 10000 + month * 100 + day; }
    static uint32_t key(const DISK_FILE_DATE& d) { return key(d.year, d.month, d.day); }
    static DISK_FILE_INFO file(int hour, int minute, int second, int endHour, int endMinute,
                               int endSecond, int kind = 0, int av = DISK_FILE_AV_VIDEO,
                               uint32_t cluster = 0);

    // Script: the disk's files and the local folders (by path).
    void addDiskFile(int year, int month, int day, int channel, const DISK_FILE_INFO& info);
    void addLocalFile(const std::string& folder, int year, int month, int day, int channel,
                      DISK_FILE_INFO info);
    void setDiskCount(int count);
    // The disk's capacity in sectors and what format answers.
    void setDiskCap(uint64_t sectors);
    void setFormatResult(bool ok);
    void setLastError(int code);
    // refresh answers whether a disk is there (else always true); the
    // argument of the last refresh.
    void setRefreshFollowsDisks(bool follows);
    bool lastRefreshFull() const;
    // start plays fail from now on (or work again).
    void setPlayFails(bool fails);
    // GetPlayStatus answers status from now on (-1: from the play state).
    void setPlayStatus(int status);
    // Captures succeed without a play, written as a small file at the path.
    void setCaptureWrites(bool writes);
    // GetPicBuff reads every file whole (fills the buffer) or fails.
    void setFilesRead(bool whole);
    // StopRecord answers saved from now on (false: the clip held nothing).
    void setStopRecordSaves(bool saved);
    // Channels count as playing (for sound) without a start.
    void setPlaying(bool playing);

    // The next call of that name (e.g. "LoadDiskFileByDate") waits until
    // release(); waitHeld() returns once it waits.
    void hold(const std::string& call);
    void waitHeld();
    void release();

    // Calls made so far, "Name" or "Name args".
    std::vector<std::string> calls() const;
    int count(const std::string& name) const;
    void clearCalls();
    bool playing() const;
    std::set<void*> openDirs() const;

    int getLastError() override;
    void writeLog(const char* func, const char* text, int level) override;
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
    uint32_t queryChannelFileSize(int disk, uint32_t channelMask,
                                  const DISK_FILE_TIMESPAN* span) override;
    // Answers setExtractResult's value (1 unless set) and keeps the
    // callback, which the test then drives with reportExtract().
    int extractFile(int disk, uint32_t channelMask, uint32_t type, const DISK_FILE_TIMESPAN* span,
                    const char* folder, DiskExtractProgress cb, void* user) override;
    void setExtractResult(int result);
    void reportExtract(int value);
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
    struct Finder {
        const std::vector<DISK_FILE_INFO>* files = nullptr;
        size_t next = 0;
    };
    struct OpenDir {
        std::string folder;
        Days days;
        std::map<uint32_t, int> channelCursor;
    };

    // Logs the call and waits while it is held; lock is held on return.
    void enter(std::unique_lock<std::mutex>& lock, const std::string& name,
               const std::string& args = {});
    bool diskOk(int disk);
    OpenDir* dir(void* handle);
    void* makeFinder(const std::vector<DISK_FILE_INFO>* files);
    bool step(void* finder, bool first, DISK_FILE_INFO* out);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_holdName;
    bool m_held = false;
    bool m_releasing = false;

    std::vector<std::string> m_calls;
    int m_lastError = 0;
    int m_diskCount = 1;
    Days m_disk;
    std::set<uint32_t> m_loaded;
    std::map<uint32_t, int> m_channelCursor;
    std::map<std::string, Days> m_folders;
    std::map<void*, std::unique_ptr<OpenDir>> m_dirs;
    std::list<Finder> m_finders;
    bool m_playFails = false;
    uint64_t m_diskCap = 0;
    bool m_formatResult = true;
    bool m_refreshFollowsDisks = false;
    bool m_lastRefreshFull = true;
    int m_extractResult = 1;
    DiskExtractProgress m_extractCb = nullptr;
    void* m_extractUser = nullptr;
    bool m_playing = false;
    int m_speed = 0;
    std::map<int, bool> m_sound;
    std::map<int, int> m_volume;
    int m_playStatus = -1;
    bool m_captureWrites = false;
    bool m_filesRead = false;
    std::map<int, bool> m_recording;
    bool m_stopRecordSaves = true;
};
