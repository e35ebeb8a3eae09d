/*
 * Builds the list of recorded blocks from index records and completes it from the chunk headers in
 * the data area. A load clears the old state, sets the slot count, and then ReadCopy validates,
 * converts, sorts and repairs the records. After that the newest block is closed if its end is
 * missing, a card may gain one rebuilt block, and FindDataEnd looks for data past the end of the
 * source. The order matters: the chunk checks need m_formatId, and the end search must see the
 * final list.
 */
#include "CardIndex.h"

#include <algorithm>
#include <cstring>

#include "CardDisk.h"

// The last block has no follower and is left as it is; CloseOpenNewest deals with it from the
// chunks.
void RepairBlockEnds(std::vector<CardBlock>& blocks)
{
    for (size_t i = 0; i + 1 < blocks.size(); ++i) {
        CardBlockRecord& r = blocks[i].rec;
        const CardBlockRecord& next = blocks[i + 1].rec;
        // An older block of an earlier lap of the ring never closes one.
        if (r.endCounter == 0 && next.startCounter > r.startCounter) {
            // A block open at 1000 whose follower starts at 2024 ends at 2023. The follower's
            // counter is greater than this start, so it is at least 1 and the subtraction cannot
            // wrap.
            r.endCounter = next.startCounter - 1;
            r.endTime = next.startTime;
        }
    }
}

void CCardIndex::Clear()
{
    // m_readBuffer is left alone, as it holds no state of the loaded source.
    m_blocks.clear();
    m_info = {};
    m_hasInfo = false;
    m_formatId = 0;
    m_slots = 0;
    m_copy = 0;
    m_recovered = false;
    m_dataEnd = {};
}

namespace {

// Index records are read this many at a time into one reused buffer.
constexpr uint32_t kReadRecords = 1024;

bool Older(const CardBlock& a, const CardBlock& b)
{
    return a.rec.sequence < b.rec.sequence;
}

}  // namespace

// Needs m_slots, and for a card m_formatId, set beforehand. Without a block list it still fills
// the slot states and the highest sequence, which is enough to compare two copies.
bool CCardIndex::ReadCopy(CStoDrive& drive, uint64_t base, bool card, IndexCopy* out)
{
    std::vector<CardBlock>* blocks = out->blocks;
    if (blocks != nullptr) {
        blocks->clear();
        blocks->reserve(m_slots);
    }
    // Slots whose record fails the check below keep this state, so Recover can treat them as free.
    out->states.assign(m_slots, kBlockUnused);
    out->newest = 0;
    // no bigger than the index (a small card reads a few records), kept
    // for the next load
    std::vector<uint8_t>& buf = m_readBuffer;
    const size_t bytes = static_cast<size_t>(std::min(kReadRecords, m_slots)) * 512;
    if (buf.size() < bytes)
        buf.resize(bytes);
    for (uint32_t first = 0; first < m_slots; first += kReadRecords) {
        const uint32_t count = std::min(kReadRecords, m_slots - first);
        if (!drive.Read(base + static_cast<uint64_t>(first) * 512, buf.data(), static_cast<size_t>(count) * 512)) {
            // A partly parsed list must not pass for a complete index.
            if (blocks != nullptr)
                blocks->clear();
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* raw = buf.data() + static_cast<size_t>(i) * 512;
            // The check works on the stored bytes, so it comes before the swap. In a backup it
            // also skips the disk-information and settings slots, whose magic differs.
            if (card ? !IsBlockRecord(raw, m_formatId) : !IsBackupBlockRecord(raw))
                continue;
            const uint32_t n = first + i;
            CardBlock b;
            std::memcpy(&b.rec, raw, 512);
            SwapBlockRecord(&b.rec);
            // Limits the count to the 16 entries of the array, so later code can index by it.
            b.rec.eventCount = static_cast<uint8_t>(BlockEventCount(b.rec));
            out->states[n] = b.rec.state;
            out->newest = std::max(out->newest, b.rec.sequence);
            if (blocks == nullptr)
                continue;
            b.slot = n;
            b.indexPos = base + static_cast<uint64_t>(n) * 512;
            // The slot number alone fixes the data position: slot 3 of a card lies at 0x18000000 +
            // 3 * 0x1000000 = 0x1B000000.
            b.dataPos = (card ? kCardData : kSdData) + static_cast<uint64_t>(n) * kCardBlockSize;
            blocks->push_back(b);
        }
    }
    if (blocks != nullptr) {
        // Slot order differs from recording order once the ring has wrapped. The stable sort keeps
        // equal sequences in slot order, and RepairBlockEnds relies on the sorted list.
        if (!std::is_sorted(blocks->begin(), blocks->end(), Older))
            std::stable_sort(blocks->begin(), blocks->end(), Older);
        RepairBlockEnds(*blocks);
    }
    return true;
}

