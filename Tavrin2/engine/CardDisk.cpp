/*
 * Reads, builds and writes a card's disk-information record, kept in two copies, and its settings
 * record. Records are in host order in memory; a stored copy is swapped first and sealed last, and
 * reading tests the checksum before swapping back. The format id ties them together: settings
 * count only when both information copies are valid and carry the same id as the settings.
 */
#include "CardDisk.h"

#include <cstring>
#include <ctime>

#include "CardTime.h"

uint16_t CardBlockCount(uint64_t size)
{
    if (size <= kCardData)
        return 127;
    uint64_t n = (size - kCardData) / kCardBlockSize;
    if (n <= 8)
        return 0;  // no block past the reserve: too small to format
    // Eight blocks are held in reserve: room for 9 gives 1. The cap is applied before the cast, so
    // the count cannot be cut off at 16 bits.
    n -= 8;
    return static_cast<uint16_t>(n > kCardMaxBlocks ? kCardMaxBlocks : n);
}

void BuildDiskInfoRecord(CStoDrive& drive, CardDiskInfoRecord* r, uint32_t formatId)
{
    std::memset(r, 0, sizeof *r);
    r->magic = kDiskInfoMagic;
    r->unit = 0x10000000;
    r->one1 = 1;
    r->one2 = 1;
    r->blockCount = CardBlockCount(drive.IsOpen() ? drive.Size() : 0);
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    // The local offset is added first, so the record holds local time.
    TimeToCardTime(now + LocalOffsetAt(now), &r->formatted);
    r->formatId = formatId;
    // The checksum belongs to the stored byte order, so it is worked out on a swapped copy while r
    // stays in host order.
    CardDiskInfoRecord stored = *r;
    SwapDiskInfoRecord(&stored);
    SealRecord(&stored);
    r->checksum = stored.checksum;
}

bool MakeDiskInfoRecord(int drive, CardDiskInfoRecord* r, uint32_t formatId)
{
    CStoDrive d;
    bool ok = d.OpenDrive(drive, false);
    // Runs even when the drive did not open, so r is filled either way; the size is then taken as
    // 0.
    BuildDiskInfoRecord(d, r, formatId);
    return ok;
}

CardDiskInfoRecord StoredDiskInfoRecord(const CardDiskInfoRecord& r)
{
    CardDiskInfoRecord stored = r;
    SwapDiskInfoRecord(&stored);
    SealRecord(&stored);
    return stored;
}

// Writes one copy only. Both offsets need a record with the same format id before ReadDiskInfoPair
// answers true.
bool WriteDiskInfoRecord(int drive, const CardDiskInfoRecord& r, uint64_t offset)
{
    const CardDiskInfoRecord stored = StoredDiskInfoRecord(r);
    CStoDrive d;
    return d.OpenDrive(drive, true) && d.Write(offset, &stored, sizeof stored);
}

bool ReadDiskInfoRecord(CStoDrive& drive, CardDiskInfoRecord* r, uint64_t offset)
{
    if (drive.Read(offset, r, sizeof *r) && ChecksumRight(r)) {
        SwapDiskInfoRecord(r);
        if (r->magic == kDiskInfoMagic)
            return true;
    }
    BuildDiskInfoRecord(drive, r, kFirstFormatId);
    return false;
}

bool ReadDiskInfoPair(CStoDrive& drive, CardDiskInfoRecord* r)
{
    CardDiskInfoRecord second{};
    bool ok1 = ReadDiskInfoRecord(drive, r, kCardDiskInfo1);
    bool ok2 = ReadDiskInfoRecord(drive, &second, kCardDiskInfo2);
    if (!ok1 || !ok2)
        return false;
    bool same = r->formatId == second.formatId;
    // Only the id is taken from the second copy. With 10005 and 10010, r keeps the first copy's
    // other fields, gets 10010, and the answer is false.
    if (second.formatId > r->formatId)
        r->formatId = second.formatId;
    return same;
}

bool ReadDiskInfoPair(int drive, CardDiskInfoRecord* r)
{
    CStoDrive d;
    if (!d.OpenDrive(drive, false)) {
        BuildDiskInfoRecord(d, r, kFirstFormatId);
        return false;
    }
    return ReadDiskInfoPair(d, r);
}

uint32_t NextFormatId(int drive)
{
    CStoDrive d;
    uint32_t best = 0;
    bool any = false;
    if (d.OpenDrive(drive, false)) {
        for (uint64_t at : {kCardDiskInfo1, kCardDiskInfo2}) {
            CardDiskInfoRecord r{};
            // The any flag lets the first valid copy count even if its id is 0; the copies need
            // not agree.
            if (ReadDiskInfoRecord(d, &r, at) && (!any || r.formatId > best)) {
                best = r.formatId;
                any = true;
            }
        }
    }
    // An id too close to the 32-bit limit starts again at the first id instead of wrapping round.
    if (!any || best > UINT32_MAX - kFormatIdStep)
        return kFirstFormatId;
    return best + kFormatIdStep;
}

CardSettingsRecord StoredSettingsRecord(const CardSettingsRecord& r)
{
    CardSettingsRecord stored = r;
    stored.magic = kSettingsMagic;
    SwapSettingsRecord(&stored);
    // Set after the swap, so these four bytes are stored in exactly this order. The sub-block
    // checksum covers them and must follow, with the outer seal last.
    const uint8_t mark[4] = {0x55, 0xAA, 0xCD, 0xAB};
    std::memcpy(&stored.mark, mark, 4);
    stored.subChecksum = XorChecksum(&stored.mark, 100);
    SealRecord(&stored);
    return stored;
}

bool WriteSettingsRecord(int drive, const CardSettingsRecord& r)
{
    const CardSettingsRecord stored = StoredSettingsRecord(r);
    CStoDrive d;
    return d.OpenDrive(drive, true) && d.Write(kCardSettings, &stored, sizeof stored);
}

bool ReadSettingsRecord(CStoDrive& drive, CardSettingsRecord* r)
{
    CardDiskInfoRecord info{};
    bool pair = ReadDiskInfoPair(drive, &info);
    bool ok = pair && drive.Read(kCardSettings, r, sizeof *r) && ChecksumRight(r);
    if (ok) {
        // A damaged sub-block is zeroed, but the rest of the record is still used.
        if (XorChecksum(&r->mark, 100) != r->subChecksum)
            std::memset(&r->mark, 0, 100);
        SwapSettingsRecord(r);
        ok = r->magic == kSettingsMagic && r->formatId == info.formatId;
    }
    if (!ok)
        InitSettingsRecord(r, info.formatId);
    return ok;
}

bool ReadSettingsRecord(int drive, CardSettingsRecord* r)
{
    CStoDrive d;
    if (!d.OpenDrive(drive, false)) {
        InitSettingsRecord(r, kFirstFormatId);
        return false;
    }
    return ReadSettingsRecord(d, r);
}
