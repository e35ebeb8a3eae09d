/*
 * Answers searches over the clusters from one index byte per cluster, read through the sector
 * cache, and keeps those bytes current. The raw search pulls bytes through a Walker and, where
 * usability matters, passes them to index_clus_usable, which turns to the directory item only for
 * flag 3. Updates put the byte already stored through the same check before replacing it. The
 * rebuild goes the other way, deriving bytes from directory items up to the write position, with a
 * mark in the driver limiting how far back it starts.
 */
#include "file/ydt_index.h"

#include <algorithm>

#include "disk/ydt_buffer.h"
#include "disk/ydt_driver.h"
#include "disk/ydt_io_hooks.h"
#include "file/ydt_dir.h"
#include "file/ydt_print.h"

namespace {

int Disk(const ydt_driver* pdp)
{
    return static_cast<int>(pdp->disk_no);
}

// Cluster 1000 lies in the second index sector: 1000 / 512 adds 1 here, and callers take byte 1000
// % 512 = 488.
uint64_t SectorOf(const ydt_driver* pdp, uint32_t clus)
{
    return pdp->start + pdp->index_offset + clus / YDT_INDEX_PER_SECTOR;
}

uint8_t FlagOf(uint8_t b)
{
    return b & 3;
}

uint8_t ChannelOf(uint8_t b)
{
    return b >> 2;
}

bool ChannelMatches(uint8_t b, uint8_t ch)
{
    return ch == YDT_ANY_CHANNEL || ChannelOf(b) == ch;
}

// Walks the index one cluster at a time, holding one sector of the cache.
class Walker {
public:
    explicit Walker(ydt_driver* pdp) : m_pdp(pdp) {}
    ~Walker() { brelse(m_bh); }
    // A copy would hold the same buffer and release it a second time in its destructor.
    Walker(const Walker&) = delete;
    Walker& operator=(const Walker&) = delete;

    // The byte of clus, or false when its sector cannot be read.
    bool Byte(uint32_t clus, uint8_t* out)
    {
        uint64_t sector = SectorOf(m_pdp, clus);
        // Neighbouring clusters in one sector share one bread. A failed read leaves m_bh null, so
        // the next call tries again.
        if (m_bh == nullptr || m_sector != sector) {
            brelse(m_bh);
            m_bh = bread(Disk(m_pdp), sector);
            if (m_bh == nullptr) {
                ydt_report_error(Disk(m_pdp), static_cast<int>(m_pdp->part_no) * 100 + 9);
                return false;
            }
            m_sector = sector;
        }
        *out = m_bh->b_data[clus % YDT_INDEX_PER_SECTOR];
        return true;
    }

private:
    ydt_driver* m_pdp;
    buffer_head* m_bh = nullptr;
    uint64_t m_sector = 0;
};

// Clears a bad cluster's item, or marks a locked one as stepped over.
void StepOverBad(ydt_driver* pdp, uint32_t clus)
{
    ydt_dir_item it;
    if (get_dir_item_info(pdp, clus, &it) != 0)
        return;
    ydt_time now = 0;
    ydt_time_now(&now);
    // A locked item keeps its contents except flag and times; index_clus_usable still takes
    // FIRST_SKIPPED as a start and SKIPPED as a continuation. An unlocked item is blanked to point
    // at itself.
    if (it.type_bits & YDT_LOCK_BIT) {
        it.dir_flag = it.dir_flag == YDT_DIR_FIRST ? YDT_DIR_FIRST_SKIPPED : YDT_DIR_SKIPPED;
    } else {
        FSWarn("jump over bad cluster, dev = %d, clus = %d\n", Disk(pdp), static_cast<int>(clus));
        it = ydt_dir_item{};
        it.dir_flag = YDT_DIR_FIRST;
        it.first_cluster_no = clus;
    }
    it.start_time = now;
    it.end_time = now;
    set_dir_item_info(pdp, clus, &it, 1);
}

}  // namespace