bool CCardIndex::LoadCard(CStoDrive& drive)
{
    Clear();
    if (!ReadDiskInfoPair(drive, &m_info) || m_info.blockCount < 1 || m_info.blockCount > kCardMaxBlocks)
        return false;
    m_hasInfo = true;
    m_formatId = m_info.formatId;
    m_slots = m_info.blockCount;
    // The first copy is parsed as it is read; the second only checked, and
    // parsed too when it is the newer one.
    IndexCopy first, second;
    first.blocks = &m_blocks;
    const bool ok1 = ReadCopy(drive, kCardIndex1, true, &first);
    const bool ok2 = ReadCopy(drive, kCardIndex2, true, &second);
    if (!ok1 && !ok2)
        return false;
    // The second copy wins only with a strictly higher sequence or when the first is unreadable:
    // 500 against 501 selects it, a tie keeps the first.
    m_copy = !ok1 || (ok2 && second.newest > first.newest) ? 1 : 0;
    IndexCopy* chosen = &first;
    if (m_copy == 1) {
        second.blocks = &m_blocks;
        if (!ReadCopy(drive, kCardIndex2, true, &second)) {
            // Unreadable now: the first copy if it read, else nothing.
            m_copy = 0;
            // The first copy must be parsed again, because the failed read of the second cleared
            // m_blocks.
            if (!ok1 || !ReadCopy(drive, kCardIndex1, true, &first))
                return false;
        } else {
            chosen = &second;
        }
    }
    Recover(drive, chosen);
    FindDataEnd(drive);
    return true;
}

bool CCardIndex::LoadBackup(CStoDrive& file)
{
    Clear();
    m_slots = kSdSlots;
    IndexCopy copy;
    copy.blocks = &m_blocks;
    if (!ReadCopy(file, 0, false, &copy))
        return false;
    CardDiskInfoRecord info{};
    // The checksum is tested on the stored form, before the swap. A sector of zeros would pass it,
    // so the magic is tested as well.
    if (file.Read(kSdDiskInfo, &info, sizeof info) && ChecksumRight(&info)) {
        SwapDiskInfoRecord(&info);
        if (info.magic == kDiskInfoMagic) {
            m_info = info;
            m_hasInfo = true;
        }
    }
    // Set before the chunks are walked, since their headers are checked against this id.
    m_formatId = m_hasInfo ? m_info.formatId : m_blocks.empty() ? 0 : m_blocks.front().rec.formatId;
    CloseOpenNewest(file, m_blocks);
    FindDataEnd(file);
    return true;
}

void CCardIndex::FindDataEnd(CStoDrive& drive)
{
    m_dataEnd = {};
    const uint64_t size = drive.Size();
    const CardBlock* previous = nullptr;
    for (const CardBlock& b : m_blocks) {
        const CardBlockRecord& r = b.rec;
        // Both ends count: 5000 to 5099 is 100 chunks. An end before the start counts as one
        // chunk, and the sum is made in 64 bits so that it cannot wrap.
        const uint64_t chunks = r.endCounter >= r.startCounter
                                    ? std::min<uint64_t>(uint64_t(r.endCounter) - r.startCounter + 1, kCardChunksPerBlock)
                                    : 1;
        // The position is compared first, so size - b.dataPos cannot go below zero.
        if (b.dataPos <= size && chunks * kCardChunkSize <= size - b.dataPos) {
            previous = &b;
            continue;
        }
        m_dataEnd.cut = true;
        m_dataEnd.offset = size;
        // The last chunk before the cut that reads whole and continues the block.
        const uint64_t whole = b.dataPos < size ? std::min<uint64_t>((size - b.dataPos) / kCardChunkSize, chunks) : 0;
        // With 40000 bytes left only two chunks of 16384 are whole. The walk stops at the first
        // header that is invalid or out of sequence, so the time comes from an unbroken run.
        for (uint64_t k = 0; k < whole; ++k) {
            CardChunkRecord c{};
            if (!drive.Read(b.dataPos + k * kCardChunkSize + kCardChunkRecordOffset, &c, sizeof c) ||
                !IsFrameHeader(&c, m_formatId))
                break;
            SwapChunkRecord(&c);
            if (c.counter != r.startCounter + k)
                break;
            m_dataEnd.hasTime = true;
            m_dataEnd.time = c.time;
        }
        // When no chunk gave a time and no earlier block fits either, hasTime stays false.
        if (!m_dataEnd.hasTime && previous != nullptr) {
            m_dataEnd.hasTime = true;
            m_dataEnd.time = previous->rec.endTime;
        }
        return;
    }
}

