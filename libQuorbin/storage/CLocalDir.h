// A local backup folder read from its index.dat into day-and-channel lists.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "Quorbin.h"
#include "storage/CChannelDayFiles.h"

// One line of index.dat:
//   /YYYY_MM_DD/CC/hhmmss_hhmmss[K].h264
// with the channel CC counted from 1 and K the kind letter.
struct LocalIndexLine {
    int year, month, day;
    int channel;  // counted from 0
    int startHour, startMinute, startSecond;
    int endHour, endMinute, endSecond;
    char kindLetter;
};

// Parses one line (without its line end). False for a line that does not
// hold every field, or whose date, channel or times are out of range.
bool ParseLocalIndexLine(std::string_view line, LocalIndexLine* out);
// The kind number stored for a kind letter: A1 M2 C3 H4 I5 S6 F7 N8, else 0.
int LocalKindFromLetter(char letter);

class CLocalDir {
public:
    // Reads folder/index.dat.
    explicit CLocalDir(const char* folder);
    const std::string& Folder() const { return m_folder; }
    virtual ~CLocalDir();
    CLocalDir(const CLocalDir&) = delete;
    CLocalDir& operator=(const CLocalDir&) = delete;

    // Reads index.dat into the index; false when it is missing or unreadable
    // (the index is then empty).
    bool Init();
    void Clear();
    bool Refresh();
    CChannelDayFiles* FindDayFiles(uint32_t key) const;

    int GetFirstChannel(DISK_FILE_DATE day);
    int GetNextChannel(DISK_FILE_DATE day);
    bool GetFileFirstDate(DISK_FILE_DATE* out);
    bool GetFileNextDate(DISK_FILE_DATE* out);
    void* CreateFileFinder(int channel, DISK_FILE_DATE day);
    bool GetFirstFile(void* finder, int channel, DISK_FILE_DATE day, DISK_FILE_INFO* out);
    bool GetNextFile(void* finder, int channel, DISK_FILE_DATE day, DISK_FILE_INFO* out);

private:
    void AddLine(std::string_view line);
    CChannelDayFiles* Find(int channel, DISK_FILE_DATE day) const;

    std::string m_folder;
    std::map<uint32_t, std::unique_ptr<CChannelDayFiles>> m_index;
    uint32_t m_dateCursor = 0;   // yyyymmdd of the day last enumerated
    int32_t m_channelCursor = -1;
};
