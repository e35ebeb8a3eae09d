// The boot image field by field, the front check, whole-disk layouts, and
// the volumes checked as FAT32 by dosfstools' fsck.fat.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BootImage.h"
#include "CardFormat.h"
#include "DriveClaim.h"
#include "Tavrin2/engine/CardTestImage.h"

namespace {

// Checks the bytes that BuildBootImage returns, the verdicts of CardFrontSound on altered copies
// of them, and the arithmetic that sizes a FAT32 volume. The small readers that come first take
// little-endian numbers, text and zero runs out of a byte vector; they test no bounds, so a caller
// must stay inside the vector. The last two tests write a front or a full restore into a card
// image file, cut the partition out into a file of its own and let fsck.fat judge that copy. Both
// are skipped where the tool is not installed.
uint32_t Le16(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return Le16(b, at) | Le16(b, at + 2) << 16;
}

std::string Text(const std::vector<uint8_t>& b, size_t at, size_t n)
{
    return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}

// The range is half open: the byte at to is not read, and an empty range counts as zero.
bool AllZero(const std::vector<uint8_t>& b, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (b[i] != 0)
            return false;
    return true;
}

TEST(BootImage, MasterBootRecordHasOneCardPartition)
{
    const std::vector<uint8_t> img = BuildBootImage();
    ASSERT_EQ(img.size(), 1048576u);
    EXPECT_TRUE(AllZero(img, 0, 446));  // no boot code, disk signature 0
    EXPECT_EQ(img[446 + 4], 0x0B);
    EXPECT_EQ(Le32(img, 446 + 8), 62u);
    // The partition ends at sector 62 + 166346 = 166408, which is byte 85200896; the limit it is
    // compared with further down, 0x6000000, is byte 100663296.
    EXPECT_EQ(Le32(img, 446 + 12), 166346u);
    EXPECT_TRUE(AllZero(img, 462, 510));  // three empty entries
    EXPECT_EQ(img[510], 0x55);
    EXPECT_EQ(img[511], 0xAA);
    EXPECT_TRUE(AllZero(img, 512, 62 * 512));
    // The partition ends below the recorder's areas.
    EXPECT_LT((62ull + 166346) * 512, 0x6000000ull);
    EXPECT_TRUE(CardFrontSound(img.data()));
}

TEST(BootImage, Fat32BootSectorFields)
{
    const std::vector<uint8_t> img = BuildBootImage();
    const size_t b = 62 * 512;
    // The sector is cut out so that the offsets below are those of a FAT32 boot sector, counted
    // from its own start and not from the disk's.
    std::vector<uint8_t> s(img.begin() + b, img.begin() + b + 512);
    EXPECT_EQ(s[0], 0xEB);
    EXPECT_EQ(Text(s, 3, 8), "MSDOS5.0");
    EXPECT_EQ(Le16(s, 11), 512u);
    EXPECT_EQ(s[13], 2);          // sectors per cluster
    EXPECT_EQ(Le16(s, 14), 38u);  // reserved sectors
    EXPECT_EQ(s[16], 2);          // FATs
    EXPECT_EQ(Le16(s, 17), 0u);   // no FAT16 root entries
    // The 16-bit sector total here and the 16-bit FAT size at 22 must be 0 on FAT32, which makes
    // readers take the 32-bit fields at 32 and 36 instead.
    EXPECT_EQ(Le16(s, 19), 0u);
    EXPECT_EQ(Le16(s, 22), 0u);
    EXPECT_EQ(Le32(s, 28), 62u);  // hidden sectors
    EXPECT_EQ(Le32(s, 32), 166346u);
    EXPECT_EQ(Le32(s, 36), 645u);  // per FAT
    EXPECT_EQ(Le32(s, 44), 2u);    // root directory cluster
    // FSInfo is named as volume sector 1 here and the backup boot sector as sector 6 in the next
    // field. The checks further down read at b + 512 and b + 6 * 512, so a change of either number
    // must reach those offsets too.
    EXPECT_EQ(Le16(s, 48), 1u);
    EXPECT_EQ(Le16(s, 50), 6u);
    EXPECT_EQ(s[66], 0x29);
    EXPECT_EQ(Text(s, 71, 11), "NO NAME    ");
    EXPECT_EQ(Text(s, 82, 8), "FAT32   ");
    EXPECT_EQ(s[510], 0x55);
    EXPECT_EQ(s[511], 0xAA);
    // The backup boot sector is the same.
    EXPECT_TRUE(std::equal(s.begin(), s.end(), img.begin() + b + 6 * 512));

    // FSInfo: signatures, free clusters (all but the root's), next free.
    std::vector<uint8_t> info(img.begin() + b + 512, img.begin() + b + 1024);
    // 166346 sectors less 38 reserved and 2 * 645 for the FATs leave 165018, or 82509 clusters of
    // two sectors. The root takes one, so 82508 are free.
    const uint32_t clusters = (166346 - 38 - 2 * 645) / 2;
    EXPECT_EQ(Le32(info, 0), 0x41615252u);
    EXPECT_EQ(Le32(info, 484), 0x61417272u);
    EXPECT_EQ(Le32(info, 488), clusters - 1);
    // Cluster numbers start at 2 and the root holds that one, so 3 is the first that can be free.
    EXPECT_EQ(Le32(info, 492), 3u);
    EXPECT_EQ(Le32(info, 508), 0xAA550000u);
}

TEST(BootImage, TwoFatsAndAnEmptyRoot)
{
    const std::vector<uint8_t> img = BuildBootImage();
    for (size_t f = 0; f < 2; ++f) {
        // The first FAT starts at disk sector 100 and the second at 745, directly behind it.
        const size_t at = (62 + 38 + f * 645) * 512;
        // Entries 0 and 1 belong to no cluster. The low byte F8 of entry 0 is the media
        // descriptor, and the first real entry is the root's, 8 bytes in.
        EXPECT_EQ(Le32(img, at), 0x0FFFFFF8u) << f;
        EXPECT_EQ(Le32(img, at + 4), 0x0FFFFFFFu) << f;
        EXPECT_EQ(Le32(img, at + 8), 0x0FFFFFFFu) << f;  // root: one cluster
        EXPECT_TRUE(AllZero(img, at + 12, at + 645 * 512)) << f;
    }
    // Root directory and everything after it: zero.
    EXPECT_TRUE(AllZero(img, (62 + 38 + 2 * 645) * 512, img.size()));
    // Reserved sectors other than boot, FSInfo and their backups: zero.
    for (size_t sec : {2, 3, 4, 5, 8, 20, 37})
        EXPECT_TRUE(AllZero(img, (62 + sec) * 512, (63 + sec) * 512)) << sec;
}

TEST(BootImage, FatSizeIsTheSmallestThatMapsEveryCluster)
{
    EXPECT_EQ(Fat32FatSectors(166346, 38, 2), 645u);
    // 645 maps the volume; 644 would not.
    const uint32_t rows[][3] = {{166346, 38, 2}, {2000000, 32, 8}, {532480, 32, 1}, {67108864, 32, 32}};
    for (const auto& r : rows) {
        // The FAT size and the cluster count depend on each other, since larger FATs leave fewer
        // clusters to map. The two checks below therefore recompute the count for the size they
        // test.
        uint32_t f = Fat32FatSectors(r[0], r[1], r[2]);
        // For the first row this gives 82509 clusters. With the two reserved entries that is 82511
        // * 4 = 330044 bytes, which fit in 645 * 512 = 330240.
        uint64_t clusters = (r[0] - r[1] - 2ull * f) / r[2];
        EXPECT_LE((clusters + 2) * 4, f * 512ull) << r[0];
        // One sector less per FAT frees room for data: the first row would have 82510 clusters
        // needing 330048 bytes, but 644 sectors hold only 329728.
        uint64_t fewer = (r[0] - r[1] - 2ull * (f - 1)) / r[2];
        EXPECT_GT((fewer + 2) * 4, (f - 1) * 512ull) << r[0];
    }
}

struct FrontCase {
    const char* name;
    int entry;  // entry to change, -1 none
    int byte;   // offset in it or in the sector (entry -1)
    uint8_t value;
    bool sound;
};

// Only the entry's type, start and count, the other slots and the 55 AA signature decide the
// verdict here; the boot flag, the CHS fields and the disk signature may differ. OtherCount clears
// just the low byte of the count, turning 166346 into 166144.
const FrontCase kFrontCases[] = {
    {"Ours", -1, 0, 0, true},
    {"BootFlagSet", 0, 0, 0x80, true},
    {"OtherChsStart", 0, 2, 0x01, true},
    {"OtherChsEnd", 0, 6, 0xFF, true},
    {"OtherType", 0, 4, 0x0C, false},
    {"OtherStart", 0, 8, 63, false},
    {"OtherCount", 0, 12, 0x00, false},
    {"SecondEntryUsed", 1, 4, 0x83, false},
    {"NoSignature", -1, 510, 0x00, false},
    {"DiskSignatureIgnored", -1, 440, 0x12, true},
};

class FrontCheck : public testing::TestWithParam<FrontCase> {};

TEST_P(FrontCheck, ComparesByMeaning)
{
    const FrontCase& c = GetParam();
    std::vector<uint8_t> img = BuildBootImage();
    // Entry 1 with byte 4 becomes offset 446 + 16 + 4 = 466. With entry -1 the byte is an offset
    // in the whole sector, and 0 there means that nothing is changed.
    if (c.entry >= 0)
        img[size_t(446 + 16 * c.entry + c.byte)] = c.value;
    else if (c.byte != 0)
        img[size_t(c.byte)] = c.value;
    // A case changes one byte only, so the sector count is set here as well; the second slot then
    // has both a type and a size.
    if (std::string(c.name) == "SecondEntryUsed")
        img[446 + 16 + 12] = 1;
    EXPECT_EQ(CardFrontSound(img.data()), c.sound);
}

INSTANTIATE_TEST_SUITE_P(Sector0, FrontCheck, testing::ValuesIn(kFrontCases),
                         [](const testing::TestParamInfo<FrontCase>& i) { return i.param.name; });

TEST(BootImage, FrontInTheMovedSlotStillSound)
{
    std::vector<uint8_t> img = BuildBootImage();
    // The entry moves from the first slot to the third and the first is cleared, so the check must
    // find the partition in whichever slot holds it.
    std::memcpy(img.data() + 446 + 32, img.data() + 446, 16);
    std::memset(img.data() + 446, 0, 16);
    EXPECT_TRUE(CardFrontSound(img.data()));
}

TEST(BootImage, WholeDiskLayouts)
{
    struct Row {
        uint64_t bytes;
        bool fits;
        uint32_t spc;
    };
    const Row rows[] = {
        {16ull << 20, false, 0},  {40ull << 20, true, 1},    {400ull << 20, true, 8},
        {4ull << 30, true, 8},    {12ull << 30, true, 16},   {30ull << 30, true, 32},
        {128ull << 30, true, 64}, {4ull << 40, true, 64},  // capped at 2^32 sectors
    };
    for (const Row& r : rows) {
        Fat32Layout g;
        // 16 MiB is only 32768 sectors, too few for the 65525 clusters below which a volume counts
        // as FAT16, even with one sector per cluster. 40 MiB has enough.
        ASSERT_EQ(WholeDiskLayout(r.bytes, &g), r.fits) << r.bytes;
        if (!r.fits)
            continue;
        EXPECT_EQ(g.sectorsPerCluster, r.spc) << r.bytes;
        EXPECT_EQ(g.partitionStart, 2048u);
        // The sum is made in 64 bits because on the largest disk the start plus a count near 2^32
        // would wrap in 32.
        EXPECT_LE((uint64_t(g.partitionStart) + g.partitionSectors) * 512, r.bytes);
        EXPECT_GE(g.Clusters(), 65525u);
        EXPECT_EQ(g.fatSectors, Fat32FatSectors(g.partitionSectors, g.reservedSectors, g.sectorsPerCluster));
    }
}

// The partition [first, first + sectors) copied into its own sparse file
// (only the extents that hold data).
bool CopyPartition(const std::string& image, uint64_t first, uint64_t sectors, const std::string& out)
{
    int in = ::open(image.c_str(), O_RDONLY);
    int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    const off_t begin = static_cast<off_t>(first * 512), end = static_cast<off_t>((first + sectors) * 512);
    // Setting the length first makes the whole file a hole that reads as zeros, so only data has
    // to be copied and the volume still has its full size.
    bool ok = in >= 0 && fd >= 0 && ftruncate(fd, end - begin) == 0;
    std::vector<uint8_t> buf(1 << 20);
    off_t pos = begin;
    while (ok && pos < end) {
        // The seek fails when no data lies at or after pos. Leaving the loop then keeps ok true,
        // since the rest of the copy is already zero.
        off_t data = lseek(in, pos, SEEK_DATA);
        if (data < 0 || data >= end)
            break;
        // A run of data may go on past the partition, so it is cut at end; otherwise the copy
        // would grow beyond the volume.
        off_t hole = std::min(lseek(in, data, SEEK_HOLE), end);
        for (off_t at = data; ok && at < hole; at += static_cast<off_t>(buf.size())) {
            size_t n = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(buf.size()), hole - at));
            // A short read or write counts as a failure, and ok then stops both loops.
            ok = pread(in, buf.data(), n, at) == static_cast<ssize_t>(n) &&
                 pwrite(fd, buf.data(), n, at - begin) == static_cast<ssize_t>(n);
        }
        pos = hole;
    }
    if (in >= 0)
        ::close(in);
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// /usr/sbin is tried as well because it is often missing from an ordinary user's PATH; FsckFat
// adds it for the same reason.
bool HaveFsck()
{
    return std::system("command -v fsck.fat >/dev/null 2>&1 || test -x /usr/sbin/fsck.fat") == 0;
}

