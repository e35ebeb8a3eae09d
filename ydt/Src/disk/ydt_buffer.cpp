/*
 * Keeps a fixed set of disk sectors in memory and carries their changes back to disk. A caller
 * takes a hold with getblk or bread, changes b_data, sets b_dirt and returns the hold with brelse;
 * the data goes out later through sync_buffer, or at once through bwrite. Bulk transfers skip the
 * buffers but reconcile with them, so both paths agree on a sector's content. A ring decides which
 * buffer is reused next, and hash chains find the one for a sector. The tables, guards and offsets
 * are plain globals without a lock here, so calls must not overlap between threads.
 */
#include "disk/ydt_buffer.h"

#include <cinttypes>
#include <cstring>

#include "disk/ydt_io_hooks.h"
#include "disk/ydt_layout.h"
#include "file/ydt_print.h"
#include "file/ydt_settings.h"
#include "storage/IdePort.h"

namespace {

alignas(512) uint8_t g_pool[YDT_NR_BUFFERS][YDT_SECTOR_SIZE];
alignas(512) uint8_t g_scratch[YDT_SCRATCH_SECTORS * YDT_SECTOR_SIZE];
buffer_head g_heads[YDT_NR_BUFFERS];
buffer_head* g_hash[YDT_NR_HASH];
buffer_head* g_free_list;
int g_guard[YDT_MAX_DISK];
uint64_t g_start_offset[YDT_MAX_DISK];

// The low eight bits pick one of the 256 chains: sector 0x1234 lands in chain 0x34. The disk plays
// no part, so equal sector numbers of two disks share a chain and Find has to compare b_dev as
// well.
size_t HashOf(uint64_t block)
{
    return static_cast<size_t>(block & 0xFF);
}

// Must run before b_blocknr changes, because the chain is worked out from it. A buffer that was
// never linked has no neighbours and is not a chain head either, so the head test leaves the chain
// alone.
void UnlinkHash(buffer_head* bh)
{
    if (bh->b_next != nullptr)
        bh->b_next->b_prev = bh->b_prev;
    if (bh->b_prev != nullptr)
        bh->b_prev->b_next = bh->b_next;
    else if (g_hash[HashOf(bh->b_blocknr)] == bh)
        g_hash[HashOf(bh->b_blocknr)] = bh->b_next;
    bh->b_prev = bh->b_next = nullptr;
}

void LinkHash(buffer_head* bh)
{
    buffer_head*& head = g_hash[HashOf(bh->b_blocknr)];
    bh->b_prev = nullptr;
    bh->b_next = head;
    if (head != nullptr)
        head->b_prev = bh;
    head = bh;
}

// Moves a buffer to the tail of the list (in front of the head).
void MoveToTail(buffer_head* bh)
{
    // A ring has no null links, so a null here means the buffer was never set up or its links were
    // overwritten.
    if (bh->b_prev_free == nullptr || bh->b_next_free == nullptr) {
        FSWarn("Free block list corrupted\n");
        return;
    }
    // When the head itself moves, the head steps on first; the buffer is then put back in front of
    // the new head, which is the tail of the ring.
    if (g_free_list == bh)
        g_free_list = bh->b_next_free;
    if (g_free_list == bh)
        return;  // the only buffer
    bh->b_prev_free->b_next_free = bh->b_next_free;
    bh->b_next_free->b_prev_free = bh->b_prev_free;
    bh->b_next_free = g_free_list;
    bh->b_prev_free = g_free_list->b_prev_free;
    g_free_list->b_prev_free->b_next_free = bh;
    g_free_list->b_prev_free = bh;
}

// A buffer that is neither valid, held nor dirty may still carry the sector number of a failed
// read. It is passed over, so such a leftover never counts as a hit.
buffer_head* Find(int disk, uint64_t block)
{
    for (buffer_head* bh = g_hash[HashOf(block)]; bh != nullptr; bh = bh->b_next)
        if (bh->b_dev == static_cast<uint32_t>(disk) && bh->b_blocknr == block &&
            (bh->b_uptodate || bh->b_count > 0 || bh->b_dirt))
            return bh;
    return nullptr;
}

// The limit itself is protected too, and the block is compared before the disk's start offset is
// added.
bool Guarded(int disk, uint64_t block)
{
    return g_guard[disk] != 0 && block <= ydt_guard_limit(disk);
}

// Writes cached sectors [lba, lba + count) of a disk from buf.
void RefreshCached(int disk, uint16_t count, uint64_t lba, const uint8_t* buf)
{
    for (buffer_head& bh : g_heads) {
        // The test against lba comes first, so the unsigned subtraction after it cannot wrap.
        // Buffers without content yet are left to their holder.
        if (bh.b_dev != static_cast<uint32_t>(disk) || bh.b_blocknr < lba ||
            bh.b_blocknr - lba >= count || !(bh.b_uptodate || bh.b_dirt))
            continue;
        std::memcpy(bh.b_data, buf + (bh.b_blocknr - lba) * YDT_SECTOR_SIZE, YDT_SECTOR_SIZE);
        bh.b_uptodate = 1;
        // The whole sector was just replaced by what the disk holds, so nothing is left to write.
        bh.b_dirt = 0;
    }
}

// Lays dirty cached sectors over a direct read of [lba, lba + count).
void OverlayDirty(int disk, uint16_t count, uint64_t lba, uint8_t* buf)
{
    for (buffer_head& bh : g_heads) {
        if (bh.b_dev != static_cast<uint32_t>(disk) || !bh.b_dirt || bh.b_blocknr < lba ||
            bh.b_blocknr - lba >= count)
            continue;
        std::memcpy(buf + (bh.b_blocknr - lba) * YDT_SECTOR_SIZE, bh.b_data, YDT_SECTOR_SIZE);
    }
}

int ReadMulti(int disk, uint16_t count, uint64_t lba, void* buf, bool report)
{
    if (!ydt_valid_disk(disk) || buf == nullptr || count == 0)
        return 1;
    ydt_standby_check(disk);
    if (ide_read_sectors(disk, count, lba + g_start_offset[disk], buf) != 0) {
        if (report)
            ydt_disk_io_error(disk, lba, 2);
        return 1;
    }
    ydt_idle_touch(disk);
    // The overlay must follow the read, which fills all of buf with the disk's older content.
    OverlayDirty(disk, count, lba, static_cast<uint8_t*>(buf));
    return 0;
}

}  // namespace

