#include "storage/CLocalDir.h"

// The index reader is not built yet: a folder lists nothing.

CLocalDir::CLocalDir(const char* folder) : m_folder(folder != nullptr ? folder : "") {}

CLocalDir::~CLocalDir() = default;

int CLocalDir::GetFirstChannel(DISK_FILE_DATE)
{
    return -1;
}

int CLocalDir::GetNextChannel(DISK_FILE_DATE)
{
    return -1;
}

bool CLocalDir::GetFileFirstDate(DISK_FILE_DATE*)
{
    return false;
}

bool CLocalDir::GetFileNextDate(DISK_FILE_DATE*)
{
    return false;
}

void* CLocalDir::CreateFileFinder(int, DISK_FILE_DATE)
{
    return nullptr;
}

bool CLocalDir::GetFirstFile(void*, int, DISK_FILE_DATE, DISK_FILE_INFO*)
{
    return false;
}

bool CLocalDir::GetNextFile(void*, int, DISK_FILE_DATE, DISK_FILE_INFO*)
{
    return false;
}
