/*
 * Keeps a start-time-sorted array of locked files, plus the items, index entries and blocks that
 * hold marks, in step with directory items, index bytes and the partition counters.
 * ydt_valid_lock_target, ydt_lock_check and ydt_lock_count test requests and clear op on refusal;
 * ydt_lock_file and ydt_mark_file carry them out. Locking first tags the clusters of the file's
 * chain, then ydt_lock_finish updates the sorted array. That work runs in batches of 64 with its
 * progress kept in the request, so the caller must pass the same request again while 1 comes back.
 * Sector addresses in these areas are computed and bounded by AreaSector.
 */
#include "file/ydt_lock.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "disk/ydt_buffer.h"
#include "disk/ydt_driver.h"
#include "file/ydt_dir.h"
#include "file/ydt_file.h"
#include "file/ydt_index.h"
#include "file/ydt_print.h"

namespace {

int Disk(const ydt_driver* pdp)
{
    return static_cast<int>(pdp->disk_no);
}

// An area sector is usable when the area lies above the directory (the
// lowest of the file-system areas) and the sector below the data clusters.
bool AreaSector(const ydt_driver* pdp, uint32_t area, uint64_t rel, uint64_t* out)
{
    // An offset of 0 stands for an area the partition does not have. One at or below dir_offset is
    // refused because a write through it could land on the directory.
    if (area == 0 || area <= pdp->dir_offset)
        return false;
    // Adding in 64 bits keeps a large area offset plus rel from wrapping round to a small sector
    // that would pass the test below.
    const uint64_t s = static_cast<uint64_t>(area) + rel;
    if (s >= pdp->data_offset)
        return false;
    *out = pdp->start + s;
    return true;
}

// Checks an item index against its bound and finds the area sector that
// holds it; the error lines name the accessor.
int LocateItem(const ydt_driver* pdp, const char* name, uint32_t area, uint32_t index,
               uint32_t limit, uint32_t per_sector, uint64_t* sector)
{
    // The bound is tested before the division, so a bad index never becomes a sector. With 16
    // items per sector, index 40 lies in sector 2 of the area.
    if (index >= limit) {
        FSError("%s(%d %d) failed!!!!!!!!!!!!\n", name, Disk(pdp), static_cast<int>(index));
        return 5;
    }
    if (!AreaSector(pdp, area, index / per_sector, sector)) {
        FSError("%s(%d %d) offset error!!!!!!!!!!!!\n", name, Disk(pdp), static_cast<int>(index));
        return 6;
    }
    return 0;
}

// Three flags can open a file's chain. ydt_valid_lock_target is stricter for a new lock, where it
// does not accept YDT_DIR_FIRST_SKIPPED.
bool FirstItem(const ydt_dir_item& it)
{
    return it.dir_flag == YDT_DIR_FIRST || it.dir_flag == YDT_DIR_FIRST_RESTART ||
           it.dir_flag == YDT_DIR_FIRST_SKIPPED;
}

// Builds the item from the directory item of the file's first cluster. The memset matters because
// the whole struct is copied to disk, and marks and the padding are not assigned here.
void ItemFromDir(const ydt_dir_item& it, uint32_t first, ydt_special_item* out)
{
    std::memset(out, 0, sizeof *out);
    out->first_cluster = first;
    out->start_time = it.start_time;
    out->end_time = it.end_time;
    out->kind = it.alarm;
    out->file_type = it.type_bits & 7;
    out->av = ydt_dir_av(&it);
    out->channel = ydt_dir_channel(&it);
    out->stream_type = it.stream_type;
}

// Reads, changes and rewrites the directory item, leaving the other type bits alone. Both callers
// run sync_dev afterwards.
int SetTypeBit(ydt_driver* pdp, uint32_t clus, uint8_t bit, bool on)
{
    ydt_dir_item it;
    int r = get_dir_item_info(pdp, clus, &it);
    if (r != 0)
        return r;
    it.type_bits = static_cast<uint8_t>(on ? it.type_bits | bit : it.type_bits & ~bit);
    return set_dir_item_info(pdp, clus, &it, 0);
}

// YDT_MARK_NONE (65535) fails the same bound as a damaged index, so callers see nonzero both for a
// cluster without marks and for an unreadable entry.
int MarkIndexOf(ydt_driver* pdp, uint32_t clus, uint16_t* m)
{
    int r = GET_MARK_INDEX_ITEM(pdp, clus, m);
    if (r != 0)
        return r;
    return *m < YDT_SPECIAL_ITEM_MAX ? 0 : 6;
}

}  // namespace

