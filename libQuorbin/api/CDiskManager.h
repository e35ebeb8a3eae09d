// The job manager: raw sector requests, format, extraction and export jobs.
#pragma once

#include <cstdint>

#include "Quorbin.h"

class CDiskManager {
public:
    static CDiskManager* GetInstance();
    static void ReleaseInstance();

    // Cancels and joins every job thread before it returns.
    virtual ~CDiskManager();

    bool Read(int disk, uint16_t sectors, uint64_t lba, void* buf);
    bool Write(int disk, uint16_t sectors, uint64_t lba, const void* buf);
    bool Format(int disk);
    bool Restore(int disk);

    uint32_t QueryChannelFileSize(int disk, uint32_t channelMask, const DISK_FILE_TIMESPAN* span);
    bool GetPicBuff(int disk, int partition, uint32_t firstCluster, char* buf, int size,
                    int* outLen);
    int ExtractFile(int disk, uint32_t channelMask, uint32_t type, const DISK_FILE_TIMESPAN* span,
                    const char* folder, DiskExtractProgress cb, void* user);
    bool ExtractFrameInfo(int disk, uint32_t channelMask, uint32_t type,
                          const DISK_FILE_TIMESPAN* span, DiskFrameCallback cb, void* user);
    bool ExportInfoData(int disk, int channel, DISK_FILE_DATE day, DiskInfoTextCallback cb,
                        void* user);
    bool ExportInfoFrame(int disk, int channel, DISK_FILE_DATE day, DiskInfoCallback cb,
                         void* user);

    // Cancels every running job and waits for its thread.
    void StopJobs();
    // An extraction or export job is running (disk objects must stay).
    bool JobRunning() const { return false; }

private:
    CDiskManager() = default;
};
