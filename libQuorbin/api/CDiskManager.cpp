#include "api/CDiskManager.h"

#include "api/CDiskFileReader.h"
#include "disk/ydt_buffer.h"
#include "disk/ydt_driver.h"
#include "disk/ydt_format.h"
#include "disk/ydt_fs_init.h"
#include "disk/ydt_rings.h"
#include "file/ydt_time.h"
#include "storage/IdePort.h"

// No job is built yet: requests for a disk that the reader does not know
// fail as such, and every other request fails without starting anything.

namespace {
CDiskManager* g_manager = nullptr;

bool KnownDisk(int disk)
{
    return CDiskFileReader::GetInstance()->FindDisk(disk) != nullptr;
}
}  // namespace

CDiskManager* CDiskManager::GetInstance()
{
    if (g_manager == nullptr)
        g_manager = new CDiskManager();
    return g_manager;
}

void CDiskManager::ReleaseInstance()
{
    delete g_manager;
    g_manager = nullptr;
}

CDiskManager::~CDiskManager()
{
    StopJobs();
}

void CDiskManager::StopJobs() {}

bool CDiskManager::Read(int disk, uint16_t sectors, uint64_t lba, void* buf)
{
    if (buf == nullptr || sectors == 0)
        return false;
    // Through the cache's direct read: sectors the file system holds dirty
    // are seen as it will write them.
    return bread_multi_quiet(disk, sectors, lba, buf) == 0;
}

bool CDiskManager::Write(int disk, uint16_t sectors, uint64_t lba, const void* buf)
{
    if (buf == nullptr || sectors == 0 || ide_write_sectors(disk, sectors, lba, buf) != 0)
        return false;
    // A cached copy must not later write the old contents back.
    ydt_buffer_refresh(disk, sectors, lba, buf);
    return true;
}

bool CDiskManager::Format(int disk)
{
    ydt_time now = 0;
    ydt_time_now(&now);
    ydt_file_sys_init_new(now);
    const int r = ydt_format_disk(disk);
    ydt_set_driver_type(disk, 0, 0);
    ydt_fs_change();
    return r == 0;
}

bool CDiskManager::Restore(int)
{
    return false;
}

uint32_t CDiskManager::QueryChannelFileSize(int disk, uint32_t, const DISK_FILE_TIMESPAN*)
{
    if (!KnownDisk(disk))
        return 0xFFFFFFFFu;
    return 0xFFFFFFFFu;
}

bool CDiskManager::GetPicBuff(int, int, uint32_t, char* buf, int size, int* outLen)
{
    if (buf == nullptr || size < 17 || outLen == nullptr)
        return false;
    return false;
}

int CDiskManager::ExtractFile(int disk, uint32_t, uint32_t, const DISK_FILE_TIMESPAN*, const char*,
                              DiskExtractProgress, void*)
{
    if (!KnownDisk(disk))
        return -1;
    return 0;
}

bool CDiskManager::ExtractFrameInfo(int, uint32_t, uint32_t, const DISK_FILE_TIMESPAN*,
                                    DiskFrameCallback, void*)
{
    return false;
}

bool CDiskManager::ExportInfoData(int, int, DISK_FILE_DATE, DiskInfoTextCallback, void*)
{
    return false;
}

bool CDiskManager::ExportInfoFrame(int, int, DISK_FILE_DATE, DiskInfoCallback, void*)
{
    return false;
}
