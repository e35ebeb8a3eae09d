/*
 * Reads what a format needs from the drive, then writes either a recorder card or an ordinary disk
 * through a claimed drive. PlanFormat only reads, and it must run before WriteFormat, because the
 * zeroing there wipes the settings record and the second disk-information copy that the plan is
 * taken from. WriteFormat and WriteRestore stop at the first failed write, so a false result can
 * leave the drive partly changed. Both flush before they report 100 percent.
 */
#include "CardFormat.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "BootImage.h"
#include "CardDisk.h"

namespace {

constexpr uint64_t kMiB = 0x100000;
constexpr int kFrontAttempts = 3;

void Report(const ProgressFn& progress, int percent)
{
    if (progress)
        progress(percent);
}

}  // namespace

bool PlanFormat(CStoDrive& drive, FormatPlan* plan)
{
    uint32_t best = 0;
    plan->hadDiskInfo = false;
    for (uint64_t at : {kCardDiskInfo1, kCardDiskInfo2}) {
        CardDiskInfoRecord r{};
        // The first valid copy is taken whatever its id; the second replaces it only with a higher
        // one.
        if (ReadDiskInfoRecord(drive, &r, at) && (!plan->hadDiskInfo || r.formatId > best)) {
            best = r.formatId;
            plan->hadDiskInfo = true;
        }
    }
    // With ids 10000 and 10005 the new id is 10010. An id so high that adding 5 would wrap past 32
    // bits starts again at 10000.
    plan->formatId = plan->hadDiskInfo && best <= UINT32_MAX - kFormatIdStep ? best + kFormatIdStep
                                                                             : kFirstFormatId;
    // The size is known here: a drive no larger than the reserve has no block.
    plan->blocks = drive.Size() > kCardData ? CardBlockCount(drive.Size()) : 0;
    ReadSettingsRecord(drive, &plan->settings);
    if (plan->blocks < 1)
        return false;
    // A card that already carries disk information passes with a single block; a blank one needs
    // at least 129.
    return plan->hadDiskInfo || plan->blocks > kBlankCardMinBlocks;
}

bool WriteFormat(CDriveClaim& claim, const FormatPlan& plan, bool front, const ProgressFn& progress)
{
    if (front && !WriteBootImage(claim))
        return false;
    Report(progress, 20);
    // The range runs from 0x6100000 to 0x19000000: the second disk-information copy, both indexes,
    // the settings and the first data block. The first copy at 0x6000000 lies below it and still
    // holds the old id if the loop fails.
    for (uint32_t i = 0; i < kFormatZeroMiB; ++i) {
        if (!claim.Zero(kFormatZeroStart + i * kMiB, kMiB))
            return false;
        // The first step gives 80 / 304 + 20 = 20 and the last 303 * 80 / 304 + 20 = 99, which
        // leaves 100 for the finished format.
        Report(progress, int((i + 1) * 80 / (kFormatZeroMiB + 1) + 20));
    }
    CardSettingsRecord settings = plan.settings;
    settings.formatId = plan.formatId;
    CardSettingsRecord storedSettings = StoredSettingsRecord(settings);
    if (!claim.Write(kCardSettings, &storedSettings, sizeof storedSettings))
        return false;
    // Both disk-information copies last: until they are written the old id
    // stays in force.
    CardDiskInfoRecord info{};
    BuildDiskInfoRecord(claim.Drive(), &info, plan.formatId);
    CardDiskInfoRecord storedInfo = StoredDiskInfoRecord(info);
    if (!claim.Write(kCardDiskInfo1, &storedInfo, sizeof storedInfo) ||
        !claim.Write(kCardDiskInfo2, &storedInfo, sizeof storedInfo) || !claim.Flush())
        return false;
    Report(progress, 100);
    return true;
}

bool WriteBootImage(CDriveClaim& claim)
{
    const std::vector<uint8_t> image = BuildBootImage();
    for (int attempt = 0; attempt < kFrontAttempts; ++attempt) {
        // A failed clear uses up the attempt without trying the write.
        if (attempt > 0 && !claim.Zero(0, kRestoreFrontSectors * 512))
            continue;
        if (claim.Write(0, image.data(), image.size()) && claim.Flush()) {
            claim.RereadPartitions();
            return true;
        }
    }
    return false;
}

bool RestoreFits(uint64_t size)
{
    Fat32Layout g;
    // Only the verdict is used; WriteRestore makes the same test when it is to write a file
    // system.
    return WholeDiskLayout(size, &g);
}

bool WriteRestore(CDriveClaim& claim, bool fileSystem, const ProgressFn& progress)
{
    const uint64_t size = claim.Size();
    Fat32Layout layout;
    // Tested before the first write, so a drive that is too small is refused with its contents
    // intact.
    if (fileSystem && !WholeDiskLayout(size, &layout)) {
        errno = ENOSPC;
        return false;
    }
    uint64_t front = kRestoreFrontSectors * 512;
    if (!claim.Zero(0, front < size ? front : size))
        return false;
    for (uint32_t i = 0; i < kRestoreZeroMiB; ++i) {
        uint64_t off = kRestoreZeroStart + i * kMiB;
        if (off >= size)
            break;
        // The last piece is cut to the bytes left on a drive that ends inside the range.
        if (!claim.Zero(off, size - off < kMiB ? size - off : kMiB))
            return false;
        Report(progress, int(i * 100 / kRestoreZeroMiB));
    }
    if (fileSystem) {
        for (const FrontPiece& p : Fat32Pieces(layout)) {
            // A piece without bytes stands for a run of zeros of its length.
            bool ok = p.bytes.empty() ? claim.Zero(p.offset, p.length)
                                      : claim.Write(p.offset, p.bytes.data(), p.bytes.size());
            if (!ok)
                return false;
        }
    }
    if (!claim.Flush())
        return false;
    claim.RereadPartitions();
    Report(progress, 100);
    return true;
}
