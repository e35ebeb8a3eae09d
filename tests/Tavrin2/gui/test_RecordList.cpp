// The rules that split blocks into record items, the blocks a raw backup
// takes and the progress of a backup, on blocks made in memory.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "CardTime.h"
#include "RecordList.h"

namespace {

// Specs count in seconds from this base and results are compared after taking it off, so the
// tables hold small numbers.
constexpr int64_t kT0 = 1777708800;  // 2026-05-02 08:00:00

CardTime At(int64_t seconds)
{
    CardTime ct{};
    TimeToCardTime(kT0 + seconds, &ct);
    return ct;
}

// A block: state, sequence, start and end second after kT0 (end < 0: still
// open), chunk flag, and events as (second, kind).
struct BlockSpec {
    uint8_t state;
    uint32_t sequence;
    int start, end;
    // Defaults let the tables leave out the flag and the events of a plain block.
    uint8_t chunkFlag = 0;
    std::vector<std::pair<int, int>> events = {};
};

class Blocks {
public:
    explicit Blocks(const std::vector<BlockSpec>& specs)
    {
        for (const BlockSpec& s : specs) {
            // A deque keeps its elements in place as it grows, so the pointers collected in list
            // stay valid; a vector could move the blocks. A copied Blocks would still point into
            // the store of the first one.
            CardBlock& b = store_.emplace_back();
            b.rec.magic = kBlockMagic;
            b.rec.sequence = s.sequence;
            b.rec.state = s.state;
            b.rec.chunkFlag = s.chunkFlag;
            b.rec.startTime = At(s.start);
            // Counters run 1000 ahead of the seconds, so a raw range can be read back: a block
            // starting at 11 has start counter 1011.
            b.rec.startCounter = uint32_t(1000 + s.start);
            // A negative end leaves the end time and end counter unset, which is how a block still
            // being recorded looks.
            if (s.end >= 0) {
                b.rec.endTime = At(s.end);
                b.rec.endCounter = uint32_t(1000 + s.end);
            }
            // The block has room for 16 events; further ones in a spec are dropped.
            for (size_t i = 0; i < s.events.size() && i < 16; ++i) {
                b.rec.events[i].time = At(s.events[i].first);
                b.rec.events[i].code = uint16_t(s.events[i].second);
            }
            list.push_back(&b);
        }
    }
    std::vector<const CardBlock*> list;

private:
    std::deque<CardBlock> store_;
};

// An expected item: start and end second after kT0, type, first block index, entry.
struct ItemSpec {
    int start, end;
    const char* type;
    // entry is 0 when the item starts with its block, otherwise the 1-based place of the event
    // that starts it.
    int block, entry;
};

struct RuleCase {
    const char* name;
    std::vector<BlockSpec> blocks;
    std::vector<ItemSpec> items;
};

TEST(RecordList, ItemRules)
{
    // An event closes the running item at its own time, while a new block closes it at the
    // previous block's end: 30, not 31. In the kind 16 row the event at 12 starts nothing, but
    // lets the kind 1 at 20 start an item again, as entry 3. In the 5 s row, 14 is measured from
    // the item begun at 10, so it is too early. In the state row the event at 40 starts nothing,
    // because block 1 has state 1.
    const RuleCase cases[] = {
        {"one run of blocks, closed at the last block's end",
         {{0, 1, 0, 10}, {0, 2, 11, 20}, {0, 3, 21, 33}},
         {{0, 33, "Record Start", 0, 0}}},
        {"equal kinds in a row give one item",
         {{0, 1, 0, 60, 0, {{10, 1}, {20, 1}}}},
         {{0, 10, "Record Start", 0, 0}, {10, 60, "G Sensor By Event", 0, 1}}},
        {"kind 16 resets the remembered kind",
         {{0, 1, 0, 60, 0, {{10, 1}, {12, 16}, {20, 1}}}},
         {{0, 10, "Record Start", 0, 0}, {10, 20, "G Sensor By Event", 0, 1},
          {20, 60, "G Sensor By Event", 0, 3}}},
        {"an event under 5 s after the item's start starts none",
         {{0, 1, 0, 60, 0, {{3, 2}, {10, 8}, {14, 2}}}},
         {{0, 10, "Record Start", 0, 0}, {10, 60, "Alarm Event", 0, 2}}},
        {"events in a later block",
         {{0, 1, 0, 30}, {0, 2, 31, 60, 0, {{40, 2}}}},
         {{0, 40, "Record Start", 0, 0}, {40, 60, "Push Button By Event", 1, 1}}},
        {"a state change starts an item",
         {{0, 1, 0, 30}, {1, 2, 31, 60, 0, {{40, 2}}}, {2, 3, 61, 90}},
         {{0, 30, "Record Start", 0, 0}, {31, 60, "G Sensor By Not Overwrite", 1, 0},
          {61, 90, "Push Button By Not Overwrite", 2, 0}}},
        {"a sequence gap starts an item",
         {{0, 1, 0, 30}, {0, 3, 40, 60}},
         {{0, 30, "Record Start", 0, 0}, {40, 60, "Record Start", 1, 0}}},
        {"a set chunk-flag byte starts an item",
         {{0, 1, 0, 30}, {0, 2, 31, 60, 1}, {0, 3, 61, 70}},
         {{0, 30, "Record Start", 0, 0}, {31, 70, "Record Start", 1, 0}}},
        {"the open newest block ends at its start, never before",
         {{0, 1, 0, 30}, {0, 5, 40, -1}},
         {{0, 30, "Record Start", 0, 0}, {40, 40, "Record Start", 1, 0}}},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Blocks blocks(c.blocks);
        const QVector<RecordItem> items = BuildRecordItems(blocks.list);
        // Stops the test on a wrong count, which keeps the index into c.items in range.
        ASSERT_EQ(items.size(), int(c.items.size()));
        for (int i = 0; i < items.size(); ++i) {
            const ItemSpec& want = c.items[size_t(i)];
            EXPECT_EQ(items[i].start - kT0, want.start) << "item " << i;
            EXPECT_EQ(items[i].end - kT0, want.end) << "item " << i;
            EXPECT_EQ(items[i].type.toStdString(), want.type) << "item " << i;
            // Items point at the caller's blocks, so the blocks must outlive the items.
            EXPECT_EQ(items[i].first, blocks.list[size_t(want.block)]) << "item " << i;
            EXPECT_EQ(items[i].entry, want.entry) << "item " << i;
            EXPECT_TRUE(items[i].checked);
        }
    }
    EXPECT_TRUE(BuildRecordItems({}).isEmpty());
}

TEST(RecordList, EventTypeNames)
{
    // States 1 and 2 settle the name whatever the kind: state 1 with kind 8 is no alarm. In state
    // 0 the kinds 1, 2 and 8 have names of their own, and the other rows fall back to "Record
    // Start".
    EXPECT_EQ(EventTypeName(1, 8, 0), "G Sensor By Not Overwrite");
    EXPECT_EQ(EventTypeName(2, 1, 1), "Push Button By Not Overwrite");
    EXPECT_EQ(EventTypeName(0, 1, 0), "G Sensor By Event");
    EXPECT_EQ(EventTypeName(0, 2, 0), "Push Button By Event");
    EXPECT_EQ(EventTypeName(0, 8, 0), "Alarm Event");
    EXPECT_EQ(EventTypeName(0, 16, 1), "Record Start");
    EXPECT_EQ(EventTypeName(4, 0, 0), "Record Start");
}

TEST(RecordList, RawBackupBlocks)
{
    // Three items over five blocks; the second item starts inside block 1.
    Blocks blocks({{0, 1, 0, 10}, {0, 2, 11, 20, 0, {{15, 1}}}, {0, 3, 21, 30}, {0, 5, 40, 50}, {0, 6, 51, -1}});
    // The event at 15 splits the first run and the gap from sequence 3 to 5 starts the third item:
    // 0 to 15, 15 to 30 and 40 to 51.
    QVector<RecordItem> items = BuildRecordItems(blocks.list);
    ASSERT_EQ(items.size(), 3);
    struct Case {
        int start, end;
        std::vector<int> taken;
        uint32_t rawStart, rawEnd;
    };
    // Blocks are taken whole, so 12..12 yields block 1 with counters 1011 to 1020. For 0..100 the
    // last block is open and has no end counter, so the end is 1050, from the block before it;
    // with the open block alone it is 0.
    const Case cases[] = {
        {0, 100, {0, 1, 2, 3, 4}, 1000, 1050},
        {12, 12, {1}, 1011, 1020},      // inside a block two items share: taken once
        {10, 11, {0, 1}, 1000, 1020},   // both ends inclusive
        {31, 39, {}, 0, 0},             // between two records: none
        {51, 51, {4}, 1051, 0},         // the open block counts from its start
        {-100, -1, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        std::vector<const CardBlock*> taken;
        // Starting from 7 shows that both values are written even when no block is taken.
        uint32_t rs = 7, re = 7;
        ASSERT_TRUE(GatherRawBlocks(items, blocks.list, kT0 + c.start, kT0 + c.end, kSdMaxBlocks, &taken, &rs, &re));
        std::vector<const CardBlock*> want;
        for (int n : c.taken)
            want.push_back(blocks.list[size_t(n)]);
        EXPECT_EQ(taken, want);
        EXPECT_EQ(rs, c.rawStart);
        EXPECT_EQ(re, c.rawEnd);
    }
    // Unchecked items give nothing.
    for (RecordItem& it : items)
        it.checked = false;
    std::vector<const CardBlock*> taken;
    uint32_t rs = 0, re = 0;
    // An empty selection is still a success; false is kept for a range that does not fit.
    EXPECT_TRUE(GatherRawBlocks(items, blocks.list, kT0, kT0 + 100, kSdMaxBlocks, &taken, &rs, &re));
    EXPECT_TRUE(taken.empty());
}

// A ".sd" holds 2046 blocks: a range over more is refused with nothing taken.
TEST(RecordList, RawBackupOfMoreBlocksThanABackupHolds)
{
    for (int count : {2046, 2047, 4097}) {
        std::vector<BlockSpec> specs;
        // Each block lasts 9 s and the sequence has no gaps, so the whole run forms a single item,
        // whatever its length.
        for (int i = 0; i < count; ++i)
            specs.push_back({0, uint32_t(i + 1), 10 * i, 10 * i + 9});
        Blocks blocks(specs);
        const QVector<RecordItem> items = BuildRecordItems(blocks.list);
        ASSERT_EQ(items.size(), 1);
        std::vector<const CardBlock*> taken;
        uint32_t rs = 0, re = 0;
        // 2046 is the last count that fits and 2047 the first that does not; 4097 is well past the
        // limit.
        const bool fits = count <= int(kSdMaxBlocks);
        EXPECT_EQ(GatherRawBlocks(items, blocks.list, kT0, kT0 + 10 * count, kSdMaxBlocks, &taken, &rs, &re), fits)
            << count;
        EXPECT_EQ(taken.size(), fits ? size_t(count) : 0u) << count;
        if (!fits) {
            EXPECT_EQ(rs + re, 0u);
        }
    }
}

TEST(RecordList, ProgressOfAZeroRangeDoesNotDivide)
{
    // With first and last equal there is nothing to divide by: reaching the end gives 100, and
    // being short of it gives 0. Values outside the range are held to 0 and 100, and 1500 in
    // 1000..3000 is 500 of 2000, or 25.
    const int64_t cases[][4] = {
        // value, first, last, percent
        {5, 0, 10, 50},  {10, 0, 10, 100}, {0, 0, 10, 0},   {7, 7, 7, 100},
        {6, 7, 7, 0},    {20, 0, 10, 100}, {-5, 0, 10, 0},  {1500, 1000, 3000, 25},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RangePercent(c[0], c[1], c[2]), c[3]) << c[0] << " in " << c[1] << ".." << c[2];
}

}  // namespace
