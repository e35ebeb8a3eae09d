// The record files of one channel on one day: video files by start time,
// picture files in the order they came, and the enumeration cursors handed
// out over them.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>

#include "Quorbin.h"

// The key of one day's files of one channel: yyyymmdd * 100 + channel.
inline uint32_t DayChannelKey(int year, int month, int day, int channel)
{
    return static_cast<uint32_t>(year) * 1000000u + static_cast<uint32_t>(month) * 10000u +
           static_cast<uint32_t>(day) * 100u + static_cast<uint32_t>(channel);
}

class CChannelDayFiles {
public:
    // key: yyyymmdd * 100 + channel (counted from 0).
    explicit CChannelDayFiles(uint32_t key);
    ~CChannelDayFiles();
    CChannelDayFiles(const CChannelDayFiles&) = delete;
    CChannelDayFiles& operator=(const CChannelDayFiles&) = delete;

    uint32_t GetKey() const { return m_key; }

    // Files a copy of the record: video (av != 0) under hhmmss, after any
    // file of the same start second; pictures (av == 0) at the end of the
    // picture list. A record equal in identity to one already held (same
    // name for a folder file, else same disk, partition and first cluster)
    // is a duplicate and dropped. True when kept, false for a duplicate or
    // a null record.
    bool AddFile(uint32_t hhmmss, const DISK_FILE_INFO* file);

    // A new cursor at the first video file (or first picture). The cursor
    // is owned by this object and lives as long as it does.
    void* CreateFinder(bool video);

    // Sets the cursor to the first record of its list and copies it out.
    // False for a cursor this object did not hand out, or an empty list.
    bool GetFirst(void* cursor, DISK_FILE_INFO* out);
    // Steps the cursor by one and copies that record; at the end answers
    // false and stays there.
    bool GetNext(void* cursor, DISK_FILE_INFO* out);

    // Drops every record; cursors stay valid and are left at the end.
    void Clear();

    size_t VideoCount() const;
    size_t PictureCount() const;

private:
    using VideoMap = std::multimap<uint32_t, DISK_FILE_INFO>;
    using PictureList = std::list<DISK_FILE_INFO>;
    struct VideoCursor {
        VideoMap::iterator pos;
    };
    struct PictureCursor {
        PictureList::iterator pos;
    };

    static bool SameFile(const DISK_FILE_INFO& a, const DISK_FILE_INFO& b);

    // Guards the lists and the cursor sets: players and jobs create and
    // walk cursors from their own threads.
    mutable std::mutex m_mutex;
    VideoMap m_videos;
    PictureList m_pictures;
    uint32_t m_key;
    std::map<const void*, std::unique_ptr<VideoCursor>> m_videoCursors;
    std::map<const void*, std::unique_ptr<PictureCursor>> m_pictureCursors;
};
