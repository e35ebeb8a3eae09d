/*
 * Lays out a partition's areas, writes the partition table and formats partitions or a whole disk.
 * The layout is pure arithmetic in Divide, which the public calls run before they write, so a size
 * it refuses changes nothing on disk. Formatting then clears the old parameter block, settles the
 * key block, fills each area and writes the new parameter block last. The key blocks, redundancy
 * settings and per-partition offsets are shared globals: a valid key block overrides the
 * configured settings, which is how a repeated format arrives at the same layout. Results are
 * mostly 1 for refused input and 4 for a failed transfer.
 */
#include "disk/ydt_format.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "disk/ydt_buffer.h"
#include "disk/ydt_driver.h"
#include "disk/ydt_io_hooks.h"
#include "disk/ydt_mount.h"
#include "file/ydt_dir_area.h"
#include "file/ydt_print.h"
#include "file/ydt_time.h"
#include "file/ydt_ud_area.h"
#include "storage/IdePort.h"

namespace {

// Sectors zeroed at the head of the face library.
constexpr uint32_t kFaceParamBlockSize = 2048;
// The user-data area must lie inside the reserved clusters.
constexpr uint64_t kUdAreaEnd =
    YDT_UD_AREA_OFFSET + static_cast<uint64_t>(YDT_UD_ITEM_SIZE) * YDT_UD_ITEM_COUNT / YDT_SECTOR_SIZE;

// Rounds up to a multiple of 256 sectors: 1 and 256 give 256, 257 gives 512. Divide starts most of
// its areas on such a boundary.
uint64_t R(uint64_t x)
{
    return (x + 255) / 256 * 256;
}

bool ValidPart(int disk, int part)
{
    return ydt_valid_disk(disk) && part >= 0 && part < YDT_MAX_PART;
}

// Recovers the settings a partition was divided with, so that dividing it again gives the same
// offsets even if g_redund has changed since.
ydt_redund RedundOfKey(const ydt_key_param& k)
{
    ydt_redund r;
    r.redund_part_param_nums = k.redund_part_param_nums;
    r.redund_dir_nums = k.redund_dir_nums;
    r.redund_index_nums = k.redund_index_nums;
    r.redund_lock_nums = k.redund_lock_nums;
    r.redund_mark_nums = k.redund_mark_nums;
    r.redund_face_param_nums = k.redund_face_param_nums;
    r.redund_face_record_nums = k.redund_face_record_nums;
    r.redund_face_pic_nums = k.redund_face_pic_nums;
    r.sys_recv_ratio_sectors = k.sys_recv_ratio_sectors;
    r.recv_clus_multiple = k.recv_clus_multiple;
    r.face_lib_support_size = k.face_lib_support_size;
    return r;
}

// Divide calls this before it narrows anything, since a cast would silently drop the high bits of
// an offset.
bool Fits32(std::initializer_list<uint64_t> values)
{
    for (uint64_t v : values)
        if (v > UINT32_MAX)
            return false;
    return true;
}

// The division itself, in 64-bit arithmetic; false when a value does not
// fit its 32-bit field or the areas leave no data clusters.
bool Divide(const ydt_redund& r, uint64_t base, int part, uint64_t size, ydt_pdivp* out)
{
    if (ydt_redund_check(&r) != 0 || size == 0)
        return false;
    const uint64_t spc = YDT_FORMAT_SPC;
    // The cluster count is rounded up to a multiple of 49152 and sizes the tables: 100000 clusters
    // become 147456. At 16 entries to a sector the directory takes 9216 + 1024 = 10240 sectors,
    // the index at one byte per cluster 288 + 1024 = 1312, and the mark index at two bytes per
    // cluster 576 + 1024 = 1600.
    uint64_t n = ((size / spc) + 49151) / 49152 * 49152;
    uint64_t dir_size = (n + 15) / 16 + 1024;
    uint64_t index_size = (n + 511) / 512 + 1024;
    uint64_t mark_index_size = (2 * n + 511) / 512 + 1024;
    uint64_t mark_info_size = YDT_SPECIAL_INFO_SIZE + mark_index_size;
    // From here each area starts where the copies of the one before it end, rounded up by R. All
    // offsets count from the partition start, so changing one size moves everything behind it.
    uint64_t dir_offset = static_cast<uint64_t>(r.redund_part_param_nums) * 2048 + base;
    uint64_t ext_dir_offset = R(dir_offset + r.redund_dir_nums * dir_size);
    uint64_t index_offset = R(ext_dir_offset + r.redund_dir_nums * dir_size);
    uint64_t lock_off = R(index_offset + r.redund_index_nums * index_size);
    uint64_t mark_off = R(lock_off + static_cast<uint64_t>(r.redund_lock_nums) * YDT_SPECIAL_INFO_SIZE);
    uint64_t face_param_off = R(mark_off + r.redund_mark_nums * mark_info_size + YDT_MARK_BLOCKS_SIZE);
    uint64_t support = r.face_lib_support_size;
    uint64_t face_record_off, face_record_size, face_param_size, face_pic_off, face_pic_size, face_area;
    // Only partition 0 with a support size above zero gets a face library. Elsewhere its offsets
    // collapse onto one point with sizes of 0, but 2048 sectors are still set aside.
    if (part != 0 || support == 0) {
        face_record_off = face_pic_off = face_param_off;
        face_record_size = face_param_size = face_pic_size = 0;
        face_area = 2048;
    } else {
        // With a support size of 1000 the parameters take 500 + 1024 = 1524 sectors, a record
        // block 1524 + 8000 + 1024 = 10548 and a picture block 256000 + 1024 = 257024.
        face_param_size = support * 256 / 512 + 1024;
        face_record_size = face_param_size + (support * 8 + 1024);
        face_record_off = R(face_param_off + r.redund_face_param_nums * 2048ull);
        face_pic_size = support * 256 + 1024;
        face_pic_off = R(face_record_off + r.redund_face_record_nums * face_record_size);
        face_area = R(face_pic_off + r.redund_face_pic_nums * face_pic_size) - face_param_off;
    }
    uint64_t other_off = R(face_param_off + face_area);
    uint64_t other_size = size / r.sys_recv_ratio_sectors;
    uint64_t data_offset = R(other_off + other_size);
    if (data_offset >= size)
        return false;  // too small for its areas
    uint64_t total = (size - data_offset) / spc;
    // The reserve is the smaller of a stepped size and a fiftieth of the partition, in whole
    // clusters, times the multiple. A partition of 409600000 sectors has fewer than 2097152
    // clusters, so the step is 262144 sectors; that is below 8192000, and gives 64 clusters with a
    // multiple of 1.
    uint64_t rev = std::min<uint64_t>(((total >> 21) + 1) << 18, size / 50) / spc * r.recv_clus_multiple;
    // Small partitions: enough reserved clusters for the user-data area.
    rev = std::max<uint64_t>(rev, (kUdAreaEnd + spc - 1) / spc);
    // At least one cluster must remain for data after the reserve.
    if (total <= rev)
        return false;
    // Values stored below but not listed here are bounded by one that is: dir_offset by
    // ext_dir_offset, the mark index size by mark_info_size, the face parameter size by
    // face_record_size. The end of the user-data area is included because the format adds that
    // area's offset to data_offset.
    if (!Fits32({n, dir_size, ext_dir_offset, index_offset, index_size, face_param_off,
                 face_record_off, face_record_size, face_pic_off, face_pic_size, face_area,
                 lock_off, mark_off, mark_info_size, other_off, other_size, data_offset, total,
                 rev, data_offset + kUdAreaEnd}))
        return false;
    // Nothing is stored in out before this point, so a refused division leaves it as it was.
    out->total_cluster = static_cast<uint32_t>(total);
    out->dir_offset = static_cast<uint32_t>(dir_offset);
    out->ext_dir_offset = static_cast<uint32_t>(ext_dir_offset);
    out->dir_size = static_cast<uint32_t>(dir_size);
    out->index_offset = static_cast<uint32_t>(index_offset);
    out->index_size = static_cast<uint32_t>(index_size);
    out->face_lib_param_offset = static_cast<uint32_t>(face_param_off);
    out->cur_face_lib_record_offset = static_cast<uint32_t>(face_record_off);
    out->face_lib_record_block_size = static_cast<uint32_t>(face_record_size);
    out->face_param_size = static_cast<uint32_t>(face_param_size);
    out->face_pic_offset = static_cast<uint32_t>(face_pic_off);
    out->face_pic_block_size = static_cast<uint32_t>(face_pic_size);
    out->face_lib_area_size = static_cast<uint32_t>(face_area);
    out->lock_file_info_off = static_cast<uint32_t>(lock_off);
    out->special_info_block_size = YDT_SPECIAL_INFO_SIZE;
    out->mark_file_info_off = static_cast<uint32_t>(mark_off);
    out->mark_file_index_block_size = static_cast<uint32_t>(mark_index_size);
    out->mark_file_info_block_size = static_cast<uint32_t>(mark_info_size);
    out->other_purpose_offset = static_cast<uint32_t>(other_off);
    out->other_purpose_size = static_cast<uint32_t>(other_size);
    out->data_offset = static_cast<uint32_t>(data_offset);
    out->rev_clus = static_cast<uint32_t>(rev);
    ydt_qprint("total_cluster:%u Sectors\n", out->total_cluster);
    ydt_qprint("dir_size:%u Sectors\n", out->dir_size);
    ydt_qprint("index_size:%u Sectors\n", out->index_size);
    ydt_qprint("face_lib_area_size:%u Sectors\n", out->face_lib_area_size);
    ydt_qprint("other_purpose_size:%u Sectors\n", out->other_purpose_size);
    ydt_qprint("data_offset:%u Sectors\n", out->data_offset);
    return true;
}

// Where the division's redundancy comes from: a valid key block, else the record.
ydt_redund RedundFor(int disk, int part)
{
    const ydt_key_param& key = g_part_key_param[disk][part];
    return ydt_key_param_valid(&key) ? RedundOfKey(key) : g_redund[disk][part];
}

// The base shifts the directory and every area after it; it is carried over from a valid key block
// and is 0 otherwise.
uint64_t KeptAreaBase(int disk, int part)
{
    const ydt_key_param& key = g_part_key_param[disk][part];
    return ydt_key_param_valid(&key) ? key.area_base : 0;
}

// Sets only what follows from the partition's place and its division. The redundancy settings and
// area_base are left alone, and KeepKey depends on that. The end fields mark the end of the first
// copy of an area, as with backdir_offset, which is dir_offset plus dir_size.
void FillKey(ydt_key_param* k, uint64_t start, uint64_t size, const ydt_pdivp& d)
{
    k->part_sectors = size;
    k->part_start = start;
    k->dir_offset = d.dir_offset;
    k->backdir_offset = d.dir_offset + d.dir_size;
    k->index_offset = d.index_offset;
    k->lock_file_info_off = d.lock_file_info_off;
    k->lock_file_info_end = d.lock_file_info_off + YDT_SPECIAL_INFO_SIZE;
    k->mark_file_info_off = d.mark_file_info_off;
    k->mark_file_info_end = d.mark_file_info_off + d.mark_file_info_block_size;
    k->face_lib_param_offset = d.face_lib_param_offset;
    k->cur_face_lib_record_offset = d.cur_face_lib_record_offset;
    k->face_lib_record_end = d.cur_face_lib_record_offset + d.face_lib_record_block_size;
    k->face_pic_offset = d.face_pic_offset;
    k->face_pic_end = d.face_pic_offset + d.face_pic_block_size;
    k->ext_dir_offset = d.ext_dir_offset;
    k->version = YDT_KEY_VERSION;
    k->magic = YDT_MAGIC;
}

// Reads a sector, lets fill change it, and writes it with the guard lifted.
template <typename Fill>
int Rewrite(int disk, uint64_t sector, Fill fill)
{
    // The sector is read first because fill may change only part of it; the remaining bytes go
    // back unchanged.
    buffer_head* bh = bread(disk, sector);
    if (bh == nullptr)
        return 4;
    fill(bh->b_data);
    bh->b_dirt = 1;
    int r = bwrite(bh);
    brelse(bh);
    return r == 0 ? 0 : 4;
}

// The result is always 4, so that callers can print and return in one statement.
int ReadBlockError(int line)
{
    ydt_dprint("\033[1;33m read block error! file:%s,line:%d\n \033[m", __FILE__, line);
    return 4;
}

void PrintNow(const char* func, int line)
{
    ydt_time now = 0;
    ydt_time_now(&now);
    // The stored year counts from 2000.
    ydt_dprint("\033[40;35m   %s  line: %d\t%04d-%02d-%02d  %02d:%02d:%02d \033[0m  \n", func, line,
               static_cast<int>(YDT_TIME_YEAR(now)) + 2000, static_cast<int>(YDT_TIME_MON(now)),
               static_cast<int>(YDT_TIME_DAY(now)), static_cast<int>(YDT_TIME_HOUR(now)),
               static_cast<int>(YDT_TIME_MIN(now)), static_cast<int>(YDT_TIME_SEC(now)));
}

}  // namespace

