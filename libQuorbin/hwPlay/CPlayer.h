// One channel of one day: its video files in start order and the play thread
// that reads the current file in 64 KiB pieces, splits it into frames and
// feeds them into the engine port whose number is the channel. Moves to the
// next file at the end of each and repositions on request. The controls are
// forwarded to the port.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "Corsane.h"
#include "Quorbin.h"
#include "hwPlay/OSThreadForH264Play.h"

class CChannelDayFiles;
class CDrawTarget;
class CFSFileEx;

class CPlayer {
public:
    enum State : int {
        kStopped = 0,
        kPlaying = 1,
        kPaused = 2,
        kFrameStep = 5,
        kStepBack = 6,
    };

    explicit CPlayer(bool hwDecode);
    ~CPlayer();
    CPlayer(const CPlayer&) = delete;
    CPlayer& operator=(const CPlayer&) = delete;

    // False unless both are given and no play thread runs. Copies the
    // index's video files.
    bool SetSource(HWND window, CChannelDayFiles* index);
    // Positions at the file holding the time (or the next one after it) and
    // starts the play thread when it does not run. alarmFilter 0 plays every
    // file, another value only files of that kind. False when no file fits
    // or the thread cannot be started.
    bool PlayAtTime(uint16_t hour, uint16_t minute, uint16_t second, uint32_t alarmFilter);
    // Stops the play thread (waits for it) and the port.
    bool Stop();
    // Tells the play thread to stop without waiting for it, so that several
    // channels stop side by side; Stop follows.
    void RequestStop();
    bool Pause();
    bool Continue();
    // On while playing, stepping or paused (the step goes on from the
    // picture shown): one picture more; off plays on.
    bool SetFrameStep(bool on);
    // Only marks the state: no frame plays backwards.
    bool StepBack();
    bool SetSpeed(int level);
    int GetSpeedLevel() const { return m_speedLevel.load(); }
    bool SetVolume(int volume);
    int GetVolume() const;
    bool OpenSound();
    bool CloseSound();
    bool CapturePic(const char* path, int type);
    bool StartDataRecord(const char* path, int unused);
    bool StopDataRecord();
    // The play position in calendar time; false while a reposition is
    // pending or before the port shows a picture of the new position.
    // stamp (when given) gets the same time as calendar seconds.
    bool GetPlayTime(DISK_FILE_DATETIME* out, int64_t* stamp = nullptr);
    bool GetInfo(DISK_PLAY_INFO* out);
    // The info record of the time given (a calendar stamp) rather than of
    // the picture this player shows: the latest one not after it, no more
    // than kInfoStaleSeconds older; before any, one at most a second later
    // (the first record of a position). False when none is known.
    bool GetInfoAt(int64_t stamp, DISK_PLAY_INFO* out);
    void GetColor(DISK_PLAY_COLOR* out);
    bool SetColor(const DISK_PLAY_COLOR* colour);
    void SetPlayMode(int mode);
    bool SetModeFlagOne();
    bool SetModeFlagTwo();
    bool ClearModeFlag();
    int GetState() const { return m_state.load(); }
    // Whether the play thread runs (it may end by itself at the day's end).
    bool IsRunning() const { return m_running.load(); }
    // Whether the play thread ended by itself because its file could not be
    // read (a cut-short or failing disk), not at the day's end; file gets
    // the file. Cleared by the next start and by Stop.
    bool EndedOnFailedRead(DISK_FILE_INFO* file = nullptr);
    bool IsSounding() const { return m_soundOn.load(); }
    bool IsRecording() const;
    uint32_t GetKey() const { return m_key.load(); }
    // The day index given to SetSource (a disk's and a folder's index of
    // the same day share the key).
    const CChannelDayFiles* Source() const { return m_source; }
    int Port() const { return m_port; }
    void SetHwDecode(bool on) { m_hwDecode = on; }
    void SetRenderType(int type) { m_renderType = type; }

    // Creates the folders named before each separator of path.
    static void CreateFolders(const char* path);
    // "x4", "x1/2", or empty for level 0.
    static std::string SpeedText(int level);

private:
    static uint32_t ThreadProc(void* context);
    static void InfoFrameCallProc(int port, int timeStamp, const char* text, int length,
                                  void* user);
    static void DrawSpeed(uint32_t port, CDrawTarget* target, void* user, int hExtent, int vExtent,
                          int picWidth, int picHeight);

