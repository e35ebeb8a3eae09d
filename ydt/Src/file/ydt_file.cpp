/*
 * Keeps a fixed table of file cursors and reads record files through them. A record file is a
 * chain of clusters, each described by a directory item, and a handle carries the item of the
 * cluster it stands on plus a sector offset inside it. Opening claims an entry and some driver but
 * no position, so a goto call has to come before the first read. Reading drains the current
 * cluster, asks for a successor whose item proves that it belongs to the same file, loads that
 * item and goes on. The write side shares the table and the positioning helpers.
 */
#include "file/ydt_file.h"
#include "file/ydt_file_write.h"

#include <algorithm>
#include <cstring>

#include "disk/ydt_buffer.h"
#include "disk/ydt_driver.h"
#include "disk/ydt_rings.h"
#include "file/ydt_index.h"
#include "file/ydt_print.h"
#include "file/ydt_settings.h"
#include "file/ydt_ud_area.h"

namespace {

// Static storage is zeroed, and YDT_FILE_FREE is 0, so the table counts as empty even before
// ydt_handle_table_init has run.
ydt_file_entry g_files[YDT_MAX_HANDLES];

bool Reading(const ydt_file_entry* h)
{
    return h->file_flag == YDT_FILE_READ || h->file_flag == YDT_FILE_READ_EX;
}

// Clusters below rev_clus are reserved, so data clusters run from rev_clus to total_cluster - 1. A
// null driver gives false, which lets callers test driver and cluster in one step.
bool DataCluster(const ydt_driver* pdp, uint32_t clus)
{
    return pdp != nullptr && clus >= pdp->rev_clus && clus < pdp->total_cluster;
}

// count sectors from lba through the port, in transfers the port takes.
int ReadSectors(int disk, uint64_t lba, uint64_t count, uint8_t* buf)
{
    while (count > 0) {
        // The transfer count is held in 16 bits, so a longer request is cut: 70000 sectors go out
        // as 65535 and then 4465.
        uint16_t n = static_cast<uint16_t>(std::min<uint64_t>(count, UINT16_MAX));
        if (bread_multi(disk, n, lba, buf) != 0)
            return 3;
        lba += n;
        count -= n;
        buf += static_cast<size_t>(n) * YDT_SECTOR_SIZE;
    }
    return 0;
}

uint64_t DataSector(const ydt_file_entry* h, uint32_t offset)
{
    const ydt_driver* pdp = h->driver;
    // The cluster number is widened before the multiplication, because the product can pass 32
    // bits on a large disk. With 2048 sectors per cluster, cluster 3 and offset 10 lie 6154
    // sectors after the start of the data area.
    return pdp->start + pdp->data_offset + static_cast<uint64_t>(h->cur_cluster) * pdp->sec_per_clus +
           offset;
}

}  // namespace

int ydt_handle_table_init(void)
{
    // The remaining fields keep their old values until ydt_alloc_handle zeroes the entry for its
    // next user. Files still being written are not saved here, so they have to be closed first.
    for (ydt_file_entry& e : g_files) {
        e.file_flag = YDT_FILE_FREE;
        e.driver = nullptr;
        e.mirror = nullptr;
        e.stamp = 0;
    }
    g_pack_interval_ms = 3600000;
    return 0;
}

// The entry comes back with file_flag still free, so nothing is claimed yet. The caller must set
// file_flag before the next allocation, or the same entry is handed out twice.
ydt_file_entry* ydt_alloc_handle(int kind, int driver_type)
{
    if (kind == YDT_FILE_WRITE &&
        (driver_type < 0 || driver_type >= YDT_DRIVER_TYPES || g_work_driver[driver_type] == nullptr))
        return nullptr;
    for (ydt_file_entry& e : g_files) {
        if (e.file_flag != YDT_FILE_FREE)
            continue;
        std::memset(&e, 0, sizeof e);
        // Once g_ydt_change_stamp moves on, ydt_handle_valid refuses this entry although its flag
        // still says that it is in use.
        e.stamp = g_ydt_change_stamp;
        return &e;
    }
    return nullptr;
}