bool CCardIndex::WalkChunks(CStoDrive& drive, CardBlock* b, bool open, uint32_t after)
{
    // The chunks of a block are those that continue its first valid one:
    // the chunk at position k carries counter base + k, as the reader
    // checks it against start + k.
    CardBlockRecord& r = b->rec;
    uint32_t accepted = 0, misses = 0;
    uint32_t base = r.startCounter;
    // Misses are counted over the whole walk and not reset by a good chunk: one bad chunk is
    // bridged, the second ends the block.
    for (uint32_t k = 0; k < kCardChunksPerBlock && misses < 2; ++k) {
        CardChunkRecord c{};
        uint64_t at = b->dataPos + static_cast<uint64_t>(k) * kCardChunkSize + kCardChunkRecordOffset;
        // A failed read ends the walk but keeps what was accepted so far.
        if (!drive.Read(at, &c, sizeof c))
            break;
        bool valid = IsFrameHeader(&c, m_formatId);
        if (valid)
            SwapChunkRecord(&c);
        // A rebuilt block starts with a chunk newer than the newest block,
        // after a gap too; an open block with its own start.
        bool first = valid && accepted == 0 && !open && c.counter > after && c.counter > k;
        // If chunk 0 is unreadable as a header and chunk 1 carries 5001, the base is 5000, so the
        // start counter still matches position 0. The test c.counter > k keeps the base above
        // zero.
        if (first)
            base = c.counter - k;
        // A valid chunk left from an earlier lap of the ring also fails here, by its counter.
        if (!valid || c.counter != base + k) {
            ++misses;
            continue;
        }
        if (accepted == 0) {
            r.startCounter = base;
            r.startTime = c.time;
        }
        r.endCounter = c.counter;
        r.endTime = c.time;
        if (c.flag != 0)
            r.chunkFlag = 1;
        // An open block already has events in its record; only a rebuilt one collects them from
        // the chunks, and entries past the sixteenth are dropped.
        if (!open && c.eventCode != 0) {
            if (r.eventCount < 16) {
                CardEventEntry& e = r.events[r.eventCount++];
                e.counter = c.counter;
                e.time = c.time;
                e.code = c.eventCode;
            }
            // The first flagged event decides the state; later ones find it no longer plain.
            if (c.eventFlag != 0 && r.state == kBlockPlain)
                r.state = c.eventCode == 1 ? kBlockEventG : kBlockEventOther;
        }
        ++accepted;
    }
    return accepted > 0;
}

void CCardIndex::CloseOpenNewest(CStoDrive& drive, std::vector<CardBlock>& blocks)
{
    // A newest block still open (end 0) ends at its last continuing chunk.
    if (blocks.empty() || blocks.back().rec.endCounter != 0)
        return;
    // The walk changes start time and flags too, so it runs on a copy and only the end is taken
    // over. If no chunk continues the block, its end stays 0.
    CardBlock walked = blocks.back();
    if (WalkChunks(drive, &walked, true, 0)) {
        blocks.back().rec.endCounter = walked.rec.endCounter;
        blocks.back().rec.endTime = walked.rec.endTime;
    }
}

void CCardIndex::Recover(CStoDrive& drive, IndexCopy* copy)
{
    std::vector<CardBlock>& blocks = *copy->blocks;
    CloseOpenNewest(drive, blocks);
    // The search begins after the newest slot and wraps: with 1000 slots and the newest at 999 it
    // starts at 0.
    uint32_t first = blocks.empty() ? 0 : (blocks.back().slot + 1) % m_slots;
    uint32_t slot = m_slots;
    for (uint32_t i = 0; i < m_slots; ++i) {
        uint32_t n = (first + i) % m_slots;
        if (!blocks.empty() && n == blocks.back().slot)
            break;
        // Slots holding event blocks are passed over; only plain or unused ones can be taken for
        // the rebuilt block.
        if (copy->states[n] == kBlockPlain || copy->states[n] == kBlockUnused) {
            slot = n;
            break;
        }
    }
    if (slot == m_slots)
        return;
    CardBlock b;
    uint32_t sequence = blocks.empty() ? 1 : blocks.back().rec.sequence + 1;
    // The record is marked as rebuilt. Its counters are provisional until WalkChunks sets them.
    InitBlockRecord(&b.rec, sequence, 0, 1, m_formatId);
    if (!blocks.empty()) {
        b.rec.startCounter = blocks.back().rec.endCounter + 1;
        b.rec.endCounter = b.rec.startCounter;
    }
    b.slot = slot;
    b.indexPos = (m_copy == 0 ? kCardIndex1 : kCardIndex2) + static_cast<uint64_t>(slot) * 512;
    b.dataPos = kCardData + static_cast<uint64_t>(slot) * kCardBlockSize;
    // A newest block that is still open has end 0, so the larger of start and end is the limit
    // that old chunks must not pass.
    uint32_t after = blocks.empty() ? 0 : std::max(blocks.back().rec.startCounter, blocks.back().rec.endCounter);
    // Sequence 0 means the number wrapped; the record checks refuse a zero there, so no block is
    // built.
    if (sequence == 0 || !WalkChunks(drive, &b, false, after))
        return;
    // The rebuilt block takes the place of the old block in its slot.
    blocks.erase(std::remove_if(blocks.begin(), blocks.end(), [&](const CardBlock& x) { return x.slot == slot; }),
                 blocks.end());
    // Its sequence is one above the newest, so appending keeps the list sorted.
    blocks.push_back(b);
    m_recovered = true;
}
