// A local backup folder read from its index.dat.
#pragma once

#include <string>

#include "Quorbin.h"

class CLocalDir {
public:
    // Reads folder/index.dat.
    explicit CLocalDir(const char* folder);
    const std::string& Folder() const { return m_folder; }
    virtual ~CLocalDir();
    CLocalDir(const CLocalDir&) = delete;
    CLocalDir& operator=(const CLocalDir&) = delete;

    int GetFirstChannel(DISK_FILE_DATE day);
    int GetNextChannel(DISK_FILE_DATE day);
    bool GetFileFirstDate(DISK_FILE_DATE* out);
    bool GetFileNextDate(DISK_FILE_DATE* out);
    void* CreateFileFinder(int channel, DISK_FILE_DATE day);
    bool GetFirstFile(void* finder, int channel, DISK_FILE_DATE day, DISK_FILE_INFO* out);
    bool GetNextFile(void* finder, int channel, DISK_FILE_DATE day, DISK_FILE_INFO* out);

private:
    std::string m_folder;
};
