#include "api/CDiskFileReader.h"

#include <sys/stat.h>

#include <string>

#include "api/CDisk.h"
#include "storage/CLocalDir.h"
#include "storage/LibLog.h"

namespace {
CDiskFileReader* g_reader = nullptr;

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}
}  // namespace

CDiskFileReader* CDiskFileReader::GetInstance()
{
    if (g_reader == nullptr)
        g_reader = new CDiskFileReader();
    return g_reader;
}

void CDiskFileReader::ReleaseInstance()
{
    delete g_reader;
    g_reader = nullptr;
}

CDiskFileReader::~CDiskFileReader()
{
    for (auto& [index, disk] : m_disks)
        delete disk;
    m_disks.clear();
    for (auto& [handle, dir] : m_localDirs)
        delete dir;
    m_localDirs.clear();
}

bool CDiskFileReader::Init(int mode)
{
    if (m_inited)
        return false;
    m_mode = mode;
    m_disks.clear();
    m_inited = true;
    return true;
}

bool CDiskFileReader::Refresh(bool /*full*/)
{
    LibWriteLog(0, "CDiskFileReader::Refresh", "Refresh Disk");
    CleanUp();
    Init(m_mode);
    // No drive layer yet: no drive is ever found.
    return false;
}

bool CDiskFileReader::CleanUp()
{
    if (!m_inited)
        return false;
    for (auto& [index, disk] : m_disks) {
        LibWriteLog(0, "CDiskFileReader::CleanUp", "Clean up");
        disk->CleanUp();
        delete disk;
    }
    m_disks.clear();
    LibWriteLog(0, "CDiskFileReader::CleanUp", "Clean up over");
    m_inited = false;
    return true;
}

CDisk* CDiskFileReader::FindDisk(int disk) const
{
    auto it = m_disks.find(disk);
    return it != m_disks.end() ? it->second : nullptr;
}

int CDiskFileReader::GetNewDiskNum()
{
    return 0;
}

uint64_t CDiskFileReader::GetDiskCap(int /*disk*/)
{
    return 0;
}

bool CDiskFileReader::WipeDisk(int /*disk*/)
{
    return false;
}

void* CDiskFileReader::AddLocalDir(const char* folder)
{
    if (folder == nullptr || !Exists(folder) || !Exists(std::string(folder) + "/index.dat"))
        return nullptr;
    for (auto& [handle, dir] : m_localDirs)
        if (dir->Folder() == folder)
            return nullptr;
    auto* dir = new CLocalDir(folder);
    m_localDirs[dir] = dir;
    return dir;
}

bool CDiskFileReader::DelLocalDir(void* handle)
{
    auto it = handle != nullptr ? m_localDirs.find(handle) : m_localDirs.end();
    if (it == m_localDirs.end())
        return false;
    delete it->second;
    m_localDirs.erase(it);
    return true;
}

CLocalDir* CDiskFileReader::FindLocalDir(void* handle) const
{
    if (handle == nullptr)
        return nullptr;
    auto it = m_localDirs.find(handle);
    return it != m_localDirs.end() ? it->second : nullptr;
}
