// Exports: disks, raw requests and the per-day record index.
#include "Quorbin.h"
#include "api/CDiskFilePlayer.h"
#include "api/ExportGuard.h"
#include "storage/LibLog.h"

extern "C" {

// Answers false while a job runs, without setting an error code of its own.
bool Quorbin_Refresh(bool full)
{
    return Shielded(false, [&] {
        if (Library().reader == nullptr) {
            SetLastErrorCode(QUORBIN_ERR_NOT_INIT);
            return false;
        }
        // Jobs read the disk objects a refresh would delete.
        if (CDiskManager::GetInstance()->JobRunning())
            return false;
        // The player reads the disk objects too, so playback has to end before they are replaced.
        // The result is ignored: a failed stop does not hold up the refresh.
        Quorbin_StopPlay();
        return Library().reader->Refresh(full);
    });
}

// Failure is the negative code -100, not 0, so test the sign before using the answer as a count.
int Quorbin_GetDiskNum(void)
{
    return Shielded(QUORBIN_ERR_NOT_INIT, [&] {
        LibWriteLog(0, "Quorbin_GetDiskNum", "Quorbin_GetDiskNum");
        if (Library().reader == nullptr) {
            SetLastErrorCode(QUORBIN_ERR_NOT_INIT);
            return QUORBIN_ERR_NOT_INIT;
        }
        return Library().reader->GetDiskNum();
    });
}

int Quorbin_GetNewDiskNum(void)
{
    return Shielded(QUORBIN_ERR_NOT_INIT, [&] {
        LibWriteLog(0, "Quorbin_GetNewDiskNum", "Quorbin_GetNewDiskNum");
        if (Library().reader == nullptr) {
            SetLastErrorCode(QUORBIN_ERR_NOT_INIT);
            return QUORBIN_ERR_NOT_INIT;
        }
        return Library().reader->GetNewDiskNum();
    });
}

// Failures travel inside the unsigned result: all ones stands for an unknown disk or an exception,
// and a library that is not initialised has its own value.
uint64_t Quorbin_GetDiskCap(int disk)
{
    return Shielded(~uint64_t{0}, [&] {
        // -100 turns into 0xFFFFFFFFFFFFFF9C here; casting the answer back to int64_t gives -100
        // again. This path leaves the last error as it was.
        if (Library().reader == nullptr)
            return static_cast<uint64_t>(static_cast<int64_t>(QUORBIN_ERR_NOT_INIT));
        if (Library().reader->FindDisk(disk) == nullptr) {
            SetLastErrorCode(QUORBIN_ERR_NO_DISK);
            return ~uint64_t{0};
        }
        return Library().reader->GetDiskCap(disk);
    });
}

bool Quorbin_Read(int disk, uint16_t sectors, uint64_t lba, void* buf)
{
    return Shielded(false, [&] {
        // The && stops at the first failure, so without a manager or a known disk buf is not
        // touched and the error code is already set.
        return ManagedDiskOrFail(disk) != nullptr &&
               Library().manager->Read(disk, sectors, lba, buf);
    });
}

bool Quorbin_Write(int disk, uint16_t sectors, uint64_t lba, const void* buf)
{
    return Shielded(false, [&] {
        return ManagedDiskOrFail(disk) != nullptr &&
               Library().manager->Write(disk, sectors, lba, buf);
    });
}

bool Quorbin_Format(int disk, bool wipe)
{
    return Shielded(false, [&] {
        // A running job also refuses the format, but unlike the check before it sets no error
        // code.
        if (ManagedDiskOrFail(disk) == nullptr || Library().manager->JobRunning())
            return false;
        // The wipe comes first, since wiping afterwards would destroy what Format has just
        // written. A failed wipe ends the call with the disk unformatted.
        if (wipe && !Library().reader->WipeDisk(disk))
            return false;
        return Library().manager->Format(disk);
    });
}

bool Quorbin_Restore(int disk)
{
    return Shielded(false, [&] {
        return ManagedDiskOrFail(disk) != nullptr && Library().manager->Restore(disk);
    });
}

bool Quorbin_LoadDiskFileByDate(int disk, DISK_FILE_DATE day)
{
    return Shielded(false, [&] {
        CDisk* d = DiskOrFail(disk);
        // A disk from DiskOrFail implies that the cached reader exists, so it can be dereferenced
        // here for the stream type given to Quorbin_Init.
        return d != nullptr && d->LoadDiskFileByDate(day, Library().reader->GetStreamType());
    });
}

bool Quorbin_IsLoadDiskFileByDate(int disk, DISK_FILE_DATE day)
{
    return Shielded(false, [&] {
        CDisk* d = DiskOrFail(disk);
        return d != nullptr && d->IsLoadDiskFileByDate(day);
    });
}

bool Quorbin_IsDateExitRecord(int disk, DISK_FILE_DATE day)
{
    return Shielded(false, [&] {
        CDisk* d = DiskOrFail(disk);
        return d != nullptr && d->IsDateExitRecord(day, Library().reader->GetStreamType());
    });
}

bool Quorbin_GetFileFirstDate(int disk, DISK_FILE_DATE* out)
{
    return Shielded(false, [&] {
        CDisk* d = DiskOrFail(disk);
        return d != nullptr && d->GetFileFirstDate(out);
    });
}

bool Quorbin_GetFileNextDate(int disk, DISK_FILE_DATE* out)
{
    return Shielded(false, [&] {
        CDisk* d = DiskOrFail(disk);
        return d != nullptr && d->GetFileNextDate(out);
    });
}

bool Quorbin_GetFileLastDate(int disk, DISK_FILE_DATE* out)
{
    return Shielded(false, [&] {
        CDisk* d = DiskOrFail(disk);
        return d != nullptr && d->GetFileLastDate(out);
    });
}

int Quorbin_GetFirstChannel(int disk, DISK_FILE_DATE day)
{
    return Shielded(-1, [&] {
        CDisk* d = DiskOrFail(disk);
        // DiskOrFail has just stored -100 or -96, and that code is handed back in place of a
        // channel. An exception gives -1 instead, so callers should treat these negative values as
        // failures.
        return d != nullptr ? d->GetFirstChannel(day) : LastErrorCode();
    });
}

int Quorbin_GetNextChannel(int disk, DISK_FILE_DATE day)
{
    return Shielded(-1, [&] {
        CDisk* d = DiskOrFail(disk);
        // Answers failures in the same way as Quorbin_GetFirstChannel.
        return d != nullptr ? d->GetNextChannel(day) : LastErrorCode();
    });
}

void* Quorbin_CreateFileFinder(int disk, int channel, DISK_FILE_DATE day, int video)
{
    // The result type is spelled out because nullptr alone would deduce std::nullptr_t, which
    // cannot carry a finder.
    return Shielded<void*>(nullptr, [&]() -> void* {
        CDisk* d = DiskOrFail(disk);
        return d != nullptr ? d->CreateFileFinder(channel, day, video) : nullptr;
    });
}

bool Quorbin_GetFirstFile(void* finder, int disk, int channel, DISK_FILE_DATE day,
                          DISK_FILE_INFO* out)
{
    // The disk is looked up by number on each call, so a disk that is gone by then fails with -96
    // before the finder is used.
    return Shielded(false, [&] {
        CDisk* d = DiskOrFail(disk);
        return d != nullptr && d->GetFirstFile(finder, channel, day, out);
    });
}

bool Quorbin_GetNextFile(void* finder, int disk, int channel, DISK_FILE_DATE day,
                         DISK_FILE_INFO* out)
{
    return Shielded(false, [&] {
        CDisk* d = DiskOrFail(disk);
        return d != nullptr && d->GetNextFile(finder, channel, day, out);
    });
}

}  // extern "C"