int get_index_item_info(ydt_driver* pdp, uint32_t clus, uint8_t* out)
{
    if (pdp == nullptr || clus >= pdp->total_cluster || pdp->index_offset == 0)
        return 5;
    buffer_head* bh = bread(Disk(pdp), SectorOf(pdp, clus));
    if (bh == nullptr)
        return 4;
    *out = bh->b_data[clus % YDT_INDEX_PER_SECTOR];
    brelse(bh);
    return 0;
}

int set_index_item_info(ydt_driver* pdp, uint32_t clus, uint8_t byte, int sync)
{
    if (pdp == nullptr || clus >= pdp->total_cluster || pdp->index_offset == 0)
        return 5;
    buffer_head* bh = bread(Disk(pdp), SectorOf(pdp, clus));
    if (bh == nullptr)
        return 4;
    uint8_t& at = bh->b_data[clus % YDT_INDEX_PER_SECTOR];
    int r = 0;
    // The byte being replaced decides, not the new one: flag 3 gives way only if the directory
    // item is locked. An equal byte skips both the lookup and the write.
    if (at != byte && index_clus_usable(pdp, clus, FlagOf(at), YDT_USE_RECORD)) {
        at = byte;
        bh->b_dirt = 1;
        if (sync && sync_buffer(bh) != 0)
            r = 4;
    }
    brelse(bh);
    return r;
}

// Channel 5 with flag 2 gives 5 * 4 + 2 = 22. Only channels 0 to 63 fit; 64 would wrap to 0.
void make_index_item(uint8_t* out, uint8_t channel, uint8_t /*kind*/, uint8_t flag)
{
    *out = static_cast<uint8_t>(channel * 4 + (flag & 3));
}

// Flag 3 covers bad and locked clusters alike, so the directory item decides: without the lock
// bit, or when the item cannot be read, the cluster is unusable in every mode.
int index_clus_usable(ydt_driver* pdp, uint32_t clus, uint8_t flag, int mode)
{
    flag &= 3;
    if (flag != YDT_INDEX_BAD) {
        switch (mode) {
        case YDT_USE_RECORD:
            return 1;
        case YDT_USE_CONT:
            return flag == YDT_INDEX_FREE;
        case YDT_USE_START:
            return flag != YDT_INDEX_FREE;
        default:
            return 0;
        }
    }
    ydt_dir_item it;
    if (get_dir_item_info(pdp, clus, &it) != 0 || !(it.type_bits & YDT_LOCK_BIT))
        return 0;
    switch (mode) {
    case YDT_USE_RECORD:
        return 1;
    case YDT_USE_CONT:
        return it.dir_flag == YDT_DIR_CONT || it.dir_flag == YDT_DIR_SKIPPED;
    case YDT_USE_START:
        return it.dir_flag == YDT_DIR_CONT || it.dir_flag == YDT_DIR_FIRST ||
               it.dir_flag == YDT_DIR_FIRST_SKIPPED;
    default:
        return 0;
    }
}

int same_stream_type(ydt_driver* pdp, uint32_t a, uint32_t b)
{
    ydt_dir_item x, y;
    // An unreadable item counts as a different stream, so ops 9 and 11 pass over it instead of
    // failing.
    if (get_dir_item_info(pdp, a, &x) != 0 || get_dir_item_info(pdp, b, &y) != 0)
        return 0;
    return x.stream_type == y.stream_type;
}

int ydt_index_search(ydt_driver* pdp, int op, uint32_t clus, uint32_t bound, uint32_t* out,
                     uint8_t ch)
{
    if (pdp == nullptr || pdp->index_offset == 0)
        return 13;
    int r = ydt_index_search_raw(pdp, op, clus, bound, out, ch);
    return r == 11 ? 3 : r;
}