int GET_SPECIAL_FILE_ITEM(ydt_driver* pdp, uint32_t area, uint32_t index, ydt_special_item* out)
{
    if (pdp == nullptr || out == nullptr)
        return 6;
    uint64_t sector = 0;
    int r = LocateItem(pdp, "GET_SPECIAL_FILE_ITEM", area, index, YDT_SPECIAL_ITEM_MAX, 16,
                       &sector);
    if (r != 0)
        return r;
    buffer_head* bh = bread(Disk(pdp), sector);
    if (bh == nullptr)
        return 4;
    // Sixteen 32-byte items fill a 512-byte sector, so index 40 is slot 8, at byte 256. The copy
    // must come before brelse gives the buffer up.
    std::memcpy(out, bh->b_data + (index % 16) * 32, sizeof *out);
    brelse(bh);
    return 0;
}

// Changes one slot inside the cached sector, so the 15 neighbouring items are kept. out-of-range
// indexes and misplaced areas are refused before anything is read.
int SET_SPECIAL_FILE_ITEM(ydt_driver* pdp, uint32_t area, uint32_t index,
                          const ydt_special_item* item, int sync)
{
    if (pdp == nullptr || item == nullptr)
        return 6;
    uint64_t sector = 0;
    int r = LocateItem(pdp, "GET_SPECIAL_FILE_ITEM", area, index, YDT_SPECIAL_ITEM_MAX, 16,
                       &sector);
    if (r != 0)
        return r;
    buffer_head* bh = bread(Disk(pdp), sector);
    if (bh == nullptr)
        return 4;
    std::memcpy(bh->b_data + (index % 16) * 32, item, sizeof *item);
    bh->b_dirt = 1;
    // With sync 0 the sector is just marked dirty and a later sync_dev has to write it. With sync
    // set, a failed write is returned as 4.
    r = sync && sync_buffer(bh) != 0 ? 4 : 0;
    brelse(bh);
    return r;
}

// Here the index is the cluster number itself, so its bound is total_cluster and not the special
// item limit.
int GET_MARK_INDEX_ITEM(ydt_driver* pdp, uint32_t clus, uint16_t* out)
{
    if (pdp == nullptr || out == nullptr)
        return 6;
    uint64_t sector = 0;
    int r = LocateItem(pdp, "GET_MARK_INDEX_ITEM", pdp->mark_index_offset, clus,
                       pdp->total_cluster, 256, &sector);
    if (r != 0)
        return r;
    buffer_head* bh = bread(Disk(pdp), sector);
    if (bh == nullptr)
        return 4;
    // Entries are 2 bytes, 256 to a sector: cluster 300 is entry 44 of sector 1, at byte 88.
    std::memcpy(out, bh->b_data + (clus % 256) * 2, 2);
    brelse(bh);
    return 0;
}

// The value is stored unchecked; MarkIndexOf applies the bound when it is read back.
int SET_MARK_INDEX_ITEM(ydt_driver* pdp, uint32_t clus, uint16_t value, int sync)
{
    if (pdp == nullptr)
        return 6;
    uint64_t sector = 0;
    int r = LocateItem(pdp, "GET_MARK_INDEX_ITEM", pdp->mark_index_offset, clus,
                       pdp->total_cluster, 256, &sector);
    if (r != 0)
        return r;
    buffer_head* bh = bread(Disk(pdp), sector);
    if (bh == nullptr)
        return 4;
    std::memcpy(bh->b_data + (clus % 256) * 2, &value, 2);
    bh->b_dirt = 1;
    r = sync && sync_buffer(bh) != 0 ? 4 : 0;
    brelse(bh);
    return r;
}

namespace {

// Turns a sector range inside item m's block into a disk sector. Requests that are empty or run
// past the block's 16 sectors fail, so a transfer cannot spill into the next item's block.
bool BlockSectors(ydt_driver* pdp, uint32_t m, uint32_t first, uint32_t count, uint64_t* lba)
{
    if (pdp == nullptr || m >= YDT_SPECIAL_ITEM_MAX || count == 0 ||
        first + static_cast<uint64_t>(count) > YDT_MARK_BLOCK_SECTORS)
        return false;
    uint64_t end = 0;
    // Block m starts at sector m * 16 of the area: m 2 with first 3 gives 35. Testing the first
    // and last sector is enough, as the sectors between them lie in the same bounds.
    const uint64_t rel = static_cast<uint64_t>(m) * YDT_MARK_BLOCK_SECTORS + first;
    if (!AreaSector(pdp, pdp->mark_block_offset, rel, lba) ||
        !AreaSector(pdp, pdp->mark_block_offset, rel + count - 1, &end))
        return false;
    return true;
}

}  // namespace