int ydt_part_division(int disk, int part, uint64_t size, ydt_pdivp* out)
{
    if (out == nullptr || !ValidPart(disk, part))
        return -1;
    ydt_pdivp d{};
    // Uses the same settings and base as a format that keeps its key block, but writes nothing.
    // The result goes through a local, so out changes only on success.
    if (!Divide(RedundFor(disk, part), KeptAreaBase(disk, part), part, size, &d))
        return -1;
    *out = d;
    return 0;
}

// Divides the partition and, when reset is set, builds a new key block and writes both copies.
// Returns reset itself on success (0 or 1), 254 when the arguments or the size are refused, and
// 255 when a key sector cannot be rewritten.
int ydt_init_key_param(int disk, int part, uint64_t start, uint64_t size, int reset, ydt_pdivp* out)
{
    if (out == nullptr || !ValidPart(disk, part))
        return 254;
    // Base and settings must be fetched before the key block is cleared further down, as both may
    // come from that same block.
    uint64_t base = KeptAreaBase(disk, part);
    // A reset takes the configured settings and ignores those of the old key block; only its area
    // base lives on.
    ydt_redund r = reset ? g_redund[disk][part] : RedundFor(disk, part);
    ydt_pdivp d{};
    if (!Divide(r, base, part, size, &d))
        return 254;
    *out = d;
    // Without a reset the key block stays untouched, in memory and on disk; the caller just gets
    // the division.
    if (!reset)
        return reset;
    ydt_key_param& key = g_part_key_param[disk][part];
    // Fields that nothing below sets are written as zero and not as leftovers of the old block.
    std::memset(&key, 0, sizeof key);
    key.redund_part_param_nums = r.redund_part_param_nums;
    key.redund_dir_nums = r.redund_dir_nums;
    key.redund_index_nums = r.redund_index_nums;
    key.redund_lock_nums = r.redund_lock_nums;
    key.redund_mark_nums = r.redund_mark_nums;
    key.redund_face_param_nums = r.redund_face_param_nums;
    key.redund_face_record_nums = r.redund_face_record_nums;
    key.redund_face_pic_nums = r.redund_face_pic_nums;
    key.face_lib_support_size = r.face_lib_support_size;
    key.sys_recv_ratio_sectors = r.sys_recv_ratio_sectors;
    key.recv_clus_multiple = r.recv_clus_multiple;
    key.area_base = base;
    FillKey(&key, start, size, d);
    uint64_t sector = start + g_disk_hw[disk][part] + YDT_KEY_SECTOR;
    for (uint64_t at : {sector, sector + YDT_COPY_DISTANCE}) {
        int rw = Rewrite(disk, at, [&key](uint8_t* data) { std::memcpy(data, &key, sizeof key); });
        if (rw != 0) {
            ReadBlockError(__LINE__);
            // The first copy reports code 5 and the second code 6, on top of the partition times
            // 100.
            ydt_report_error(disk, part * 100 + (at == sector ? 5 : 6));
            return 255;
        }
    }
    ydt_dprint("\033[40;35m\t%s[%d]: modify param key param  !!!!\033[0m\t\n", "ydt_init_key_param",
               __LINE__);
    return reset;
}