int ydt_index_search_raw(ydt_driver* pdp, int op, uint32_t c, uint32_t e, uint32_t* out,
                         uint8_t ch)
{
    if (pdp == nullptr || pdp->index_offset == 0)
        return 13;
    const uint32_t total = pdp->total_cluster;
    if (total == 0 || c >= total)
        return 5;
    Walker w(pdp);
    uint8_t cb = 0;
    if (!w.Byte(c, &cb))
        return 4;
    const uint8_t own_channel = ChannelOf(cb);

    // Bounds, clamped to the partition's clusters.
    int64_t low, high;
    const bool backward = op == 7 || op == 8 || op == 11 || op == 12;
    // A bound of 0 means the part of the ring that holds c, so the search stops at the write
    // position. With current_cluster 100, c = 40 is searched within rev_clus to 100, and c = 150
    // within 101 to end_cluster2. An explicit bound may cross that position.
    if (e != 0) {
        low = backward ? e : c;
        high = backward ? c : e;
    } else if (c > pdp->current_cluster) {
        low = static_cast<int64_t>(pdp->current_cluster) + 1;
        high = pdp->end_cluster2;
    } else {
        low = pdp->rev_clus;
        high = pdp->current_cluster;
    }
    high = std::min<int64_t>(high, total - 1);
    low = std::min<int64_t>(low, total);

    // A loop that finds nothing leaves x outside the range, so this test also turns a failed
    // search into 3.
    auto answer = [&](int64_t x) {
        if (x < low || x > high)
            return 3;
        if (out != nullptr)
            *out = static_cast<uint32_t>(x);
        return 0;
    };
    uint8_t b = 0;

    switch (op) {
    case 1: {
        // This operation ignores bound and channel and returns 3 at the ring end instead of
        // wrapping. Of 5000000 clusters, 5000000 / 2097152 = 2 stay out of the ring, which ends
        // before 4999998.
        const uint32_t ring_end = total - total / 2097152;
        for (uint64_t x = static_cast<uint64_t>(c) + 1;; ++x) {
            if (x >= ring_end)
                return 3;
            if (!w.Byte(static_cast<uint32_t>(x), &b))
                return 4;
            if (FlagOf(b) != YDT_INDEX_BAD) {
                if (out != nullptr)
                    *out = static_cast<uint32_t>(x);
                return 0;
            }
            // The search writes as it goes: flag 3 clusters it passes, locked or bad, get their
            // directory items updated, but not those below rev_clus.
            if (x >= pdp->rev_clus)
                StepOverBad(pdp, static_cast<uint32_t>(x));
        }
    }
    case 2:
    case 3:
    case 4:
    case 5:
    case 9:
    case 10: {
        int64_t x = static_cast<int64_t>(c) + 1;
        for (; x <= high; ++x) {
            if (!w.Byte(static_cast<uint32_t>(x), &b))
                return 4;
            uint32_t xc = static_cast<uint32_t>(x);
            uint8_t f = FlagOf(b);
            if (op == 2 && ChannelMatches(b, ch) && index_clus_usable(pdp, xc, f, YDT_USE_RECORD))
                break;
            if (op == 3 && ChannelMatches(b, ch) && index_clus_usable(pdp, xc, f, YDT_USE_START))
                break;
            if (op == 4 && ChannelMatches(b, ch)) {
                if (f == YDT_INDEX_FIRST)
                    return 12;
                break;
            }
            if (op == 5 && f == YDT_INDEX_BAD)
                break;
            // Clusters of other channels and streams may lie between those of a file and are
            // passed over. For channel 3, with byte 14 (a start) at cluster 10, another stream
            // type at 11 and byte 12 of the same type at 12, the search from 10 answers cluster
            // 12. A match that starts a file means the file of c has ended.
            if (op == 9 && ChannelOf(b) == own_channel &&
                index_clus_usable(pdp, xc, f, YDT_USE_RECORD) && same_stream_type(pdp, c, xc)) {
                if (!index_clus_usable(pdp, xc, f, YDT_USE_CONT))
                    return 11;
                break;
            }
            if (op == 10 && index_clus_usable(pdp, xc, f, YDT_USE_START))
                break;
        }
        return answer(x);
    }
    case 7:
    case 8:
    case 11:
    case 12: {
        // Asked from a cluster that is no continuation, op 11 returns 12 before it can look back
        // into an earlier file.
        if (op == 11 && !index_clus_usable(pdp, c, FlagOf(cb), YDT_USE_CONT))
            return 12;
        if (op == 12 && ChannelMatches(cb, ch) && index_clus_usable(pdp, c, FlagOf(cb), YDT_USE_START))
            return 12;
        int64_t x = static_cast<int64_t>(c) - 1;
        // x is signed so that a walk from cluster 0 starts at -1 and ends at once; an unsigned
        // counter would wrap.
        for (; x >= low; --x) {
            if (!w.Byte(static_cast<uint32_t>(x), &b))
                return 4;
            uint32_t xc = static_cast<uint32_t>(x);
            uint8_t f = FlagOf(b);
            if (!ChannelMatches(b, ch))
                continue;
            if (op == 8) {
                if (index_clus_usable(pdp, xc, f, YDT_USE_START))
                    break;
            } else if (index_clus_usable(pdp, xc, f, YDT_USE_RECORD)) {
                if (op != 11 || same_stream_type(pdp, c, xc))
                    break;
            }
        }
        return answer(x);
    }
    default:
        return answer(c);
    }
}