int ydt_read_mark_block(ydt_driver* pdp, uint32_t m, void* buf, uint32_t first, uint32_t count)
{
    uint64_t lba = 0;
    if (buf == nullptr || !BlockSectors(pdp, m, first, count, &lba))
        return -1;
    // BlockSectors has limited count to 16, so the narrowing cast loses nothing.
    return bread_multi(Disk(pdp), static_cast<uint16_t>(count), lba, buf) == 0 ? 0 : -1;
}

int ydt_write_mark_block(ydt_driver* pdp, uint32_t m, const void* buf, uint32_t first,
                         uint32_t count)
{
    uint64_t lba = 0;
    if (buf == nullptr || !BlockSectors(pdp, m, first, count, &lba))
        return -1;
    return bwrite_multi(Disk(pdp), static_cast<uint16_t>(count), lba, buf) == 0 ? 0 : -1;
}

// Returns 0 on every path, including failed reads, so the result does not tell whether anything
// was cleared.
int ydt_clear_clus_marks(ydt_driver* pdp, uint32_t clus)
{
    if (pdp == nullptr || pdp->mark_file_info_off == 0 || pdp->mark_index_offset == 0)
        return 0;
    uint16_t m = 0;
    if (MarkIndexOf(pdp, clus, &m) != 0)
        return 0;
    ydt_dir_item it;
    const bool have = get_dir_item_info(pdp, clus, &it) == 0;
    // A locked file keeps its marks; this leaves before any record is touched.
    if (have && FirstItem(it) && (it.type_bits & YDT_LOCK_BIT))
        return 0;
    // The item is read before it is blanked, because its first_cluster decides below whether
    // mark_count changes.
    ydt_special_item item;
    if (GET_SPECIAL_FILE_ITEM(pdp, pdp->mark_file_info_off, m, &item) != 0)
        return 0;
    ydt_special_item none{};
    SET_SPECIAL_FILE_ITEM(pdp, pdp->mark_file_info_off, m, &none, 1);
    SET_MARK_INDEX_ITEM(pdp, clus, YDT_MARK_NONE, 1);
    // The count drops only if this cluster owned the item and its directory item still had the
    // mark bit. The test for zero keeps the counter from wrapping.
    if (item.first_cluster == clus && have && FirstItem(it) && (it.type_bits & YDT_MARK_BIT) &&
        pdp->mark_count > 0) {
        --pdp->mark_count;
        save_pdp(pdp);
    }
    return 0;
}

int ydt_valid_lock_target(ydt_lock_req* req, const ydt_file_entry* writing)
{
    if (req == nullptr)
        return 7;
    // A refusal also clears op, so the request no longer names an operation.
    auto refuse = [req]() {
        req->op = 0;
        return 7;
    };
    ydt_driver* pdp = get_pdp(req->disk, req->part);
    if (pdp == nullptr || pdp->lock_file_info_off == 0 || pdp->mark_file_info_off == 0 ||
        pdp->mark_index_offset == 0 || pdp->mark_block_offset == 0)
        return refuse();
    const uint32_t first = req->first_cluster;
    // A file still being written cannot be locked, as its chain is still growing. Marks (area 1)
    // are not held back by this.
    if (req->area == 0 && writing != nullptr && writing->driver == pdp &&
        writing->first_cluster == first)
        return refuse();
    // Files whose first cluster lies from the ring's current cluster to 128 beyond it are refused:
    // with the head at 1000, that is 1000 to 1128. The 64-bit head keeps the sum from wrapping.
    const uint64_t head = pdp->current_cluster;
    if (first >= head && first <= head + 128)
        return refuse();
    ydt_dir_item it;
    if (get_dir_item_info(pdp, first, &it) != 0 || it.first_cluster_no != first)
        return refuse();
    const uint8_t bit = req->area == 0 ? YDT_LOCK_BIT : YDT_MARK_BIT;
    // A mark may be added to a file whose first item is flagged YDT_DIR_FIRST_SKIPPED, but a new
    // lock may not.
    const bool first_item = it.dir_flag == YDT_DIR_FIRST || it.dir_flag == YDT_DIR_FIRST_RESTART ||
                            (req->area == 1 && it.dir_flag == YDT_DIR_FIRST_SKIPPED);
    if (req->op == 1) {
        // Locking twice is refused, while adding a mark to a file that already has the mark bit is
        // fine.
        if (!first_item || (req->area == 0 && (it.type_bits & YDT_LOCK_BIT)))
            return refuse();
    } else if (req->op == 2 || req->op == 3) {
        if (!FirstItem(it) || !(it.type_bits & bit))
            return refuse();
    } else {
        return refuse();
    }
    return 0;
}