// Fills count sectors with one byte value, bypassing the buffers. The start is a sector of the
// disk, not of the partition, and has to lie above the guard limit while the guard is set, since
// bwrite_multi refuses it otherwise. The shared scratch buffer is overwritten, so a caller must
// not keep data there across this call.
int ydt_init_area_data(int disk, uint64_t start, uint64_t count, uint8_t byte)
{
    uint8_t* scratch = ydt_scratch_buffer();
    std::memset(scratch, byte, YDT_SCRATCH_SECTORS * YDT_SECTOR_SIZE);
    // Pending changes go out first; a failure among them stops the fill before it starts.
    if (sync_dev(disk) != 0)
        return 1;
    uint64_t run = 0;
    for (uint64_t done = 0; done < count; ++run) {
        // The last run may be shorter: 40 sectors go out as 16, 16 and 8.
        uint16_t n = static_cast<uint16_t>(std::min<uint64_t>(YDT_SCRATCH_SECTORS, count - done));
        if (bwrite_multi(disk, n, start + done, scratch) != 0)
            return 1;
        done += n;
        // Flushes after the first run, then after every 1024 runs (16384 sectors) and once more at
        // the end, so a failed flush shows up early and the final result covers all the data.
        if ((run % 1024 == 0 || done == count) && ide_flush(disk) != 0)
            return 1;
    }
    return 0;
}