int ydt_handle_valid(const void* h, int line)
{
    // Whole pointers are compared: an address outside the table, or inside
    // an entry, is never taken for an entry.
    const uintptr_t p = reinterpret_cast<uintptr_t>(h);
    const uintptr_t base = reinterpret_cast<uintptr_t>(&g_files[0]);
    const uintptr_t end = reinterpret_cast<uintptr_t>(&g_files[YDT_MAX_HANDLES]);
    // The remainder test refuses addresses inside an entry. If an entry took 200 bytes, an address
    // 400 past the base would be entry 2 and one 404 past it would be refused. The entry is read
    // only after the address has passed.
    if (h != nullptr && p >= base && p < end && (p - base) % sizeof(ydt_file_entry) == 0) {
        const ydt_file_entry* e = &g_files[(p - base) / sizeof(ydt_file_entry)];
        if (e->stamp == g_ydt_change_stamp && e->file_flag != YDT_FILE_FREE)
            return 1;
        ydt_dprint("INVALID HANDLE: %s,%d %d %d\n", __FILE__, line, static_cast<int>(e->stamp),
                   static_cast<int>(g_ydt_change_stamp));
        return 0;
    }
    ydt_dprint("INVALID HANDLE: %s,%d %d %d\n", __FILE__, line, -1,
               static_cast<int>(g_ydt_change_stamp));
    return 0;
}

// Counts by flag alone, so suspended entries and those with an outdated stamp are included.
int ydt_handles_in_use(void)
{
    int n = 0;
    for (const ydt_file_entry& e : g_files)
        n += e.file_flag != YDT_FILE_FREE;
    return n;
}

const ydt_file_entry* ydt_handle_at(int i)
{
    return i >= 0 && i < YDT_MAX_HANDLES ? &g_files[i] : nullptr;
}

int ydt_item_is_last(const ydt_dir_item* it)
{
    return it->down_cluster_no == 0 || it->down_cluster_no == YDT_DOWN_OPEN;
}

uint32_t ydt_item_valid_sectors(const ydt_driver* pdp, const ydt_dir_item* it)
{
    const uint32_t spc = pdp->sec_per_clus;
    // A last cluster with sectors_used 0 is taken as full. With 2048 sectors per cluster, a last
    // item with 300 used gives 300, one with 5000 gives 2048 and one with 0 gives 2048.
    if (ydt_item_is_last(it) && it->sectors_used != 0)
        return std::min<uint32_t>(it->sectors_used, spc);
    return spc;
}

uint64_t ydt_file_sectors(const ydt_driver* pdp, const ydt_dir_item* first)
{
    const uint32_t spc = pdp->sec_per_clus;
    // In a first item, item_num is the ordinal of the file's last cluster, which equals the number
    // of full clusters before it. With 2048 sectors per cluster, item_num 2 and 300 sectors used
    // make 4396 sectors.
    return static_cast<uint64_t>(first->item_num) * spc + std::min<uint32_t>(first->sectors_used, spc);
}

// Driver, flag and stamp stay, so the handle remains open and can be positioned again. cur_cluster
// 0 is the mark that the other calls test.
void ydt_handle_unposition(FILEHANDLE h)
{
    h->cur_cluster = 0;
    h->cur_offset = 0;
    h->first_cluster = 0;
    h->up_cluster = 0;
    h->curr_clus_num = 0;
    h->cur_valid = 0;
    std::memset(&h->cur_dir_info, 0, sizeof h->cur_dir_info);
}

// h->driver must already be the driver the item came from, since cur_valid is worked out from its
// cluster size.
void ydt_handle_load_item(FILEHANDLE h, uint32_t clus, const ydt_dir_item* it)
{
    h->cur_cluster = clus;
    h->cur_offset = 0;
    h->cur_dir_info = *it;
    h->channel = ydt_dir_channel(it);
    h->AV = ydt_dir_av(it);
    h->alarm = it->alarm;
    h->stream_type = it->stream_type;
    h->cur_valid = ydt_item_valid_sectors(h->driver, it);
    h->up_cluster = it->up_cluster_no;
    h->first_cluster = it->first_cluster_no;
    // A first item holds the last cluster's ordinal in item_num, not its own, so the ordinal of
    // the first cluster is set to 0 here. Later items hold their own.
    h->curr_clus_num = clus == it->first_cluster_no ? 0 : it->item_num;
    // The file type sits above the low five bits: 0x65 gives 3.
    h->file_type = it->type_bits >> 5;
}

int ydt_handle_load_cluster(FILEHANDLE h, uint32_t clus)
{
    if (!DataCluster(h->driver, clus))
        return 5;
    // The item is read into a local, so a failed read leaves the handle at its old position.
    ydt_dir_item it;
    int r = get_dir_item_info(h->driver, clus, &it);
    if (r != 0)
        return r;
    ydt_handle_load_item(h, clus, &it);
    return 0;
}