// Walks the chain from cursor, setting the index flag and lock bit of up to 64 clusters per call.
// Once the chain is done, further calls skip the walk and go on with ydt_lock_finish until it
// returns something other than 1.
int ydt_lock_file(ydt_lock_req* req)
{
    if (req == nullptr || (req->op != 1 && req->op != 2))
        return 7;
    ydt_driver* pdp = get_pdp(req->disk, req->part);
    if (pdp == nullptr)
        return 7;
    const bool lock = req->op == 1;
    // Runs on the first call only: start is cleared at the end, so later calls resume from the
    // saved cursor and progress.
    if (req->start) {
        ydt_dir_item it;
        if (get_dir_item_info(pdp, req->first_cluster, &it) != 0 || !FirstItem(it) ||
            it.first_cluster_no != req->first_cluster)
            return 7;
        req->progress = 0;
        req->total = static_cast<uint16_t>(it.item_num + 1u);
        req->cursor = req->first_cluster;
        // Unlocking clears the lock bit only when the first item ends later than it starts.
        // Locking sets the bit regardless.
        req->update_bit = !lock && ydt_time_compare(it.end_time, it.start_time) > 0;
        // ydt_lock_finish inserts from the end of the list downwards but removes from the front
        // upwards, hence the two starting places.
        req->item = lock ? static_cast<uint16_t>(pdp->lock_count) : 0;
        req->found = 0;
        req->start = 0;
    }
    for (int n = 0; n < 64 && req->progress < req->total; ++n) {
        const uint32_t c = req->cursor;
        ydt_dir_item it;
        // Each cluster must lie in the usable range and name this file as its owner, so a damaged
        // link stops the walk before another file is changed.
        if (c < pdp->rev_clus || c >= pdp->total_cluster || get_dir_item_info(pdp, c, &it) != 0 ||
            it.first_cluster_no != req->first_cluster)
            return 7;
        uint8_t ib = 0;
        if (get_index_item_info(pdp, c, &ib) != 0)
            return 7;
        // Locked clusters all get the same flag. Unlocking has to restore the difference between
        // the first cluster and the rest. The upper six bits of the index byte are kept.
        const uint8_t flag = lock ? YDT_INDEX_BAD : (c == req->first_cluster ? YDT_INDEX_FIRST : YDT_INDEX_FREE);
        ib = static_cast<uint8_t>((ib & ~3u) | flag);
        if (set_index_item_info(pdp, c, ib, 0) != 0)
            return 7;
        if (lock || req->update_bit) {
            if (SetTypeBit(pdp, c, YDT_LOCK_BIT, lock) != 0)
                return 7;
        }
        ++req->progress;
        // The chain may end before the item count says so; progress then jumps to total so that
        // the next stage can start.
        if (it.down_cluster_no == 0 || it.down_cluster_no == YDT_DOWN_OPEN)
            req->progress = req->total;
        else
            req->cursor = it.down_cluster_no;
    }
    // The batch is written out before 1 is returned, so no cluster changes wait in buffers between
    // calls.
    if (sync_dev(Disk(pdp)) != 0)
        return 7;
    if (req->progress < req->total)
        return 1;
    return ydt_lock_finish(pdp, req);
}