// Clears the index and sets the two low bits in the bytes of the reserved clusters. The marks are
// still in the cache on return, so the caller must sync the disk afterwards. A start of 0 means
// there is no index and counts as success.
int init_index_area(int disk, uint64_t start, uint32_t rev_clus, uint32_t index_size)
{
    if (start == 0)
        return 0;
    // The index has one byte per cluster, so the reserved clusters must fit into index_size times
    // 512 bytes.
    if (static_cast<uint64_t>(rev_clus) > static_cast<uint64_t>(index_size) * YDT_SECTOR_SIZE)
        return 4;
    for (uint32_t i = 0; i < index_size; ++i) {
        // The whole sector is overwritten, so getblk spares a read. b_uptodate must then be set by
        // hand, or the next bread would fetch the old sector over the zeros. An index larger than
        // the cache works because getblk writes out dirty buffers as it reuses them.
        buffer_head* bh = getblk(disk, start + i);
        if (bh == nullptr)
            return 4;
        std::memset(bh->b_data, 0, YDT_SECTOR_SIZE);
        bh->b_uptodate = 1;
        bh->b_dirt = 1;
        brelse(bh);
    }
    if (sync_dev(disk) != 0)
        return 4;
    for (uint32_t c = 0; c < rev_clus; ++c) {
        buffer_head* bh = bread(disk, start + c / YDT_SECTOR_SIZE);
        if (bh == nullptr)
            return 4;
        // Cluster 700 is byte 700 - 512 = 188 of the second index sector.
        bh->b_data[c % YDT_SECTOR_SIZE] |= 3;
        bh->b_dirt = 1;
        brelse(bh);
    }
    return 0;
}

