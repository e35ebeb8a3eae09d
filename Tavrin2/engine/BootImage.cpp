/*
 * Computes the layout of a FAT32 volume and builds its sectors in memory; writing them is left to
 * the caller. CardFrontLayout or WholeDiskLayout fills a Fat32Layout, and Fat32Pieces turns it
 * into pieces to be written in the order given. BuildBootImage lays the card's pieces into one
 * buffer, while CardFrontSound goes the other way and compares a sector 0 with the card constants.
 */
#include "BootImage.h"

#include <cstring>

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kWholeDiskStart = 2048;
// Drivers tell FAT32 from FAT16 by the cluster count alone, and below this number a volume is read
// as FAT16.
constexpr uint32_t kMinFat32Clusters = 65525;
// Clusters are numbered from 2, so this count ends at 0x0FFFFFF6, just under the bad-cluster mark
// 0x0FFFFFF7.
constexpr uint32_t kMaxFat32Clusters = 0x0FFFFFF5;

void Put16(uint8_t* p, size_t at, uint32_t v)
{
    p[at] = static_cast<uint8_t>(v);
    p[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[at + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get32(const uint8_t* p, size_t at)
{
    return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
}

// Cylinder, head and sector of an LBA for the layout's geometry; past
// cylinder 1023 the largest value.
void PutChs(uint8_t* p, const Fat32Layout& g, uint32_t lba)
{
    // With 255 heads and 63 sectors a cylinder holds 16065 sectors. LBA 62 becomes cylinder 0,
    // head 0, sector 63, since sectors count from 1; LBA 166407 becomes 10, 91, 25.
    uint32_t perCylinder = g.hiddenHeads * g.trackSectors;
    uint32_t c = lba / perCylinder;
    uint32_t h = (lba / g.trackSectors) % g.hiddenHeads;
    uint32_t s = lba % g.trackSectors + 1;
    if (c > 1023) {
        c = 1023;
        h = 254;
        s = 63;
    }
    p[0] = static_cast<uint8_t>(h);
    // The sector needs six bits, and the two above them carry bits 8 and 9 of the cylinder.
    p[1] = static_cast<uint8_t>(s | ((c >> 2) & 0xC0));
    p[2] = static_cast<uint8_t>(c);
}

// Tells whether one FAT of this size has a four-byte entry for each cluster. Growing the FAT also
// shrinks the data area, as there are two copies.
bool FatFits(uint32_t volume, uint32_t reserved, uint32_t spc, uint32_t fat)
{
    uint64_t meta = uint64_t(reserved) + 2ull * fat;
    if (meta >= volume)
        return true;  // no data area: any FAT maps it
    // Entries 0 and 1 are reserved, hence the 2 on top of the clusters.
    uint64_t entries = (volume - meta) / spc + 2;
    return entries * 4 <= uint64_t(fat) * kSector;
}

FrontPiece Sector(uint64_t lba, std::vector<uint8_t> bytes)
{
    FrontPiece p;
    p.offset = lba * kSector;
    // The length must be taken before the move empties bytes.
    p.length = bytes.size();
    p.bytes = std::move(bytes);
    return p;
}

// Fields not set here stay zero. For the 16-bit sector count at 19 and FAT size at 22 that is
// required: zero sends readers to the 32-bit fields at 32 and 36.
std::vector<uint8_t> BootSector(const Fat32Layout& g)
{
    std::vector<uint8_t> b(kSector, 0);
    const uint8_t jump[3] = {0xEB, 0x58, 0x90};
    std::memcpy(b.data(), jump, 3);
    std::memcpy(b.data() + 3, "MSDOS5.0", 8);
    Put16(b.data(), 11, kSector);
    b[13] = static_cast<uint8_t>(g.sectorsPerCluster);
    Put16(b.data(), 14, g.reservedSectors);
    b[16] = 2;     // FATs
    b[21] = 0xF8;  // fixed medium
    Put16(b.data(), 24, g.trackSectors);
    Put16(b.data(), 26, g.hiddenHeads);
    Put32(b.data(), 28, g.partitionStart);
    Put32(b.data(), 32, g.partitionSectors);
    Put32(b.data(), 36, g.fatSectors);
    Put32(b.data(), 44, 2);  // root directory cluster
    Put16(b.data(), 48, 1);  // FSInfo sector
    Put16(b.data(), 50, 6);  // backup boot sector
    b[64] = 0x80;            // drive number
    b[66] = 0x29;            // extended boot signature
    std::memcpy(b.data() + 71, "NO NAME    ", 11);
    std::memcpy(b.data() + 82, "FAT32   ", 8);
    b[510] = 0x55;
    b[511] = 0xAA;
    return b;
}

std::vector<uint8_t> FsInfoSector(const Fat32Layout& g)
{
    std::vector<uint8_t> s(kSector, 0);
    Put32(s.data(), 0, 0x41615252);
    Put32(s.data(), 484, 0x61417272);
    Put32(s.data(), 488, g.Clusters() - 1);  // the root directory takes one
    // The search for a free cluster starts at 3, because cluster 2 holds the root directory.
    Put32(s.data(), 492, 3);
    Put32(s.data(), 508, 0xAA550000);
    return s;
}

std::vector<uint8_t> FirstFatSector()
{
    std::vector<uint8_t> s(kSector, 0);
    // Entry 0 repeats the medium byte F8 of the boot sector; entry 1 is reserved. The zeros after
    // the third entry mean free clusters.
    Put32(s.data(), 0, 0x0FFFFFF8);
    Put32(s.data(), 4, 0x0FFFFFFF);
    Put32(s.data(), 8, 0x0FFFFFFF);  // root directory: one cluster
    return s;
}

std::vector<uint8_t> MasterBootRecord(const Fat32Layout& g)
{
    std::vector<uint8_t> m(kSector, 0);
    // The table starts at byte 446 with 16 bytes per entry. The other three entries stay zero,
    // which CardFrontSound takes as empty.
    uint8_t* e = m.data() + 446;
    e[0] = 0x00;
    PutChs(e + 1, g, g.partitionStart);
    e[4] = g.partitionType;
    PutChs(e + 5, g, g.partitionStart + g.partitionSectors - 1);
    Put32(e, 8, g.partitionStart);
    Put32(e, 12, g.partitionSectors);
    m[510] = 0x55;
    m[511] = 0xAA;
    return m;
}

}  // namespace

uint32_t Fat32FatSectors(uint32_t volumeSectors, uint32_t reserved, uint32_t spc)
{
    // Without this the subtraction below could wrap and FatFits could divide by zero.
    if (spc == 0 || volumeSectors <= reserved)
        return 1;
    // A FAT sector maps 128 clusters and exists twice, so it accounts for 128 * spc + 2 sectors.
    // For the card, 166569 / 258 gives 645, which leaves 82509 clusters.
    uint64_t fat = (uint64_t(volumeSectors - reserved) + 2ull * spc + 128ull * spc + 1) / (128ull * spc + 2);
    if (fat == 0)
        fat = 1;
    // The quotient is an estimate. This loop raises it until it fits, and ends at the latest when
    // no data area is left; the next one lowers it to the smallest that fits.
    while (!FatFits(volumeSectors, reserved, spc, static_cast<uint32_t>(fat)))
        ++fat;
    while (fat > 1 && FatFits(volumeSectors, reserved, spc, static_cast<uint32_t>(fat - 1)))
        --fat;
    return static_cast<uint32_t>(fat);
}

Fat32Layout CardFrontLayout()
{
    Fat32Layout g;
    g.partitionStart = kCardPartitionStart;
    g.partitionSectors = kCardPartitionSectors;
    g.partitionType = kCardPartitionType;
    g.reservedSectors = 38;
    g.sectorsPerCluster = 2;
    g.fatSectors = Fat32FatSectors(g.partitionSectors, g.reservedSectors, g.sectorsPerCluster);
    return g;
}

// out is written only on success.
bool WholeDiskLayout(uint64_t diskBytes, Fat32Layout* out)
{
    uint64_t sectors = diskBytes / kSector;
    if (sectors <= kWholeDiskStart)
        return false;
    uint64_t volume = sectors - kWholeDiskStart;
    if (volume > UINT32_MAX)
        volume = UINT32_MAX;  // the most one partition entry counts
    Fat32Layout g;
    g.partitionStart = kWholeDiskStart;
    g.partitionSectors = static_cast<uint32_t>(volume);
    g.partitionType = 0x0C;  // FAT32, LBA addressed
    g.reservedSectors = 32;
    // The limits apply to the volume, not the disk: a disk of exactly 32 GiB leaves 67106816
    // sectors and gets 32 per cluster, 16 KiB.
    if (volume <= 66600)
        return false;
    else if (volume <= 532480)
        g.sectorsPerCluster = 1;
    else if (volume <= 16777216)
        g.sectorsPerCluster = 8;
    else if (volume <= 33554432)
        g.sectorsPerCluster = 16;
    else if (volume <= 67108864)
        g.sectorsPerCluster = 32;
    else
        g.sectorsPerCluster = 64;
    g.fatSectors = Fat32FatSectors(g.partitionSectors, g.reservedSectors, g.sectorsPerCluster);
    // This must come before Clusters, whose unsigned subtraction would wrap if the metadata
    // outgrew the partition. The sums are 64-bit so that they cannot wrap themselves.
    if (uint64_t(g.DataStart()) + g.sectorsPerCluster > uint64_t(g.partitionStart) + g.partitionSectors)
        return false;
    uint32_t clusters = g.Clusters();
    if (clusters < kMinFat32Clusters || clusters > kMaxFat32Clusters)
        return false;
    *out = g;
    return true;
}

std::vector<FrontPiece> Fat32Pieces(const Fat32Layout& g)
{
    std::vector<FrontPiece> pieces;
    FrontPiece zero;
    zero.offset = 0;
    // The range starts at byte 0, so an old partition table goes first. For the card it ends after
    // sector 1391, at 712704 bytes.
    zero.length = (uint64_t(g.DataStart()) + g.sectorsPerCluster) * kSector;
    pieces.push_back(zero);
    std::vector<uint8_t> fat = FirstFatSector();
    pieces.push_back(Sector(g.FatStart(), fat));
    pieces.push_back(Sector(uint64_t(g.FatStart()) + g.fatSectors, fat));
    std::vector<uint8_t> boot = BootSector(g);
    std::vector<uint8_t> info = FsInfoSector(g);
    // The backups go down before the sectors they copy. With sector 0 last, an interrupted write
    // leaves no partition entry pointing at an unfinished volume.
    pieces.push_back(Sector(uint64_t(g.partitionStart) + 6, boot));
    pieces.push_back(Sector(uint64_t(g.partitionStart) + 7, info));
    pieces.push_back(Sector(uint64_t(g.partitionStart) + 1, info));
    pieces.push_back(Sector(g.partitionStart, boot));
    pieces.push_back(Sector(0, MasterBootRecord(g)));
    return pieces;
}

std::vector<uint8_t> BuildBootImage()
{
    std::vector<uint8_t> image(kBootImageBytes, 0);
    // The zero range has no bytes and is skipped, as the image starts zeroed. A piece that does
    // not fit whole is left out, not cut.
    for (const FrontPiece& p : Fat32Pieces(CardFrontLayout()))
        if (!p.bytes.empty() && p.offset + p.bytes.size() <= image.size())
            std::memcpy(image.data() + p.offset, p.bytes.data(), p.bytes.size());
    return image;
}

// s must hold 512 bytes.
bool CardFrontSound(const uint8_t* s)
{
    if (s[510] != 0x55 || s[511] != 0xAA)
        return false;
    int cards = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t* e = s + 446 + 16 * i;
        uint32_t first = Get32(e, 8);
        uint32_t count = Get32(e, 12);
        // An entry with just one of type and count at zero is not empty and fails the comparison
        // below.
        if (e[4] == 0 && count == 0)
            continue;  // empty
        if (e[4] != kCardPartitionType || first != kCardPartitionStart || count != kCardPartitionSectors)
            return false;
        ++cards;
    }
    // The entry may sit in any of the four slots, but two matching ones are refused.
    return cards == 1;
}