int ydt_handle_first_item(FILEHANDLE h, ydt_dir_item* out)
{
    if (!DataCluster(h->driver, h->first_cluster))
        return 6;
    // The item is read anew on each call because a writer changes its end time and length as the
    // file grows.
    ydt_dir_item it;
    if (get_dir_item_info(h->driver, h->first_cluster, &it) != 0)
        return 3;
    if (it.first_cluster_no != h->first_cluster)
        return 6;  // the ring has overwritten the file's start
    *out = it;
    return 0;
}

namespace {

// 0 when cluster n continues the handle's file after clus; 2 when it does
// not (the ring may have written another file over it); 3 unreadable.
int Continues(FILEHANDLE h, uint32_t clus, uint32_t n, ydt_dir_item* it)
{
    // A link to the cluster itself or back to the file's start would send a reader round in
    // circles, so both are refused before the item is read.
    if (!DataCluster(h->driver, n) || n == clus || n == h->first_cluster)
        return 2;
    if (get_dir_item_info(h->driver, n, it) != 0)
        return 3;
    // Both links have to agree. A cluster reused by another file fails on first_cluster_no, and
    // one of the same file that is out of order fails on up_cluster_no.
    return it->first_cluster_no == h->first_cluster && it->up_cluster_no == clus ? 0 : 2;
}

}  // namespace

// Tries the index first and the item's down link second, and puts both candidates through
// Continues. *next and *item are written only on success.
int ydt_file_next_cluster(FILEHANDLE h, uint32_t clus, uint32_t* next, ydt_dir_item* item)
{
    uint32_t n = 0;
    ydt_dir_item it;
    int r = ydt_index_search(h->driver, YDT_IS_NEXT_OF_FILE, clus, 0, &n, YDT_ANY_CHANNEL);
    // Result 4 of the search is reported as a read failure. Any other non-zero result just means
    // that the index offers no successor, and the down link gets its turn.
    if (r == 4)
        return 3;
    r = r == 0 ? Continues(h, clus, n, &it) : 2;
    if (r == 2) {
        // The index is searched up to the ring's end only: a file that runs
        // on over the wrap continues where its item's down link says.
        ydt_dir_item cur;
        if (get_dir_item_info(h->driver, clus, &cur) != 0)
            return 3;
        // Comparing with n spares a second look at a cluster that Continues has just refused.
        if (!ydt_item_is_last(&cur) && cur.down_cluster_no != n) {
            n = cur.down_cluster_no;
            r = Continues(h, clus, n, &it);
        }
    }
    if (r == 2)
        FSWarn("the file of cluster %u does not go on after cluster %u\n", h->first_cluster, clus);
    if (r != 0)
        return r;
    *next = n;
    *item = it;
    return 0;
}

int ydt_file_open(FILEHANDLE* out, uint8_t hint, uint32_t flag)
{
    if (out == nullptr)
        return 1;
    ydt_file_entry* e = ydt_alloc_handle(YDT_FILE_READ, 0);
    if (e == nullptr) {
        FSWarn("ydt_file_open() Get the Handle error!\n");
        *out = nullptr;
        return 1;
    }
    e->file_flag = flag != 0 ? YDT_FILE_READ_EX : YDT_FILE_READ;
    // Any driver in use will do at this point, because ydt_file_goto_clus puts the requested one
    // in its place.
    for (ydt_driver& d : g_driver) {
        if (d.type != YDT_DRIVER_FREE) {
            e->driver = &d;
            break;
        }
    }
    if (e->driver == nullptr) {
        // The flag was set above, so the entry has to be given back here or it would stay taken.
        e->file_flag = YDT_FILE_FREE;
        *out = nullptr;
        return 1;
    }
    e->hint = hint;
    e->end_cluster = e->end_offset = 0;
    e->raw = 0;
    *out = e;
    return 0;
}

int ydt_file_goto_clus(FILEHANDLE h, int disk, int part, uint32_t cluster)
{
    if (!ydt_handle_valid(h, __LINE__))
        return 11;
    if (!Reading(h)) {
        FSError("Invalid file read handle!!!!!\n");
        return 11;
    }
    ydt_driver* pdp = get_pdp(disk, part);
    if (pdp == nullptr) {
        FSError("get_pdp failed disk:%d, part:%d !!!!!\n", disk, part);
        ydt_handle_unposition(h);
        return 6;
    }
    // The old position is dropped before the new cluster is checked, so a failure from here on
    // leaves the handle open but unpositioned instead of still on the previous file.
    ydt_handle_unposition(h);
    h->driver = pdp;
    if (!DataCluster(pdp, cluster))
        return 6;
    ydt_dir_item it;
    if (get_dir_item_info(pdp, cluster, &it) != 0)
        return 3;
    // A cluster that starts a file names itself as first_cluster_no. If the item of cluster 120
    // says 100, it belongs to the middle of a file and is refused.
    if (it.first_cluster_no != cluster) {
        FSError("ydt_file_goto_clus() first_cluster:%d, clus:%d\n",
                static_cast<int>(it.first_cluster_no), static_cast<int>(cluster));
        return 6;
    }
    // A limit that is not above 0 turns the age test off. The age counts from the file's start
    // time, so a long file can be refused although its end is recent.
    if (g_search_age_limit > 0) {
        ydt_time now = 0;
        ydt_time_now(&now);
        if (ydt_time_diff(now, it.start_time) > g_search_age_limit)
            return 6;
    }
    ydt_handle_load_item(h, cluster, &it);
    return 0;
}