// Writes both copies of the partition table; entries from count on are cleared. Returns 1 when the
// entries are refused, with nothing changed, and 4 when a sector cannot be read or written.
int ydt_write_partitions(int disk, const ydt_part_entry* entries, int count)
{
    if (!ydt_valid_disk(disk) || entries == nullptr || count < 0 || count > YDT_MAX_PART)
        return 1;
    // Every entry is checked before anything changes.
    uint64_t cap = ide_capacity(disk);
    for (int i = 0; i < count; ++i) {
        const ydt_part_entry& a = entries[i];
        if (a.count == 0)
            continue;
        // Comparing with cap - start instead of adding start and count keeps a huge count from
        // wrapping round and passing.
        if (a.start > cap || a.count > cap - a.start) {
            FSWarn("ydt_write_partitions, partition beyond the disk.\n");
            return 1;
        }
        for (int j = 0; j < count; ++j) {
            const ydt_part_entry& b = entries[j];
            if (j == i || b.count == 0)
                continue;
            // Ranges are half-open, so neighbours may touch: 0 + 100 and a start of 100 do not
            // overlap, while a start of 99 does. Empty entries are left out on both sides.
            if (a.start < b.start + b.count && b.start < a.start + a.count) {
                FSWarn("ydt_write_partitions, partition range overlaped.\n");
                return 1;
            }
        }
    }
    buffer_head* head = bread(disk, 0);
    if (head == nullptr)
        return 4;
    bool rebuild = !ydt_check_header(disk, head->b_data);
    brelse(head);
    uint32_t hw0 = g_disk_hw[disk][0];
    uint64_t table = static_cast<uint64_t>(hw0) + YDT_PTABLE_SECTOR;
    buffer_head* bh = bread(disk, table);
    if (bh == nullptr) {
        ydt_dprint("\033[1;33m read block:20 error! file:%s,line:%d\n \033[m", __FILE__, __LINE__);
        ydt_report_error(disk, 5);
        return 4;
    }
    if (rebuild)
        ydt_ptable_make_header(bh->b_data);
    for (int i = 0; i < count; ++i) {
        // The key block in memory describes the old extent and is dropped with it. The offset of
        // partition 0 is kept because the place of the table itself is worked out from it.
        ydt_ptable_set_entry(bh->b_data, i, entries[i].start, entries[i].count);
        if (i > 0)
            g_disk_hw[disk][i] = 0;
        std::memset(&g_part_key_param[disk][i], 0, sizeof(ydt_key_param));
    }
    for (int i = count; i < YDT_MAX_PART; ++i)
        ydt_ptable_clear_entry(bh->b_data, i);
    // The table bytes are copied out before the buffer is released, since a released buffer may be
    // reused for the second sector.
    uint8_t copy[YDT_PTABLE_BYTES];
    std::memcpy(copy, bh->b_data, sizeof copy);
    bh->b_dirt = 1;
    int r = bwrite(bh);
    brelse(bh);
    if (r != 0)
        return 4;
    uint64_t second = table + YDT_COPY_DISTANCE;
    if (Rewrite(disk, second, [&copy](uint8_t* d) { std::memcpy(d, copy, sizeof copy); }) != 0) {
        ydt_dprint("\033[1;33m read block: %" PRIu64 " error! file:%s,line:%d\n \033[m", second,
                   __FILE__, __LINE__);
        ydt_report_error(disk, 6);
        return 4;
    }
    // The disk header comes after both table copies. If a write stops earlier on a disk without a
    // valid header, ReadEntry goes on rejecting that disk.
    if (rebuild && Rewrite(disk, 0, [hw0](uint8_t* d) { ydt_make_header(d, hw0); }) != 0)
        return 4;
    return 0;
}

namespace {

// The partition's table entry, read without changing anything.
bool ReadEntry(int disk, int part, ydt_part_entry* out)
{
    buffer_head* head = bread(disk, 0);
    if (head == nullptr)
        return false;
    // The header is checked first, as the table is only trusted on a disk whose first sector
    // passes. The verdict is taken while the buffer is still held.
    bool ok = ydt_check_header(disk, head->b_data);
    brelse(head);
    if (!ok)
        return false;
    buffer_head* bh = bread(disk, static_cast<uint64_t>(g_disk_hw[disk][0]) + YDT_PTABLE_SECTOR);
    if (bh == nullptr)
        return false;
    ydt_ptable_get_entry(bh->b_data, part, out);
    brelse(bh);
    return true;
}

// A valid key block of this partition is kept when it describes exactly
// the division of this partition; anything else is rebuilt.
bool KeepKey(int disk, int part, uint64_t start, uint64_t size, const ydt_pdivp& d)
{
    const ydt_key_param& k = g_part_key_param[disk][part];
    if (!(k.magic == YDT_MAGIC && k.version >= YDT_KEY_VERSION && k.sys_recv_ratio_sectors != 0))
        return false;
    // The expected block starts as a copy of the present one, so settings and area base match by
    // construction. A difference can only come from the fields FillKey sets: another start, size,
    // offset or version.
    ydt_key_param expect = k;
    FillKey(&expect, start, size, d);
    return std::memcmp(&expect, &k, sizeof k) == 0;
}

// Hands the code back unchanged, so the step's own result becomes the result of the format.
int FillError(int err, const char* call)
{
    ydt_dprint("Error %d : %s\n", err, call);
    return err;
}

}  // namespace