    bool StartThread();
    void PlayProcV2();
    // Under m_lock: sets the current file; false when none fits.
    bool FindFile(uint16_t hour, uint16_t minute, uint16_t second);
    bool NextFile();
    bool Matches(const DISK_FILE_INFO& file) const;
    bool OpenFile(CFSFileEx& reader, const DISK_FILE_INFO& file);
    void Reposition(CFSFileEx& reader, const DISK_FILE_INFO& file, uint16_t hour,
                    uint16_t minute, uint16_t second);
    void NewParser();
    // Feeds one frame to the port, retrying while it refuses. False when a
    // stop or reposition request ends the wait.
    bool Feed(const H264_PARSER_FRAME* frame);
    // Paused, with a picture on the port: reading waits. On the reading
    // thread only.
    bool ReadingHeld();
    bool RepositionPending() const { return m_requested.load() != m_handled.load(); }
    // Sleeps until a continue, stop or reposition request.
    void WaitWhilePaused();
    // After the input ended: waits until the port has shown every picture
    // fed (true) or a stop (true) or reposition (false) is asked.
    bool WaitUntilPlayedOut();
    void ResetInfo();

    H264_PARSER_HANDLE m_parser = nullptr;  // the play thread's once it runs
    HWND m_window = nullptr;
    const CChannelDayFiles* m_source = nullptr;
    int m_port = 0;

    std::mutex m_lock;  // the file list, the target and the filter
    std::vector<DISK_FILE_INFO> m_files;
    size_t m_current = 0;  // m_files.size(): none
    uint16_t m_targetHour = 0, m_targetMinute = 0, m_targetSecond = 0;
    uint32_t m_alarmFilter = 0;

    std::atomic<uint32_t> m_key{0};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_portOpen{false};  // opened by this player's play thread
    // The settings the open port was built with (play thread only).
    int m_openRenderType = -1;
    bool m_openHwDecode = false;
    HWND m_openWindow = nullptr;
    // A reposition is pending while the play thread has not handled the
    // last request.
    std::atomic<uint32_t> m_requested{0}, m_handled{0};
    std::atomic<int> m_speedLevel{0};
    std::atomic<bool> m_soundOn{false};
    int m_volume = 75;
    std::atomic<bool> m_recording{false};
    std::atomic<int> m_state{kStopped};
    std::atomic<bool> m_endedOnFailedRead{false};
    DISK_FILE_INFO m_failedFile{};  // under m_lock
    std::atomic<int> m_syncMode{0};
    std::atomic<int> m_frameFilter{0};

    // The info records parsed ahead of the play position, by time stamp
    // (oldest first), and the one of the position shown.
    static constexpr size_t kInfoAhead = 256;
    // Records already passed, kept for GetInfoAt (one comes a second).
    static constexpr size_t kInfoPast = 16;
    static constexpr int64_t kInfoStaleSeconds = 2;
    std::mutex m_infoLock;
    std::deque<std::pair<uint32_t, DISK_PLAY_INFO>> m_infoAhead;
    std::deque<std::pair<uint32_t, DISK_PLAY_INFO>> m_infoPast;  // ends with m_info's
    DISK_PLAY_INFO m_info{};
    bool m_infoValid = false;  // m_info holds a record of this position
    // Under m_infoLock: the oldest record ahead becomes the current one.
    void TakeInfoAhead();
    // Under m_infoLock: moves on to the record of the picture shown.
    void FollowInfo(int64_t now);

    // After a reposition: the time stamp of the first key frame fed and of
    // the latest video frame fed (0 until then). The port's time counts
    // once it lies between them.
    std::atomic<int64_t> m_firstFed{0}, m_lastFed{0};
    bool m_portShows = false;  // the port showed a picture since the start or reposition
    std::atomic<bool> m_timeGate{false};
    // The second of the day asked by the last reposition, until the first
    // key frame after it is fed (-1: none). Play thread only.
    int32_t m_showFromSecond = -1;

    std::atomic<int> m_renderType{1};
    COSThreadForH264Play m_thread;
    std::atomic<bool> m_keySeen{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_hwDecode{false};
    std::atomic<bool> m_frameStepMode{false};
    std::atomic<bool> m_stepFlag{false};

    std::mutex m_napLock;
    std::condition_variable m_napWake;

    // The open file: its name for a folder file, else its first cluster.
    std::string m_openName;
    bool m_diskOpen = false;
    uint32_t m_openCluster = 0;
    int m_openDisk = -1, m_openPartition = -1;
};
