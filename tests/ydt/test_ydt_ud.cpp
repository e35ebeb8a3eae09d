/*
 * Exercises the ring of 16-byte card items kept beside the recordings: adding, reading by index
 * and owner, repairing the ring's start, matching card patterns and printing. Each test mounts one
 * small partition, sets the ring marks and write position in its driver block by hand, calls one
 * or two functions and then looks at the marks and at the raw device. An item belongs to the file
 * whose first cluster it stores, and its generation is the cycle flag at the time it was added.
 * Both values decide whether a repair clears it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "YdtSmallDisk.h"
#include "disk/ydt_buffer.h"
#include "file/ydt_ud_area.h"
#include "support/DebugCapture.h"

using namespace smalldisk;

namespace {

// Card numbers as 12-byte records: 10 bytes of nibbles, column, spare.
struct Card {
    uint8_t b[12] = {};
    // digits: up to 20 decimal digits, the last one the lowest nibble.
    Card(const char* digits, uint8_t column)
    {
        // Digits go in from the end: "1234" gives b[0] = 0x34 and b[1] = 0x12, and the missing
        // leading digits stay 0.
        size_t n = std::strlen(digits);
        for (size_t i = 0; i < n && i < 20; ++i) {
            uint8_t d = static_cast<uint8_t>(digits[n - 1 - i] - '0');
            b[i / 2] |= static_cast<uint8_t>(d << (i % 2 ? 4 : 0));
        }
        b[10] = column;
    }
};

// Mounts a partition whose item area has 64 slots. Slot 0 is not used, so the valid indexes are 1
// to 63.
class UserData : public SmallDiskTest {
protected:
    void SetUp() override
    {
        parts = Layout({Geometry{}});  // 64 items
        parts[0].pdp.current_cluster = 100;
        dev = Attach(parts);
        ASSERT_EQ(ydt_fs_mount(0, 0), 0);
        pdp = get_pdp(0, 0);
        ASSERT_NE(pdp, nullptr);
    }
    // Reads the device itself and not through the sector buffer, so it shows only what has been
    // written out. A sector holds 32 items of 16 bytes.
    ydt_ud_item ItemOnDisk(uint32_t i)
    {
        ydt_ud_item it;
        dev->Peek((pdp->ud_offset + i / 32) * 512ull + (i % 32) * 16, &it, sizeof it);
        return it;
    }
    std::vector<Part> parts;
    std::shared_ptr<MemDevice> dev;
    ydt_driver* pdp = nullptr;
};

TEST_F(UserData, AddAndGet)
{
    Card a("1234567890123", 3);
    a.b[11] = 0x99;  // replaced by the generation
    pdp->cycle_flag = 0;
    uint32_t idx = 0;
    ASSERT_EQ(ud_add_item(pdp, 40, a.b, &idx), 0);
    EXPECT_EQ(idx, 1u);
    EXPECT_EQ(pdp->ud_last_item, 2u);
    ydt_ud_item on = ItemOnDisk(1);
    EXPECT_EQ(std::memcmp(on.card, a.b, 10), 0);
    EXPECT_EQ(on.column, 3);
    EXPECT_EQ(on.generation, 0);
    EXPECT_EQ(on.first_cluster, 40u);
    // The marks are saved with the parameter block.
    ydt_pdp_block saved;
    ydt_pdp_block_get(dev->Sector512(24).data(), &saved);
    EXPECT_EQ(saved.ud_last_item, 2u);

    uint8_t out[12] = {};
    ASSERT_EQ(ud_get_item(pdp, 1, 40, out), 0);
    // Only 11 bytes are compared, because byte 11 holds the generation on the disk and not the
    // caller's 0x99.
    EXPECT_EQ(std::memcmp(out, a.b, 11), 0);
    // An item is handed out only to its owner; a wrong first cluster gives the same 10 as an index
    // outside 1 to 63.
    EXPECT_EQ(ud_get_item(pdp, 1, 41, out), 10);
    EXPECT_EQ(ud_get_item(pdp, 0, 40, out), 10);
    EXPECT_EQ(ud_get_item(pdp, 64, 40, out), 10);
    EXPECT_EQ(ud_get_item(pdp, 0xFFFFFFFFu, 40, out), 10);
}

TEST_F(UserData, ItemAddressingAndRingWrap)
{
    Card c("42", 1);
    pdp->ud_last_item = 33;
    uint32_t idx = 0;
    ASSERT_EQ(ud_add_item(pdp, 50, c.b, &idx), 0);
    EXPECT_EQ(idx, 33u);
    // Item 33: second sector of the area, byte 16.
    std::vector<uint8_t> s = dev->Sector512(pdp->ud_offset + 1);
    EXPECT_EQ(s[16], c.b[0]);
    // The owner's first cluster starts at byte 12 of the item, lowest byte first.
    EXPECT_EQ(s[16 + 12], 50);
    // The last index is followed by 1, never 0.
    pdp->ud_last_item = 63;
    ASSERT_EQ(ud_add_item(pdp, 51, c.b, &idx), 0);
    EXPECT_EQ(idx, 63u);
    EXPECT_EQ(pdp->ud_last_item, 1u);
}

TEST_F(UserData, MarksOutsideTheRingAreRefused)
{
    Card c("7", 0);
    uint32_t idx = 0;
    // One value below the ring, the first one past its end and a very large one. Each mark is
    // spoiled in turn while the other stays valid.
    for (uint32_t bad : {0u, 64u, 0x7FFFFFFFu}) {
        pdp->ud_last_item = bad;
        EXPECT_EQ(ud_add_item(pdp, 50, c.b, &idx), 10);
        pdp->ud_last_item = 1;
        pdp->ud_first_item = bad;
        pdp->cycle_flag = 1;
        EXPECT_EQ(ud_check_item(pdp), 10);
        EXPECT_EQ(restore_ud_area(pdp), 10);
        pdp->ud_first_item = 1;
        pdp->ud_last_item = bad;
        EXPECT_EQ(ud_match_card(pdp, c.b, 1, 50, 1), 10);
    }
    // The refused calls must not leave a changed sector waiting to be written.
    EXPECT_EQ(ydt_buffer_dirty_count(0), 0);
    // An area that does not fit its partition is not used at all.
    pdp->ud_last_item = 1;
    // 0x10000000 items of 16 bytes make 2^32 bytes, which is 0 in 32-bit arithmetic, so this count
    // also catches a size check that wraps.
    pdp->ud_item_count = 0x10000000;
    EXPECT_EQ(ud_add_item(pdp, 50, c.b, &idx), 2);
    uint8_t out[12];
    EXPECT_EQ(ud_get_item(pdp, 1, 50, out), 2);
}

TEST_F(UserData, HeadRepair)
{
    Card c("5", 0);
    uint32_t idx;
    // Generation 0: nothing is repaired.
    pdp->cycle_flag = 0;
    pdp->current_cluster = 10;
    for (uint32_t first : {20u, 30u, 5u})
        ASSERT_EQ(ud_add_item(pdp, first, c.b, &idx), 0);
    EXPECT_EQ(pdp->ud_first_item, 1u);
    EXPECT_EQ(ItemOnDisk(1).first_cluster, 20u);
    // After a wrap the items of files the ring overwrote (below the write
    // position, older generation) are cleared up to the first survivor.
    pdp->cycle_flag = 1;
    // Item 1 (cluster 20) lies below 25 and is cleared; item 2 (cluster 30) is not yet overwritten
    // and ends the walk.
    pdp->current_cluster = 25;
    DebugCapture cap;
    ASSERT_EQ(ud_check_item(pdp), 0);
    EXPECT_TRUE(cap.Contains("del ud fir_clus=20"));
    EXPECT_EQ(pdp->ud_first_item, 2u);
    EXPECT_EQ(ItemOnDisk(1).first_cluster, 0u);
    EXPECT_EQ(ItemOnDisk(2).first_cluster, 30u);
    EXPECT_EQ(ydt_buffer_dirty_count(0), 0);
    // restore_ud_area steps over empty items only.
    pdp->ud_first_item = 1;
    ASSERT_EQ(restore_ud_area(pdp), 0);
    EXPECT_EQ(pdp->ud_first_item, 2u);
}

TEST_F(UserData, ReadingAnotherFilesItemRepairsOnlyAPartitionInUse)
{
    Card c("5", 0);
    uint32_t idx;
    pdp->cycle_flag = 0;
    ASSERT_EQ(ud_add_item(pdp, 20, c.b, &idx), 0);
    ASSERT_EQ(ud_add_item(pdp, 30, c.b, &idx), 0);
    pdp->cycle_flag = 1;
    pdp->current_cluster = 25;
    uint8_t out[12];
    dev->ResetCounts();
    EXPECT_EQ(ud_get_item(pdp, 1, 99, out), 10);
    EXPECT_EQ(dev->writes, 0u);
    EXPECT_EQ(ItemOnDisk(1).first_cluster, 20u);
    // The same read now repairs the head: status 0 is what allows a lookup to write to the
    // partition.
    pdp->status = 0;
    EXPECT_EQ(ud_get_item(pdp, 1, 99, out), 10);
    EXPECT_EQ(ItemOnDisk(1).first_cluster, 0u);
    EXPECT_EQ(pdp->ud_first_item, 2u);
}

TEST_F(UserData, HeadRepairWithEveryItemStaleStops)
{
    // Every item stale and the marks equal: one pass at most, no hang.
    Card c("5", 0);
    uint32_t idx;
    pdp->cycle_flag = 0;
    // 63 items fill indexes 1 to 63 and bring the last mark back to 1. Cluster 1 is below the
    // write position 100, so each item is stale once the cycle flag changes.
    for (int i = 0; i < 63; ++i)
        ASSERT_EQ(ud_add_item(pdp, 1, c.b, &idx), 0);
    EXPECT_EQ(pdp->ud_last_item, 1u);
    pdp->cycle_flag = 1;
    // From 2 the walk passes 63, goes on at 1 and must end there, where it meets the last mark.
    pdp->ud_first_item = 2;
    ASSERT_EQ(ud_check_item(pdp), 0);
    EXPECT_EQ(pdp->ud_first_item, 1u);
}

TEST_F(UserData, CardPatterns)
{
    Card a("11112222333344445555", 2);
    Card b("99998888777766665555", 2);
    Card other("12", 4);  // another column, skipped
    uint32_t first = 0;
    pdp->cycle_flag = 0;
    ASSERT_EQ(ud_add_item(pdp, 70, a.b, &first), 0);
    uint32_t idx;
    ASSERT_EQ(ud_add_item(pdp, 70, other.b, &idx), 0);
    ASSERT_EQ(ud_add_item(pdp, 70, b.b, &idx), 0);

    Card any("0", 255);
    // A nibble of 0xF matches any digit, and column 255 matches any column.
    std::memset(any.b, 0xFF, 10);
    EXPECT_TRUE(ud_item_matches(a.b, any.b));
    EXPECT_TRUE(ud_item_matches(other.b, any.b));
    Card wild = a;
    // The card ends in 55, so b[0] is 0x55: 0xF5 leaves the upper nibble open, while 0x56 below
    // fails on the lower one.
    wild.b[0] = 0xF5;  // one wildcard nibble
    EXPECT_TRUE(ud_item_matches(a.b, wild.b));
    wild.b[0] = 0x56;
    EXPECT_FALSE(ud_item_matches(a.b, wild.b));
    Card col = a;
    col.b[10] = 3;
    EXPECT_FALSE(ud_item_matches(a.b, col.b));

    uint8_t ab[24], ba[24];
    std::memcpy(ab, a.b, 12);
    std::memcpy(ab + 12, b.b, 12);
    std::memcpy(ba, b.b, 12);
    std::memcpy(ba + 12, a.b, 12);
    // Patterns must be met in ring order from the start index: a, then b, with the item of column
    // 4 between them. In the order b, a the search has already passed a.
    EXPECT_EQ(ud_match_card(pdp, ab, 2, 70, first), 0);
    EXPECT_EQ(ud_match_card(pdp, ba, 2, 70, first), 10);
    EXPECT_EQ(ud_match_card(pdp, a.b, 1, 70, first), 0);
    EXPECT_EQ(ud_match_card(pdp, any.b, 1, 71, first), 10);  // another owner
    // Start index 0 is outside the ring, and an empty pattern list counts as no match.
    EXPECT_EQ(ud_match_card(pdp, ab, 2, 70, 0), 10);
    EXPECT_EQ(ud_match_card(pdp, ab, 0, 70, first), 10);
}

TEST_F(UserData, Printers)
{
    Card a("1234", 7);
    uint32_t idx;
    ASSERT_EQ(ud_add_item(pdp, 70, a.b, &idx), 0);
    DebugCapture cap;
    ud_print_card(a.b);
    EXPECT_TRUE(cap.Contains("CardNO: 07 00000000000000001234"));
    ud_dump_all();
    EXPECT_TRUE(cap.Contains("first_item:1,--last_item:2"));
    EXPECT_TRUE(cap.Contains("|        70| 0700000000000000001234|"));
}

}  // namespace