// Formats one partition that already stands in the partition table. Everything up to the
// dir_offset check only reads, and refusals there return 1. After that the order of the writes is
// what lets an interrupted format be recognised, so new areas belong between clearing the old
// parameter block and writing the new one.
int ydt_format_driver(int disk, int part, uint32_t spc)
{
    PrintNow("ydt_format_driver", __LINE__);
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0. Zero would pass
    // that test, so it is excluded on its own.
    if (!ValidPart(disk, part) || spc == 0 || (spc & (spc - 1)) != 0)
        return 1;
    ide_spin_down(disk);
    // The division lays areas out for 4096 sectors per cluster only.
    if (spc != YDT_FORMAT_SPC)
        return 1;
    ydt_part_entry entry{};
    if (!ReadEntry(disk, part, &entry)) {
        FSWarn("ydt_format_driver read partition failed\n");
        return 1;
    }
    uint64_t cap = ide_capacity(disk);
    // Checked in the form count > cap - start, after start > cap, so that neither the sum nor the
    // difference can wrap.
    if (entry.count == 0 || entry.count / spc > 0xFFFFFFFFull || entry.start > cap ||
        entry.count > cap - entry.start) {
        FSWarn("ydt_format_driver bad size of partition, %" PRId64 "\n", static_cast<int64_t>(entry.count));
        return 1;
    }
    const uint64_t start = entry.start;
    const uint64_t size = entry.count;
    const uint32_t hw = g_disk_hw[disk][part];
    // Divide first: a partition the division refuses is left untouched.
    ydt_pdivp keep{}, fresh{};
    // Two plans are tried. The first divides with the settings of a valid key block and is used
    // only if that block matches the result exactly; otherwise the configured settings are divided
    // afresh.
    bool kept = Divide(RedundFor(disk, part), KeptAreaBase(disk, part), part, size, &keep) &&
                KeepKey(disk, part, start, size, keep);
    if (!kept && !Divide(g_redund[disk][part], KeptAreaBase(disk, part), part, size, &fresh)) {
        FSWarn("ydt_format_driver bad size of partition, %" PRId64 "\n", static_cast<int64_t>(size));
        return 1;
    }
    const ydt_pdivp& plan = kept ? keep : fresh;
    // The system sectors, up to the second collision copy, must end before the first directory, or
    // filling the directory would overwrite them.
    if (static_cast<uint64_t>(hw) + YDT_COLL_SECTOR + YDT_COPY_DISTANCE >= plan.dir_offset) {
        FSWarn("ydt_format_driver bad size of partition, %" PRId64 "\n", static_cast<int64_t>(size));
        return 1;
    }

    // The old parameter block goes first, so that a format that stops
    // half-way leaves no partition that looks whole.
    const uint64_t own = start + hw + YDT_PDP_SECTOR;
    for (uint64_t at : {own, own + YDT_COPY_DISTANCE}) {
        if (Rewrite(disk, at, [](uint8_t* d) { std::memset(d, 0, YDT_SECTOR_SIZE); }) != 0) {
            ydt_report_error(disk, part * 100 + 5);
            return ReadBlockError(__LINE__);
        }
    }
    ydt_pdivp d{};
    // Repeats the division chosen above with the same settings and base, and writes the key block
    // only when the old one was not kept.
    int r = ydt_init_key_param(disk, part, start, size, kept ? 0 : 1, &d);
    if (r == 255)
        return 4;
    if (r == 254)
        return 1;
    const ydt_key_param& key = g_part_key_param[disk][part];

    // A local entry, not a slot of the driver table: formatting mounts nothing. Fields not set
    // below are written as zero, and the area offsets count from the partition start.
    ydt_driver drv{};
    drv.status = YDT_STATUS_CLEAN;
    drv.sector_size = YDT_SECTOR_SIZE;
    drv.sec_per_clus = spc;
    drv.rev_clus = d.rev_clus;
    drv.total_cluster = d.total_cluster;
    drv.temp_off = hw + YDT_PDP_SECTOR;
    drv.collision_offset = hw + YDT_COLL_SECTOR;
    drv.dir_offset = key.dir_offset;
    drv.backdir_offset = key.backdir_offset;
    drv.ext_dir_offset = key.ext_dir_offset;
    drv.index_offset = key.index_offset;
    drv.lock_file_info_off = key.lock_file_info_off;
    drv.mark_file_info_off = key.mark_file_info_off;
    drv.mark_index_offset = key.mark_file_info_off + YDT_SPECIAL_INFO_SIZE;
    drv.mark_block_offset = drv.mark_index_offset + d.mark_file_index_block_size;
    drv.face_lib_param_offset = key.face_lib_param_offset;
    drv.other_offset = d.other_purpose_offset;
    drv.data_offset = d.data_offset;
    drv.disk_no = static_cast<uint32_t>(disk);
    drv.part_no = static_cast<uint32_t>(part);
    // This lies inside the reserved clusters, which Divide makes large enough for the whole
    // user-data area.
    drv.ud_offset = d.data_offset + YDT_UD_AREA_OFFSET;
    drv.ud_item_size = YDT_UD_ITEM_SIZE;
    drv.ud_item_count = YDT_UD_ITEM_COUNT;
    drv.ud_first_item = 1;
    drv.ud_last_item = 1;
    drv.start_sector = start;
    drv.magic = YDT_MAGIC;
    drv.start = start;
    drv.type = 0;

    // drv is the only argument, so the start and user-data fields must be filled in before this
    // call.
    if (init_ud_area(&drv) != 0)
        return FillError(1, "init_ud_area(pdp)");
    uint64_t reserved = static_cast<uint64_t>(d.rev_clus) * spc;
    // Each spare area is entered only if the reserve is larger than its end: 16384 sectors for the
    // first, 20480 + 20480 = 40960 for the second. Five reserved clusters (20480 sectors) give the
    // first alone, and exactly ten still do; eleven give both.
    if (reserved > 16384) {
        drv.rsv1_offset = d.data_offset;
        drv.rsv1_size = 16384;
    }
    if (reserved > 40960) {
        drv.rsv2_offset = d.data_offset + 20480;
        drv.rsv2_size = 20480;
    }

    const uint64_t coll = start + hw + YDT_COLL_SECTOR;
    for (uint64_t at : {coll, coll + YDT_COPY_DISTANCE}) {
        if (Rewrite(disk, at, [](uint8_t* s) { std::memset(s, 0, YDT_SECTOR_SIZE); }) != 0) {
            ydt_report_error(disk, part * 100 + 6);
            return ReadBlockError(__LINE__);
        }
    }

    if (part == 0 && key.face_lib_param_offset != 0 && key.face_lib_support_size != 0) {
        const uint64_t face = start + key.face_lib_param_offset;
        buffer_head* bh = bread(disk, face);
        if (bh == nullptr)
            return ReadBlockError(__LINE__);
        // A library that already carries the name is left as it is, so its records outlive a new
        // format of the partition.
        bool present = std::memcmp(bh->b_data, YDT_DAZARAD_NAME, 8) == 0;
        brelse(bh);
        if (!present) {
            // Only the head and the first record block are zeroed; the picture area keeps its old
            // bytes.
            int e = ydt_init_area_data(disk, face, kFaceParamBlockSize, 0);
            if (e != 0)
                return FillError(e, "ydt_init_area_data(disk_no, start_sector + (int64)pdp->face_lib_param_offset, (int64)PAREAM_BOLOCK_SIZE, 0)");
            e = ydt_init_area_data(disk, start + key.cur_face_lib_record_offset,
                                   d.face_lib_record_block_size, 0);
            if (e != 0)
                return FillError(e, "ydt_init_area_data(disk_no, start_sector + (int64)pdp->cur_face_lib_record_offset, (int64)face_lib_record_block_size, 0)");
            ydt_dazarad z{};
            std::memcpy(z.name, YDT_DAZARAD_NAME, 8);
            // Both entries of each pair name the first record block. With a support size of 1000
            // the parameters end 1524 sectors after its start, the block ends at 10548, and
            // record_end_param is 10548 + 1524 = 12072.
            z.record_offset[0] = z.record_offset[1] = key.cur_face_lib_record_offset;
            z.record_param_end = key.cur_face_lib_record_offset + d.face_param_size;
            z.record_end[0] = z.record_end[1] =
                key.cur_face_lib_record_offset + d.face_lib_record_block_size;
            z.record_end_param = z.record_end[1] + d.face_param_size;
            z.pic_offset = key.face_pic_offset;
            z.pic_end = key.face_pic_end;
            z.word68 = 256;
            z.pic_block_size = d.face_pic_block_size;
            z.area_size = d.face_lib_area_size;
            z.support_size = key.face_lib_support_size;
            z.disk_no = static_cast<uint32_t>(disk);
            z.magic = YDT_MAGIC;
            auto put = [&z](uint8_t* s) {
                std::memset(s, 0, YDT_SECTOR_SIZE);
                std::memcpy(s, &z, sizeof z);
            };
            // The header has to follow the zeroing, which covers its own sector. It also puts the
            // name in place only after the areas are cleared, so a format that stops before this
            // point clears them again next time.
            if (Rewrite(disk, face, put) != 0 || Rewrite(disk, face + YDT_DAZARAD_COPY, put) != 0)
                return ReadBlockError(__LINE__);
        }
    }

    int e = ydt_init_area_data(disk, start + key.ext_dir_offset, d.dir_size, 0);
    if (e != 0)
        return FillError(e, "ydt_init_area_data(disk_no, start_sector + pdp->ext_dir_offset, dir_size, 0)");
    e = ydt_init_area_data(disk, start + key.lock_file_info_off, YDT_SPECIAL_INFO_SIZE, 0);
    if (e != 0)
        return FillError(e, "ydt_init_area_data(disk_no, start_sector + pdp->lock_file_info_off, SPECIAL_INFO_BLOCK_SIZE, 0)");
    // The zeros cover the whole mark block, including the mark index inside it, so the fill with
    // 0xFF has to come second.
    e = ydt_init_area_data(disk, start + key.mark_file_info_off, d.mark_file_info_block_size, 0);
    if (e != 0)
        return FillError(e, "ydt_init_area_data(disk_no, start_sector + pdp->mark_file_info_off, mark_file_info_block_size, 0)");
    e = ydt_init_area_data(disk, start + drv.mark_index_offset, d.mark_file_index_block_size, 0xFF);
    if (e != 0)
        return FillError(e, "ydt_init_area_data(disk_no, start_sector + pdp->mark_file_info_off + SPECIAL_INFO_BLOCK_SIZE, mark_file_index_block_size, 0xFF)");
    // Both directories are passed as sectors of the disk, together with the reserved cluster count
    // that the index marks below use as well.
    e = init_dir_area(disk, start + key.dir_offset, start + key.backdir_offset, d.rev_clus, d.dir_size);
    if (e != 0)
        return FillError(e, "init_dir_area(disk_no, start_sector + pdp->dir_offset, start_sector + pdp->backdir_offset, rev_clus, dir_size)");
    e = init_index_area(disk, start + key.index_offset, d.rev_clus, d.index_size);
    if (e != 0)
        return FillError(e, "init_index_area(disk_no, start_sector + pdp->index_offset, rev_clus, index_size)");

    // init_index_area leaves its marks in the cache. They must reach the disk before the parameter
    // block declares the partition complete.
    if (sync_dev(disk) != 0)
        return 4;
    // Last, the parameter block makes the partition whole: the copy first,
    // the primary (which the mount reads) as the very last write.
    for (uint64_t at : {own + YDT_COPY_DISTANCE, own}) {
        auto put = [&drv](uint8_t* s) {
            // The sector is cleared first, so bytes that ydt_pdp_block_put does not set end up as
            // zero.
            std::memset(s, 0, YDT_SECTOR_SIZE);
            ydt_pdp_block_put(s, &drv);
        };
        if (Rewrite(disk, at, put) != 0) {
            ydt_report_error(disk, part * 100 + 6);
            return ReadBlockError(__LINE__);
        }
    }
    if (sync_dev(disk) != 0 || ide_flush(disk) != 0)
        return 4;
    PrintNow("ydt_format_driver", __LINE__);
    return 0;
}

