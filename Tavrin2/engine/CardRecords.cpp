/*
 * Checks, converts and fills the 512-byte records shared by cards and backups. The validity tests
 * read the stored bytes directly, so a reader tests a record first and swaps it afterwards. A
 * writer goes the other way: it fills the host-order struct, swaps it and seals it last, because
 * the checksum covers the stored form. The remaining functions bound fields that are used as
 * counts, indexes or text, since a right checksum says nothing about their range.
 */
#include "CardRecords.h"

#include <bit>
#include <cstring>

namespace {

// Applying it twice gives the value back, so one function serves both directions; a big-endian
// host needs no change.
uint32_t Swap32(uint32_t v)
{
    return std::endian::native == std::endian::big ? v : __builtin_bswap32(v);
}

uint16_t Swap16(uint16_t v)
{
    return std::endian::native == std::endian::big ? v : __builtin_bswap16(v);
}

// Returns the word as stored, without conversion. The copy allows any alignment of r.
uint32_t LoadWord(const void* r, size_t offset)
{
    uint32_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(r) + offset, 4);
    return v;
}

bool ValidStored(const void* r, uint32_t formatId)
{
    // The word at offset 4 is only compared with zero, which reads the same in either byte order,
    // so it needs no swap.
    return Swap32(LoadWord(r, 504)) == formatId && ChecksumRight(r) && LoadWord(r, 4) != 0;
}

}  // namespace

uint32_t XorChecksum(const void* r, size_t n)
{
    uint32_t x = 0;
    // For 512 bytes this covers words 0 to 126 and leaves out word 127, the checksum itself.
    // Writing i + 1 on the left avoids a wrap when n is below 4.
    for (size_t i = 0; i + 1 < n / 4; ++i)
        x ^= LoadWord(r, i * 4);
    return x;
}

void SealRecord(void* r)
{
    // Any later change to the record makes this checksum wrong, so sealing comes last.
    uint32_t x = XorChecksum(r, 512);
    std::memcpy(static_cast<uint8_t*>(r) + 508, &x, 4);
}

bool ChecksumRight(const void* r)
{
    return XorChecksum(r, 512) == LoadWord(r, 508);
}

void SwapDiskInfoRecord(CardDiskInfoRecord* r)
{
    r->magic = Swap32(r->magic);
    r->unit = Swap32(r->unit);
    r->one1 = Swap16(r->one1);
    r->one2 = Swap16(r->one2);
    r->blockCount = Swap16(r->blockCount);
    r->formatId = Swap32(r->formatId);
}

// Single bytes, such as the times, flags and counts, have no byte order and stay untouched, as
// does the checksum.
void SwapBlockRecord(CardBlockRecord* r)
{
    r->magic = Swap32(r->magic);
    r->sequence = Swap32(r->sequence);
    for (CardEventEntry& e : r->events) {
        e.counter = Swap32(e.counter);
        e.code = Swap16(e.code);
    }
    r->startCounter = Swap32(r->startCounter);
    r->endCounter = Swap32(r->endCounter);
    for (uint16_t& w : r->words)
        w = Swap16(w);
    r->formatId = Swap32(r->formatId);
}

void SwapChunkRecord(CardChunkRecord* r)
{
    r->counter = Swap32(r->counter);
    r->eventCode = Swap16(r->eventCode);
    for (int16_t& s : r->samples)
        s = static_cast<int16_t>(Swap16(static_cast<uint16_t>(s)));
    r->formatId = Swap32(r->formatId);
}

// The fields mark and zoneOffset are left out because they are stored little-endian.
void SwapSettingsRecord(CardSettingsRecord* r)
{
    r->magic = Swap32(r->magic);
    r->videoFormat = Swap32(r->videoFormat);
    r->frameRate = Swap32(r->frameRate);
    r->quality = Swap32(r->quality);
    for (uint32_t& v : r->values)
        v = Swap32(v);
    r->zoneIndex = Swap32(r->zoneIndex);
    r->speedUnit = Swap32(r->speedUnit);
    r->formatId = Swap32(r->formatId);
}

void InitBlockRecord(CardBlockRecord* r, uint32_t sequence, uint8_t flag210, uint8_t flag211, uint32_t formatId)
{
    // Zeroing also sets endCounter to 0, the value that marks a block as open.
    std::memset(r, 0, sizeof *r);
    r->magic = kBlockMagic;
    r->sequence = sequence;
    r->chunkFlag = flag210;
    r->rebuilt = flag211;
    r->words[0] = 1;
    r->words[1] = 1;
    r->formatId = formatId;
}

void InitSettingsRecord(CardSettingsRecord* r, uint32_t formatId)
{
    std::memset(r, 0, sizeof *r);
    r->magic = kSettingsMagic;
    r->frameRate = 15;
    r->formatId = formatId;
}

bool IsBlockRecord(const void* r, uint32_t formatId)
{
    // The constant is swapped instead of the record, which keeps the stored bytes unchanged for
    // the checksum.
    return LoadWord(r, 0) == Swap32(kBlockMagic) && ValidStored(r, formatId);
}

bool IsFrameHeader(const void* r, uint32_t formatId)
{
    static const uint8_t magic[4] = {0x00, 0x00, 0x01, 0xA5};
    return std::memcmp(r, magic, 4) == 0 && ValidStored(r, formatId);
}

// No format id is compared, because a backup is read before its id is known.
bool IsBackupBlockRecord(const void* r)
{
    return LoadWord(r, 0) == Swap32(kBlockMagic) && LoadWord(r, 4) != 0 && ChecksumRight(r);
}

uint32_t BlockLastChunk(const CardBlockRecord& r)
{
    // A block still open, with end 0, also gives 0 here.
    if (r.endCounter < r.startCounter)
        return 0;
    uint32_t n = r.endCounter - r.startCounter;
    // Counters 1000 to 1999 give 999; 1000 to 5000 would give 4000 and is held at 1023.
    return n < kCardChunksPerBlock ? n : kCardChunksPerBlock - 1;
}

int BlockEventCount(const CardBlockRecord& r)
{
    return r.eventCount <= 16 ? r.eventCount : 16;
}

int PictureSizeIndex(uint8_t pictureMode)
{
    static const int table[15] = {7, 5, 4, 3, 6, 2, 1, 0, 9, 7, 8, 7, 7, 8, 7};
    return pictureMode < 15 ? table[pictureMode] : -1;
}

int ChunkChannel(const CardChunkRecord& r)
{
    return r.channel < 4 ? r.channel : -1;
}

int ChunkSampleCount(const CardChunkRecord& r)
{
    return r.sampleCount <= 50 ? r.sampleCount : 50;
}

std::string ChunkNmea(const CardChunkRecord& r)
{
    return CardText(r.nmea, sizeof r.nmea);
}

std::string CardText(const char* field, size_t width)
{
    // The search is limited to width, since text that fills the field has no ending zero.
    const void* zero = std::memchr(field, 0, width);
    size_t n = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - field) : width;
    return std::string(field, n);
}

void SetCardText(char* field, size_t width, const std::string& text)
{
    std::memset(field, 0, width);
    // Text as long as the field leaves no ending zero, so it must be read back with CardText and
    // not as a C string.
    std::memcpy(field, text.data(), text.size() < width ? text.size() : width);
}

std::string SettingsCarInfo(const CardSettingsRecord& r)
{
    return CardText(r.carInfo, kCarInfoChars);
}

void SetSettingsCarInfo(CardSettingsRecord* r, const std::string& text)
{
    SetCardText(r->carInfo, sizeof r->carInfo, text.substr(0, kCarInfoChars));
}
