// The block index of a card or of a ".sd" backup: the valid block records
// in recording order, each with the byte positions of its index record and
// its data block. On a card both index copies are read and the one with
// the newer last block is kept; then the open block is recovered from its
// chunks. Nothing is written.
#pragma once

#include <cstdint>
#include <vector>

#include "CardRecords.h"
#include "StoDrive.h"

struct CardBlock {
    CardBlockRecord rec;  // host order
    uint32_t slot = 0;    // index slot
    uint64_t indexPos = 0;
    uint64_t dataPos = 0;
};

// Where the readable data of a source ends when a block's data reaches past
// the end of the source (a cut ".sd" file or card image).
struct CardDataEnd {
    bool cut = false;
    uint64_t offset = 0;   // the source's size: where its bytes end
    bool hasTime = false;  // time is set
    CardTime time{};       // the last whole chunk of the cut block, else the previous block's end
};

class CCardIndex {
public:
    // A card: the disk-information pair must read and give 1..32768 blocks.
    bool LoadCard(CStoDrive& drive);
    // A ".sd" backup file; an open newest block ends at its last chunk that
    // continues it.
    bool LoadBackup(CStoDrive& file);
    void Clear();

    const std::vector<CardBlock>& Blocks() const { return m_blocks; }
    // The card's disk-information record (a backup's when it carries one).
    bool HasDiskInfo() const { return m_hasInfo; }
    const CardDiskInfoRecord& DiskInfo() const { return m_info; }
    // The id chunk records must carry: the disk information's, else (a
    // backup without it) the first block's.
    uint32_t FormatId() const { return m_formatId; }
    uint32_t SlotCount() const { return m_slots; }
    // 0 or 1: the index copy in use (a card).
    int Copy() const { return m_copy; }
    // The block rebuilt from the chunks after the newest one, if any.
    bool Recovered() const { return m_recovered; }
    // Set by the loads: the first block, in recording order, whose data the
    // source does not hold whole.
    const CardDataEnd& DataEnd() const { return m_dataEnd; }

private:
    struct IndexCopy {
        std::vector<CardBlock>* blocks = nullptr;  // parsed into when set
        std::vector<uint8_t> states;  // per slot; 4 where the record is not valid
        uint32_t newest = 0;          // the highest sequence of a valid record
    };
    bool ReadCopy(CStoDrive& drive, uint64_t base, bool card, IndexCopy* out);
    void Recover(CStoDrive& drive, IndexCopy* copy);
    // Extends b from the chunks of its data block; false when none continued.
    // An open block keeps its start; a rebuilt one starts at the first valid
    // chunk whose counter lies after the newest block's.
    bool WalkChunks(CStoDrive& drive, CardBlock* b, bool open, uint32_t after);
    void CloseOpenNewest(CStoDrive& drive, std::vector<CardBlock>& blocks);
    void FindDataEnd(CStoDrive& drive);

    std::vector<CardBlock> m_blocks;
    CardDiskInfoRecord m_info{};
    bool m_hasInfo = false;
    uint32_t m_formatId = 0;
    uint32_t m_slots = 0;
    int m_copy = 0;
    bool m_recovered = false;
    CardDataEnd m_dataEnd;
    std::vector<uint8_t> m_readBuffer;  // index records read at once, kept between loads
};

// The end rule, on blocks in sequence order: a block whose end is 0 ends one
// second before the block that follows it (counter) at that block's start
// time, when that block starts later.
void RepairBlockEnds(std::vector<CardBlock>& blocks);