int restore_clus_index(ydt_driver* pdp)
{
    if (pdp == nullptr || pdp->index_offset == 0)
        return 13;
    if (pdp->total_cluster == 0 || pdp->current_cluster >= pdp->total_cluster)
        return 5;
    // From 512 clusters before the mark; from the ring start when the mark
    // lies below 512 clusters or beyond the write position (a wrap since).
    uint32_t mark = pdp->clus_index_mark;
    uint32_t st = mark > 512 && mark <= pdp->current_cluster ? mark - 512 : 0;
    // With mark 2000 and write position 2600 the walk starts at 1488; with write position 300 it
    // starts at rev_clus.
    st = std::max(st, pdp->rev_clus);
    ydt_qprint("restore_clus_index %x dev:%u-->%u\n", mark, st, pdp->current_cluster);
    for (uint32_t clus = st; clus <= pdp->current_cluster; ++clus) {
        ydt_dir_item it;
        int r = get_dir_item_info(pdp, clus, &it);
        if (r != 0) {
            ydt_dprint("Error %d : get_dir_item_info(pdp,st_clus,pdir_item)\n", r);
            return r;
        }
        uint8_t flag;
        // The index does not separate empty clusters from continuations, so 0 and 1 both become
        // FREE. A byte set to BAD here is later replaced only if the item is locked.
        switch (it.dir_flag) {
        case 0:
        case 1:
            flag = YDT_INDEX_FREE;
            break;
        case 2:
            flag = YDT_INDEX_FIRST;
            break;
        case 3:
            flag = YDT_INDEX_FIRST2;
            break;
        default:
            flag = YDT_INDEX_BAD;
            FSWarn("restore_clus_index: set bad clus %u\n", clus);
            break;
        }
        uint8_t byte = 0;
        make_index_item(&byte, ydt_dir_channel(&it), 0, flag);
        r = set_index_item_info(pdp, clus, byte, 0);
        if (r != 0) {
            ydt_dprint("Error %d : set_index_item_info(pdp,st_clus,&index_info,FALSE)\n", r);
            return r;
        }
    }
    // The mark moves only after the whole range succeeded, so a failed rebuild starts from the
    // same place next time.
    pdp->clus_index_mark = pdp->current_cluster;
    return 0;
}

void print_bad_clusters(int disk, int part)
{
    ydt_driver* pdp = get_pdp(disk, part);
    if (pdp == nullptr || pdp->index_offset == 0)
        return;
    ydt_dprint("bad clusters:\n");
    Walker w(pdp);
    for (uint32_t c = pdp->rev_clus; c < pdp->total_cluster; ++c) {
        uint8_t b = 0;
        if (!w.Byte(c, &b))
            break;
        // Locked clusters are listed too, since the directory item is not consulted.
        if (FlagOf(b) == YDT_INDEX_BAD)
            ydt_dprint("%d ", static_cast<int>(c));
    }
    ydt_dprint("\n");
}
