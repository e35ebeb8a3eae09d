// The front of a disk: a master boot record with one FAT32 partition and an
// empty FAT32 volume in it, laid out by the standard FAT32 rules. The card's
// boot image is the first mebibyte of a prepared card; restore lays the same
// kind of volume over a whole disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t kBootImageBytes = 0x100000;
constexpr uint32_t kCardPartitionStart = 62;
constexpr uint32_t kCardPartitionSectors = 166346;
constexpr uint8_t kCardPartitionType = 0x0B;

struct Fat32Layout {
    uint32_t partitionStart = 0;    // sectors of 512 bytes
    uint32_t partitionSectors = 0;
    uint8_t partitionType = 0x0B;
    uint32_t reservedSectors = 32;
    uint32_t sectorsPerCluster = 8;
    uint32_t fatSectors = 0;        // per FAT; two FATs
    uint32_t hiddenHeads = 255;     // geometry the boot sector names
    uint32_t trackSectors = 63;

    uint32_t FatStart() const { return partitionStart + reservedSectors; }
    uint32_t DataStart() const { return FatStart() + 2 * fatSectors; }
    uint32_t Clusters() const
    {
        return (partitionSectors - reservedSectors - 2 * fatSectors) / sectorsPerCluster;
    }
};

// The smallest FAT (sectors) that maps every cluster of a volume.
uint32_t Fat32FatSectors(uint32_t volumeSectors, uint32_t reserved, uint32_t sectorsPerCluster);

// The card's front: partition at sector 62 of 166,346 sectors, 2 sectors per
// cluster, 38 reserved sectors.
Fat32Layout CardFrontLayout();
// One partition over a whole disk of diskBytes, from sector 2048, with the
// cluster size of the standard table; false when the disk is too small or
// too large for FAT32.
bool WholeDiskLayout(uint64_t diskBytes, Fat32Layout* out);

// A byte range to write: bytes, or zeros when bytes is empty.
struct FrontPiece {
    uint64_t offset = 0;
    uint64_t length = 0;
    std::vector<uint8_t> bytes;
};
// What lays the volume down: the zeroed ranges (both FATs and the root
// cluster) first, then the sectors that carry data, the boot record last.
std::vector<FrontPiece> Fat32Pieces(const Fat32Layout& layout);

// The card's boot image: the first mebibyte of a prepared card.
std::vector<uint8_t> BuildBootImage();

// Whether the partition table and signature (bytes 446..511 of sector 0)
// mean the card's front: one 0x0B entry at sector 62 of 166,346 sectors,
// the other entries empty, signature 55 AA. CHS and boot-flag bytes are not
// compared.
bool CardFrontSound(const uint8_t* sector0);