// With -n the tool changes nothing, so a damaged volume is reported and not repaired. The result
// is 0 only if it ran and found no errors; its output stays beside the volume in a .log file.
int FsckFat(const std::string& volume)
{
    std::string cmd = "PATH=$PATH:/usr/sbin fsck.fat -n '" + volume + "' >'" + volume + ".log' 2>&1";
    return std::system(cmd.c_str());
}

TEST(BootImage, CardVolumeIsSoundFat32)
{
    if (!HaveFsck())
        GTEST_SKIP() << "fsck.fat (dosfstools) is not installed";
    CardTestImage card("front.img", 0x6000000);
    std::vector<uint8_t> img = BuildBootImage();
    card.WriteBytes(0, img.data(), img.size());
    const std::string part = card.Folder() + "/part.img";
    ASSERT_TRUE(CopyPartition(card.Path(), 62, 166346, part));
    EXPECT_EQ(FsckFat(part), 0) << card.ReadBytes(0, 0) << part;
}

// Restore over a whole card: an ordinary FAT32 disk that fsck.fat passes,
// the recorder's areas zeroed.
TEST(BootImage, RestoredDiskIsSoundFat32)
{
    if (!HaveFsck())
        GTEST_SKIP() << "fsck.fat (dosfstools) is not installed";
    CardTestImage card("restore.img", 1ull << 30);
    // The card is formatted and given the card's own front first, so the restore has old records
    // and an old partition to replace.
    card.Format(10010, 24);
    std::vector<uint8_t> old = BuildBootImage();
    card.WriteBytes(0, old.data(), old.size());
    CDriveClaim claim;
    ASSERT_TRUE(claim.Claim(0));
    // Each progress call overwrites this, so it ends as the last value reported, and -1 would mean
    // that no call came.
    int last = -1;
    ASSERT_TRUE(WriteRestore(claim, true, [&](int p) { last = p; }));
    claim.Release();
    EXPECT_EQ(last, 100);
    EXPECT_EQ(card.ReadBytes(kCardDiskInfo1, 4), std::string(4, '\0'));
    Fat32Layout g;
    ASSERT_TRUE(WholeDiskLayout(1ull << 30, &g));
    std::string mbr = card.ReadBytes(0, 512);
    // The card's own front has type 0x0B, so 0x0C shows that the restore wrote a new partition
    // table.
    EXPECT_EQ(uint8_t(mbr[446 + 4]), 0x0C);
    EXPECT_EQ(uint8_t(mbr[510]), 0x55);
    const std::string part = card.Folder() + "/part.img";
    // The partition's place comes from WholeDiskLayout for the same disk size, so this also shows
    // that the restore put the volume where the layout says.
    ASSERT_TRUE(CopyPartition(card.Path(), g.partitionStart, g.partitionSectors, part));
    EXPECT_EQ(FsckFat(part), 0) << part;
}

}  // namespace