// Inserts into or removes from the sorted array, moving at most 64 items per call. lock_count
// changes only when the array is complete again, and req->item remembers the place to resume.
int ydt_lock_finish(ydt_driver* pdp, ydt_lock_req* req)
{
    if (pdp == nullptr || req == nullptr || pdp->lock_file_info_off == 0)
        return 7;
    const uint32_t area = pdp->lock_file_info_off;
    const uint32_t count = pdp->lock_count;
    if (count > YDT_SPECIAL_ITEM_MAX)
        return 7;
    ydt_special_item cur;
    if (req->op == 1) {
        if (count >= YDT_SPECIAL_ITEM_MAX)
            return 7;
        ydt_dir_item it;
        if (get_dir_item_info(pdp, req->first_cluster, &it) != 0)
            return 7;
        ydt_special_item fresh;
        ItemFromDir(it, req->first_cluster, &fresh);
        // req->item: the places above it hold items moved up already.
        uint32_t i = req->item;
        // Shifts later items up one place until the new one fits. With start times 10, 20, 30 and
        // a new 15, 30 goes to place 3, 20 to place 2, and 15 lands in place 1.
        for (int n = 0; n < 64; ++n) {
            if (i == 0)
                break;
            if (GET_SPECIAL_FILE_ITEM(pdp, area, i - 1, &cur) != 0)
                return 7;
            if (cur.first_cluster == req->first_cluster)
                return 7;
            // Equal start times stop the shift, so a new item goes behind those already listed
            // with the same time.
            if (ydt_time_compare(cur.start_time, fresh.start_time) <= 0)
                break;
            if (SET_SPECIAL_FILE_ITEM(pdp, area, i, &cur, 0) != 0)
                return 7;
            --i;
        }
        req->item = static_cast<uint16_t>(i);
        // cur is the last item read. If it still starts later than the new one, the loop ended on
        // its 64-move limit and not because the place was found.
        if (i > 0 && ydt_time_compare(cur.start_time, fresh.start_time) > 0)
            return 1;  // more to move on the next call
        if (SET_SPECIAL_FILE_ITEM(pdp, area, i, &fresh, 0) != 0)
            return 7;
        pdp->lock_count = count + 1;
    } else {
        if (count == 0)
            return 7;
        uint32_t i = req->item;
        for (int n = 0; n < 64 && i < count; ++n, ++i) {
            if (GET_SPECIAL_FILE_ITEM(pdp, area, i, &cur) != 0)
                return 7;
            // Items after the removed one move down one place. Removing B from A B C D writes C to
            // place 1 and D to place 2, and the old last place is blanked below.
            if (req->found) {
                if (SET_SPECIAL_FILE_ITEM(pdp, area, i - 1, &cur, 0) != 0)
                    return 7;
            } else if (cur.first_cluster == req->first_cluster) {
                req->found = 1;
            }
        }
        req->item = static_cast<uint16_t>(i);
        if (i < count)
            return 1;
        // The whole list was read without meeting the file, so nothing has moved and the count
        // stays.
        if (!req->found)
            return 7;
        ydt_special_item none{};
        if (SET_SPECIAL_FILE_ITEM(pdp, area, count - 1, &none, 0) != 0)
            return 7;
        pdp->lock_count = count - 1;
    }
    // Items were written with sync 0, so they are flushed before the new count is saved; a saved
    // count then does not cover items still in buffers.
    if (sync_dev(Disk(pdp)) != 0 || save_pdp(pdp) != 0)
        return 7;
    return 2;
}

