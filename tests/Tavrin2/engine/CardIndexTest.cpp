#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CardBackup.h"
#include "CardIndex.h"
#include "Tavrin2/engine/CardTestImage.h"

namespace {

constexpr uint32_t kId = 10010;

uint64_t Slot1(uint32_t n)
{
    return kCardIndex1 + n * 512ull;
}

uint64_t Slot2(uint32_t n)
{
    return kCardIndex2 + n * 512ull;
}

uint64_t Data(uint32_t n)
{
    return kCardData + n * kCardBlockSize;
}

std::vector<uint32_t> Sequences(const CCardIndex& index)
{
    std::vector<uint32_t> out;
    for (const CardBlock& b : index.Blocks())
        out.push_back(b.rec.sequence);
    return out;
}

bool Load(CCardIndex* index)
{
    CStoDrive d;
    return d.OpenDrive(0, false) && index->LoadCard(d);
}

// Invalid records are left out, the rest sorted by sequence, each with the
// positions of its index record and data block; blocks left open end where
// the next one starts.
TEST(CardIndex, LoadSortAndEndRepair)
{
    CardTestImage card(8);
    card.Format(kId, 8);
    card.WriteBlock(Slot1(0), TestBlock(4, 4000, 0, kId));     // ends at slot 1's start (index order)
    card.WriteBlock(Slot1(1), TestBlock(5, 5000, 5999, kId));
    card.WriteBlock(Slot1(2), TestBlock(2, 2000, 0, kId));     // ends at seq 3's start (sorted order)
    card.WriteBlock(Slot1(3), TestBlock(9, 9000, 9999, 10005)); // an older format
    CardBlockRecord broken = TestBlock(8, 8000, 8999, kId);
    card.WriteBlock(Slot1(4), broken);
    card.WriteBytes(Slot1(4) + 100, "!", 1);
    card.WriteBlock(Slot1(5), TestBlock(3, 3000, 3999, kId));
    card.WriteBlock(Slot1(6), TestBlock(1, 1000, 1999, kId));
    card.WriteBlock(Slot1(7), TestBlock(0, 500, 900, kId));    // sequence 0: not valid

    CCardIndex index;
    ASSERT_TRUE(Load(&index));
    EXPECT_EQ(index.FormatId(), kId);
    EXPECT_EQ(index.Copy(), 0);
    EXPECT_EQ(Sequences(index), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    const std::vector<CardBlock>& b = index.Blocks();
    EXPECT_EQ(b[1].rec.endCounter, 2999u);
    EXPECT_EQ(std::memcmp(&b[1].rec.endTime, &b[2].rec.startTime, sizeof(CardTime)), 0);
    EXPECT_EQ(b[3].rec.endCounter, 4999u);
    EXPECT_EQ(b[3].slot, 0u);
    EXPECT_EQ(b[3].indexPos, Slot1(0));
    EXPECT_EQ(b[3].dataPos, Data(0));
    EXPECT_EQ(b[0].indexPos, Slot1(6));
    EXPECT_EQ(b[0].dataPos, Data(6));
    EXPECT_FALSE(index.Recovered());
}

// A block of an earlier lap of the ring follows the newest in index order:
// it never gives the newest block an end before its start.
TEST(CardIndex, OlderNeighbourDoesNotCloseABlock)
{
    std::vector<CardBlock> blocks(2);
    blocks[0].rec = TestBlock(7, 7000, 0, kId);
    blocks[1].rec = TestBlock(2, 2000, 2999, kId);
    RepairBlockEnds(blocks);
    EXPECT_EQ(blocks[0].rec.endCounter, 0u);
}

// A wrapped ring with an open block in a middle slot: the end rule takes its
// successor in sequence order, never its neighbour in slot order.
TEST(CardIndex, EndRuleInSequenceOrderOnly)
{
    CardTestImage card(4);
    card.Format(kId, 4);
    card.WriteBlock(Slot1(0), TestBlock(7, 7000, 7999, kId));
    card.WriteBlock(Slot1(1), TestBlock(5, 5000, 0, kId));     // open, in a middle slot
    card.WriteBlock(Slot1(2), TestBlock(8, 8000, 8999, kId));   // newer, but not its successor
    card.WriteBlock(Slot1(3), TestBlock(6, 6000, 6999, kId));
    CCardIndex index;
    ASSERT_TRUE(Load(&index));
    ASSERT_EQ(Sequences(index), (std::vector<uint32_t>{5, 6, 7, 8}));
    EXPECT_EQ(index.Blocks()[0].rec.endCounter, 5999u);
    EXPECT_EQ(std::memcmp(&index.Blocks()[0].rec.endTime, &index.Blocks()[1].rec.startTime, sizeof(CardTime)), 0);
}

TEST(CardIndex, TheCopyWithTheNewerLastBlockWins)
{
    CardTestImage card(4);
    card.Format(kId, 4);
    card.WriteBlock(Slot1(0), TestBlock(1, 100, 199, kId));
    card.WriteBlock(Slot2(0), TestBlock(1, 100, 199, kId));
    card.WriteBlock(Slot2(1), TestBlock(2, 200, 299, kId));
    CCardIndex index;
    ASSERT_TRUE(Load(&index));
    EXPECT_EQ(index.Copy(), 1);
    EXPECT_EQ(Sequences(index), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(index.Blocks()[1].indexPos, Slot2(1));

    card.WriteBlock(Slot1(1), TestBlock(2, 200, 299, kId));  // a tie: the first copy
    ASSERT_TRUE(Load(&index));
    EXPECT_EQ(index.Copy(), 0);
}

// An index of a few thousand slots is read in parts: records on either
// side of every part's end and in the last slot keep their positions, and a
// newer second copy replaces what the first gave.
TEST(CardIndex, EverySlotOfALongIndex)
{
    constexpr uint32_t kSlots = 2500;
    const std::vector<uint32_t> slots{0, 127, 128, 511, 512, 1023, 1024, 2047, 2048, 2499};
    CardTestImage card(kSlots);
    card.Format(kId, kSlots);
    for (size_t i = 0; i < slots.size(); ++i) {
        const uint32_t seq = uint32_t(i) + 1;
        card.WriteBlock(Slot1(slots[i]), TestBlock(seq, seq * 1000, seq * 1000 + 999, kId));
        card.WriteBlock(Slot2(slots[i]), TestBlock(seq, seq * 1000, seq * 1000 + 999, kId));
    }
    CCardIndex index;
    ASSERT_TRUE(Load(&index));
    EXPECT_EQ(index.Copy(), 0);
    ASSERT_EQ(index.Blocks().size(), slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        const CardBlock& b = index.Blocks()[i];
        EXPECT_EQ(b.rec.sequence, i + 1);
        EXPECT_EQ(b.slot, slots[i]);
        EXPECT_EQ(b.indexPos, Slot1(slots[i]));
        EXPECT_EQ(b.dataPos, Data(slots[i]));
    }

    card.WriteBlock(Slot2(1500), TestBlock(20, 20000, 20999, kId));
    ASSERT_TRUE(Load(&index));
    EXPECT_EQ(index.Copy(), 1);
    ASSERT_EQ(index.Blocks().size(), slots.size() + 1);
    EXPECT_EQ(index.Blocks().back().slot, 1500u);
    for (const CardBlock& b : index.Blocks())
        EXPECT_EQ(b.indexPos, Slot2(b.slot));
}

TEST(CardIndex, CardsThatDoNotLoad)
{
    CCardIndex index;
    {
        CardTestImage card(4);  // no disk information
        EXPECT_FALSE(Load(&index));
    }
    {
        CardTestImage card(4);
        card.Format(kId, 0);
        EXPECT_FALSE(Load(&index));
    }
    {
        CardTestImage card(4);
        card.Format(kId, 40000);
        EXPECT_FALSE(Load(&index));
    }
    {
        CardTestImage card(4);
        card.WriteDiskInfo(kCardDiskInfo1, kId, 4);
        card.WriteDiskInfo(kCardDiskInfo2, kId + 5, 4);
        EXPECT_FALSE(Load(&index));
    }
}

// The open block after the newest is rebuilt from its chunks: a run of
// counters continuing the newest block, events and flags taken over, ended
// after two chunks that do not continue.
TEST(CardIndex, OpenBlockRecovery)
{
    CardTestImage card(6);
    card.Format(kId, 6);
    card.WriteBlock(Slot1(0), TestBlock(1, 100, 199, kId));
    card.WriteBlock(Slot1(1), TestBlock(2, 200, 299, kId));
    card.WriteBlock(Slot1(2), TestBlock(6, 50, 60, kId, kBlockEventG));  // protected
    card.WriteBlock(Slot1(3), TestBlock(7, 300, 399, kId));  // the newest; slot 4 is next
    for (uint32_t k = 0; k < 5; ++k) {
        CardChunkRecord c = TestChunk(400 + k, kId);
        if (k == 2) {
            c.eventCode = 1;
            c.eventFlag = 1;
        }
        if (k == 3)
            c.flag = 1;
        if (k == 4)
            c.eventCode = 8;
        card.WriteChunk(Data(4), k, c);
    }
    card.WriteChunk(Data(4), 5, TestChunk(30, kId));     // an older recording
    card.WriteChunk(Data(4), 6, TestChunk(405, 10005));  // before the last format
    card.WriteChunk(Data(4), 7, TestChunk(405, kId));    // after the second miss: not read

    CCardIndex index;
    ASSERT_TRUE(Load(&index));
    ASSERT_TRUE(index.Recovered());
    EXPECT_EQ(Sequences(index), (std::vector<uint32_t>{1, 2, 6, 7, 8}));
    const CardBlock& r = index.Blocks().back();
    EXPECT_EQ(r.slot, 4u);
    EXPECT_EQ(r.dataPos, Data(4));
    EXPECT_EQ(r.indexPos, Slot1(4));
    EXPECT_EQ(r.rec.rebuilt, 1);
    EXPECT_EQ(r.rec.startCounter, 400u);
    EXPECT_EQ(r.rec.endCounter, 404u);
    const CardTime last = TestTime(404);
    EXPECT_EQ(std::memcmp(&r.rec.endTime, &last, sizeof last), 0);
    EXPECT_EQ(r.rec.chunkFlag, 1);
    EXPECT_EQ(r.rec.state, kBlockEventG);
    ASSERT_EQ(r.rec.eventCount, 2);
    EXPECT_EQ(r.rec.events[0].counter, 402u);
    EXPECT_EQ(r.rec.events[0].code, 1);
    EXPECT_EQ(r.rec.events[1].code, 8);
    // Nothing was written to the card.
    EXPECT_EQ(card.ReadBytes(Slot1(4), 4), std::string(4, '\0'));
}

TEST(CardIndex, RecoverySkipsProtectedBlocksAndOneMiss)
{
    CardTestImage card(4);
    card.Format(kId, 4);
    card.WriteBlock(Slot1(3), TestBlock(5, 100, 199, kId));  // the newest, in the last slot
    card.WriteBlock(Slot1(0), TestBlock(3, 10, 19, kId, kBlockEventOther));
    card.WriteBlock(Slot1(1), TestBlock(4, 20, 29, kId));    // plain: overwritten by the open block
    card.WriteChunk(Data(1), 0, TestChunk(200, kId));
    card.WriteChunk(Data(1), 2, TestChunk(202, kId));        // chunk 1 is empty: one miss
    card.WriteChunk(Data(1), 3, TestChunk(204, kId));        // not 203: a second miss
    card.WriteChunk(Data(1), 4, TestChunk(204, kId));        // after two misses: not read
    CCardIndex index;
    ASSERT_TRUE(Load(&index));
    ASSERT_TRUE(index.Recovered());
    EXPECT_EQ(Sequences(index), (std::vector<uint32_t>{3, 5, 6}));
    EXPECT_EQ(index.Blocks().back().slot, 1u);
    // Chunk k carries start + k, as the reader checks it.
    EXPECT_EQ(index.Blocks().back().rec.startCounter, 200u);
    EXPECT_EQ(index.Blocks().back().rec.endCounter, 202u);
    EXPECT_EQ(BlockLastChunk(index.Blocks().back().rec), 2u);

    // A new recording after a gap (the counter jumped) is rebuilt too.
    card.WriteChunk(Data(1), 0, TestChunk(250, kId));
    card.WriteChunk(Data(1), 1, TestChunk(251, kId));
    card.WriteChunk(Data(1), 2, TestChunk(252, kId));
    ASSERT_TRUE(Load(&index));
    ASSERT_TRUE(index.Recovered());
    EXPECT_EQ(index.Blocks().back().rec.startCounter, 250u);
    EXPECT_EQ(index.Blocks().back().rec.endCounter, 252u);

    // Accepted chunks from position 1 on (chunk 0 of an older format): the
    // start counter is that of position 0, so the reader's start + k check
    // plays every accepted chunk.
    card.WriteChunk(Data(1), 0, TestChunk(250, kId - 5));
    ASSERT_TRUE(Load(&index));
    ASSERT_TRUE(index.Recovered());
    const CardBlockRecord& late = index.Blocks().back().rec;
    EXPECT_EQ(late.startCounter, 250u);
    EXPECT_EQ(late.endCounter, 252u);
    EXPECT_EQ(BlockLastChunk(late), 2u);
    const CardTime firstAccepted = TestTime(251);
    EXPECT_EQ(std::memcmp(&late.startTime, &firstAccepted, sizeof firstAccepted), 0);

    // Chunks older than the newest block (an earlier lap): nothing added.
    card.WriteChunk(Data(1), 0, TestChunk(150, kId));
    card.WriteChunk(Data(1), 1, TestChunk(151, kId));
    ASSERT_TRUE(Load(&index));
    EXPECT_FALSE(index.Recovered());
    EXPECT_EQ(Sequences(index), (std::vector<uint32_t>{3, 4, 5}));
}

TEST(CardIndex, RecoveryOnAnEmptyCardAndOfAnOpenNewestBlock)
{
    CardTestImage card(3);
    card.Format(kId, 3);
    for (uint32_t k = 0; k < 3; ++k)
        card.WriteChunk(Data(0), k, TestChunk(7000 + k, kId));
    CCardIndex index;
    ASSERT_TRUE(Load(&index));
    ASSERT_EQ(Sequences(index), (std::vector<uint32_t>{1}));
    EXPECT_EQ(index.Blocks()[0].rec.startCounter, 7000u);
    EXPECT_EQ(index.Blocks()[0].rec.endCounter, 7002u);

    // The recorder wrote the record but not yet its end.
    card.WriteBlock(Slot1(0), TestBlock(1, 7000, 0, kId));
    ASSERT_TRUE(Load(&index));
    EXPECT_FALSE(index.Recovered());
    ASSERT_EQ(Sequences(index), (std::vector<uint32_t>{1}));
    EXPECT_EQ(index.Blocks()[0].rec.endCounter, 7002u);
    EXPECT_EQ(index.Blocks()[0].rec.rebuilt, 0);
}

// A backup holds the exported blocks in export order, the card's disk
// information in its last slot, and refuses a 2047th block.
TEST(CardIndex, BackupWriteAndRead)
{
    CardTestImage folder("unused", 0);
    std::string path = folder.Folder() + "/backup.sd";
    CCardBackupWriter w;
    ASSERT_TRUE(w.Open(path));
    std::vector<uint8_t> chunk(kCardChunkSize, 0x5A);
    const uint32_t order[] = {9, 4, 6};  // export order, not sequence order
    for (uint32_t seq : order) {
        uint32_t n = 99;
        ASSERT_TRUE(w.AddBlock(TestBlock(seq, seq * 100, seq * 100 + 99, kId), &n));
        CardChunkRecord c = TestChunk(seq * 100, kId);
        SwapChunkRecord(&c);
        SealRecord(&c);
        std::memcpy(chunk.data() + kCardChunkRecordOffset, &c, 512);
        ASSERT_TRUE(w.WriteChunk(n, 1, chunk.data()));
    }
    CardDiskInfoRecord info{};
    info.magic = kDiskInfoMagic;
    info.blockCount = 224;
    info.formatId = kId;
    ASSERT_TRUE(w.Finish(&info));

    CStoDrive f;
    ASSERT_TRUE(f.OpenFile(path, false));
    CCardIndex index;
    ASSERT_TRUE(index.LoadBackup(f));
    ASSERT_TRUE(index.HasDiskInfo());
    EXPECT_EQ(index.DiskInfo().blockCount, 224);
    EXPECT_EQ(index.FormatId(), kId);
    ASSERT_EQ(Sequences(index), (std::vector<uint32_t>{4, 6, 9}));
    EXPECT_EQ(index.Blocks()[0].slot, 1u);
    EXPECT_EQ(index.Blocks()[0].indexPos, 512u);
    EXPECT_EQ(index.Blocks()[0].dataPos, kSdData + kCardBlockSize);
    CardChunkRecord c{};
    ASSERT_TRUE(f.Read(index.Blocks()[0].dataPos + kCardChunkSize + kCardChunkRecordOffset, &c, sizeof c));
    ASSERT_TRUE(IsFrameHeader(&c, kId));
    SwapChunkRecord(&c);
    EXPECT_EQ(c.counter, 400u);

    ASSERT_TRUE(w.Open(path));
    uint32_t n = 0;
    for (uint32_t i = 0; i < kSdMaxBlocks; ++i)
        ASSERT_TRUE(w.AddBlock(TestBlock(i + 1, i, i, kId), &n));
    EXPECT_EQ(n, kSdMaxBlocks - 1);
    EXPECT_FALSE(w.AddBlock(TestBlock(5000, 1, 1, kId), &n));
    EXPECT_FALSE(w.ErrorText().empty());
    EXPECT_FALSE(w.WriteChunk(kSdMaxBlocks, 0, chunk.data()));
    ASSERT_TRUE(w.Finish(&info));
    ASSERT_TRUE(f.OpenFile(path, false));
    ASSERT_TRUE(index.LoadBackup(f));
    EXPECT_EQ(index.Blocks().size(), kSdMaxBlocks);
    EXPECT_TRUE(index.HasDiskInfo());  // the last slot still holds the card's record
}

TEST(CardIndex, BackupWithoutDiskInformation)
{
    CardTestImage folder("backup.sd", kSdData);
    folder.WriteBlock(0, TestBlock(2, 20, 29, kId));
    folder.WriteBlock(512, TestBlock(0, 20, 29, kId));
    folder.WriteBlock(1024, TestBlock(1, 10, 19, 10005));  // other ids are fine in a backup
    CStoDrive f;
    ASSERT_TRUE(f.OpenFile(folder.Path(), false));
    CCardIndex index;
    ASSERT_TRUE(index.LoadBackup(f));
    EXPECT_FALSE(index.HasDiskInfo());
    EXPECT_EQ(Sequences(index), (std::vector<uint32_t>{1, 2}));

    CStoDrive shortFile;
    CardTestImage tiny("tiny.sd", 4096);
    ASSERT_TRUE(shortFile.OpenFile(tiny.Path(), false));
    EXPECT_FALSE(index.LoadBackup(shortFile));
}

}  // namespace
