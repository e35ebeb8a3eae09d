// The disk list: which recorder disks are present and which local backup
// folders are open.
#pragma once

#include <cstdint>
#include <map>

class CDisk;
class CLocalDir;

class CDiskFileReader {
public:
    static CDiskFileReader* GetInstance();
    static void ReleaseInstance();

    virtual ~CDiskFileReader();

    // false when already initialised.
    bool Init(int mode);
    void SetStreamType(int type) { m_streamType = type; }
    int GetStreamType() const { return m_streamType; }

    bool Refresh(bool full);
    bool CleanUp();
    CDisk* FindDisk(int disk) const;
    int GetDiskNum() const { return static_cast<int>(m_disks.size()); }
    int GetNewDiskNum();
    uint64_t GetDiskCap(int disk);
    bool WipeDisk(int disk);

    void* AddLocalDir(const char* folder);
    bool DelLocalDir(void* handle);
    CLocalDir* FindLocalDir(void* handle) const;

private:
    CDiskFileReader() = default;

    std::map<int, CDisk*> m_disks;
    int m_mode = 0;
    bool m_inited = false;
    std::map<void*, CLocalDir*> m_localDirs;
    int m_streamType = 0;
};
