// Exports: size queries, extraction and export jobs.
#include "Quorbin.h"
#include "api/ExportGuard.h"

namespace {
// The job manager of an initialised library; otherwise sets -100 and
// answers null.
CDiskManager* Manager()
{
    // Both pointers are tested because Quorbin_Init fills them one after the other, the manager
    // before the reader.
    if (Library().manager == nullptr || Library().reader == nullptr) {
        SetLastErrorCode(QUORBIN_ERR_NOT_INIT);
        return nullptr;
    }
    return Library().manager;
}
}  // namespace

extern "C" {

// Failure is 0xFFFFFFFF, which leaves 0 free to mean that nothing matched.
uint32_t Quorbin_QueryChannelFileSize(int disk, uint32_t channelMask,
                                      const DISK_FILE_TIMESPAN* span)
{
    return Shielded(0xFFFFFFFFu, [&] {
        CDiskManager* m = Manager();
        // A null span fails without setting an error code; only a missing manager or reader sets
        // -100.
        if (m == nullptr || span == nullptr)
            return 0xFFFFFFFFu;
        // The manager gets a private copy, so changes the caller makes to its own span during the
        // call have no effect. The copy ends with this call, so its address must not be kept for
        // later use.
        const DISK_FILE_TIMESPAN copy = *span;
        return m->QueryChannelFileSize(disk, channelMask, &copy);
    });
}

bool Quorbin_GetPicBuff(int disk, int partition, uint32_t firstCluster, char* buf, int size,
                        int* outLen)
{
    return Shielded(false, [&] {
        CDiskManager* m = Manager();
        // The disk is checked here, which sets -96 for an unknown number. The extraction and size
        // exports pass the number on to the manager instead.
        return m != nullptr && DiskOrFail(disk) != nullptr &&
               m->GetPicBuff(disk, partition, firstCluster, buf, size, outLen);
    });
}

int Quorbin_ExtractFile(int disk, uint32_t channelMask, uint32_t type,
                        const DISK_FILE_TIMESPAN* span, const char* folder,
                        DiskExtractProgress cb, void* user)
{
    // An exception answers 0, while an uninitialised library or a null span or folder answers -1.
    return Shielded(0, [&] {
        CDiskManager* m = Manager();
        if (m == nullptr || span == nullptr || folder == nullptr)
            return -1;
        // Copied for the same reason as in Quorbin_QueryChannelFileSize; folder is passed on as
        // the caller's own pointer.
        const DISK_FILE_TIMESPAN copy = *span;
        return m->ExtractFile(disk, channelMask, type, &copy, folder, cb, user);
    });
}

bool Quorbin_ExtractFrameInfo(int disk, uint32_t channelMask, uint32_t type,
                              const DISK_FILE_TIMESPAN* span, DiskFrameCallback cb, void* user)
{
    return Shielded(false, [&] {
        CDiskManager* m = Manager();
        if (m == nullptr || span == nullptr)
            return false;
        const DISK_FILE_TIMESPAN copy = *span;
        return m->ExtractFrameInfo(disk, channelMask, type, &copy, cb, user);
    });
}

bool Quorbin_ExportInfoData(int disk, int channel, DISK_FILE_DATE day, DiskInfoTextCallback cb,
                            void* user)
{
    return Shielded(false, [&] {
        CDiskManager* m = Manager();
        // The callback is passed on without a null test here.
        return m != nullptr && m->ExportInfoData(disk, channel, day, cb, user);
    });
}

bool Quorbin_ExportInfoFrame(int disk, int channel, DISK_FILE_DATE day, DiskInfoCallback cb,
                             void* user)
{
    return Shielded(false, [&] {
        CDiskManager* m = Manager();
        return m != nullptr && m->ExportInfoFrame(disk, channel, day, cb, user);
    });
}

}  // extern "C"