namespace {
// The cache is usable from the start; each start-up sets it up again.
struct CacheInit {
    // Runs during static initialisation, before main, so that getblk finds a ring instead of a
    // null g_free_list.
    CacheInit() { ydt_buffer_init(); }
} g_cache_init;
}  // namespace

void ydt_buffer_init(void)
{
    std::memset(g_hash, 0, sizeof g_hash);
    for (int i = 0; i < YDT_NR_BUFFERS; ++i) {
        buffer_head& bh = g_heads[i];
        bh = buffer_head{};
        bh.b_data = g_pool[i];
        // The links wrap round: buffer 127 is followed by buffer 0, and buffer 0 is preceded by (0
        // + 127) % 128 = 127.
        bh.b_next_free = &g_heads[(i + 1) % YDT_NR_BUFFERS];
        bh.b_prev_free = &g_heads[(i + YDT_NR_BUFFERS - 1) % YDT_NR_BUFFERS];
    }
    g_free_list = &g_heads[0];
    for (int i = 0; i < YDT_MAX_DISK; ++i) {
        g_guard[i] = 1;
        g_start_offset[i] = 0;
    }
}

uint64_t ydt_guard_limit(int disk)
{
    // An invalid disk gets the highest possible limit, so every sector counts as protected.
    if (!ydt_valid_disk(disk))
        return UINT64_MAX;
    // With a valid key block for partition 0 the limit is the second copy of its collision sector,
    // the last of the system sectors counted here; otherwise a fixed default applies.
    if (ydt_key_param_valid(&g_part_key_param[disk][0]))
        return static_cast<uint64_t>(g_disk_hw[disk][0]) + YDT_COLL_SECTOR + YDT_COPY_DISTANCE;
    return YDT_GUARD_DEFAULT;
}

void set_write_guard(int disk, int value)
{
    if (ydt_valid_disk(disk))
        g_guard[disk] = value;
}

int get_write_guard(int disk)
{
    return ydt_valid_disk(disk) ? g_guard[disk] : 1;
}

void ydt_set_start_offset(int disk, uint64_t offset)
{
    if (ydt_valid_disk(disk))
        g_start_offset[disk] = offset;
}

uint8_t* ydt_scratch_buffer(void)
{
    return g_scratch;
}

