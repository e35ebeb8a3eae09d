/*
 * Keeps a ring of fixed-size card records on disk, each tied to the first cluster of a file and to
 * the generation it was written in. Adding fills the slot at ud_last_item and moves that index on,
 * while ud_check_item clears outdated records from ud_first_item onward. The ring is empty when
 * both indexes are equal. Reading and matching start from a slot index and compare the stored
 * first cluster, since a slot may have been reused for another file.
 */
#include "file/ydt_ud_area.h"

#include <algorithm>
#include <cstring>

#include "disk/ydt_buffer.h"
#include "disk/ydt_driver.h"
#include "file/ydt_print.h"
#include "file/ydt_sys.h"
#include "storage/IdePort.h"

namespace {
constexpr uint32_t kRunSectors = 128;  // 64 KiB per write
// One zeroed buffer serves all the writes of init_ud_area.
alignas(512) const uint8_t g_zero[kRunSectors * YDT_SECTOR_SIZE] = {};

uint64_t AreaSectors(const ydt_driver* pdp)
{
    // Rounded up to whole sectors, and widened so that the product cannot overflow.
    return (static_cast<uint64_t>(pdp->ud_item_size) * pdp->ud_item_count + YDT_SECTOR_SIZE - 1) /
           YDT_SECTOR_SIZE;
}

uint64_t DataEnd(const ydt_driver* pdp)
{
    return static_cast<uint64_t>(pdp->data_offset) +
           static_cast<uint64_t>(pdp->total_cluster) * pdp->sec_per_clus;
}

bool ValidIndex(const ydt_driver* pdp, uint32_t i)
{
    // Slot 0 is not part of the ring; valid indexes run from 1 to ud_item_count - 1.
    return i >= 1 && i < pdp->ud_item_count;
}

uint32_t Next(const ydt_driver* pdp, uint32_t i)
{
    // Wraps to 1, not 0: with 100 items, 99 is followed by 1.
    return i + 1 >= pdp->ud_item_count ? 1 : i + 1;
}

int Disk(const ydt_driver* pdp)
{
    return static_cast<int>(pdp->disk_no);
}

uint64_t SectorOf(const ydt_driver* pdp, uint32_t i)
{
    return pdp->start + pdp->ud_offset + i / YDT_UD_ITEMS_PER_SECTOR;
}

size_t ByteOf(uint32_t i)
{
    return (i % YDT_UD_ITEMS_PER_SECTOR) * YDT_UD_ITEM_SIZE;
}

int ReadItem(const ydt_driver* pdp, uint32_t i, ydt_ud_item* out)
{
    buffer_head* bh = bread(Disk(pdp), SectorOf(pdp, i));
    if (bh == nullptr)
        return 4;
    // The record is copied out before the buffer is released, as its data must not be used
    // afterwards.
    std::memcpy(out, bh->b_data + ByteOf(i), sizeof *out);
    brelse(bh);
    return 0;
}

}  // namespace

int ud_area_usable(const ydt_driver* pdp)
{
    // At least two items are needed, because slot 0 is left out of the ring.
    if (pdp == nullptr || pdp->ud_item_size != YDT_UD_ITEM_SIZE || pdp->ud_item_count < 2 ||
        pdp->sector_size != YDT_SECTOR_SIZE || pdp->ud_offset < pdp->data_offset)
        return 0;
    return static_cast<uint64_t>(pdp->ud_offset) + AreaSectors(pdp) <= DataEnd(pdp);
}

int ud_area_in_reserved(const ydt_driver* pdp)
{
    if (!ud_area_usable(pdp))
        return 0;
    uint64_t reserved_end = static_cast<uint64_t>(pdp->data_offset) +
                            static_cast<uint64_t>(pdp->rev_clus) * pdp->sec_per_clus;
    // Stricter than ud_area_usable: the area must end within the clusters below rev_clus.
    return static_cast<uint64_t>(pdp->ud_offset) + AreaSectors(pdp) <= reserved_end;
}

int init_ud_area(const ydt_driver* pdp)
{
    if (!ud_area_usable(pdp)) {
        ydt_dprint("init_ud_area error!!!!\n");
        return 1;
    }
    int disk = Disk(pdp);
    uint64_t sectors = AreaSectors(pdp);
    uint64_t at = pdp->start + pdp->ud_offset;
    uint64_t run = 0;
    for (uint64_t done = 0; done < sectors; ++run) {
        // The last run covers just the sectors that remain.
        uint16_t n = static_cast<uint16_t>(std::min<uint64_t>(kRunSectors, sectors - done));
        if (bwrite_multi(disk, n, at + done, g_zero) != 0)
            return 1;
        done += n;
        // Flushes after run 0 and then after every 128th, which is 8 MiB of zeros apart.
        if (run % 128 == 0 && ide_flush(disk) != 0)
            return 1;
    }
    return 0;
}

