/*
 * Formats in-memory disks and one sparse image file, then reads the raw sectors back and compares
 * them byte by byte with the expected layout. ydt_part_division works out where each area goes,
 * ydt_write_partitions writes the table, ydt_format_driver formats one partition and
 * ydt_format_disk does the whole disk. The checks go through an AreaReader, so the same ones serve
 * a bare disk, an area inside a partitioned disk and a file. Other tests make sure that refused
 * formats write nothing and that a failed one leaves no valid parameter block.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "disk/ydt_buffer.h"
#include "disk/ydt_driver.h"
#include "disk/ydt_format.h"
#include "disk/ydt_layout.h"
#include "storage/IdePort.h"
#include "support/DebugCapture.h"
#include "support/DiskLayouts.h"
#include "support/YdtFixture.h"

using namespace ydtfixture;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
// Counted in 512-byte sectors, unlike kMiB, which is in bytes: 8388608 * 512 is 4 GiB. Byte
// lengths below therefore multiply it by 512.
constexpr uint64_t k4GiB = 8388608;  // sectors

// Reads 512-byte sectors of a YDT area.
using AreaReader = std::function<void(uint64_t lba, uint32_t count, uint8_t* out)>;

// The reader keeps a reference to the device and must not outlive it. Adding areaStart here lets
// the checks use addresses relative to the area wherever it lies on the disk.
AreaReader MemReader(const MemDevice& dev, uint64_t areaStart)
{
    return [&dev, areaStart](uint64_t lba, uint32_t count, uint8_t* out) {
        dev.Peek((areaStart + lba) * 512, out, count * 512ull);
    };
}

std::vector<uint8_t> Sector(const AreaReader& rd, uint64_t lba)
{
    std::vector<uint8_t> s(512);
    rd(lba, 1, s.data());
    return s;
}

uint32_t U32(const std::vector<uint8_t>& s, size_t at)
{
    // Copying avoids an unaligned access, as a field may start at any byte. The bytes are taken in
    // host order, so the expected numbers in this file hold on a little-endian machine.
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

uint64_t U64(const std::vector<uint8_t>& s, size_t at)
{
    uint64_t v;
    std::memcpy(&v, s.data() + at, 8);
    return v;
}

// True when every byte of count sectors at lba equals b.
bool AllBytes(const AreaReader& rd, uint64_t lba, uint64_t count, uint8_t b)
{
    // Areas run to 81920 sectors, so they are read in pieces of 64; the last piece may be shorter.
    std::vector<uint8_t> buf(64 * 512);
    for (uint64_t done = 0; done < count;) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(64, count - done));
        rd(lba + done, n, buf.data());
        for (uint32_t i = 0; i < n * 512; ++i)
            if (buf[i] != b)
                return false;
        done += n;
    }
    return true;
}

// Checks fields given as (byte offset, width, value); every byte of the
// first `used` bytes not listed must be zero.
void ExpectFields(const std::vector<uint8_t>& s, size_t used,
                  std::vector<std::tuple<size_t, int, uint64_t>> fields)
{
    // Tracks which bytes have been accounted for, so that a stray value outside the listed fields
    // is found as well.
    std::vector<bool> listed(512, false);
    for (auto [at, width, value] : fields) {
        // A width other than 8 or 4 is compared as a single byte, so lists should use 1, 4 and 8
        // only.
        uint64_t got = width == 8 ? U64(s, at) : width == 4 ? U32(s, at) : s[at];
        EXPECT_EQ(got, value) << "byte " << at;
        for (int i = 0; i < width; ++i)
            listed[at + i] = true;
    }
    for (size_t i = 0; i < used; ++i) {
        if (!listed[i]) {
            EXPECT_EQ(s[i], 0) << "byte " << i;
        }
    }
}

// The whole layout of a formatted 4 GiB area with the default redundancy.
void VerifyFormatted4GiB(const AreaReader& rd)
{
    // Sector-0 header.
    std::vector<uint8_t> s0 = Sector(rd, 0);
    EXPECT_EQ(std::memcmp(s0.data(), "YDT0.4\0", 7), 0);
    EXPECT_EQ(s0[510], 'K');
    EXPECT_EQ(s0[511], 'Z');
    // The check stops at 510 because the last two bytes are compared above. Read as a
    // little-endian number, the text YDT0 is 0x30544459.
    ExpectFields(s0, 510, {{0, 4, 0x30544459}, {4, 1, '.'}, {5, 1, '4'}, {480, 4, 0}});

    // Partition table and its copy.
    std::vector<uint8_t> t = Sector(rd, 20);
    // Each parameter sector has its copy 1024 sectors further on: 10 and 1034, 20 and 1044, 24 and
    // 1048, 28 and 1052. The table itself takes 312 bytes, 56 for the head and 4 entries of 64.
    EXPECT_EQ(std::memcmp(t.data(), Sector(rd, 1044).data(), 312), 0);
    std::vector<std::tuple<size_t, int, uint64_t>> tf = {
        {40, 4, 3}, {44, 4, YDT_MAGIC}, {48, 4, 3}, {52, 4, 1}, {56, 8, 0}, {64, 8, k4GiB}};
    // These two words are set in all four entries, even in the three that describe no partition.
    // Start and length are nonzero only where a partition exists.
    for (int i = 0; i < 4; ++i) {
        tf.emplace_back(56 + 64 * i + 28, 4, 24);
        tf.emplace_back(56 + 64 * i + 56, 4, 1);
    }
    ExpectFields(t, 312, tf);

    // Key parameter block and its copy.
    std::vector<uint8_t> k = Sector(rd, 10);
    EXPECT_EQ(k, Sector(rd, 1034));
    // All 512 bytes are covered, so a new field in this block must be added to the list or the
    // test fails.
    ExpectFields(k, 512,
                 {{0, 8, k4GiB},     {8, 8, 0},          {16, 4, 5},         {20, 4, 10},
                  {24, 4, 10},       {28, 4, 4},         {32, 4, 4},         {36, 4, 4},
                  {40, 4, 4},        {44, 4, 3},         {48, 4, 512},       {52, 4, 1000},
                  {56, 4, 2},        {60, 4, 10240},     {64, 4, 14336},     {68, 4, 92160},
                  {72, 4, 103424},   {76, 4, 106496},    {80, 4, 115712},    {84, 4, 120000},
                  {88, 4, 658176},   {92, 4, 666368},    {96, 4, 672768},    {100, 4, 691968},
                  {104, 4, 824064},  {108, 4, 51200},    {496, 8, 0},        {504, 4, 4},
                  {508, 4, YDT_MAGIC}});

    // Partition parameter block and its copy.
    std::vector<uint8_t> p = Sector(rd, 24);
    EXPECT_EQ(p, Sector(rd, 1048));
    // Some of these values follow from one another: the data area starts at 1096704, and (8388608
    // - 1096704) / 4096 = 1780.25 gives 1780 clusters. The user-data area at 1137664 begins 40960
    // sectors into the data area, within the 80 reserved clusters.
    ExpectFields(p, 512,
                 {{12, 4, 170},        {44, 4, 512},        {48, 4, 4096},     {52, 4, 51200},
                  {56, 4, 80},         {60, 4, 92160},      {64, 4, 24},       {68, 4, 10240},
                  {72, 4, 1096704},    {76, 4, 1780},       {88, 4, 1137664},  {92, 4, 16},
                  {96, 4, 0x280000},   {100, 4, 1},         {104, 4, 1},       {144, 4, 1096704},
                  {148, 4, 16384},     {156, 4, 28},        {176, 4, 1088256}, {184, 4, 1117184},
                  {188, 4, 20480},     {224, 8, 0},         {236, 4, 14336},   {240, 4, 658176},
                  {248, 4, 103424},    {256, 4, 115712},    {260, 4, 118784},  {264, 4, 120000},
                  {328, 4, YDT_MAGIC}});

    // Collision sector and its copy.
    EXPECT_TRUE(AllBytes(rd, 28, 1, 0));
    EXPECT_TRUE(AllBytes(rd, 1052, 1, 0));

    // DAZARAD block and its copy.
    std::vector<uint8_t> z = Sector(rd, 658176);
    EXPECT_EQ(z, Sector(rd, 658176 + 1024));
    EXPECT_EQ(std::memcmp(z.data(), "DAZARAD\0", 8), 0);
    ExpectFields(z, 512,
                 {{0, 4, 0x415A4144}, {4, 4, 0x00444152}, {36, 4, 666368}, {40, 4, 666368},
                  {44, 4, 667648},    {48, 4, 672768},    {52, 4, 672768}, {56, 4, 674048},
                  {60, 4, 691968},    {64, 4, 824064},    {68, 4, 256},    {72, 4, 132096},
                  {76, 4, 430080},    {80, 4, 512},       {88, 4, 0},      {96, 4, YDT_MAGIC}});
    // This is the gap between the block and its copy: 658176 + 1 + 1023 = 659200, where the copy
    // starts.
    EXPECT_TRUE(AllBytes(rd, 658177, 1023, 0));
    EXPECT_TRUE(AllBytes(rd, 666368, 6400, 0));

    // Directory and backup: the 80 reserved clusters carry flag 0xFE.
    for (uint64_t dir : {10240u, 14336u}) {
        // 96 items of 32 bytes fill 6 sectors. The 80 reserved ones end after the fifth, so the
        // sixth shows that the flag stops where it should.
        std::vector<uint8_t> d(6 * 512);
        rd(dir, 6, d.data());
        for (uint32_t c = 0; c < 96; ++c)
            EXPECT_EQ(d[c * 32 + 1], c < 80 ? 0xFE : 0) << "cluster " << c;
        // With the flags blanked, one test for zero covers all the other bytes of these items.
        for (uint32_t c = 0; c < 96; ++c)
            d[c * 32 + 1] = 0;
        EXPECT_TRUE(std::all_of(d.begin(), d.end(), [](uint8_t b) { return b == 0; }));
        EXPECT_TRUE(AllBytes(rd, dir + 6, 4096 - 6, 0));
    }
    // Extended directory, special and mark information, mark index.
    EXPECT_TRUE(AllBytes(rd, 51200, 4096, 0));
    EXPECT_TRUE(AllBytes(rd, 103424, 3072, 0));
    EXPECT_TRUE(AllBytes(rd, 115712, 3072, 0));
    // This index is filled with 0xFF, unlike its zeroed neighbours. It ends at 118784 + 1216 =
    // 120000, where the next area starts.
    EXPECT_TRUE(AllBytes(rd, 118784, 1216, 0xFF));
    // Cluster index: reserved clusters have bits 0 and 1 set.
    std::vector<uint8_t> ix = Sector(rd, 92160);
    for (int c = 0; c < 512; ++c)
        EXPECT_EQ(ix[c], c < 80 ? 3 : 0) << "index byte " << c;
    EXPECT_TRUE(AllBytes(rd, 92161, 1119, 0));
    // User-data area.
    EXPECT_TRUE(AllBytes(rd, 1137664, 81920, 0));
}

// Poison written where the format must write, and where it must not.
void Poison(MemDevice& dev, uint64_t areaStart)
{
    // A new memory device reads as zeros, so an area the format forgot would pass as cleared. Junk
    // in the first or last sector of an area makes a skipped or short fill visible.
    std::vector<uint8_t> junk(512, 0xA5);
    for (uint64_t lba : {0ull, 10ull, 20ull, 24ull, 28ull, 1034ull, 1044ull, 1048ull, 1052ull,
                         10240ull + 4095, 14336ull, 51200ull + 4095, 92160ull + 1119, 103424ull,
                         115712ull + 3071, 118784ull, 666368ull + 6399, 1137664ull,
                         1137664ull + 81919})
        dev.PokeSector512(areaStart + lba, junk);
}

// The first sector past the reserved clusters: never touched by a format.
constexpr uint64_t kFirstDataSector = 1096704 + 80 * 4096;

class Format : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Core state and the list of drives are shared by the whole process, so both are cleared
        // before the next test.
        ResetCore();
        ide_close_all();
    }
};

TEST_F(Format, DivisionOfA4GiBPartition)
{
    ResetCore();
    ydt_pdivp d{};
    ASSERT_EQ(ydt_part_division(0, 0, k4GiB, &d), 0);
    EXPECT_EQ(d.dir_size, 4096u);
    EXPECT_EQ(d.index_size, 1120u);
    EXPECT_EQ(d.mark_file_index_block_size, 1216u);
    EXPECT_EQ(d.rev_clus, 80u);
    EXPECT_EQ(d.dir_offset, 10240u);
    EXPECT_EQ(d.ext_dir_offset, 51200u);
    EXPECT_EQ(d.index_offset, 92160u);
    EXPECT_EQ(d.lock_file_info_off, 103424u);
    EXPECT_EQ(d.mark_file_info_off, 115712u);
    EXPECT_EQ(d.mark_file_info_block_size, 4288u);
    EXPECT_EQ(d.face_lib_param_offset, 658176u);
    EXPECT_EQ(d.cur_face_lib_record_offset, 666368u);
    EXPECT_EQ(d.face_param_size, 1280u);
    EXPECT_EQ(d.face_lib_record_block_size, 6400u);
    EXPECT_EQ(d.face_pic_offset, 691968u);
    EXPECT_EQ(d.face_pic_block_size, 132096u);
    EXPECT_EQ(d.face_lib_area_size, 430080u);
    // The face library area sits between its neighbours without a gap: 658176 + 430080 = 1088256.
    EXPECT_EQ(d.other_purpose_offset, 1088256u);
    // 8388 is 8388608 / 1000 rounded down. The area ends at 1096644, and the data area starts a
    // little higher, at 1096704.
    EXPECT_EQ(d.other_purpose_size, 8388u);
    EXPECT_EQ(d.data_offset, 1096704u);
    EXPECT_EQ(d.total_cluster, 1780u);

    // Another partition has no face library.
    ydt_pdivp p1{};
    ASSERT_EQ(ydt_part_division(0, 1, k4GiB, &p1), 0);
    EXPECT_EQ(p1.cur_face_lib_record_offset, p1.face_lib_param_offset);
    EXPECT_EQ(p1.face_pic_offset, p1.face_lib_param_offset);
    EXPECT_EQ(p1.face_lib_record_block_size, 0u);
    EXPECT_EQ(p1.face_param_size, 0u);
    EXPECT_EQ(p1.face_pic_block_size, 0u);
    EXPECT_EQ(p1.face_lib_area_size, 2048u);
    // The areas before the face library do not move, so it still starts at 658176, but only 2048
    // sectors are set aside for it.
    EXPECT_EQ(p1.other_purpose_offset, 658176u + 2048);
}

TEST_F(Format, DivisionRefusesWhatItCannotLayOut)
{
    ResetCore();
    ydt_pdivp d{};
    EXPECT_EQ(ydt_part_division(0, 0, k4GiB, nullptr), -1);
    // In the 4 GiB layout the data area alone starts at 1096704, so a million sectors cannot hold
    // what comes before it.
    EXPECT_EQ(ydt_part_division(0, 0, 1000000, &d), -1);         // smaller than its areas
    EXPECT_EQ(ydt_part_division(0, 0, 1ull << 43, &d), -1);      // offsets beyond 32 bits
    EXPECT_EQ(ydt_part_division(0, 0, 1ull << 40, &d), 0);       // 512 TiB still fits
    // The division depends on the redundancy record and must refuse one that is all zeros.
    // ResetCore brings the defaults back for the case below.
    g_redund[0][0] = ydt_redund{};                               // an unset record
    EXPECT_EQ(ydt_part_division(0, 0, k4GiB, &d), -1);
    ResetCore();
    // A partition under about 1.46 GiB keeps the user-data area inside the
    // reserved clusters.
    ASSERT_EQ(ydt_part_division(0, 0, 2516582, &d), 0);
    EXPECT_EQ(d.rev_clus, 30u);
    // The user-data area starts 40960 sectors into the data area and takes 81920 more. The sum,
    // 122880, is exactly 30 clusters of 4096; one fewer would let recordings overwrite it.
    EXPECT_GE(static_cast<uint64_t>(d.rev_clus) * 4096, 40960u + 81920u);
}

TEST_F(Format, AreaInsideAPartitionedDisk)
{
    struct Case {
        const char* name;
        uint32_t logical, physical;
        int kind;  // 1 MBR, 2 GPT
    } cases[] = {
        {"mbr 512", 512, 512, 1}, {"mbr 512e", 512, 4096, 1}, {"mbr 4Kn", 4096, 4096, 1},
        {"gpt 512", 512, 512, 2}, {"gpt 4Kn", 4096, 4096, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Partition tables count in logical sectors, while the device helpers and the checks count
        // in 512 bytes. On a 4096-byte disk the scale is 8, so logical sector 2048 becomes 16384.
        uint64_t scale = c.logical / 512;
        uint64_t startLogical = 2048;
        uint64_t areaStart = startLogical * scale;
        // The extra 4096 sectors leave room behind the area, so a write past its end lands on the
        // device and can be seen.
        auto dev = MemDevice::Make((areaStart + k4GiB + 4096) * 512, c.logical, c.physical);
        if (c.kind == 1)
            disklayouts::WriteMbr(*dev, 0, static_cast<uint32_t>(startLogical),
                                  static_cast<uint32_t>(k4GiB / scale), 0x83);
        else
            disklayouts::WriteGpt(*dev, disklayouts::kYdtType, startLogical,
                                  startLogical + k4GiB / scale - 1, disklayouts::kLinuxDataType);
        // The guard value differs from the 0xA5 of Poison, so a mismatch tells which of the two
        // was left or lost.
        std::vector<uint8_t> beyond(512, 0x3C);
        uint64_t afterArea = areaStart + k4GiB;
        dev->PokeSector512(afterArea, beyond);  // the next partition
        dev->PokeSector512(areaStart + kFirstDataSector, beyond);
        AttachAll({dev});
        // The capacity is that of the area and not of the disk, in 512-byte sectors whatever the
        // logical size.
        ASSERT_EQ(ide_capacity(0), k4GiB);
        Poison(*dev, areaStart);
        ASSERT_EQ(ydt_format_disk(0), 0);
        // Counts transfers that do not fit the device's sector size, which matters for the cases
        // with 4096-byte sectors.
        EXPECT_EQ(dev->misaligned, 0u);
        VerifyFormatted4GiB(MemReader(*dev, areaStart));
        EXPECT_EQ(dev->Sector512(afterArea), beyond);
        EXPECT_EQ(dev->Sector512(areaStart + kFirstDataSector), beyond);
        EXPECT_EQ(ydt_buffer_dirty_count(0), 0);
        // The format must give back every buffer it took and leave nothing waiting to be written.
        EXPECT_EQ(ydt_buffer_held_count(), 0);
    }
}

TEST_F(Format, BareDiskOf4GiB)
{
    for (uint32_t physical : {512u, 4096u}) {
        SCOPED_TRACE(physical);
        auto dev = MemDevice::Make(k4GiB * 512, 512, physical);
        disklayouts::WriteBare(*dev);
        AttachAll({dev});
        Poison(*dev, 0);
        // A capacity left over from earlier use must not shape the format. If 12345 were believed,
        // the disk would be too small; the message below shows the real size, and the override is
        // back at 0.
        g_disk_cap_override[0] = 12345;
        DebugCapture cap;
        ASSERT_EQ(ydt_format_disk(0), 0);
        EXPECT_EQ(g_disk_cap_override[0], 0u);
        EXPECT_TRUE(cap.Contains("total: 8388608"));
        EXPECT_TRUE(cap.Contains("modify param key param"));
        EXPECT_EQ(dev->misaligned, 0u);
        EXPECT_GT(dev->flushes, 0u);
        VerifyFormatted4GiB(MemReader(*dev, 0));
        // The key block in memory now guards the parameter sectors.
        EXPECT_EQ(ydt_guard_limit(0), 1052u);
    }
}

TEST_F(Format, TwoPartitionsFormattedOneByOne)
{
    auto dev = AttachBare(2 * k4GiB * 512);
    ydt_part_entry two[2] = {{0, k4GiB}, {k4GiB, k4GiB}};
    ASSERT_EQ(ydt_write_partitions(0, two, 2), 0);
    // Partition 1 goes first, while partition 0 is still blank, so a write that missed the
    // partition's start would show up in it.
    ASSERT_EQ(ydt_format_driver(0, 1, 4096), 0);
    // Partition 0 has not been touched beyond the table sectors.
    EXPECT_TRUE(dev->IsZero(21 * 512, (1044 - 21) * 512));
    // The two ranges leave out sectors 20 and 1044, the table and its copy, which lie at the start
    // of the disk even when another partition is formatted.
    EXPECT_TRUE(dev->IsZero(1045 * 512, (k4GiB - 1045) * 512));
    std::vector<uint8_t> p = dev->Sector512(k4GiB + 24);
    EXPECT_EQ(p, dev->Sector512(k4GiB + 1048));
    EXPECT_EQ(U32(p, 140), 1u);                  // partition number
    EXPECT_EQ(U64(p, 224), k4GiB);               // its start
    EXPECT_EQ(U32(p, 240), 658176u);             // no face library ...
    EXPECT_EQ(U32(p, 176), 658176u + 2048);      // ... only its 2048 sectors
    EXPECT_EQ(U32(p, 72), 668672u);
    // (8388608 - 668672) / 4096 = 1884.75, so 1884 clusters: without a face library this partition
    // has more of them than partition 0.
    EXPECT_EQ(U32(p, 76), 1884u);
    EXPECT_EQ(U32(p, 328), YDT_MAGIC);
    EXPECT_TRUE(dev->IsZero((k4GiB + 658176) * 512, 512));  // no DAZARAD block
    std::vector<uint8_t> k = dev->Sector512(k4GiB + 10);
    EXPECT_EQ(U64(k, 0), k4GiB);
    EXPECT_EQ(U64(k, 8), k4GiB);
    ASSERT_EQ(ydt_format_driver(0, 0, 4096), 0);
    EXPECT_EQ(U32(dev->Sector512(24), 72), 1096704u);
    // Formatting partition 0 afterwards must leave the other partition's block as it was.
    EXPECT_EQ(dev->Sector512(k4GiB + 24), p);
}

TEST_F(Format, SecondFormatKeepsKeyBlockAndFaceLibrary)
{
    auto dev = AttachBare(k4GiB * 512);
    ASSERT_EQ(ydt_format_disk(0), 0);
    std::vector<uint8_t> key = dev->Sector512(10);
    // Marks inside the DAZARAD sector and the face records.
    std::vector<uint8_t> daz = dev->Sector512(658176);
    daz[300] = 0x77;
    dev->PokeSector512(658176, daz);
    std::vector<uint8_t> rec(512, 0x66);
    dev->PokeSector512(666368 + 5, rec);
    std::vector<uint8_t> pdp = dev->Sector512(24);
    pdp[20] = 0x12;  // a recorded end time
    dev->PokeSector512(24, pdp);
    // PokeSector512 goes past the buffer cache, so the cached sector is given the same bytes. Each
    // bread needs its brelse, or the buffer stays held.
    buffer_head* bh = bread(0, 24);  // drop the cached copy
    ASSERT_NE(bh, nullptr);
    std::memcpy(bh->b_data, pdp.data(), 512);
    brelse(bh);

    DebugCapture cap;
    // Formatting a single partition keeps a key block that is already there, together with the
    // face library, and rebuilds only the parameter block.
    ASSERT_EQ(ydt_format_driver(0, 0, 4096), 0);
    EXPECT_FALSE(cap.Contains("modify param key param"));
    EXPECT_EQ(dev->Sector512(10), key);
    EXPECT_EQ(dev->Sector512(658176)[300], 0x77);
    EXPECT_EQ(dev->Sector512(666368 + 5), rec);
    EXPECT_EQ(dev->Sector512(24)[20], 0);  // the parameter block is rebuilt
    // A changed redundancy record does not move a kept key block's areas.
    ydt_redund r{};
    ydt_redund_defaults(&r);
    // The default record gives 10 in bytes 20 to 23 of the key block. The 3 set here must not
    // appear there until the whole disk is formatted.
    r.redund_dir_nums = 3;
    ASSERT_EQ(ydt_set_redund(0, 0, &r), 0);
    ASSERT_EQ(ydt_format_driver(0, 0, 4096), 0);
    EXPECT_EQ(dev->Sector512(10), key);
    // A whole-disk format rebuilds it from the record.
    ASSERT_EQ(ydt_format_disk(0), 0);
    EXPECT_EQ(U32(dev->Sector512(10), 20), 3u);
}

TEST_F(Format, RefusalsLeaveDeviceAndCacheUntouched)
{
    auto dev = AttachBare(k4GiB * 512);
    ASSERT_EQ(ydt_format_disk(0), 0);
    // Covers the whole device, so a change in any sector would be noticed at the end.
    std::string digest = dev->Digest();
    // Cache the table sector to see that it stays as it was.
    buffer_head* bh = bread(0, 20);
    ASSERT_NE(bh, nullptr);
    std::vector<uint8_t> cachedTable(bh->b_data, bh->b_data + 512);
    brelse(bh);
    // Clears the writes of the good format, so that the count below belongs to the refused calls
    // alone.
    dev->ResetCounts();
    uint32_t hw[4];
    std::memcpy(hw, g_disk_hw[0], sizeof hw);
    // The tables in memory are saved as well: a refused format must not have updated them before
    // it gave up.
    ydt_key_param key = g_part_key_param[0][0];

    EXPECT_EQ(ydt_format_driver(0, 0, 3000), 1);
    EXPECT_EQ(ydt_format_driver(0, 0, 0), 1);
    EXPECT_EQ(ydt_format_driver(0, 0, 2048), 1);  // the division is for 4096 only
    EXPECT_EQ(ydt_format_driver(0, 4, 4096), 1);
    EXPECT_EQ(ydt_format_driver(0, 1, 4096), 1);  // empty entry
    EXPECT_EQ(ydt_format_driver(16, 0, 4096), 1);
    // The first range covers sectors 0 to 100 and the second starts at 100, so they share a single
    // sector.
    ydt_part_entry overlap[2] = {{0, 101}, {100, 100}};
    EXPECT_EQ(ydt_write_partitions(0, overlap, 2), 1);
    // Starting at 1 with the full length ends one sector past the disk.
    ydt_part_entry beyond[1] = {{1, k4GiB}};
    EXPECT_EQ(ydt_write_partitions(0, beyond, 1), 1);
    // The entries are empty and harmless, so only their number, above the 4 the table holds, can
    // be the reason for the refusal.
    ydt_part_entry five[5] = {};
    EXPECT_EQ(ydt_write_partitions(0, five, 5), 1);
    // A zero in the redundancy record must stop the whole-disk format before it writes anything.
    g_redund[0][0].sys_recv_ratio_sectors = 0;
    EXPECT_EQ(ydt_format_disk(0), 1);

    EXPECT_EQ(dev->writes, 0u);
    EXPECT_EQ(dev->Digest(), digest);
    EXPECT_EQ(ydt_buffer_dirty_count(0), 0);
    // The peek looks only at what is cached; a normal read would fetch the sector again and hide
    // that it had been dropped.
    const buffer_head* cached = ydt_buffer_peek(0, 20);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(std::memcmp(cached->b_data, cachedTable.data(), 512), 0);
    EXPECT_EQ(std::memcmp(hw, g_disk_hw[0], sizeof hw), 0);
    EXPECT_EQ(std::memcmp(&key, &g_part_key_param[0][0], sizeof key), 0);
}

TEST_F(Format, TooSmallDiskIsRefusedBeforeAnyWrite)
{
    // 400 MiB are 819200 sectors, fewer than lie before the data area of the default layout.
    auto dev = AttachBare(400 * kMiB);
    std::string digest = dev->Digest();
    EXPECT_EQ(ydt_format_disk(0), 1);
    EXPECT_EQ(dev->writes, 0u);
    EXPECT_EQ(dev->Digest(), digest);
}

TEST_F(Format, PartitionTableWriter)
{
    auto dev = AttachBare(k4GiB * 512);
    // The end of a range is exclusive: the first covers 0 to 99, so a second one from 100 on only
    // touches it and is allowed.
    ydt_part_entry touching[2] = {{0, 100}, {100, 100}};
    ASSERT_EQ(ydt_write_partitions(0, touching, 2), 0);
    std::vector<uint8_t> t = dev->Sector512(20);
    // Entries start at byte 56 and are 64 bytes apart, with the start at offset 0 and the length
    // at offset 8. Byte 56 + 72 is therefore the length of entry 1, and 56 + 128 + 8 that of the
    // unused entry 2.
    EXPECT_EQ(U64(t, 56 + 64), 100u);
    EXPECT_EQ(U64(t, 56 + 72), 100u);
    EXPECT_EQ(U64(t, 56 + 128 + 8), 0u);
    EXPECT_EQ(std::memcmp(t.data(), dev->Sector512(1044).data(), 312), 0);
    EXPECT_EQ(std::memcmp(dev->Sector512(0).data(), "YDT0.4", 7), 0);
    // A table rewritten under a checking header keeps bytes 0-35.
    std::vector<uint8_t> marked = t;
    marked[3] = 0x42;
    dev->PokeSector512(20, marked);
    // The mark was put on the device only, so the core must forget the table it holds and read the
    // sector again.
    ResetCore();
    ydt_part_entry one[1] = {{0, 500}};
    ASSERT_EQ(ydt_write_partitions(0, one, 1), 0);
    t = dev->Sector512(20);
    EXPECT_EQ(t[3], 0x42);
    // The second partition is gone because its length is now 0.
    EXPECT_EQ(U64(t, 56 + 64 + 8), 0u);
    EXPECT_EQ(U32(t, 56 + 64 + 56), 1u);  // the words of an entry past the count stay
}

TEST_F(Format, WriteFailuresAtAnyPointFailTheFormat)
{
    auto dev = AttachBare(k4GiB * 512);
    ASSERT_EQ(ydt_format_disk(0), 0);
    // The number of writes in a good format sets the points of failure below. The check that
    // follows keeps the subtractions from wrapping and the fractions apart.
    uint64_t total = dev->writes;
    ASSERT_GT(total, 100u);
    for (uint64_t n : std::vector<uint64_t>{0, 1, 2, 3, 4, 6, 8, 20, total / 4, total / 2,
                                            total * 3 / 4, total - 3, total - 2, total - 1}) {
        SCOPED_TRACE(n);
        // Each point gets a blank disk, so a valid parameter block found afterwards could only
        // come from the failed format.
        auto d = AttachBare(k4GiB * 512);
        d->FailWritesAfter(n, EIO);
        EXPECT_NE(ydt_format_disk(0), 0);
        // No parameter block claims a whole partition.
        EXPECT_NE(U32(d->Sector512(24), 328), YDT_MAGIC);
    }
    // The same in one area at a time.
    struct Area {
        const char* name;
        uint64_t lba;
    } areas[] = {{"user data", 1137664 + 500}, {"directory", 10240 + 100}, {"backup", 14336 + 5},
                 {"index", 92160 + 3},          {"mark index", 118784},    {"collision", 28},
                 {"key copy", 1034},            {"table copy", 1044},      {"face", 666368}};
    for (const Area& a : areas) {
        SCOPED_TRACE(a.name);
        auto d = AttachBare(k4GiB * 512);
        // A single bad sector inside each area is enough, which shows that the result of every one
        // of these fills is looked at.
        d->FailWrites(a.lba * 512, a.lba * 512 + 512, EIO);
        EXPECT_NE(ydt_format_disk(0), 0);
        EXPECT_NE(U32(d->Sector512(24), 328), YDT_MAGIC);
    }
    // An unreadable key sector.
    auto d = AttachBare(k4GiB * 512);
    d->FailReads(10 * 512, 11 * 512, EIO);
    // The key sector is read before anything is written, so an unreadable one stops the format
    // with the disk unchanged.
    EXPECT_EQ(ydt_format_disk(0), 4);
    EXPECT_EQ(d->writes, 0u);
    // A failed flush is a failed format.
    d = AttachBare(k4GiB * 512);
    // All writes succeed here, yet the data may not be on the medium until the flush has worked,
    // so the format must not report success.
    d->FailFlush(EIO);
    EXPECT_NE(ydt_format_disk(0), 0);
}

TEST_F(Format, DriverTypeIsSetAndSaved)
{
    auto dev = AttachBare(k4GiB * 512);
    EXPECT_EQ(ydt_set_driver_type(0, 0, 4), 1);  // not mounted
    ASSERT_EQ(ydt_format_disk(0), 0);
    // The format ends with the partition mounted.
    ydt_driver* drv = get_pdp(0, 0);
    ASSERT_NE(drv, nullptr);
    EXPECT_EQ(drv->start, 0u);
    DebugCapture cap;
    // A freshly formatted partition has type 0, so setting 0 is no change and is refused like the
    // unknown type 7.
    EXPECT_EQ(ydt_set_driver_type(0, 0, 0), 1);
    EXPECT_TRUE(cap.Contains("Already this type or can't be set to this type: 0->0"));
    EXPECT_EQ(ydt_set_driver_type(0, 0, 7), 1);
    ASSERT_EQ(ydt_set_driver_type(0, 0, 4), 0);
    // The sectors are read from the device itself, so the new type must have been written to both
    // copies by the time the call returned.
    EXPECT_EQ(U32(dev->Sector512(24), 84), 4u);
    EXPECT_EQ(U32(dev->Sector512(1048), 84), 4u);
    cap.Clear();
    ydt_print_drivers();
    EXPECT_TRUE(cap.Contains("|0.0 -> ?.?|   4|       1780|"));
    EXPECT_EQ(ydt_free_driver(0, 0), 0);
    EXPECT_EQ(get_pdp(0, 0), nullptr);
    // After the first call there is no partition left to free, which gives -1.
    EXPECT_EQ(ydt_free_driver(0, 0), -1);
}

TEST_F(Format, SparseImageFileListedAsADrive)
{
    // The process number in the name keeps test runs at the same time from using the same file.
    fs::path img = fs::temp_directory_path() / ("format_" + std::to_string(getpid()) + ".img");
    {
        int fd = open(img.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
        ASSERT_GE(fd, 0);
        // Setting the length makes a sparse file: it reads as 4 GiB of zeros but takes space only
        // for what is written.
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(k4GiB * 512)), 0);
        close(fd);
    }
    // The environment belongs to the whole process, so the old value is kept and put back once the
    // drives are closed.
    std::string saved = std::getenv("QUORBIN_DRIVES") != nullptr ? std::getenv("QUORBIN_DRIVES") : "";
    setenv("QUORBIN_DRIVES", img.c_str(), 1);
    // With true, only drives that already carry the format are listed. The first format therefore
    // has to find the image with false, and the same call with true accepts it afterwards.
    EXPECT_EQ(ide_init(true), 0);  // a blank image is no YDT disk
    ASSERT_EQ(ide_init(false), 1);
    ResetCore();
    ASSERT_EQ(ydt_format_disk(0), 0);
    ASSERT_EQ(ide_init(true), 1);  // now it is
    EXPECT_EQ(ide_area_start(0), 0u);
    ide_close_all();
    setenv("QUORBIN_DRIVES", saved.c_str(), 1);

    int fd = open(img.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    VerifyFormatted4GiB([fd](uint64_t lba, uint32_t count, uint8_t* out) {
        // A failed ASSERT leaves only this function, so the layout checks go on with whatever the
        // buffer held. Opening the file again reads it without the core or its cache.
        ASSERT_EQ(pread(fd, out, count * 512ull, static_cast<off_t>(lba * 512)),
                  static_cast<ssize_t>(count * 512ull));
    });
    close(fd);
    fs::remove(img);
}

}  // namespace