int ydt_file_goto_info(FILEHANDLE h, const ydt_file_info* info)
{
    if (info == nullptr)
        return 6;
    return ydt_file_goto_clus(h, static_cast<int>(info->disk_no), static_cast<int>(info->part_no),
                              info->first_cluster);
}

// Buf must have room for the full request even near the file's end, because the tail is filled in.
// If a later piece fails, cur_offset stands after the pieces already read, so the handle has moved
// although an error is returned.
int ydt_file_read(FILEHANDLE h, void* buf, uint32_t sectors)
{
    if (!ydt_handle_valid(h, __LINE__))
        return 11;
    // A cur_valid below cur_offset would wrap the unsigned difference taken in the loop, so such a
    // handle is refused too.
    if (h->cur_cluster == 0 || h->driver == nullptr || h->cur_valid < h->cur_offset)
        return 6;
    if (sectors == 0)
        return 0;
    if (buf == nullptr)
        return 3;
    uint8_t* out = static_cast<uint8_t*>(buf);
    const int disk = static_cast<int>(h->driver->disk_no);
    uint64_t n = sectors;
    for (;;) {
        const uint32_t k = h->cur_valid - h->cur_offset;
        // A request that ends exactly at the cluster's end also finishes here. The handle then
        // stays on the drained cluster, and the next read moves on.
        if (n <= k) {
            if (ReadSectors(disk, DataSector(h, h->cur_offset), n, out) != 0)
                return 3;
            h->cur_offset += static_cast<uint32_t>(n);
            return 0;
        }
        // With 2048 valid sectors and cur_offset 2000, a request for 100 reads 48 here and the
        // other 52 from the next cluster.
        if (k > 0) {
            if (ReadSectors(disk, DataSector(h, h->cur_offset), k, out) != 0)
                return 3;
            h->cur_offset += k;
        }
        n -= k;
        out += static_cast<size_t>(k) * YDT_SECTOR_SIZE;
        // cur_offset stays at cur_valid, so further reads at the end fill their whole buffer with
        // 0xFF again. The 0 returned does not tell the caller that data was read.
        if (ydt_item_is_last(&h->cur_dir_info)) {
            std::memset(out, 0xFF, static_cast<size_t>(n) * YDT_SECTOR_SIZE);
            return 0;
        }
        uint32_t next = 0;
        ydt_dir_item it;
        int r = ydt_file_next_cluster(h, h->cur_cluster, &next, &it);
        if (r != 0)
            return r;
        ydt_handle_load_item(h, next, &it);
        if (h->cur_valid == 0)
            return 0;
    }
}

int ydt_file_close(FILEHANDLE h)
{
    if (!ydt_handle_valid(h, __LINE__))
        return 11;
    if (h->file_flag == YDT_FILE_WRITE)
        return ydt_file_close_write(h);
    if (!Reading(h)) {
        FSWarn("Not a active file handle!!!!!\n");
        return 11;
    }
    // The entry is freed before its mirror is closed. If two handles name each other, the inner
    // close finds this one already free and stops, where it would otherwise recurse without end.
    ydt_file_entry* mirror = h->mirror;
    h->file_flag = YDT_FILE_FREE;
    h->driver = nullptr;
    h->mirror = nullptr;
    if (mirror != nullptr && mirror != h && ydt_handle_valid(mirror, __LINE__))
        ydt_file_close(mirror);
    return 0;
}

int ydt_get_file_info(FILEHANDLE h, uint8_t* channel, uint8_t* alarm, uint8_t* stream_type,
                      uint8_t* av)
{
    if (!ydt_handle_valid(h, __LINE__))
        return 11;
    if (h->cur_cluster == 0)
        return 6;
    if (channel != nullptr)
        *channel = h->channel;
    if (alarm != nullptr)
        *alarm = h->alarm;
    if (stream_type != nullptr)
        *stream_type = h->stream_type;
    if (av != nullptr)
        *av = h->AV;
    return 0;
}