int ud_check_item(ydt_driver* pdp)
{
    if (!ud_area_usable(pdp))
        return 2;
    uint8_t gen = pdp->cycle_flag;
    // While cycle_flag is 0 nothing is cleared.
    if (gen == 0)
        return 0;
    uint32_t i = pdp->ud_first_item;
    uint32_t last = pdp->ud_last_item;
    if (!ValidIndex(pdp, i) || !ValidIndex(pdp, last))
        return 10;
    int r = 0;
    // At most one pass round the ring.
    for (uint32_t steps = 1; steps < pdp->ud_item_count && i != last; ++steps) {
        buffer_head* bh = bread(Disk(pdp), SectorOf(pdp, i));
        if (bh == nullptr) {
            r = 4;
            break;
        }
        ydt_ud_item item;
        std::memcpy(&item, bh->b_data + ByteOf(i), sizeof item);
        // The walk stops at the first record still in force: one of the current generation, or one
        // whose file starts at or after the write position. With generation 3 and the write
        // position at 500, a generation 2 record for cluster 480 is cleared and one for 520 stops
        // the walk.
        if (item.first_cluster >= pdp->current_cluster || item.generation == gen) {
            brelse(bh);
            break;
        }
        FSWarn("del ud fir_clus=%u\n", item.first_cluster);
        std::memset(bh->b_data + ByteOf(i), 0, sizeof item);
        bh->b_dirt = 1;
        brelse(bh);
        i = Next(pdp, i);
    }
    // Also done after a failed read, because slots cleared before it are still waiting in the
    // buffers. The earlier error is kept.
    if (sync_dev(Disk(pdp)) != 0 && r == 0)
        r = 4;
    pdp->ud_first_item = i;
    return r;
}

int ud_add_item(ydt_driver* pdp, uint32_t first, const uint8_t* data, uint32_t* out)
{
    if (!ud_area_usable(pdp) || data == nullptr)
        return 2;
    // ud_last_item names the next slot to fill, not the newest record.
    uint32_t i = pdp->ud_last_item;
    if (!ValidIndex(pdp, i))
        return 10;
    buffer_head* bh = bread(Disk(pdp), SectorOf(pdp, i));
    if (bh == nullptr)
        return 4;
    ydt_ud_item item;
    // The caller's bytes cover only the front of the record; generation and first cluster are set
    // here.
    std::memcpy(&item, data, YDT_UD_DATA_BYTES);
    item.generation = pdp->cycle_flag;
    item.first_cluster = first;
    std::memcpy(bh->b_data + ByteOf(i), &item, sizeof item);
    bh->b_dirt = 1;
    int r = sync_buffer(bh) == 0 ? 0 : 4;
    brelse(bh);
    if (out != nullptr)
        *out = i;
    pdp->ud_last_item = Next(pdp, i);
    ud_check_item(pdp);
    // Saved last, so that both ring indexes are stored as the two steps above left them.
    save_pdp(pdp);
    return r;
}

int ud_get_item(ydt_driver* pdp, uint32_t index, uint32_t first, uint8_t* out)
{
    if (!ud_area_usable(pdp))
        return 2;
    if (!ValidIndex(pdp, index))
        return 10;
    ydt_ud_item item;
    if (ReadItem(pdp, index, &item) != 0)
        return 4;
    // A different first cluster means that the slot no longer holds the record of this file.
    if (item.first_cluster != first) {
        // A partition closed cleanly is only read: browsing never writes it.
        if (pdp->status != YDT_STATUS_CLEAN)
            ud_check_item(pdp);
        return 10;
    }
    std::memcpy(out, &item, YDT_UD_DATA_BYTES);
    return 0;
}

int ud_item_matches(const uint8_t* item, const uint8_t* pattern)
{
    if (pattern[10] != YDT_UD_ANY_COLUMN && pattern[10] != item[10])
        return 0;
    for (int b = 0; b < 10; ++b) {
        for (int shift : {0, 4}) {
            // Digits are compared by half bytes, and 0xF on either side fits any digit. Pattern
            // 0xF2 matches 0x12 but not 0x13.
            uint8_t a = (item[b] >> shift) & 0xF;
            uint8_t p = (pattern[b] >> shift) & 0xF;
            if (a != 0xF && p != 0xF && a != p)
                return 0;
        }
    }
    return 1;
}

