// The player card's records as the simulator writes them: byte positions on
// the card and the offsets of every field it sets, kept apart from the
// player's own structures so that each checks the other. Numbers are
// big-endian unless a field says otherwise; every record is 512 bytes with
// its XOR checksum in the last word.
#pragma once

#include <cstdint>
#include <cstring>
#include <ctime>

namespace cardtables {

constexpr uint32_t kRecord = 512;
constexpr uint64_t kMiB = 1024 * 1024;

// Positions on the card.
constexpr uint64_t kDiskInfo1 = 0x6000000;
constexpr uint64_t kDiskInfo2 = 0x7000000;
constexpr uint64_t kIndex1 = 0x8000000;
constexpr uint64_t kIndex2 = 0xA000000;
constexpr uint64_t kSettings = 0xC000000;
constexpr uint64_t kData = 0x18000000;
constexpr uint64_t kBlockBytes = 0x1000000;
constexpr uint32_t kChunkBytes = 0x4000;
constexpr uint32_t kChunksPerBlock = 1024;
constexpr uint32_t kStreamBytes = 0x3E00;  // stream data before the chunk record
constexpr uint32_t kMaxBlocks = 32768;

// A .sd backup: 2048 index slots, the disk-information record in the last
// but one, the card's settings record (when it has one) in the last, data
// block n at kSdData + n x 16 MiB.
constexpr uint32_t kSdSlots = 2048;
constexpr uint64_t kSdDiskInfo = 0xFFC00;
constexpr uint64_t kSdSettings = 0xFFE00;
constexpr uint32_t kSdMaxBlocks = 2046;
constexpr uint64_t kSdData = 0x100000;

// The front: MBR with one FAT32 partition.
namespace front {
constexpr uint32_t kPartitionEntry = 446;
constexpr uint8_t kType = 0x0B;
constexpr uint32_t kFirstSector = 62;
constexpr uint32_t kSectors = 166346;
constexpr uint32_t kReserved = 38;
constexpr uint32_t kFatSectors = 645;
constexpr uint64_t kBytes = kMiB;
}  // namespace front

namespace diskinfo {
constexpr uint32_t kMagic = 0xBABABABAu;
constexpr uint32_t kWord4 = 4;        // 0x10000000
constexpr uint32_t kOne8 = 8;         // u16 1
constexpr uint32_t kOne10 = 10;       // u16 1
constexpr uint32_t kBlocks = 12;      // u16
constexpr uint32_t kFormatTime = 14;  // CardTime
}  // namespace diskinfo

namespace block {
constexpr uint32_t kMagic = 0xFEFEFEFEu;
constexpr uint32_t kSequence = 4;
constexpr uint32_t kEvents = 8;  // 16 x 12: u32 counter, CardTime, u16 code
constexpr uint32_t kEventSize = 12;
constexpr uint32_t kMaxEvents = 16;
constexpr uint32_t kStartCounter = 200;
constexpr uint32_t kStartTime = 204;
constexpr uint32_t kChunkFlag = 210;
constexpr uint32_t kRebuilt = 211;
constexpr uint32_t kState = 212;
constexpr uint32_t kEventCount = 213;
constexpr uint32_t kEndCounter = 216;
constexpr uint32_t kEndTime = 220;
constexpr uint32_t kWords = 228;  // five u16: 1, 1, 0, 0, 0
}  // namespace block

namespace chunk {
constexpr uint8_t kMagic[4] = {0x00, 0x00, 0x01, 0xA5};
constexpr uint32_t kCounter = 4;
constexpr uint32_t kTime = 8;
constexpr uint32_t kChannel = 14;
constexpr uint32_t kFlag = 15;
constexpr uint32_t kEventFlag = 16;
constexpr uint32_t kSampleCount = 17;
constexpr uint32_t kPictureMode = 19;
constexpr uint32_t kFps = 20;
constexpr uint32_t kEventCode = 22;  // u16
constexpr uint32_t kNoPicture = 24;
constexpr uint32_t kSamples = 44;  // 50 x (x, y, z) i16
constexpr uint32_t kMaxSamples = 50;
constexpr uint32_t kNmea = 344;
constexpr uint32_t kNmeaBytes = 160;
}  // namespace chunk

namespace settings {
constexpr uint32_t kMagic = 0xABABABABu;
constexpr uint32_t kSubBlock = 4;        // 100 bytes
constexpr uint32_t kSubBlockBytes = 100;
constexpr uint32_t kSubBlockMark = 0xABCDAA55u;  // stored little-endian
constexpr uint32_t kSubBlockSum = 100;
constexpr uint32_t kVideoFormat = 8;
constexpr uint32_t kFrameRate = 12;
constexpr uint32_t kQuality = 16;
constexpr uint32_t kValues = 20;  // 15 u32
constexpr uint32_t kPark = 68;
constexpr uint32_t kOne72 = 72;
constexpr uint32_t kZoneHour = 76;
constexpr uint32_t kBlank = 80;
constexpr uint32_t kCarInfo = 81;  // at most 18 characters and a zero
constexpr uint32_t kUser1 = 104;
constexpr uint32_t kUser2 = 120;
constexpr uint32_t kPassword1 = 136;
constexpr uint32_t kPassword2 = 152;
constexpr uint32_t kNameBytes = 16;
constexpr uint32_t kZoneGroup = 168;
constexpr uint32_t kSpeedUnit = 172;
constexpr uint32_t kZoneValid = 176;   // "1000"
constexpr uint32_t kZoneOffset = 180;  // seconds + 43200, little-endian
constexpr uint32_t kChannelChars = 184;
}  // namespace settings

constexpr uint32_t kFormatId = 504;
constexpr uint32_t kChecksum = 508;

// Picture mode of the chunk record -> picture-size index; and the sizes.
constexpr int kModeToSize[15] = {7, 5, 4, 3, 6, 2, 1, 0, 9, 7, 8, 7, 7, 8, 7};
constexpr int kSizes[9][2] = {{352, 288}, {720, 288}, {720, 576}, {352, 240}, {720, 240},
                              {720, 480}, {176, 144}, {640, 480}, {320, 240}};

inline void PutBe32(uint8_t* p, uint32_t at, uint32_t v)
{
    p[at] = static_cast<uint8_t>(v >> 24);
    p[at + 1] = static_cast<uint8_t>(v >> 16);
    p[at + 2] = static_cast<uint8_t>(v >> 8);
    p[at + 3] = static_cast<uint8_t>(v);
}
inline void PutBe16(uint8_t* p, uint32_t at, uint16_t v)
{
    p[at] = static_cast<uint8_t>(v >> 8);
    p[at + 1] = static_cast<uint8_t>(v);
}
inline void PutLe32(uint8_t* p, uint32_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[at + static_cast<uint32_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
// XOR of the words before the last one of r[0, n), as stored (so the same in
// either byte order), written into the last word.
inline void PutXor(uint8_t* r, uint32_t n)
{
    uint8_t x[4] = {};
    for (uint32_t i = 0; i + 4 < n; ++i)
        x[i % 4] ^= r[i];
    std::memcpy(r + n - 4, x, 4);
}
// CardTime of a time stamp (seconds since 1970 on the recorder's clock).
inline void PutCardTime(uint8_t* p, uint32_t at, uint32_t stamp)
{
    time_t t = static_cast<time_t>(stamp);
    struct tm b {};
    gmtime_r(&t, &b);
    p[at] = static_cast<uint8_t>(b.tm_year + 1900 - 1800);
    p[at + 1] = static_cast<uint8_t>(b.tm_mon + 1);
    p[at + 2] = static_cast<uint8_t>(b.tm_mday);
    p[at + 3] = static_cast<uint8_t>(b.tm_hour);
    p[at + 4] = static_cast<uint8_t>(b.tm_min);
    p[at + 5] = static_cast<uint8_t>(b.tm_sec);
}

}  // namespace cardtables