int ydt_get_file_info2(FILEHANDLE h, ydt_time* start, ydt_time* end, uint32_t* length_kb)
{
    if (!ydt_handle_valid(h, __LINE__))
        return 11;
    if (h->cur_cluster == 0)
        return 6;
    ydt_dir_item first;
    int r = ydt_handle_first_item(h, &first);
    if (r != 0)
        return r;
    // A writer's length comes from its own counters, a reader's from the first item on the disk.
    uint64_t sectors = h->file_flag == YDT_FILE_WRITE
                           ? static_cast<uint64_t>(h->total_clus_num) * h->driver->sec_per_clus +
                                 h->end_offset
                           : ydt_file_sectors(h->driver, &first);
    if (start != nullptr)
        *start = first.start_time;
    if (end != nullptr)
        *end = first.end_time;
    // Two sectors make one KB, so 4396 sectors give 2198. A larger value than the field can hold
    // is capped, not wrapped.
    if (length_kb != nullptr)
        *length_kb = static_cast<uint32_t>(std::min<uint64_t>(sectors / 2, UINT32_MAX));
    return 0;
}

int ydt_get_play_info(FILEHANDLE h, ydt_time* start, uint32_t* duration_ms, uint32_t* offset)
{
    if (!ydt_handle_valid(h, __LINE__))
        return 11;
    if (h->cur_cluster == 0)
        return 6;
    const ydt_dir_item& it = h->cur_dir_info;
    ydt_time end = it.end_time;
    const uint32_t down = it.down_cluster_no;
    // A first item's end_time is that of the whole file. When the file goes on, the time of the
    // next cluster is taken as the end of the first one instead; if it cannot be read, the file's
    // end stands.
    if (h->cur_cluster == h->first_cluster && down != 0 && down != YDT_DOWN_OPEN) {
        ydt_time t = 0;
        if (DataCluster(h->driver, down) && get_dir_item_time(h->driver, down, &t) == 0)
            end = t;
    }
    // An end before the start, as after the clock was set back, counts as 0 seconds.
    int32_t secs = std::max<int32_t>(ydt_time_diff(end, it.start_time), 0);
    if (start != nullptr)
        *start = it.start_time;
    if (duration_ms != nullptr)
        *duration_ms = static_cast<uint32_t>(secs) * 1000u;
    if (offset != nullptr)
        *offset = h->cur_offset;
    return 0;
}

int ydt_get_sectors_per_cluster(FILEHANDLE h, uint32_t* out)
{
    if (!ydt_handle_valid(h, __LINE__))
        return 11;
    if (h->driver == nullptr)
        return 6;
    if (out != nullptr)
        *out = h->driver->sec_per_clus;
    return 0;
}

int ydt_file_tell(FILEHANDLE h, uint32_t* out)
{
    if (!ydt_handle_valid(h, __LINE__))
        return 11;
    uint64_t at = 0;
    // Clusters before the current one count as full: ordinal 2 and offset 10 at 2048 sectors per
    // cluster give 4106.
    if (h->cur_cluster != 0)
        at = static_cast<uint64_t>(h->curr_clus_num) * h->driver->sec_per_clus + h->cur_offset;
    if (out != nullptr)
        *out = static_cast<uint32_t>(std::min<uint64_t>(at, UINT32_MAX));
    return 0;
}

int fs_file_set_mode(FILEHANDLE h, uint8_t mode)
{
    if (!ydt_handle_valid(h, __LINE__))
        return 11;
    h->hint = mode;
    return 0;
}

int fs_get_user_data(FILEHANDLE h, uint8_t* out)
{
    if (!ydt_handle_valid(h, __LINE__))
        return 11;
    if (h->cur_cluster == 0)
        return 6;
    ydt_dir_item first;
    int r = get_dir_item_info(h->driver, h->first_cluster, &first);
    if (r != 0)
        return r;
    // In a first item the up link is not a cluster but the number of the file's record in the
    // user-data area, and 0 means that there is none.
    if (first.up_cluster_no == 0)
        return 10;
    uint8_t ud[YDT_UD_DATA_BYTES];
    r = ud_get_item(h->driver, first.up_cluster_no, h->first_cluster, ud);
    if (r != 0)
        return r;
    if (out != nullptr)
        std::memcpy(out, ud, sizeof ud);
    return 0;
}
