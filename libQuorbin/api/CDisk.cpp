#include "api/CDisk.h"

// The record index is not built yet: every query answers "nothing".

CDisk::CDisk(int index, bool newDisk) : m_index(index), m_newDisk(newDisk) {}

CDisk::~CDisk() = default;

bool CDisk::InitDisk()
{
    return false;
}

void CDisk::CleanUp() {}

bool CDisk::LoadDiskFileByDate(DISK_FILE_DATE, int)
{
    return false;
}

bool CDisk::IsLoadDiskFileByDate(DISK_FILE_DATE)
{
    return false;
}

bool CDisk::IsDateExitRecord(DISK_FILE_DATE)
{
    return false;
}

bool CDisk::GetFileFirstDate(DISK_FILE_DATE*)
{
    return false;
}

bool CDisk::GetFileNextDate(DISK_FILE_DATE*)
{
    return false;
}

bool CDisk::GetFileLastDate(DISK_FILE_DATE*)
{
    return false;
}

int CDisk::GetFirstChannel(DISK_FILE_DATE)
{
    return -1;
}

int CDisk::GetNextChannel(DISK_FILE_DATE)
{
    return -1;
}

void* CDisk::CreateFileFinder(int, DISK_FILE_DATE, int)
{
    return nullptr;
}

bool CDisk::GetFirstFile(void*, int, DISK_FILE_DATE, DISK_FILE_INFO*)
{
    return false;
}

bool CDisk::GetNextFile(void*, int, DISK_FILE_DATE, DISK_FILE_INFO*)
{
    return false;
}