// Works on a copy of the file's whole mark block and writes it back in one piece. A mark is
// identified by its time, so one file cannot hold two marks of the same time.
int ydt_mark_file(ydt_lock_req* req, const uint8_t* record)
{
    if (req == nullptr || record == nullptr)
        return 7;
    ydt_driver* pdp = get_pdp(req->disk, req->part);
    if (pdp == nullptr || pdp->mark_file_info_off == 0)
        return 7;
    const uint32_t area = pdp->mark_file_info_off;
    const uint32_t first = req->first_cluster;
    uint32_t when = 0;
    std::memcpy(&when, record, 4);
    std::vector<uint8_t> block(YDT_MARK_BLOCK_SECTORS * YDT_SECTOR_SIZE);
    ydt_special_item item{};
    uint16_t m = 0;
    // have tells whether the file already owns a mark item. The item must name this file in return
    // and keep marks within the block, or the request is refused.
    bool have = MarkIndexOf(pdp, first, &m) == 0;
    if (have) {
        if (GET_SPECIAL_FILE_ITEM(pdp, area, m, &item) != 0 || item.first_cluster != first ||
            item.marks > YDT_MARKS_MAX)
            return 7;
        if (ydt_read_mark_block(pdp, m, block.data(), 0, YDT_MARK_BLOCK_SECTORS) != 0)
            return 7;
    }
    auto mark_at = [&](uint32_t k) { return block.data() + k * YDT_MARK_RECORD_SIZE; };
    auto find = [&]() -> int {
        for (uint32_t k = 0; k < item.marks; ++k) {
            uint32_t t = 0;
            std::memcpy(&t, mark_at(k), 4);
            if (t == when)
                return static_cast<int>(k);
        }
        return -1;
    };
    if (req->op == 1) {
        if (!have) {
            // A free mark-file item: the first one nobody owns.
            if (pdp->mark_count >= YDT_SPECIAL_ITEM_MAX)
                return 7;
            ydt_dir_item it;
            if (get_dir_item_info(pdp, first, &it) != 0 || !FirstItem(it) ||
                it.first_cluster_no != first)
                return 7;
            // A first_cluster of 0 means a free item, which is why items are zeroed when released.
            // The search takes the lowest free place.
            uint32_t k = 0;
            for (; k < YDT_SPECIAL_ITEM_MAX; ++k) {
                ydt_special_item probe;
                if (GET_SPECIAL_FILE_ITEM(pdp, area, k, &probe) != 0)
                    return 7;
                if (probe.first_cluster == 0)
                    break;
            }
            if (k >= YDT_SPECIAL_ITEM_MAX)
                return 7;
            m = static_cast<uint16_t>(k);
            ItemFromDir(it, first, &item);
            item.marks = 0;
        }
        if (item.marks >= YDT_MARKS_MAX || find() >= 0)
            return 7;
        std::memcpy(mark_at(item.marks), record, YDT_MARK_RECORD_SIZE);
        ++item.marks;
        // The block and item are on disk before the mark index points to them, so an index entry
        // does not lead to an unfilled item.
        if (ydt_write_mark_block(pdp, m, block.data(), 0, YDT_MARK_BLOCK_SECTORS) != 0 ||
            SET_SPECIAL_FILE_ITEM(pdp, area, m, &item, 1) != 0)
            return 7;
        // The index entry, mark bit and count belong to the file, not to single marks, so they
        // change with its first mark only.
        if (!have) {
            if (SET_MARK_INDEX_ITEM(pdp, first, m, 1) != 0 ||
                SetTypeBit(pdp, first, YDT_MARK_BIT, true) != 0)
                return 7;
            ++pdp->mark_count;
            if (sync_dev(Disk(pdp)) != 0 || save_pdp(pdp) != 0)
                return 7;
        }
        return 2;
    }
    if (!have || item.marks == 0)
        return 7;
    const int k = find();
    if (k < 0)
        return 7;
    if (req->op == 3) {
        // The search matched the record's own time, so a replacement changes the other bytes of
        // the mark but not its time.
        std::memcpy(mark_at(static_cast<uint32_t>(k)), record, YDT_MARK_RECORD_SIZE);
        return ydt_write_mark_block(pdp, m, block.data(), 0, YDT_MARK_BLOCK_SECTORS) == 0 ? 2 : 7;
    }
    if (req->op != 2)
        return 7;
    // Closes the gap so that marks stay packed from slot 0. With 5 marks and k 1, records 2 to 4
    // move to 1 to 3, and slot 4 is cleared.
    std::memmove(mark_at(static_cast<uint32_t>(k)), mark_at(static_cast<uint32_t>(k) + 1),
                 (item.marks - k - 1) * YDT_MARK_RECORD_SIZE);
    std::memset(mark_at(item.marks - 1u), 0, YDT_MARK_RECORD_SIZE);
    --item.marks;
    if (ydt_write_mark_block(pdp, m, block.data(), 0, YDT_MARK_BLOCK_SECTORS) != 0)
        return 7;
    if (item.marks > 0)
        return SET_SPECIAL_FILE_ITEM(pdp, area, m, &item, 1) == 0 ? 2 : 7;
    // The last mark is gone, so the mark bit, the item and the index entry go too, which frees the
    // item for another file.
    ydt_special_item none{};
    if (SetTypeBit(pdp, first, YDT_MARK_BIT, false) != 0 ||
        SET_SPECIAL_FILE_ITEM(pdp, area, m, &none, 1) != 0 ||
        SET_MARK_INDEX_ITEM(pdp, first, YDT_MARK_NONE, 1) != 0)
        return 7;
    if (pdp->mark_count > 0)
        --pdp->mark_count;
    return sync_dev(Disk(pdp)) == 0 && save_pdp(pdp) == 0 ? 2 : 7;
}

