// One recorder disk and its per-day record index.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>

#include "Quorbin.h"

class CChannelDayFiles;

class CDisk {
public:
    CDisk(int index, bool newDisk);
    virtual ~CDisk();
    CDisk(const CDisk&) = delete;
    CDisk& operator=(const CDisk&) = delete;

    // Learns the disk's time range from its partitions' blocks.
    bool InitDisk();
    bool CleanUp();

    bool LoadDiskFileByDate(DISK_FILE_DATE day, int streamType);
    bool IsLoadDiskFileByDate(DISK_FILE_DATE day);
    bool IsDateExitRecord(DISK_FILE_DATE day, int streamType);
    bool GetFileFirstDate(DISK_FILE_DATE* out);
    bool GetFileNextDate(DISK_FILE_DATE* out);
    bool GetFileLastDate(DISK_FILE_DATE* out);
    int GetFirstChannel(DISK_FILE_DATE day);
    int GetNextChannel(DISK_FILE_DATE day);
    void* CreateFileFinder(int channel, DISK_FILE_DATE day, int video);
    bool GetFirstFile(void* finder, int channel, DISK_FILE_DATE day, DISK_FILE_INFO* out);
    bool GetNextFile(void* finder, int channel, DISK_FILE_DATE day, DISK_FILE_INFO* out);
    // The day index of key (yyyymmdd * 100 + channel), or null.
    CChannelDayFiles* FindDayFiles(uint32_t key) const;

    int Index() const { return m_index; }
    uint32_t FirstRecordTime() const { return m_firstTime; }
    uint32_t LastRecordTime() const { return m_lastTime; }

    // Files one record under its day and channel (the day loads use it).
    void AddDayFile(uint32_t key, uint32_t hhmmss, const DISK_FILE_INFO& file);

private:
    static uint32_t DayOf(DISK_FILE_DATE day);
    CChannelDayFiles* DayIndex(int channel, DISK_FILE_DATE day) const;

    int m_index;
    bool m_inited = false;
    // Guards the day map, the loaded days and the cursors: a day load
    // extends the map while jobs and play starts look days up. Never held
    // while the core lock is taken (storage/OSCritSection.h).
    mutable std::recursive_mutex m_dayLock;
    std::map<uint32_t, CChannelDayFiles*> m_days;
    // Days loaded on request (a file crossing midnight keys the next day too
    // without that day being loaded).
    std::set<uint32_t> m_loadedDays;
    uint32_t m_dateCursor = 0;
    int m_channelCursor = -1;
    bool m_newDisk;
    uint32_t m_firstTime = 0;  // packed date-times
    uint32_t m_lastTime = 0;
};
