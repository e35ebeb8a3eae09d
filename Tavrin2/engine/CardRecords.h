// The 512-byte records of a memory card and of a ".sd" backup. Numbers are
// stored big-endian; the structs hold them in host order after the Swap*
// functions (which convert in both directions). The checksum in the last
// word is an XOR of the stored words and is never swapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Byte positions on a card.
constexpr uint64_t kCardDiskInfo1 = 0x6000000;
constexpr uint64_t kCardDiskInfo2 = 0x7000000;
constexpr uint64_t kCardIndex1 = 0x8000000;
constexpr uint64_t kCardIndex2 = 0xA000000;
constexpr uint64_t kCardSettings = 0xC000000;
constexpr uint64_t kCardData = 0x18000000;
constexpr uint64_t kCardBlockSize = 0x1000000;
constexpr uint32_t kCardChunkSize = 0x4000;
constexpr uint32_t kCardChunksPerBlock = 1024;
constexpr uint32_t kCardChunkRecordOffset = 0x3E00;
constexpr uint32_t kCardMaxBlocks = 32768;

// A ".sd" backup: 2048 index slots, the last but one holding the card's
// disk-information record and the last its settings record (when the card
// had valid ones); data block n at kSdData + n x 16 MiB.
constexpr uint32_t kSdSlots = 2048;
constexpr uint64_t kSdDiskInfo = 0xFFC00;
constexpr uint64_t kSdSettings = 0xFFE00;
constexpr uint64_t kSdData = 0x100000;
// Blocks a backup holds: the index must never reach the disk-information
// record at its end.
constexpr uint32_t kSdMaxBlocks = 2046;

constexpr uint32_t kDiskInfoMagic = 0xBABABABA;
constexpr uint32_t kBlockMagic = 0xFEFEFEFE;
constexpr uint32_t kSettingsMagic = 0xABABABAB;
constexpr uint32_t kSettingsMark = 0xABCDAA55;  // stored little-endian
constexpr uint32_t kFirstFormatId = 10000;
constexpr uint32_t kFormatIdStep = 5;

// Block states (byte 212).
constexpr uint8_t kBlockPlain = 0;
constexpr uint8_t kBlockEventG = 1;
constexpr uint8_t kBlockEventOther = 2;
constexpr uint8_t kBlockUnused = 4;

struct CardTime {
    uint8_t year;  // year - 1800
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
};
static_assert(sizeof(CardTime) == 6);

struct CardDiskInfoRecord {
    uint32_t magic;
    uint32_t unit;  // 0x10000000
    uint16_t one1;
    uint16_t one2;
    uint16_t blockCount;
    CardTime formatted;
    uint8_t zero[484];
    uint32_t formatId;
    uint32_t checksum;
};

struct CardEventEntry {
    uint32_t counter;
    CardTime time;
    uint16_t code;
};
static_assert(sizeof(CardEventEntry) == 12);

struct CardBlockRecord {
    uint32_t magic;
    uint32_t sequence;
    CardEventEntry events[16];
    uint32_t startCounter;
    CardTime startTime;
    uint8_t chunkFlag;  // 210
    uint8_t rebuilt;    // 211
    uint8_t state;      // 212
    uint8_t eventCount; // 213
    uint8_t pad214[2];
    uint32_t endCounter;
    CardTime endTime;
    uint8_t pad226[2];
    uint16_t words[5];
    uint8_t pad238[266];
    uint32_t formatId;
    uint32_t checksum;
};

struct CardChunkRecord {
    uint8_t magic[4];  // 00 00 01 A5
    uint32_t counter;
    CardTime time;
    uint8_t channel;
    uint8_t flag;
    uint8_t eventFlag;
    uint8_t sampleCount;
    uint8_t pad18;
    uint8_t pictureMode;
    uint8_t fps;
    uint8_t pad21;
    uint16_t eventCode;
    uint8_t noPicture;
    uint8_t pad25[19];
    int16_t samples[150];
    char nmea[160];
    uint32_t formatId;
    uint32_t checksum;
};