int ydt_lock_check(ydt_lock_req* req, uint32_t* index, ydt_time mark_time)
{
    if (req == nullptr || index == nullptr)
        return 7;
    auto refuse = [req](int r) {
        req->op = 0;
        return r;
    };
    ydt_driver* pdp = get_pdp(req->disk, req->part);
    if (pdp == nullptr)
        return refuse(7);
    const uint32_t first = req->first_cluster;
    if (req->area == 0) {
        const uint32_t count = pdp->lock_count;
        if (count > YDT_SPECIAL_ITEM_MAX || (req->op != 1 && req->op != 2))
            return refuse(7);
        uint32_t i = *index;
        // Searches at most 128 items per call; *index carries the position over and should begin
        // at 0 to cover the whole list.
        for (int n = 0; n < 128 && i < count; ++n, ++i) {
            ydt_special_item it;
            if (GET_SPECIAL_FILE_ITEM(pdp, pdp->lock_file_info_off, i, &it) != 0)
                return refuse(7);
            if (it.first_cluster == first) {
                *index = i;
                // Finding the file settles both cases: a lock would be a duplicate, and an unlock
                // has its target. Reaching the end of the list means the opposite.
                return req->op == 1 ? refuse(7) : 2;
            }
        }
        *index = i;
        if (i < count)
            return 1;
        return req->op == 1 ? 2 : refuse(7);
    }
    uint16_t m = 0;
    const bool have = MarkIndexOf(pdp, first, &m) == 0;
    if (req->op == 1) {
        // A file without marks needs a new item, so the limit is mark_count. One that has marks is
        // limited by its own block of 128.
        if (!have)
            return pdp->mark_count < YDT_SPECIAL_ITEM_MAX ? 2 : refuse(4);
        ydt_special_item it;
        if (GET_SPECIAL_FILE_ITEM(pdp, pdp->mark_file_info_off, m, &it) != 0)
            return refuse(7);
        if (it.marks >= YDT_MARKS_MAX)
            return refuse(4);
        std::vector<uint8_t> block(YDT_MARK_BLOCK_SECTORS * YDT_SECTOR_SIZE);
        if (ydt_read_mark_block(pdp, m, block.data(), 0, YDT_MARK_BLOCK_SECTORS) != 0)
            return refuse(7);
        for (uint32_t k = 0; k < it.marks; ++k) {
            uint32_t t = 0;
            std::memcpy(&t, block.data() + k * YDT_MARK_RECORD_SIZE, 4);
            if (t == mark_time)
                return refuse(3);
        }
        return 2;
    }
    if (!have)
        return refuse(7);
    ydt_special_item it;
    if (GET_SPECIAL_FILE_ITEM(pdp, pdp->mark_file_info_off, m, &it) != 0)
        return refuse(7);
    // An item without marks leaves a stale index entry, which is dropped here before the request
    // is refused.
    if (it.marks == 0) {
        SET_MARK_INDEX_ITEM(pdp, first, YDT_MARK_NONE, 1);
        return refuse(7);
    }
    // The mark's time is not looked up here; ydt_mark_file searches for it and returns 7 if it is
    // absent.
    return 0;
}

// Plays the requests in array order against a running count per partition. With 32766 locked, the
// first of two locks is kept and the second dropped, unless an unlock stands between them.
int ydt_lock_count(ydt_lock_req* reqs, uint32_t count)
{
    if (reqs == nullptr)
        return 0;
    int64_t locked[YDT_MAX_DISK][YDT_MAX_PART];
    bool seen[YDT_MAX_DISK][YDT_MAX_PART] = {};
    for (uint32_t i = 0; i < count; ++i) {
        ydt_lock_req& r = reqs[i];
        if (r.area != 0 || (r.op != 1 && r.op != 2))
            continue;
        if (r.disk >= YDT_MAX_DISK || r.part >= YDT_MAX_PART) {
            r.op = 0;
            continue;
        }
        // locked is left uninitialised; seen guards it, so the count is fetched once per partition
        // and later requests build on the running value.
        if (!seen[r.disk][r.part]) {
            const ydt_driver* pdp = get_pdp(r.disk, r.part);
            locked[r.disk][r.part] = pdp != nullptr ? pdp->lock_count : 0;
            seen[r.disk][r.part] = true;
        }
        int64_t& n = locked[r.disk][r.part];
        const int64_t next = r.op == 1 ? n + 1 : n - 1;
        if (next < 0 || next > YDT_SPECIAL_ITEM_MAX)
            r.op = 0;
        else
            n = next;
    }
    return 0;
}