// Returns the buffer with one hold taken, which the caller must give back with brelse. Unless it
// was a hit on valid content, b_data holds old bytes: the caller fills the whole sector and sets
// b_uptodate, or uses bread. A hit does not move the buffer in the ring, so reuse follows the
// order of assignment, not of last use.
buffer_head* getblk(int disk, uint64_t block)
{
    if (!ydt_valid_disk(disk) || g_free_list == nullptr)
        return nullptr;
    if (buffer_head* bh = Find(disk, block)) {
        // One more hold would wrap the 8-bit count to 0 and make a held buffer look free.
        if (bh->b_count == UINT8_MAX)
            return nullptr;
        bh->b_count++;
        return bh;
    }
    // The oldest buffer nobody holds whose content is safe to give up: a
    // dirty one is written first and kept when that fails.
    buffer_head* bh = g_free_list;
    buffer_head* victim = nullptr;
    for (int n = 0; n < YDT_NR_BUFFERS; ++n, bh = bh->b_next_free) {
        if (bh->b_count != 0)
            continue;
        if (bh->b_dirt) {
            // The hold keeps the buffer from being chosen again while it is written. The write
            // obeys the guard, so a dirty buffer in the system area is refused, skipped and kept.
            bh->b_count++;
            int r = sync_buffer(bh);
            bh->b_count--;
            if (r != 0)
                continue;
        }
        victim = bh;
        break;
    }
    if (victim == nullptr) {
        ydt_dprint("\033[1;35m ydt__error, have no free buffers\n \033[m");
        dump_buffers();
        return nullptr;
    }
    // Unlink, renumber, link: the order matters since both link steps derive the chain from
    // b_blocknr.
    UnlinkHash(victim);
    victim->b_dev = static_cast<uint32_t>(disk);
    victim->b_blocknr = block;
    victim->b_dirt = 0;
    victim->b_uptodate = 0;
    victim->b_count = 1;
    LinkHash(victim);
    MoveToTail(victim);
    return victim;
}

buffer_head* bread(int disk, uint64_t block)
{
    buffer_head* bh = getblk(disk, block);
    if (bh == nullptr) {
        ydt_event_log("YDT", "getblk null, /dev/sd%d, %" PRIu64, disk, block);
        return nullptr;
    }
    if (bh->b_uptodate)
        return bh;
    ydt_standby_check(disk);
    if (ide_read_sectors(disk, 1, block + g_start_offset[disk], bh->b_data) != 0) {
        ydt_disk_io_error(disk, block, 2);
        // b_uptodate is still 0, so the next bread of this sector reads the disk again.
        brelse(bh);
        return nullptr;
    }
    ydt_idle_touch(disk);
    bh->b_uptodate = 1;
    return bh;
}

void brelse(buffer_head* bh)
{
    if (bh == nullptr)
        return;
    // Going below zero would wrap the count to 255 and keep the buffer from ever being reused.
    if (bh->b_count == 0) {
        FSWarn("warming Trying to free free buffer,dev=%u,blocknr=%" PRIu64 ",uptodate=%d,dirt=%d\n",
               bh->b_dev, bh->b_blocknr, bh->b_uptodate, bh->b_dirt);
        return;
    }
    bh->b_count--;
}

int sync_buffer(buffer_head* bh)
{
    if (bh == nullptr || !bh->b_dirt)
        return 0;
    int disk = static_cast<int>(bh->b_dev);
    if (!ydt_valid_disk(disk))
        return 1;
    if (Guarded(disk, bh->b_blocknr)) {
        ydt_event_log("YDT", "sync_buffer offset error, /dev/sd%d%c, %" PRIu64, disk, 'a',
                      bh->b_blocknr);
        ydt_dprint("\033[40;35m  disk[%d] sync_buffer ,the offset error ! the error block is %" PRIu64
                   " \033[0m \n",
                   disk, bh->b_blocknr);
        return 1;
    }
    ydt_standby_check(disk);
    if (ide_write_sectors(disk, 1, bh->b_blocknr + g_start_offset[disk], bh->b_data) != 0) {
        ydt_disk_io_error(disk, bh->b_blocknr, 1);
        return 1;  // stays dirty: the data is not on the disk
    }
    ydt_idle_touch(disk);
    bh->b_dirt = 0;
    return 0;
}

