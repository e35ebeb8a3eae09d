// The recorder's on-disk tables as the simulator writes them: byte offsets
// of the fields it sets, kept apart from the file-system core's own
// structures so that each checks the other. Integers are little-endian.
#pragma once

#include <cstdint>
#include <cstring>

namespace disktables {

constexpr uint32_t kSector = 512;
constexpr uint32_t kMagic = 0x789ABCDEu;

// Sectors after the partition start (hw[p] is 0 on a disk the simulator makes).
constexpr uint32_t kTableSector = 20;
constexpr uint32_t kPdpSector = 24;
constexpr uint32_t kCopyDistance = 1024;

// Partition table: entry i at 56 + 64 i: u64 start, u64 count.
constexpr uint32_t kTableEntries = 56;
constexpr uint32_t kTableEntrySize = 64;

// Partition parameter block.
namespace pdp {
constexpr uint32_t kCycleFlag = 8;       // u8
constexpr uint32_t kStatus = 12;
constexpr uint32_t kStartTime1 = 16;
constexpr uint32_t kEndTime1 = 20;
constexpr uint32_t kCurrentCluster = 24;
constexpr uint32_t kStartCluster2 = 28;
constexpr uint32_t kEndCluster2 = 32;
constexpr uint32_t kStartTime2 = 36;
constexpr uint32_t kEndTime2 = 40;
constexpr uint32_t kSecPerClus = 48;
constexpr uint32_t kExtDirOffset = 52;
constexpr uint32_t kRevClus = 56;
constexpr uint32_t kIndexOffset = 60;
constexpr uint32_t kDirOffset = 68;
constexpr uint32_t kDataOffset = 72;
constexpr uint32_t kTotalClusters = 76;
constexpr uint32_t kType = 84;
constexpr uint32_t kUdOffset = 88;
constexpr uint32_t kUdItemSize = 92;
constexpr uint32_t kUdItemCount = 96;
constexpr uint32_t kUdFirstItem = 100;
constexpr uint32_t kUdLastItem = 104;
constexpr uint32_t kCurrentClusterCopies = 112;  // two u32
constexpr uint32_t kCollisionOffset = 156;
constexpr uint32_t kCollisionCount = 160;
constexpr uint32_t kCollisionIndex = 164;
constexpr uint32_t kMagicAt = 328;
}  // namespace pdp

constexpr uint32_t kStatusClean = 170;

// Directory item (32 bytes; cluster c at dir_offset + c / 16, byte (c % 16) x 32).
namespace item {
constexpr uint32_t kSize = 32;
constexpr uint32_t kAlarm = 0;          // u8 kind
constexpr uint32_t kDirFlag = 1;        // u8
constexpr uint32_t kItemNum = 2;        // u16
constexpr uint32_t kUpCluster = 4;
constexpr uint32_t kDownCluster = 8;
constexpr uint32_t kStartTime = 12;
constexpr uint32_t kEndTime = 16;
constexpr uint32_t kWriterWord = 20;    // u16
constexpr uint32_t kSectorsUsed = 22;   // u16
constexpr uint32_t kFirstCluster = 24;
constexpr uint32_t kTypeBits = 28;      // u8
constexpr uint32_t kStreamType = 29;    // u8
constexpr uint32_t kRepeatNo = 30;      // u8
constexpr uint32_t kChannelAv = 31;     // u8: channel << 2 | AV
}  // namespace item

constexpr uint8_t kDirFlagContinuation = 1;
constexpr uint8_t kDirFlagFirst = 2;
constexpr uint32_t kDownOpen = 0xFFFFFFFFu;

// Cluster index: one byte per cluster, channel << 2 | flag; 512 per sector.
constexpr uint8_t kIndexFirst = 2;
constexpr uint8_t kIndexReserved = 3;

// User-data item (16 bytes; item i at ud_offset + i / 32, byte (i % 32) x 16).
namespace ud {
constexpr uint32_t kSize = 16;
constexpr uint32_t kCard = 0;        // 10 bytes, 20 digits as nibbles, low nibble first
constexpr uint32_t kColumn = 10;
constexpr uint32_t kGeneration = 11;
constexpr uint32_t kFirstCluster = 12;
}  // namespace ud

inline uint32_t Get32(const uint8_t* p, uint32_t at)
{
    uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}
inline uint16_t Get16(const uint8_t* p, uint32_t at)
{
    uint16_t v;
    std::memcpy(&v, p + at, 2);
    return v;
}
inline uint64_t Get64(const uint8_t* p, uint32_t at)
{
    uint64_t v;
    std::memcpy(&v, p + at, 8);
    return v;
}
inline void Put32(uint8_t* p, uint32_t at, uint32_t v) { std::memcpy(p + at, &v, 4); }
inline void Put16(uint8_t* p, uint32_t at, uint16_t v) { std::memcpy(p + at, &v, 2); }
inline void Put64(uint8_t* p, uint32_t at, uint64_t v) { std::memcpy(p + at, &v, 8); }

// The packed date-time of the directory items (second bits 0-5 ... year -
// 2000 bits 26-31).
inline uint32_t PackTime(int year, int month, int day, int hour, int minute, int second)
{
    return static_cast<uint32_t>(second & 63) | static_cast<uint32_t>(minute & 63) << 6 |
           static_cast<uint32_t>(hour & 31) << 12 | static_cast<uint32_t>(day & 31) << 17 |
           static_cast<uint32_t>(month & 15) << 22 | static_cast<uint32_t>((year - 2000) & 63) << 26;
}

}  // namespace disktables