int ydt_list_special_files(uint32_t* count, ydt_special_item* out, uint32_t* drv, uint32_t* idx)
{
    if (count == nullptr || drv == nullptr || idx == nullptr)
        return 2;
    // Without an output buffer the room is 0, so the loop does not run and *count becomes 0.
    const uint32_t room = out != nullptr ? *count : 0;
    uint32_t n = 0;
    while (*drv < YDT_MAX_DRIVER && n < room) {
        ydt_driver* pdp = &g_driver[*drv];
        const bool listed = (pdp->type == 0 || pdp->type == 1) && pdp->lock_file_info_off != 0;
        // The count comes from disk: never past the area's last item.
        const uint32_t locked = listed ? std::min<uint32_t>(pdp->lock_count, YDT_SPECIAL_ITEM_MAX) : 0;
        uint32_t done = 0;
        while (*idx < locked && done < 128 && n < room) {
            if (GET_SPECIAL_FILE_ITEM(pdp, pdp->lock_file_info_off, *idx, &out[n]) != 0) {
                *idx = locked;  // an unreadable area ends this driver's list
                break;
            }
            // *idx moves only after a successful read, so the next call starts at the first item
            // not yet delivered.
            ++*idx;
            ++done;
            ++n;
        }
        if (*idx < locked)
            break;  // more of this driver on the next call
        ++*drv;
        *idx = 0;
    }
    *count = n;
    return 2;
}

int ydt_list_mark_files(int disk, int part, ydt_time t1, ydt_time t2, uint32_t* count,
                        uint8_t* out, uint32_t* idx)
{
    if (count == nullptr || idx == nullptr)
        return 7;
    ydt_driver* pdp = get_pdp(disk, part);
    // Room for one file's marks at least, so that every call moves on.
    if (pdp == nullptr || pdp->mark_file_info_off == 0 || out == nullptr ||
        *count < YDT_MARKS_MAX) {
        *count = 0;
        return 7;
    }
    const uint32_t room = *count;
    uint32_t n = 0;
    std::vector<uint8_t> block(YDT_MARK_BLOCK_SECTORS * YDT_SECTOR_SIZE);
    for (uint32_t done = 0; *idx < YDT_SPECIAL_ITEM_MAX && done < 128; ++done) {
        ydt_special_item item;
        if (GET_SPECIAL_FILE_ITEM(pdp, pdp->mark_file_info_off, *idx, &item) != 0) {
            *idx = YDT_SPECIAL_ITEM_MAX;
            break;
        }
        if (item.first_cluster != 0 && item.marks > 0) {
            if (ydt_read_mark_block(pdp, *idx, block.data(), 0, YDT_MARK_BLOCK_SECTORS) != 0) {
                ++*idx;
                continue;
            }
            // The limit keeps the record loops inside the 128-record block even if the item's
            // count is larger.
            const uint32_t marks = std::min<uint32_t>(item.marks, YDT_MARKS_MAX);
            uint32_t fit = 0;
            for (uint32_t k = 0; k < marks; ++k) {
                uint32_t t = 0;
                std::memcpy(&t, block.data() + k * YDT_MARK_RECORD_SIZE, 4);
                if (ydt_time_compare(t, t1) >= 0 && ydt_time_compare(t, t2) <= 0)
                    ++fit;
            }
            // Matches are counted before copying, so one item's marks are never split. *idx stays
            // put, and the next call starts with this item and an empty buffer of at least 128
            // records.
            if (fit > room - n)
                break;  // this item's marks go out on the next call
            for (uint32_t k = 0; k < marks; ++k) {
                const uint8_t* rec = block.data() + k * YDT_MARK_RECORD_SIZE;
                uint32_t t = 0;
                std::memcpy(&t, rec, 4);
                if (ydt_time_compare(t, t1) >= 0 && ydt_time_compare(t, t2) <= 0)
                    std::memcpy(out + static_cast<size_t>(n++) * YDT_MARK_RECORD_SIZE, rec,
                                YDT_MARK_RECORD_SIZE);
            }
        }
        ++*idx;
    }
    *count = n;
    return 2;
}