struct CardSettingsRecord {
    uint32_t magic;
    uint32_t mark;  // sub-block from here to the sub-block checksum
    uint32_t videoFormat;
    uint32_t frameRate;
    uint32_t quality;
    uint32_t values[15];
    uint8_t blank;
    char carInfo[19];  // zero-ended when shorter than the field
    uint32_t subChecksum;
    char user1[16];
    char user2[16];
    char password1[16];
    char password2[16];
    uint32_t zoneIndex;
    uint32_t speedUnit;
    char digits[4];
    uint32_t zoneOffset;  // seconds + 43200, stored little-endian
    uint8_t channels[4];
    uint8_t pad188[316];
    uint32_t formatId;
    uint32_t checksum;
};

static_assert(sizeof(CardDiskInfoRecord) == 512 && offsetof(CardDiskInfoRecord, formatted) == 14);
static_assert(sizeof(CardBlockRecord) == 512 && offsetof(CardBlockRecord, startCounter) == 200 &&
              offsetof(CardBlockRecord, endCounter) == 216 && offsetof(CardBlockRecord, words) == 228 &&
              offsetof(CardBlockRecord, formatId) == 504);
static_assert(sizeof(CardChunkRecord) == 512 && offsetof(CardChunkRecord, eventCode) == 22 &&
              offsetof(CardChunkRecord, samples) == 44 && offsetof(CardChunkRecord, nmea) == 344 &&
              offsetof(CardChunkRecord, formatId) == 504);
static_assert(sizeof(CardSettingsRecord) == 512 && offsetof(CardSettingsRecord, carInfo) == 81 &&
              offsetof(CardSettingsRecord, subChecksum) == 100 && offsetof(CardSettingsRecord, zoneIndex) == 168 &&
              offsetof(CardSettingsRecord, zoneOffset) == 180 && offsetof(CardSettingsRecord, formatId) == 504);

// XOR of the first n/4 - 1 four-byte words of r.
uint32_t XorChecksum(const void* r, size_t n);
// Stores the checksum of a 512-byte record in its last word.
void SealRecord(void* r);
bool ChecksumRight(const void* r);

// Convert the numeric fields between stored and host order (either way).
void SwapDiskInfoRecord(CardDiskInfoRecord* r);
void SwapBlockRecord(CardBlockRecord* r);
void SwapChunkRecord(CardChunkRecord* r);
void SwapSettingsRecord(CardSettingsRecord* r);

void InitBlockRecord(CardBlockRecord* r, uint32_t sequence, uint8_t flag210, uint8_t flag211, uint32_t formatId);
void InitSettingsRecord(CardSettingsRecord* r, uint32_t formatId);

// A stored (big-endian) record: magic right, format id equal to id,
// checksum right and the word at offset 4 non-zero.
bool IsBlockRecord(const void* r, uint32_t formatId);
bool IsFrameHeader(const void* r, uint32_t formatId);
// A stored block record of a ".sd" backup: magic, sequence and checksum.
bool IsBackupBlockRecord(const void* r);

// The index of a block's last chunk (end counter - start counter), kept
// inside the block: 0 when the end lies before the start, at most 1023.
uint32_t BlockLastChunk(const CardBlockRecord& r);
// Event entries in use, at most 16.
int BlockEventCount(const CardBlockRecord& r);

// Picture-size index of a chunk's picture mode; -1 for a mode past 14.
int PictureSizeIndex(uint8_t pictureMode);
// Chunk fields bounded for use: channel 0..3 (-1 otherwise), samples in use
// (at most 50), the NMEA text up to its zero or its 160 bytes.
int ChunkChannel(const CardChunkRecord& r);
int ChunkSampleCount(const CardChunkRecord& r);
std::string ChunkNmea(const CardChunkRecord& r);

// Text fields of the settings record, read up to a zero or the field's end
// and written cut to fit with the rest zeroed.
std::string CardText(const char* field, size_t width);
void SetCardText(char* field, size_t width, const std::string& text);
constexpr size_t kCarInfoChars = 19;
std::string SettingsCarInfo(const CardSettingsRecord& r);
void SetSettingsCarInfo(CardSettingsRecord* r, const std::string& text);
