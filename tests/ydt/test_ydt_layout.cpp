/*
 * Checks on-disk records in memory, without a device: the disk header, the partition table, a
 * partition's key block and its redundancy settings. A test builds a sector or fills a struct,
 * passes it to the layout code, and compares the return value, the raw bytes or the global tables
 * that accepted data lands in. A refused key block or redundancy set must leave its table slot as
 * it was. Tests that touch the globals reset the core before and after, so nothing carries over.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "disk/ydt_layout.h"
#include "support/DebugCapture.h"
#include "support/YdtFixture.h"

namespace {

std::vector<uint8_t> Header(const char* text, char k, char z)
{
    std::vector<uint8_t> s(512, 0);
    std::memcpy(s.data(), text, std::strlen(text) + 1);
    s[510] = static_cast<uint8_t>(k);
    s[511] = static_cast<uint8_t>(z);
    return s;
}

TEST(YdtLayout, HeaderCheck)
{
    ydtfixture::ResetCore();
    EXPECT_EQ(ydt_header_matches(Header("YDT0.4", 'K', 'Z').data()), 1);
    EXPECT_EQ(ydt_header_matches(Header("YDT0.4", 0x55, 0xAA).data()), 0);
    EXPECT_EQ(ydt_header_matches(Header("YDT0.3", 'K', 'Z').data()), 0);
    // With its terminating zero the name fills seven bytes, so the extra 5 differs at byte 6.
    EXPECT_EQ(ydt_header_matches(Header("YDT0.45", 'K', 'Z').data()), 0);  // 7 bytes compared

    std::vector<uint8_t> s(512);
    ydt_make_header(s.data(), 0x1234);
    // A good header also loads g_disk_hw for that disk: the value sits at byte 480, low byte
    // first, so 0x1234 is stored as 34 12.
    EXPECT_EQ(ydt_check_header(3, s.data()), 1);
    EXPECT_EQ(g_disk_hw[3][0], 0x1234u);
    EXPECT_EQ(g_disk_hw[3][1], 0u);
    EXPECT_EQ(std::memcmp(s.data(), "YDT0.4\0", 7), 0);
    EXPECT_EQ(s[480], 0x34);
    EXPECT_EQ(s[481], 0x12);
    // The same sector passed for disk 3, so it is the disk number 16 that is refused.
    EXPECT_EQ(ydt_check_header(16, s.data()), 0);
    ydtfixture::ResetCore();
}

TEST(YdtLayout, PartitionTableEntries)
{
    // Filled with 0xCC so that bytes the table code leaves alone can be told from those it zeroes.
    std::vector<uint8_t> s(512, 0xCC);
    ydt_ptable_make_header(s.data());
    ydt_ptable_set_entry(s.data(), 0, 0, 8388608);
    ydt_ptable_set_entry(s.data(), 1, 8388608, 0);
    ydt_ptable_clear_entry(s.data(), 2);
    const uint8_t expectHead[20] = {0, 0, 0, 0, 3, 0, 0, 0, 0xDE, 0xBC, 0x9A, 0x78, 3, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(s.data() + 36, expectHead, 20), 0);
    // Entries start at byte 56 and are 28 bytes apart, so these are the first bytes of entries 1
    // and 2.
    EXPECT_EQ(s[56 + 28], 24);
    EXPECT_EQ(s[56 + 56], 1);
    EXPECT_EQ(s[312], 0xCC);  // the rest of the sector is kept
    ydt_part_entry e{};
    ydt_ptable_get_entry(s.data(), 0, &e);
    EXPECT_EQ(e.start, 0u);
    EXPECT_EQ(e.count, 8388608u);
    ydt_ptable_get_entry(s.data(), 1, &e);  // used, count 0: empty
    // The entry was set with start 8388608, yet a zero count makes the start come back as 0 too.
    EXPECT_EQ(e.start, 0u);
    EXPECT_EQ(e.count, 0u);
    ydt_ptable_get_entry(s.data(), 2, &e);
    EXPECT_EQ(e.count, 0u);
}

TEST(YdtLayout, KeyBlockAcceptance)
{
    ydtfixture::ResetCore();
    // The directory has to begin strictly above this value, so the row with dir_offset 5 is
    // refused; in the same way an index at 10240 is not above the directory.
    g_disk_hw[0][1] = 5;
    ydt_key_param good{};
    good.part_sectors = 1000;
    good.magic = YDT_MAGIC;
    good.version = 4;
    good.dir_offset = 10240;
    good.index_offset = 20000;
    struct Case {
        const char* name;
        void (*spoil)(ydt_key_param&);
        bool taken;
    } cases[] = {
        {"good", [](ydt_key_param&) {}, true},
        {"no count", [](ydt_key_param& k) { k.part_sectors = 0; }, false},
        {"bad magic", [](ydt_key_param& k) { k.magic = 1; }, false},
        {"version 0", [](ydt_key_param& k) { k.version = 0; }, false},
        {"dir not above hw", [](ydt_key_param& k) { k.dir_offset = 5; }, false},
        {"index not above dir", [](ydt_key_param& k) { k.index_offset = 10240; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fills the slot with a pattern, so a refused block that was stored anyway shows up as a
        // changed dir_offset.
        std::memset(&g_part_key_param[0][1], 0xAB, sizeof(ydt_key_param));
        ydt_key_param k = good;
        c.spoil(k);
        std::vector<uint8_t> sector(512);
        std::memcpy(sector.data(), &k, 512);
        EXPECT_EQ(ydt_key_param_load(0, 1, sector.data()), c.taken ? 1 : 0);
        if (c.taken)
            EXPECT_EQ(std::memcmp(&g_part_key_param[0][1], &k, 512), 0);
        else
            EXPECT_EQ(g_part_key_param[0][1].dir_offset, 0xABABABABu);  // kept as it was
    }
    ydtfixture::ResetCore();
}

TEST(YdtLayout, RedundancySetterChecksEveryRange)
{
    ydtfixture::ResetCore();
    ydt_redund def{};
    ydt_redund_defaults(&def);
    EXPECT_EQ(ydt_redund_check(&def), 0);
    struct Case {
        const char* line;
        void (*spoil)(ydt_redund&);
    } cases[] = {
        {"   part redund num is error", [](ydt_redund& r) { r.redund_part_param_nums = 0; }},
        {"   dir redund num is error", [](ydt_redund& r) { r.redund_dir_nums = 21; }},
        {"   index redund num is error", [](ydt_redund& r) { r.redund_index_nums = 0; }},
        {"   lock file redund num is error", [](ydt_redund& r) { r.redund_lock_nums = 21; }},
        {"   mark file redund num is error", [](ydt_redund& r) { r.redund_mark_nums = 99; }},
        {"   face param redund num is error", [](ydt_redund& r) { r.redund_face_param_nums = 21; }},
        {"   face record redund num is error", [](ydt_redund& r) { r.redund_face_record_nums = 21; }},
        {"   face pic redund num is error", [](ydt_redund& r) { r.redund_face_pic_nums = 11; }},
        {"   face lib support is error", [](ydt_redund& r) { r.face_lib_support_size = 31; }},
        {"   recv ratio is error", [](ydt_redund& r) { r.sys_recv_ratio_sectors = 0; }},
        {"   recv clus multiple is error", [](ydt_redund& r) { r.recv_clus_multiple = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ydt_redund r = def;
        c.spoil(r);
        // A fresh capture per row, so that a message from an earlier row cannot satisfy this one.
        DebugCapture cap;
        EXPECT_EQ(ydt_set_redund(1, 2, &r), 1);
        EXPECT_TRUE(cap.Contains(c.line));
        EXPECT_EQ(std::memcmp(&g_redund[1][2], &def, sizeof def), 0);  // nothing stored
    }
    ydt_redund ok = def;
    ok.face_lib_support_size = 0;
    // Zero is not refused everywhere: it is valid for the lock count and the library size, though
    // not for the part or index count.
    ok.redund_lock_nums = 0;
    EXPECT_EQ(ydt_set_redund(1, 2, &ok), 0);
    EXPECT_EQ(g_redund[1][2].face_lib_support_size, 0u);
    // The same valid values are refused for partition slot 4.
    EXPECT_EQ(ydt_set_redund(1, 4, &ok), 1);
    ydtfixture::ResetCore();
}

}  // namespace
