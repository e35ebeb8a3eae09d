#include <gtest/gtest.h>

#include <cstring>

#include "CardDisk.h"
#include "Tavrin2/engine/CardTestImage.h"

namespace {

TEST(CardDisk, BlockCountFromDriveSize)
{
    struct Case {
        uint64_t size;
        uint16_t blocks;
    } cases[] = {
        {0, 127},                               // size unknown
        {384ull << 20, 127},                    // 0x18000000 or less
        {4294967296ull, 224},                   // a 4 GiB card
        {(384ull << 20) + 1, 0},                // room for no block past the reserve:
        {(384ull + 8 * 16) << 20, 0},           // too small
        {((384ull + 9 * 16) << 20) - 1, 0},
        {(384ull + 9 * 16) << 20, 1},
        {2ull << 40, 32768},                    // as many as an index holds
    };
    for (const Case& c : cases)
        EXPECT_EQ(CardBlockCount(c.size), c.blocks) << c.size;
}

TEST(CardDisk, BuildUsesDriveSizeAndLocalTime)
{
    CardTestImage card(12);
    CStoDrive d;
    ASSERT_TRUE(d.OpenDrive(0, false));
    CardDiskInfoRecord r{};
    BuildDiskInfoRecord(d, &r, 10005);
    EXPECT_EQ(r.magic, kDiskInfoMagic);
    EXPECT_EQ(r.unit, 0x10000000u);
    EXPECT_EQ(r.blockCount, 4);  // 12 data blocks less the reserve of 8
    EXPECT_EQ(r.formatId, 10005u);
    EXPECT_GE(r.formatted.year, 2026 - 1800);
    CardDiskInfoRecord stored = r;
    SwapDiskInfoRecord(&stored);
    EXPECT_EQ(XorChecksum(&stored, 512), r.checksum);
}

TEST(CardDisk, WriteAndReadBothCopies)
{
    CardTestImage card(4);
    CardDiskInfoRecord r{};
    ASSERT_TRUE(MakeDiskInfoRecord(0, &r, 10020));
    r.blockCount = 3;
    ASSERT_TRUE(WriteDiskInfoRecord(0, r, kCardDiskInfo1));
    ASSERT_TRUE(WriteDiskInfoRecord(0, r, kCardDiskInfo2));
    EXPECT_EQ(card.ReadBytes(kCardDiskInfo1 + 12, 2), std::string("\0\3", 2));  // big-endian count
    CardDiskInfoRecord back{};
    ASSERT_TRUE(ReadDiskInfoPair(0, &back));
    EXPECT_EQ(std::memcmp(&back, &r, 508), 0);
    EXPECT_EQ(NextFormatId(0), 10025u);
}

// The copies disagree or one is broken: the pair read fails, the larger id
// is kept, and the next format id lies above every valid id.
TEST(CardDisk, PairOfDifferentOrBrokenCopies)
{
    {
        CardTestImage card(4);
        card.WriteDiskInfo(kCardDiskInfo1, 10005, 3);
        card.WriteDiskInfo(kCardDiskInfo2, 10010, 3);
        CardDiskInfoRecord r{};
        EXPECT_FALSE(ReadDiskInfoPair(0, &r));
        EXPECT_EQ(r.formatId, 10010u);
        EXPECT_EQ(NextFormatId(0), 10015u);
    }
    {
        CardTestImage card(4);
        card.WriteDiskInfo(kCardDiskInfo1, 10030, 3);
        card.WriteDiskInfo(kCardDiskInfo2, 10030, 3);
        card.WriteBytes(kCardDiskInfo2 + 20, "x", 1);  // checksum no longer right
        CardDiskInfoRecord r{};
        EXPECT_FALSE(ReadDiskInfoPair(0, &r));
        EXPECT_EQ(NextFormatId(0), 10035u);  // not 10000, which could revive old records
        CStoDrive d;
        ASSERT_TRUE(d.OpenDrive(0, false));
        EXPECT_FALSE(ReadDiskInfoRecord(d, &r, kCardDiskInfo2));
        EXPECT_EQ(r.formatId, kFirstFormatId);
        EXPECT_EQ(r.magic, kDiskInfoMagic);
    }
    {
        CardTestImage card(4);  // never formatted
        CardDiskInfoRecord r{};
        EXPECT_FALSE(ReadDiskInfoPair(0, &r));
        EXPECT_EQ(r.formatId, kFirstFormatId);
        EXPECT_EQ(NextFormatId(0), kFirstFormatId);
    }
    CardDiskInfoRecord r{};
    EXPECT_FALSE(ReadDiskInfoPair(7, &r));  // no such drive
}

TEST(CardDisk, SettingsRoundTrip)
{
    CardTestImage card(4);
    card.Format(10040, 3);
    CardSettingsRecord s{};
    InitSettingsRecord(&s, 10040);
    s.videoFormat = 2;
    s.values[3] = 9;
    s.zoneIndex = 14;
    s.speedUnit = 1;
    s.zoneOffset = 8 * 3600 + 43200;
    std::memcpy(s.digits, "1000", 4);
    std::memset(s.carInfo, 'C', sizeof s.carInfo);  // the whole field, up to the checksum
    SetCardText(s.user1, sizeof s.user1, "admin");
    s.channels[2] = 1;
    ASSERT_TRUE(WriteSettingsRecord(0, s));

    std::string raw = card.ReadBytes(kCardSettings, 512);
    EXPECT_EQ(raw.substr(0, 8), std::string("\xAB\xAB\xAB\xAB\x55\xAA\xCD\xAB", 8));
    EXPECT_EQ(raw.substr(168, 4), std::string("\0\0\0\x0E", 4));
    EXPECT_EQ(raw.substr(180, 4), std::string("\x40\x19\x01\0", 4));  // 72000, little-endian
    EXPECT_EQ(raw.substr(81, 19), std::string(19, 'C'));
    EXPECT_EQ(XorChecksum(raw.data() + 4, 100), *reinterpret_cast<const uint32_t*>(raw.data() + 100));

    CardSettingsRecord back{};
    ASSERT_TRUE(ReadSettingsRecord(0, &back));
    EXPECT_EQ(back.videoFormat, 2u);
    EXPECT_EQ(back.values[3], 9u);
    EXPECT_EQ(back.zoneIndex, 14u);
    EXPECT_EQ(back.zoneOffset, 72000u);
    EXPECT_EQ(SettingsCarInfo(back), std::string(19, 'C'));
    EXPECT_EQ(CardText(back.user1, 16), "admin");
    EXPECT_EQ(back.channels[2], 1);
}

TEST(CardDisk, SettingsFallBackToAFreshRecord)
{
    CardTestImage card(4);
    card.Format(10040, 3);
    CardSettingsRecord s{};
    InitSettingsRecord(&s, 10040);
    s.quality = 3;
    s.zoneIndex = 5;

    // A bad sub-block checksum: valid, with the sub-block zeroed.
    card.WriteSettings(s);
    card.WriteBytes(kCardSettings + 100, "\1\2\3\4", 4);
    std::string raw = card.ReadBytes(kCardSettings, 512);
    SealRecord(raw.data());
    card.WriteBytes(kCardSettings, raw.data(), 512);
    CardSettingsRecord back{};
    ASSERT_TRUE(ReadSettingsRecord(0, &back));
    EXPECT_EQ(back.quality, 0u);
    EXPECT_EQ(back.mark, 0u);
    EXPECT_EQ(back.zoneIndex, 5u);

    // Written before the last format: a fresh record for the card's id.
    s.formatId = 10035;
    card.WriteSettings(s);
    EXPECT_FALSE(ReadSettingsRecord(0, &back));
    EXPECT_EQ(back.formatId, 10040u);
    EXPECT_EQ(back.frameRate, 15u);
    EXPECT_EQ(back.zoneIndex, 0u);

    // A broken record checksum.
    s.formatId = 10040;
    card.WriteSettings(s);
    card.WriteBytes(kCardSettings + 300, "z", 1);
    EXPECT_FALSE(ReadSettingsRecord(0, &back));
    EXPECT_EQ(back.magic, kSettingsMagic);
    EXPECT_EQ(back.formatId, 10040u);
}

}  // namespace
