// The job manager: raw sector requests, format, extraction and export jobs.
// One extraction or frame job runs at a time on the job thread; up to four
// info-text and four info-frame jobs run on threads of their own. Every job
// stops at its cancel flag and is joined by StopJobs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "Corsane.h"
#include "Quorbin.h"
#include "hwPlay/OSThreadForH264Play.h"

class CDisk;
class CFSFileEx;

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

    // Bit n set: channel n was asked for and no day of the span has files
    // for it. 0xFFFFFFFF for an unknown disk.
    uint32_t QueryChannelFileSize(int disk, uint32_t channelMask, const DISK_FILE_TIMESPAN* span);
    // The picture bytes after the 16-byte header, at most size bytes;
    // *outLen the bytes copied.
    bool GetPicBuff(int disk, int partition, uint32_t firstCluster, char* buf, int size,
                    int* outLen);
    // 1 started; 0 a job runs or no thread; -1 unknown disk or bad span;
    // -2 the folder's free space unreadable; -3 not enough space.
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
    bool JobRunning() const;

    // Final progress value of an extraction that found files but could
    // write none of them.
    static constexpr int kExtractFailed = -1;

    // One day of a span with its window as hhmmss numbers.
    struct SpanDay {
        DISK_FILE_DATE day;
        uint32_t from;
        uint32_t to;
    };
    // The calendar days of the span, in order; false for a span whose
    // dates are not valid. An end before the start gives no days.
    static bool SpanDays(const DISK_FILE_TIMESPAN& span, std::vector<SpanDay>* out);

    // The bytes of the picture after a picture file's 16-byte header: the
    // header's picture length when it fits in the rest of the file, else
    // the whole rest (a disk file ends on a whole sector).
    static uint64_t PictureLength(const unsigned char header[16], uint64_t rest);

private:
    CDiskManager();

    struct ExportJobSlot {
        CDiskManager* owner = nullptr;
        int disk = -1;
        int channel = -1;
        void* callback = nullptr;
        void* user = nullptr;
        DISK_FILE_DATE day{};
        COSThreadForH264Play thread;
        std::atomic<bool> busy{false};
        H264_PARSER_HANDLE parser = nullptr;
    };
    static constexpr int kSlots = 4;

    bool StartJob(COSThreadForH264Play& thread, std::atomic<bool>& busy, OSThreadRoutine routine,
                  void* context);
    bool Cancelled() const { return m_cancel.load(std::memory_order_acquire); }
    // Calls take(day, file, start, end) (start and end as hhmmss) for each
    // file of the channel on the job's span days that lies in that day's
    // window (every picture when pictures is set), until the job is
    // cancelled. False without the job's disk or with a bad span.
    template <class Take>
    bool ForEachSpanFile(int channel, bool pictures, Take take);

    // Size queries.
    bool QueryTotalFileSize(int disk, uint32_t channelMask, const DISK_FILE_TIMESPAN& span,
                            uint32_t kindSelect, uint64_t* totalKB);
    static uint32_t FileSpanSize(const DISK_FILE_INFO& file, const DISK_FILE_DATE& day,
                                 uint32_t ws, uint32_t we);

    // Extraction (job thread).
    static uint32_t ProcExtractFiles(void* self);
    // failed counts the files that could not be copied whole (no file is
    // left for them).
    bool ExtractChannelFiles(int channel, int* written, int* failed);
    bool CopyPicture(CFSFileEx& file, const std::string& path);
    bool CopyWhole(CFSFileEx& file, const std::string& path);
    bool CopyUntil(CFSFileEx& file, const std::string& path, uint32_t to);
    bool ConvertAndWait(const std::string& source, const std::string& target);
    static void OnAviProgress(int value, void* self);
    void AddDone(uint64_t bytes);

    // Frame job (job thread).
    static uint32_t ProcExtractFrameInfo(void* self);
    void ExtractChannelFrameInfo(int channel);
    void SendFrame(int channel, const H264_PARSER_FRAME* frame, int* lastType);

    // Info jobs (slot threads).
    bool StartSlot(ExportJobSlot* slots, int disk, int channel, DISK_FILE_DATE day,
                   void* callback, void* user, OSThreadRoutine routine);
    static uint32_t ProcExportInfoData(void* slot);
    static uint32_t ProcExportInfoFrame(void* slot);
    void ExportInfo(ExportJobSlot* slot, bool parsed);

    std::atomic<bool> m_cancel{false};

    // The extraction or frame job.
    int m_disk = 0;
    std::string m_folder;
    DiskExtractProgress m_progress = nullptr;
    DiskFrameCallback m_frameCallback = nullptr;
    void* m_user = nullptr;
    uint32_t m_channelMask = 0;
    uint32_t m_type = 0;
    DISK_FILE_TIMESPAN m_span{};
    uint64_t m_totalKB = 0;
    uint64_t m_doneBytes = 0;
    FILE* m_indexFile = nullptr;
    COSThreadForH264Play m_jobThread;
    std::atomic<bool> m_jobBusy{false};
    H264_PARSER_HANDLE m_parser = nullptr;
    std::vector<uint8_t> m_block;

    // The AVI conversion the extraction waits for.
    std::mutex m_aviLock;
    std::condition_variable m_aviWake;
    bool m_aviFinished = false;
    int m_aviResult = -1;

    ExportJobSlot m_textSlots[kSlots];
    ExportJobSlot m_frameSlots[kSlots];
};