// Lifts the guard for this one buffer and puts the old value back whatever the result. A buffer
// without b_dirt set is not written and still gives 0, so callers set it first.
int bwrite(buffer_head* bh)
{
    if (bh == nullptr)
        return 1;
    int disk = static_cast<int>(bh->b_dev);
    if (!ydt_valid_disk(disk))
        return 1;
    int old = g_guard[disk];
    g_guard[disk] = 0;
    int r = sync_buffer(bh);
    g_guard[disk] = old;
    return r;
}

// Goes on after a failure, so one refused buffer does not keep the others in memory.
int sync_dev(int disk)
{
    int r = 0;
    for (buffer_head& bh : g_heads)
        if (bh.b_dirt && bh.b_dev == static_cast<uint32_t>(disk))
            r |= sync_buffer(&bh);
    return r;
}

int sync_dev_unguarded(int disk)
{
    if (!ydt_valid_disk(disk))
        return 1;
    int old = g_guard[disk];
    g_guard[disk] = 0;
    int r = sync_dev(disk);
    g_guard[disk] = old;
    return r;
}

int sync_all(void)
{
    int r = 0;
    for (buffer_head& bh : g_heads)
        if (bh.b_dirt)
            r |= sync_buffer(&bh);
    return r;
}

int bread_multi(int disk, uint16_t count, uint64_t lba, void* buf)
{
    return ReadMulti(disk, count, lba, buf, true);
}

int bread_multi_quiet(int disk, uint16_t count, uint64_t lba, void* buf)
{
    return ReadMulti(disk, count, lba, buf, false);
}

int bwrite_multi(int disk, uint16_t count, uint64_t lba, const void* buf)
{
    if (!ydt_valid_disk(disk) || buf == nullptr || count == 0)
        return 1;
    ydt_standby_check(disk);
    // Testing the first sector is enough: the protected range runs from 0 up to the limit, so a
    // transfer that starts above it stays above it.
    if (Guarded(disk, lba)) {
        ydt_event_log("StorageDeviceError", "bwrite_multi offset error, /dev/sd%d%c, %" PRIu64,
                      disk, 'a', lba);
        ydt_dprint("\033[40;35m  disk[%d] bwrite_multi ,the offset error ! the error block is %" PRIu64
                   " \033[0m \n",
                   disk, lba);
        return 1;
    }
    if (ide_write_sectors(disk, count, lba + g_start_offset[disk], buf) != 0) {
        ydt_disk_io_error(disk, lba, 1);
        return 1;
    }
    ydt_idle_touch(disk);
    RefreshCached(disk, count, lba, static_cast<const uint8_t*>(buf));
    return 0;
}

// Walks the ring first and the chains after it with one running number, so a linked buffer shows
// up twice.
void dump_buffers(void)
{
    int num = 0;
    buffer_head* bh = g_free_list;
    for (int n = 0; bh != nullptr && n < YDT_NR_BUFFERS; ++n, bh = bh->b_next_free)
        ydt_dprint("\033[1;35m num=%d, dev=%u, blocknr=%" PRIu64 ", count=%d, uptodate=%d, dirt=%d\n \033[m",
                   num++, bh->b_dev, bh->b_blocknr, bh->b_count, bh->b_uptodate, bh->b_dirt);
    for (buffer_head* chain : g_hash)
        for (bh = chain; bh != nullptr; bh = bh->b_next)
            ydt_dprint("\033[1;35m num=%d, dev=%u, blocknr=%" PRIu64 ", count=%d, uptodate=%d, dirt=%d\n \033[m",
                       num++, bh->b_dev, bh->b_blocknr, bh->b_count, bh->b_uptodate, bh->b_dirt);
}

const buffer_head* ydt_buffer_peek(int disk, uint64_t block)
{
    return ydt_valid_disk(disk) ? Find(disk, block) : nullptr;
}

int ydt_buffer_dirty_count(int disk)
{
    int n = 0;
    for (const buffer_head& bh : g_heads)
        n += bh.b_dirt && bh.b_dev == static_cast<uint32_t>(disk);
    return n;
}

int ydt_buffer_held_count(void)
{
    int n = 0;
    for (const buffer_head& bh : g_heads)
        n += bh.b_count > 0;
    return n;
}

void ydt_buffer_refresh(int disk, uint16_t count, uint64_t lba, const void* buf)
{
    if (ydt_valid_disk(disk) && buf != nullptr)
        RefreshCached(disk, count, lba, static_cast<const uint8_t*>(buf));
}
