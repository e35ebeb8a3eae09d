// One recorder disk and its per-day record index.
#pragma once

#include "Quorbin.h"

class CDisk {
public:
    CDisk(int index, bool newDisk);
    virtual ~CDisk();
    CDisk(const CDisk&) = delete;
    CDisk& operator=(const CDisk&) = delete;

    bool InitDisk();
    void CleanUp();

    bool LoadDiskFileByDate(DISK_FILE_DATE day, int streamType);
    bool IsLoadDiskFileByDate(DISK_FILE_DATE day);
    bool IsDateExitRecord(DISK_FILE_DATE day);
    bool GetFileFirstDate(DISK_FILE_DATE* out);
    bool GetFileNextDate(DISK_FILE_DATE* out);
    bool GetFileLastDate(DISK_FILE_DATE* out);
    int GetFirstChannel(DISK_FILE_DATE day);
    int GetNextChannel(DISK_FILE_DATE day);
    void* CreateFileFinder(int channel, DISK_FILE_DATE day, int video);
    bool GetFirstFile(void* finder, int channel, DISK_FILE_DATE day, DISK_FILE_INFO* out);
    bool GetNextFile(void* finder, int channel, DISK_FILE_DATE day, DISK_FILE_INFO* out);

    int Index() const { return m_index; }

private:
    int m_index;
    bool m_newDisk;
};