// Turns the whole disk into a single partition, formats it and mounts it. Returns 1 for a disk
// that is refused and otherwise passes on the code of the step that failed.
int ydt_format_disk(int disk)
{
    if (!ydt_valid_disk(disk))
        return 1;
    uint64_t cap = ide_capacity(disk);
    ydt_dprint("\033[40;35m file:%s,function:%s,line:%d  total: %" PRIu64 " \n \033[m", __FILE__,
               "ydt_format_disk", __LINE__, cap);
    // Nothing is changed for a disk the division refuses.
    ydt_pdivp plan{};
    // Uses the configured settings with a base of 0, which is what the format itself will use once
    // the old key blocks are gone, so this answer holds for it too.
    if (cap == 0 || !Divide(g_redund[disk][0], 0, 0, cap, &plan)) {
        FSWarn("ydt_format_driver bad size of partition, %" PRId64 "\n", static_cast<int64_t>(cap));
        return 1;
    }
    // Frees the entries and clears the key blocks in memory, even for partitions that are not
    // mounted. A surviving key block would bring its old settings and area base into the new
    // division.
    for (int part = 0; part < YDT_MAX_PART; ++part)
        ydt_free_driver(disk, part);
    if (Rewrite(disk, YDT_KEY_SECTOR, [](uint8_t* s) { std::memset(s, 0, YDT_SECTOR_SIZE); }) != 0)
        return 4;
    // The first entry spans the disk from sector 0; the empty ones clear whatever the table held
    // for the other partitions.
    ydt_part_entry entries[YDT_MAX_PART] = {{0, cap}, {0, 0}, {0, 0}, {0, 0}};
    int r = ydt_write_partitions(disk, entries, YDT_MAX_PART);
    if (r != 0)
        return r;
    r = ydt_format_driver(disk, 0, YDT_FORMAT_SPC);
    if (r != 0)
        return r;
    // The new partition is mounted; a mount that fails fails the format.
    if (ydt_fs_mount(disk, 0) != 0) {
        // Removes any entry the failed mount may have left, so no driver remains for a partition
        // reported as not formatted.
        ydt_free_driver(disk, 0);
        return 4;
    }
    g_disk_cap_override[disk] = 0;
    return 0;
}
