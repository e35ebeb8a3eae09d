/*
 * Builds card records in host order, puts them in their stored form and checks what the record
 * functions make of them. A record takes its steps in a fixed order: fill in the fields, swap to
 * big-endian, then seal with a checksum. One test follows that path and back again, another the
 * checksum's reach, and others hand the accessors counts, indices and texts that exceed their
 * fields. No state is shared between tests; sample blocks and chunks come from TestBlock and
 * TestChunk.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "CardRecords.h"
#include "Tavrin2/engine/CardTestImage.h"

namespace {

// Reads four bytes with the most significant first, so the result does not depend on the host's
// byte order: 00 00 27 15 gives 10005. The first byte is widened to unsigned before its shift,
// because 0x80 or more shifted by 24 does not fit an int.
uint32_t StoredWord(const void* r, size_t offset)
{
    const auto* p = static_cast<const uint8_t*>(r) + offset;
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// Every record kind survives swap, seal and swap back, with its numbers
// big-endian on disk and a checksum that catches a changed byte.
struct RoundTripCase {
    const char* name;
    std::function<void(uint8_t*)> make;      // host-order record
    std::function<void(uint8_t*)> swap;
    // The offset is written out as a number rather than taken with offsetof, so a field that moves
    // within its struct makes the test fail.
    size_t numberAt;                         // a u32 field to look at on disk
    uint32_t number;
};

TEST(CardRecords, RoundTripWithChecksum)
{
    const RoundTripCase cases[] = {
        {"disk info",
         [](uint8_t* p) {
             auto* r = reinterpret_cast<CardDiskInfoRecord*>(p);
             r->magic = kDiskInfoMagic;
             r->blockCount = 224;
             r->formatId = 10005;
         },
         [](uint8_t* p) { SwapDiskInfoRecord(reinterpret_cast<CardDiskInfoRecord*>(p)); }, 504, 10005},
        {"block",
         [](uint8_t* p) {
             auto* r = reinterpret_cast<CardBlockRecord*>(p);
             *r = TestBlock(7, 5000, 5900, 10010, kBlockEventOther);
             r->events[0] = {5100, TestTime(5100), 8};
             r->eventCount = 1;
         },
         [](uint8_t* p) { SwapBlockRecord(reinterpret_cast<CardBlockRecord*>(p)); }, 216, 5900},
        {"chunk",
         [](uint8_t* p) {
             auto* r = reinterpret_cast<CardChunkRecord*>(p);
             *r = TestChunk(123456, 10000);
             r->eventCode = 2;
             // A negative sample and one at index 149 make the round trip cover the sign and the
             // far part of the array.
             r->samples[0] = -3;
             r->samples[149] = 1000;
         },
         [](uint8_t* p) { SwapChunkRecord(reinterpret_cast<CardChunkRecord*>(p)); }, 4, 123456},
        {"settings",
         [](uint8_t* p) {
             auto* r = reinterpret_cast<CardSettingsRecord*>(p);
             InitSettingsRecord(r, 10015);
             r->zoneIndex = 14;
             // Entry 14 lies 14 * 4 = 56 bytes into values, so the word at offset 76 puts the
             // start of the array at 20.
             r->values[14] = 77;
         },
         [](uint8_t* p) { SwapSettingsRecord(reinterpret_cast<CardSettingsRecord*>(p)); }, 76, 77},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t host[512] = {}, stored[512];
        c.make(host);
        std::memcpy(stored, host, 512);
        c.swap(stored);
        // The seal has to follow the swap, as the checksum is taken over the bytes in their stored
        // order.
        SealRecord(stored);
        EXPECT_EQ(StoredWord(stored, c.numberAt), c.number);
        EXPECT_TRUE(ChecksumRight(stored));
        uint8_t back[512];
        std::memcpy(back, stored, 512);
        // The same function swaps in both directions, so a second call must restore the host-order
        // fields.
        c.swap(back);
        // Only 508 bytes are compared: the last four hold the checksum, which was written to
        // stored and not to host.
        EXPECT_EQ(std::memcmp(back, host, 508), 0);
        // Byte 507 is the last one the checksum covers. Flipping a single bit flips the same bit
        // of the XOR, so the change cannot cancel out.
        for (size_t at : {0u, 5u, 211u, 507u}) {
            uint8_t bad[512];
            std::memcpy(bad, stored, 512);
            bad[at] ^= 0x40;
            EXPECT_FALSE(ChecksumRight(bad)) << "byte " << at;
        }
    }
}

TEST(CardRecords, ChecksumCoversTheWordsBeforeIt)
{
    uint8_t r[512] = {};
    r[0] = 0x12;
    r[96] = 0x34;  // word 24 of a 100-byte sub-block: not covered by n = 100
    // With n = 100 the last word is left out, so bytes 0 to 95 count and the 0x34 at byte 96 does
    // not. With n = 512 it does count, giving 0x12 ^ 0x34 = 0x26.
    EXPECT_EQ(XorChecksum(r, 100), 0x12u);
    r[508] = 0xFF;  // the checksum word itself is never covered
    EXPECT_EQ(XorChecksum(r, 512), 0x12u ^ 0x34u);
}

TEST(CardRecords, ValidityOfStoredBlockAndChunkRecords)
{
    CardBlockRecord b = TestBlock(3, 100, 200, 10005);
    SwapBlockRecord(&b);
    SealRecord(&b);
    EXPECT_TRUE(IsBlockRecord(&b, 10005));
    EXPECT_TRUE(IsBackupBlockRecord(&b));
    EXPECT_FALSE(IsBlockRecord(&b, 10000));  // written before the last format
    EXPECT_FALSE(IsFrameHeader(&b, 10005));

    // Sequence 0 marks a record as not valid even though its magic, format id and checksum are in
    // order.
    CardBlockRecord zero = TestBlock(0, 100, 200, 10005);
    SwapBlockRecord(&zero);
    SealRecord(&zero);
    EXPECT_FALSE(IsBlockRecord(&zero, 10005));
    EXPECT_FALSE(IsBackupBlockRecord(&zero));

    CardChunkRecord c = TestChunk(42, 10005);
    SwapChunkRecord(&c);
    SealRecord(&c);
    EXPECT_TRUE(IsFrameHeader(&c, 10005));
    EXPECT_FALSE(IsFrameHeader(&c, 10010));
    EXPECT_FALSE(IsBlockRecord(&c, 10005));
    // The chunk magic is a byte array that the swap leaves alone, so these bytes stand in the same
    // order in memory and on the card.
    const uint8_t magic[4] = {0x00, 0x00, 0x01, 0xA5};
    EXPECT_EQ(std::memcmp(&c, magic, 4), 0);
}

TEST(CardRecords, InitialRecords)
{
    CardBlockRecord b;
    // Filling the record with 0xEE first exposes a checked field that the init function fails to
    // set, which zeroed memory would hide.
    std::memset(&b, 0xEE, sizeof b);
    InitBlockRecord(&b, 9, 1, 1, 10020);
    EXPECT_EQ(b.magic, kBlockMagic);
    EXPECT_EQ(b.sequence, 9u);
    EXPECT_EQ(b.chunkFlag, 1);
    EXPECT_EQ(b.rebuilt, 1);
    EXPECT_EQ(b.state, 0);
    EXPECT_EQ(b.words[0], 1);
    EXPECT_EQ(b.words[1], 1);
    // The OR is zero only if the three words are each zero.
    EXPECT_EQ(b.words[2] | b.words[3] | b.words[4], 0);
    EXPECT_EQ(b.formatId, 10020u);

    CardSettingsRecord s;
    std::memset(&s, 0xEE, sizeof s);
    InitSettingsRecord(&s, 10005);
    EXPECT_EQ(s.magic, kSettingsMagic);
    EXPECT_EQ(s.videoFormat, 0u);
    EXPECT_EQ(s.frameRate, 15u);
    EXPECT_EQ(s.quality, 0u);
    EXPECT_EQ(s.formatId, 10005u);
}

// Fields used as indices or lengths stay inside their ranges whatever the
// card holds.
TEST(CardRecords, ChunkFieldsAreBounded)
{
    // The position is the mode byte and the entry the expected size index. Modes 0 to 14 are
    // known; 15 and above give -1, which callers must test before indexing with it.
    const int sizes[15] = {7, 5, 4, 3, 6, 2, 1, 0, 9, 7, 8, 7, 7, 8, 7};
    for (int mode = 0; mode < 15; ++mode)
        EXPECT_EQ(PictureSizeIndex(static_cast<uint8_t>(mode)), sizes[mode]);
    EXPECT_EQ(PictureSizeIndex(15), -1);
    EXPECT_EQ(PictureSizeIndex(255), -1);

    CardChunkRecord c = TestChunk(1, 10000);
    c.channel = 3;
    EXPECT_EQ(ChunkChannel(c), 3);
    c.channel = 4;
    EXPECT_EQ(ChunkChannel(c), -1);
    c.sampleCount = 50;
    EXPECT_EQ(ChunkSampleCount(c), 50);
    c.sampleCount = 200;
    // A count above 50 is cut to 50 rather than refused.
    EXPECT_EQ(ChunkSampleCount(c), 50);

    std::memset(c.nmea, 'x', sizeof c.nmea);  // no terminator
    EXPECT_EQ(ChunkNmea(c), std::string(160, 'x'));
    // The copy ends with a zero byte while the x bytes behind it remain, so the text must stop at
    // the first zero.
    std::strcpy(c.nmea, "$GPRMC,1");
    EXPECT_EQ(ChunkNmea(c), "$GPRMC,1");
}

TEST(CardRecords, BlockFieldsAreBounded)
{
    // The last chunk is end - start, held to 0..1023: 399 - 100 = 299, while 5000 - 100 = 4900
    // becomes 1023. An end of 0 or one before the start gives 0; unsigned 99 - 100 would otherwise
    // wrap to a huge number and come out as 1023.
    struct Case {
        uint32_t start, end, last;
    } cases[] = {{100, 100, 0}, {100, 399, 299}, {100, 1123, 1023}, {100, 5000, 1023}, {100, 0, 0}, {100, 99, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(BlockLastChunk(TestBlock(1, c.start, c.end, 10000)), c.last) << c.start << ".." << c.end;
    CardBlockRecord b = TestBlock(1, 1, 2, 10000);
    b.eventCount = 16;
    EXPECT_EQ(BlockEventCount(b), 16);
    b.eventCount = 200;
    EXPECT_EQ(BlockEventCount(b), 16);
}

TEST(CardRecords, SettingsTextsStayInTheirFields)
{
    CardSettingsRecord s;
    InitSettingsRecord(&s, 10000);
    // A known value set beforehand shows whether the overlong text below spills into this field.
    s.subChecksum = 0xA1B2C3D4;
    SetSettingsCarInfo(&s, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // Of the 26 letters 19 are kept, A to S.
    EXPECT_EQ(SettingsCarInfo(s), "ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(s.subChecksum, 0xA1B2C3D4u);

    std::memset(s.user1, 'u', sizeof s.user1);  // 16 bytes without a zero
    std::memset(s.user2, 0, sizeof s.user2);
    EXPECT_EQ(CardText(s.user1, sizeof s.user1), std::string(16, 'u'));
    SetCardText(s.password1, sizeof s.password1, "0123456789abcdefXYZ");
    // The 19 characters are cut to 16, losing XYZ.
    EXPECT_EQ(CardText(s.password1, sizeof s.password1), "0123456789abcdef");
    EXPECT_EQ(CardText(s.user2, sizeof s.user2), "");
}

}  // namespace
