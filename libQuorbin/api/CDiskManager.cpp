#include "api/CDiskManager.h"

#include "api/CDiskFileReader.h"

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

bool CDiskManager::Read(int, uint16_t, uint64_t, void*)
{
    return false;
}

bool CDiskManager::Write(int, uint16_t, uint64_t, const void*)
{
    return false;
}

bool CDiskManager::Format(int)
{
    return false;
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