int ud_match_card(ydt_driver* pdp, const uint8_t* patterns, uint32_t n, uint32_t first,
                  uint32_t index)
{
    if (!ud_area_usable(pdp))
        return 2;
    if (patterns == nullptr || n == 0 || n > 255)
        return 10;
    // This check can clear slots, so it is left out for a partition closed cleanly.
    if (pdp->status != YDT_STATUS_CLEAN) {
        int r = ud_check_item(pdp);
        if (r != 0) {
            ydt_dprint("Error %d : ud_check_item(pdp)\n", r);
            return r;
        }
    }
    if (!ValidIndex(pdp, index) || !ValidIndex(pdp, pdp->ud_last_item))
        return 10;
    int column = -1;
    uint32_t k = 0, m = 0;
    uint32_t i = index;
    for (uint32_t steps = 1; steps < pdp->ud_item_count && i != pdp->ud_last_item; ++steps) {
        ydt_ud_item item;
        if (ReadItem(pdp, i, &item) != 0)
            return 4;
        i = Next(pdp, i);
        // The first record read fixes the column, and records of other columns in between are
        // skipped.
        if (column < 0)
            column = item.column;
        if (item.column != column)
            continue;
        // A record of the same column for another cluster marks the end of this file's records.
        if (item.first_cluster != first)
            return 10;
        // The file's records are taken in groups of n, and each must match the pattern at its
        // place in the group. With n = 2, matches at k = 0 and 1 raise m to 2 and give 0. If k = 0
        // fails, m stays 0, so k = 1 is not compared and the next group starts afresh.
        if (k % n == m && ud_item_matches(reinterpret_cast<const uint8_t*>(&item),
                                          patterns + static_cast<size_t>(m) * YDT_UD_DATA_BYTES))
            ++m;
        ++k;
        if (k % n == 0) {
            if (m == n)
                return 0;
            m = 0;
        }
    }
    return 10;
}

int restore_ud_area(ydt_driver* pdp)
{
    if (!ud_area_usable(pdp))
        return 2;
    uint32_t i = pdp->ud_first_item;
    uint32_t last = pdp->ud_last_item;
    if (!ValidIndex(pdp, i) || !ValidIndex(pdp, last))
        return 10;
    for (uint32_t steps = 1; steps < pdp->ud_item_count && i != last; ++steps) {
        ydt_ud_item item;
        if (ReadItem(pdp, i, &item) != 0)
            return 4;
        // Slots cleared by ud_check_item have first cluster 0. Moving past them brings
        // ud_first_item to the oldest record left, or to ud_last_item if there is none.
        if (item.first_cluster != 0)
            break;
        i = Next(pdp, i);
    }
    pdp->ud_first_item = i;
    ydt_dprint("%u\n", i);
    return 0;
}

void ud_print_card(const uint8_t* item)
{
    ydt_dprint("CardNO: %02d %02x%02x%02x%02x%02x%02x%02x%02x%02x%02x\n", item[10], item[9],
               item[8], item[7], item[6], item[5], item[4], item[3], item[2], item[1], item[0]);
}

void ud_dump(ydt_driver* pdp)
{
    if (pdp == nullptr)
        return;
    ydt_dprint("dev=%u:\n", pdp->disk_no);
    ydt_dprint("first_item:%u,--last_item:%u\n", pdp->ud_first_item, pdp->ud_last_item);
    ydt_dprint("|first_clus|         NO            |\n");
    // The indexes are printed before this test, so they show even when the ring cannot be walked.
    if (!ud_area_usable(pdp) || !ValidIndex(pdp, pdp->ud_first_item) ||
        !ValidIndex(pdp, pdp->ud_last_item))
        return;
    uint32_t i = pdp->ud_first_item;
    for (uint32_t steps = 1; steps < pdp->ud_item_count && i != pdp->ud_last_item; ++steps) {
        ydt_ud_item item;
        if (ReadItem(pdp, i, &item) != 0)
            return;
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&item);
        ydt_dprint("|%10u| %02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x|\n", item.first_cluster,
                   b[10], b[9], b[8], b[7], b[6], b[5], b[4], b[3], b[2], b[1], b[0]);
        // The pause spaces out the output; 1000 records take at least ten seconds.
        ydt_sleep_ms(10);
        i = Next(pdp, i);
    }
}

void ud_dump_all(void)
{
    for (ydt_driver& d : g_driver)
        if (d.type != YDT_DRIVER_FREE)
            ud_dump(&d);
}
