/*
 * Keeps the list of recorder disks, numbered from 0, and the list of opened backup folders.
 * Refresh throws the disk objects away, scans the drives under the core lock and builds one CDisk
 * per drive; the folders are kept apart and survive it. A pointer from FindDisk is therefore valid
 * only until the next Refresh or CleanUp, and one from FindLocalDir until DelLocalDir.
 */
#include "api/CDiskFileReader.h"

#include <sys/stat.h>

#include <string>

#include "api/CDisk.h"
#include "disk/ydt_fs_init.h"
#include "disk/ydt_io_hooks.h"
#include "file/ydt_settings.h"
#include "file/ydt_time.h"
#include "storage/CLocalDir.h"
#include "storage/IdePort.h"
#include "storage/LibLog.h"
#include "storage/OSCritSection.h"

namespace {
CDiskFileReader* g_reader = nullptr;

// The port's hooks for the file system: spin-down when a disk goes idle,
// and the error report into the library log.
int OnIdle(int disk, int, int)
{
    return ide_spin_down(disk);
}

int OnError(int disk, int code)
{
    LibWriteLog(2, "CDiskFileReader::Refresh", "disk %d error %d", disk, code);
    return 0;
}

const ydt_io_callbacks kPortCallbacks = {OnIdle, nullptr, nullptr, nullptr, OnError};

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

// Finds no drives; it just stores the mode and opens an empty list. The list is cleared without
// deleting, so CleanUp must have freed the disks before.
bool CDiskFileReader::Init(int mode)
{
    if (m_inited)
        return false;
    m_mode = mode;
    m_disks.clear();
    m_inited = true;
    return true;
}

bool CDiskFileReader::Refresh(bool full)
{
    LibWriteLog(0, "CDiskFileReader::Refresh", "Refresh Disk");
    // CleanUp clears m_inited, without which the Init below would refuse.
    CleanUp();
    Init(m_mode);
    COSAutoLock core(&RecordFileLock());
    const int count = ide_init(full);
    // The list is then initialised but empty, so FindDisk returns null for every number.
    if (count <= 0)
        return false;
    const bool newDisk = !full;
    // Any other mode ends here with success, and no disk is listed.
    if (m_mode != 0 && m_mode != 1)
        return true;

    ydt_register_io_callbacks(&kPortCallbacks);
    int result[2] = {0, 0};
    ydt_time now = 0;
    ydt_time_now(&now);
    ydt_file_sys_init(result, now);
    ydt_set_standby(10);
    ydt_reset_idle_ticks();
    ydt_set_pack_interval(86400);
    LibWriteLog(0, "CDiskFileReader::Refresh", "find disk num = %d", count);
    for (int i = 0; i < count; ++i) {
        auto* disk = new CDisk(i, newDisk);
        // The result is not used: a disk that fails here is still listed, so list numbers keep
        // matching the drive numbers 0 to count - 1.
        disk->InitDisk();
        m_disks[i] = disk;
    }
    return true;
}

// Leaves the backup folders open. A second call in a row returns false.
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
    COSAutoLock core(&RecordFileLock());
    return ide_count_ydt_drives();
}

uint64_t CDiskFileReader::GetDiskCap(int disk)
{
    COSAutoLock core(&RecordFileLock());
    return ide_capacity(disk);
}

bool CDiskFileReader::WipeDisk(int disk)
{
    COSAutoLock core(&RecordFileLock());
    return ide_wipe_disk(disk);
}

// The folder must exist, contain index.dat and not be open already; otherwise the result is null.
void* CDiskFileReader::AddLocalDir(const char* folder)
{
    if (folder == nullptr || !Exists(folder) || !Exists(std::string(folder) + "/index.dat"))
        return nullptr;
    for (auto& [handle, dir] : m_localDirs)
        if (dir->Folder() == folder)
            return nullptr;
    auto* dir = new CLocalDir(folder);
    // The handle is the object's own address. FindLocalDir and DelLocalDir look it up in the map
    // first, so an unknown handle is refused without being dereferenced.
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
