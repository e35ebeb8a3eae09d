/*
 * Writes record files cluster by cluster and keeps their directory and index entries in step. A
 * new handle owns no cluster; the first write takes one from the ring, and each full cluster leads
 * to the next. After each piece of data, the items of the current and the first cluster get the
 * new end, unless the handle is raw. A file is ended by closing, by a restart, by the pack
 * interval or by a full disk, and in the last three cases the same handle goes on as a new file. A
 * handle may own a mirror that receives the same calls.
 */
#include "file/ydt_file_write.h"

#include <algorithm>
#include <cstring>

#include "disk/ydt_buffer.h"
#include "disk/ydt_driver.h"
#include "disk/ydt_rings.h"
#include "file/ydt_dir.h"
#include "file/ydt_index.h"
#include "file/ydt_lock.h"
#include "file/ydt_print.h"
#include "file/ydt_settings.h"
#include "file/ydt_sys.h"
#include "file/ydt_ud_area.h"
#include "file/ydt_work.h"

namespace {

// Failed cluster searches in a row, counted over all handles together; one good search clears it.
uint32_t g_alloc_failures;

bool Writing(const ydt_file_entry* h)
{
    return h->file_flag == YDT_FILE_WRITE;
}

// These stream types get their own first-cluster mark in the index and pass sync 1 with the item
// updates of each write.
bool SecondMode(const ydt_file_entry* h)
{
    return h->stream_type == 3 || h->stream_type == 4;
}

int Disk(const ydt_file_entry* h)
{
    return static_cast<int>(h->driver->disk_no);
}

ydt_time Now()
{
    ydt_time t = 0;
    ydt_time_now(&t);
    return t;
}

// Offset counts from the start of the current cluster. The caller keeps offset + count within the
// cluster, or the data would run into the next one.
int WriteSectors(FILEHANDLE h, uint32_t offset, const uint8_t* buf, uint32_t count)
{
    const ydt_driver* pdp = h->driver;
    uint64_t lba = pdp->start + pdp->data_offset +
                   static_cast<uint64_t>(h->cur_cluster) * pdp->sec_per_clus + offset;
    while (count > 0) {
        uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(count, UINT16_MAX));
        if (bwrite_multi(Disk(h), n, lba, buf) != 0)
            return 4;
        lba += n;
        count -= n;
        buf += static_cast<size_t>(n) * YDT_SECTOR_SIZE;
    }
    return 0;
}

// The stamp is not set here, so the entry must come from ydt_alloc_handle or already be in use.
void ydt_handle_init_write(FILEHANDLE h, uint8_t channel, uint8_t av, uint8_t alarm,
                           uint8_t stream_type, ydt_time t, int driver_type, uint8_t cmprType,
                           uint8_t ext1, uint8_t ext2, uint8_t ext3, FILEHANDLE mirror)
{
    h->hint = 1;
    h->first_cluster = h->end_cluster = h->end_offset = 0;
    h->cur_cluster = h->cur_offset = h->up_cluster = 0;
    h->total_clus_num = h->curr_clus_num = h->cur_valid = 0;
    h->channel = channel;
    h->AV = av;
    h->alarm = alarm;
    h->stream_type = stream_type;
    h->file_flag = YDT_FILE_WRITE;
    h->open_tick = ydt_tick_ms();
    // The work driver is looked up anew on each call, so a file restarted after a driver change
    // lands on the driver that now serves its type.
    h->driver = driver_type >= 0 && driver_type < YDT_DRIVER_TYPES ? g_work_driver[driver_type]
                                                                     : nullptr;
    h->restarted = h->ud_written = h->ud_pending = 0;
    h->clus_time = t;
    h->mirror = mirror;
    h->raw = 0;
    h->cmprType = cmprType;
    h->ext1 = ext1;
    h->ext2 = ext2;
    h->ext3 = ext3;
    h->alarm_bits = 0;
    h->reserved = static_cast<uint32_t>(driver_type);  // the type list of the file
}

// Saves the file's state with time t: the end cluster's item and the first
// item get the end; closing also ends the chain there (down link 0).
int ydt_handle_save(FILEHANDLE h, ydt_time t, bool closing)
{
    // A file that has not taken a cluster yet has nothing to save.
    if (h->first_cluster == 0 || h->driver == nullptr)
        return 0;
    ydt_driver* pdp = h->driver;
    if (h->end_offset == 0 && h->total_clus_num == 0) {
        // No sector reached the disk: the file must not claim its cluster.
        if (!closing)
            return 0;
        // The item written at allocation is replaced by a blank one, which gives the cluster up.
        ydt_dir_item none{};
        return set_dir_item_info(pdp, h->first_cluster, &none, 0) != 0 ? 4 : 0;
    }
    const uint16_t end = static_cast<uint16_t>(h->end_offset);
    int r = closing ? set_dir_last_item(pdp, h->end_cluster, end, t, 0)
                    : set_dir_item_end_time(pdp, h->end_cluster, t, end, 0);
    // In a file of one cluster both calls update the same item. This one runs even when the first
    // has failed, so as much of the end as possible is recorded.
    int r2 = set_dir_first_item(pdp, h->first_cluster, end,
                                static_cast<uint16_t>(h->total_clus_num), t, 0);
    pdp->end_time1 = Now();
    return r != 0 ? 4 : (r2 != 0 ? 4 : 0);
}

// Clearing first_cluster is what makes the next write start a new file with the same channel, type
// and mirror. User data already written or still waiting becomes pending, so that the new file
// gets its own record.
void Reinit(FILEHANDLE h, ydt_time t)
{
    uint8_t ud[12];
    std::memcpy(ud, h->user_data, sizeof ud);
    const uint32_t had_ud = h->ud_written | h->ud_pending;
    ydt_handle_init_write(h, h->channel, h->AV, h->alarm, h->stream_type, t,
                          static_cast<int>(h->reserved), h->cmprType, h->ext1, h->ext2, h->ext3,
                          h->mirror);
    // Makes SetNewClus mark the next first cluster as YDT_DIR_FIRST_RESTART.
    h->restarted = 1;
    if (had_ud) {
        std::memcpy(h->user_data, ud, sizeof ud);
        h->ud_pending = 1;
    }
}

int SetNewClus(FILEHANDLE h, bool may_change_driver = true);

// The disk is full: every file on the driver is ended, the ring moves on
// and the files go on as new files there.
int DiskFull(FILEHANDLE h)
{
    ydt_driver* pdp = h->driver;
    const ydt_time now = Now();
    int r = 0;
    for (int i = 0; i < YDT_MAX_HANDLES; ++i) {
        auto* e = const_cast<ydt_file_entry*>(ydt_handle_at(i));
        if (e->file_flag == YDT_FILE_WRITE && e->driver == pdp) {
            if (ydt_handle_save(e, now, true) != 0)
                r = 4;
            // The mark tells the second loop which files were ended here and have to be restarted.
            e->file_flag = YDT_FILE_SUSPENDED;
        }
    }
    // The ended files are flushed before ydt_driver_change moves the ring on.
    if (sync_dev(static_cast<int>(pdp->disk_no)) != 0)
        r = 4;
    const int disk = static_cast<int>(pdp->disk_no);
    int c = ydt_driver_change(pdp);
    for (int i = 0; i < YDT_MAX_HANDLES; ++i) {
        auto* e = const_cast<ydt_file_entry*>(ydt_handle_at(i));
        // Reinit may give the handle another driver, so the comparison uses the pointer saved at
        // the top.
        if (e->file_flag == YDT_FILE_SUSPENDED && e->driver == pdp)
            Reinit(e, now);
    }
    ydt_event_log("DiskOver", "%d", disk);
    // The files have been restarted by now even when an error is returned, so a later write can go
    // on with them.
    if (r != 0 || c != 0)
        return 4;
    if (h->driver == nullptr)
        return 1;
    return SetNewClus(h, false);  // once: a ring with no free cluster is full
}

// Takes the next cluster of the ring for the handle. Nothing changes in
// the handle unless the new cluster's item and index byte are on the disk.
int SetNewClus(FILEHANDLE h, bool may_change_driver)
{
    ydt_driver* pdp = h->driver;
    if (pdp == nullptr)
        return 1;
    uint32_t c = 0;
    int r = ydt_index_search(pdp, YDT_IS_NEXT_WRITE, pdp->current_cluster, 0, &c, YDT_ANY_CHANNEL);
    // Result 3 means that the ring has no further cluster to write. The retry from DiskFull passes
    // false, which limits the change of driver to one per call.
    if (r == 3)
        return may_change_driver ? DiskFull(h) : 1;
    if (r != 0 || c < pdp->rev_clus || c >= pdp->total_cluster) {
        // The first 32 failures in a row return 4; the 33rd returns 1 and starts the count again.
        if (++g_alloc_failures > 32) {
            g_alloc_failures = 0;
            return 1;
        }
        return 4;
    }
    g_alloc_failures = 0;
    // Without a first cluster this one starts the file. Otherwise it continues it: after cluster
    // 50 with ordinal 0, cluster 51 gets ordinal 1, up link 50 and first cluster 50.
    const bool cont = h->first_cluster != 0;
    const uint32_t ordinal = cont ? h->curr_clus_num + 1 : 0;
    const uint8_t flag = cont ? YDT_DIR_CONT : (h->restarted ? YDT_DIR_FIRST_RESTART : YDT_DIR_FIRST);
    const uint32_t first = cont ? h->first_cluster : c;
    ydt_dir_item item;
    make_dir_item(&item, h->channel, h->AV, h->alarm, h->stream_type, flag, cont ? h->cur_cluster : 0,
                  first, static_cast<uint16_t>(ordinal), 0, h->ext3, h->cmprType);
    uint8_t ib = 0;
    make_index_item(&ib, h->channel, h->alarm,
                    cont ? YDT_INDEX_FREE : (SecondMode(h) ? YDT_INDEX_FIRST2 : YDT_INDEX_FIRST));
    // On a failure the new item is blanked again (in the cache at least),
    // so that a later write-back cannot leave it claiming the file.
    auto undo = [pdp, c]() {
        ydt_dir_item none{};
        set_dir_item_info(pdp, c, &none, 0);
        return 4;
    };
    ydt_clear_clus_marks(pdp, c);
    if (set_dir_item_info(pdp, c, &item, 1) != 0)
        return undo();
    // Only a driver with an extended directory has a place for ext1 and ext2.
    if (pdp->ext_dir_offset != 0) {
        ydt_ext_dir_item ext;
        make_ext_dir_item(&ext, h->ext1, h->ext2);
        if (SET_EXT_DIR_ITEM(pdp, c, &ext, 1) != 0)
            return undo();
    }
    if (set_index_item_info(pdp, c, ib, 1) != 0)
        return undo();
    // The link from the old cluster is set last, so the chain does not lead to a cluster whose own
    // item or index byte failed to be written. On failure the link is opened again, which ends the
    // file at the old cluster.
    if (cont && set_dir_item_down_clus(pdp, h->cur_cluster, c, 1) != 0) {
        set_dir_item_down_clus(pdp, h->cur_cluster, YDT_DOWN_OPEN, 0);
        return undo();
    }
    h->up_cluster = cont ? h->cur_cluster : 0;
    h->cur_cluster = c;
    h->cur_offset = 0;
    h->curr_clus_num = ordinal;
    if (!cont)
        h->first_cluster = c;
    h->cur_dir_info = item;
    h->cur_valid = pdp->sec_per_clus;
    std::memcpy(h->index_entry, &ib, 1);
    h->file_type = item.type_bits >> 5;
    // The handle already stands on the new cluster here, so a 4 from this line does not mean that
    // the cluster was refused.
    return ydt_work_advance(pdp, c) != 0 ? 4 : 0;
}

// A data write into the current cluster failed: the cluster is marked bad
// and dropped from the file, which ends at the cluster before it.
void DropCluster(FILEHANDLE h)
{
    ydt_driver* pdp = h->driver;
    const uint32_t c = h->cur_cluster;
    const uint32_t spc = pdp->sec_per_clus;
    ydt_set_bad_clus(pdp, c);
    ydt_dir_item none{};
    // The failed cluster was the file's first, so nothing of the file is left. The handle returns
    // to having no cluster, and the next write starts the file afresh.
    if (h->curr_clus_num == 0) {
        set_dir_item_info(pdp, c, &none, 1);
        h->first_cluster = h->end_cluster = h->end_offset = 0;
        h->cur_cluster = h->cur_offset = h->up_cluster = 0;
        h->total_clus_num = h->curr_clus_num = h->cur_valid = 0;
        // The record was tied to the dropped first cluster, so it has to be written again for the
        // next one.
        if (h->ud_written) {
            h->ud_written = 0;
            h->ud_pending = 1;
        }
        return;
    }
    // The previous cluster was full, because a new one is taken only at cur_offset >= spc. Its end
    // is therefore the whole cluster size.
    const uint32_t prev = h->up_cluster;
    const ydt_time now = Now();
    set_dir_last_item(pdp, prev, static_cast<uint16_t>(spc), now, 1);
    set_dir_first_item(pdp, h->first_cluster, static_cast<uint16_t>(spc),
                       static_cast<uint16_t>(h->curr_clus_num - 1), now, 1);
    set_dir_item_info(pdp, c, &none, 1);
    h->cur_cluster = h->end_cluster = prev;
    // Standing at the end of a full cluster makes the next write take a fresh one. Dropping
    // ordinal 3 at 2048 sectors per cluster leaves ordinal 2 with offset 2048.
    h->cur_offset = h->end_offset = spc;
    h->curr_clus_num = h->total_clus_num = h->curr_clus_num - 1;
    ydt_dir_item it;
    if (get_dir_item_info(pdp, prev, &it) == 0) {
        h->cur_dir_info = it;
        // A first item keeps a user-data record number in its up link, which must not be taken for
        // a cluster.
        h->up_cluster = it.dir_flag == YDT_DIR_CONT ? it.up_cluster_no : 0;
    }
    h->cur_valid = spc;
}

// Decides whether the file has run long enough to be ended, preferring round clock times. With n =
// 60, a file opened at 10:20 ends at 11:00, after 40 minutes. One opened at 10:40 has only 20
// minutes by then and runs on to 12:00.
bool PackDue(FILEHANDLE h, ydt_time now)
{
    const uint64_t n = g_pack_interval_ms / 60000;
    // An interval below one minute turns packing off.
    if (n == 0)
        return false;
    const uint64_t m = (ydt_tick_ms() - h->open_tick) / 60000u;
    // At one and a half intervals the file ends whatever the clock says. This catches files that
    // had no write in the second tested below.
    if (2 * m >= 3 * n)
        return true;
    if (YDT_TIME_SEC(now) != 0)
        return false;
    const uint32_t minute = YDT_TIME_MIN(now);
    if (2 * m >= n && ((n <= 60 && 60 % n == 0 && minute % n == 0) ||
                       (n > 60 && n % 60 == 0 && minute == 0)))
        return true;
    // An interval that neither divides the hour nor is made of whole hours has no round clock
    // time. With n = 45 the file ends at the first full minute once 45 minutes have passed.
    return 60 % n != 0 && n % 60 != 0 && m >= n;
}

int FileWrite(FILEHANDLE h, const uint8_t* buf, uint32_t n)
{
    if (!h->raw && !Writing(h)) {
        FSError("Invalid file write handle %x, flag %d!!!!!\n",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(h)), h->file_flag);
        return 11;
    }
    if (h->driver == nullptr)
        return 1;
    if (n == 0)
        return 0;
    ydt_time now = Now();
    ydt_driver_clock_check(h->driver, now);
    int r;
    // The first cluster is taken only when data arrives, so a file that is created and closed
    // without a write leaves nothing on the disk.
    if (h->first_cluster == 0) {
        if ((r = SetNewClus(h)) != 0) {
            ydt_dprint("Error %d : set_new_clus(handle)\n", r);
            return r;
        }
        // User data can be stored only once the file has a first cluster. A failure is printed and
        // does not stop the write; ud_pending stays set, and the next new cluster brings another
        // try.
        if (h->ud_pending && (r = _set_file_ud(h, h->user_data)) != 0)
            ydt_dprint("Error %d : _set_file_ud(handle,&pfile->user_data )\n", r);
    }
    while (n > 0) {
        // Read again in each round, because taking a cluster can move the file to another driver.
        ydt_driver* pdp = h->driver;
        const uint32_t spc = pdp->sec_per_clus;
        if (h->cur_offset >= spc) {
            if ((r = SetNewClus(h)) != 0) {
                ydt_dprint("Error %d : set_new_clus(handle)\n", r);
                return r;
            }
            // A full disk may have restarted the file on the next driver.
            if (h->ud_pending && (r = _set_file_ud(h, h->user_data)) != 0)
                ydt_dprint("Error %d : _set_file_ud(handle,&pfile->user_data )\n", r);
            continue;
        }
        const uint32_t k = std::min(n, spc - h->cur_offset);
        // clus_time becomes the time of the write that fills the cluster.
        if (h->cur_offset + n >= spc)
            h->clus_time = now;
        // The data goes out before the items are updated, so these do not count sectors whose
        // write failed.
        if (WriteSectors(h, h->cur_offset, buf, k) != 0) {
            DropCluster(h);
            return 4;
        }
        h->cur_offset += k;
        buf += static_cast<size_t>(k) * YDT_SECTOR_SIZE;
        n -= k;
        // The end moves only when the position has passed it. With 2048 sectors per cluster,
        // ordinal 2 and offset 10 give 4106, which is beyond an end at ordinal 1 and offset 2048,
        // or 4096.
        if (static_cast<uint64_t>(h->curr_clus_num) * spc + h->cur_offset >
            static_cast<uint64_t>(h->total_clus_num) * spc + h->end_offset) {
            h->end_cluster = h->cur_cluster;
            h->end_offset = h->cur_offset;
            h->total_clus_num = h->curr_clus_num;
        }
        if (!h->raw) {
            const int sync = SecondMode(h);
            const uint16_t used = static_cast<uint16_t>(h->cur_offset);
            // The current item gets its own used sectors, while the first item gets the end offset
            // and last ordinal of the whole file.
            if (set_dir_item_end_time(pdp, h->cur_cluster, now, used, sync) != 0 ||
                set_dir_first_item(pdp, h->first_cluster, static_cast<uint16_t>(h->end_offset),
                                   static_cast<uint16_t>(h->total_clus_num), now, sync) != 0)
                return 4;
        }
    }
    if (!h->raw && PackDue(h, now)) {
        FSError("_file_write pack file internal for cur_minute = %d\n",
                static_cast<int>((ydt_tick_ms() - h->open_tick) / 60000u));
        // Suspended only for the save; Reinit sets the flag back to writing, also when the save
        // has failed.
        h->file_flag = YDT_FILE_SUSPENDED;
        r = ydt_handle_save(h, now, true);
        Reinit(h, now);
        if (r != 0)
            return r;
    }
    return 0;
}

// Hands the mirror back for the caller to close, or null when the handle names itself.
FILEHANDLE Free(FILEHANDLE h)
{
    FILEHANDLE mirror = h->mirror;
    h->file_flag = YDT_FILE_FREE;
    h->driver = nullptr;
    h->mirror = nullptr;
    return mirror != h ? mirror : nullptr;
}

}  // namespace

int ydt_set_bad_clus(ydt_driver* pdp, uint32_t clus)
{
    uint8_t b = 0;
    int r = get_index_item_info(pdp, clus, &b);
    if (r != 0)
        return r;
    // Only the bad bit is added, so the channel and the other marks in the index byte are kept.
    b = static_cast<uint8_t>(b | YDT_INDEX_BAD);
    return set_index_item_info(pdp, clus, b, 1);
}

int ydt_file_create(uint8_t channel, uint8_t av, uint8_t alarm, uint8_t stream_type, ydt_time t,
                    int mirror, int driver_type, uint8_t cmprType, uint8_t ext1, uint8_t ext2,
                    uint8_t ext3, FILEHANDLE* out)
{
    if (out == nullptr)
        return 1;
    *out = nullptr;
    FILEHANDLE m = nullptr;
    // The mirror is created on driver type 3 with mirror 0, so it gets no mirror of its own. If
    // that fails, the file is created without one.
    if (mirror && ydt_file_create(channel, av, alarm, stream_type, t, 0, 3, cmprType, ext1, ext2,
                                  ext3, &m) != 0)
        m = nullptr;
    ydt_file_entry* h = ydt_alloc_handle(YDT_FILE_WRITE, driver_type);
    if (h == nullptr) {
        if (m != nullptr)
            ydt_file_close(m);
        return 1;
    }
    ydt_handle_init_write(h, channel, av, alarm, stream_type, t, driver_type, cmprType, ext1, ext2,
                          ext3, m);
    *out = h;
    return 0;
}

int ydt_file_write(FILEHANDLE h, const void* buf, uint32_t sectors)
{
    if (!ydt_handle_valid(h, __LINE__))
        return 11;
    if (buf == nullptr && sectors != 0)
        return 4;
    // The mirror gets the data even when this write fails, so the two can end up with different
    // contents.
    int r = FileWrite(h, static_cast<const uint8_t*>(buf), sectors);
    if (h->mirror != nullptr && h->mirror != h && ydt_handle_valid(h->mirror, __LINE__)) {
        // The mirror's status, unless the file itself failed.
        int m = FileWrite(h->mirror, static_cast<const uint8_t*>(buf), sectors);
        if (r == 0)
            r = m;
    }
    return r;
}

// The handle is freed even when the save or the flush fails, so it must not be used again after an
// error from that point.
int ydt_file_close_write(FILEHANDLE h)
{
    if (!ydt_handle_valid(h, __LINE__))
        return 11;
    if (!Writing(h)) {
        FSWarn("Not a active file handle!!!!!\n");
        return 11;
    }
    int r = 0;
    if (!h->raw && h->driver != nullptr) {
        r = ydt_handle_save(h, Now(), true);
        if (sync_dev(Disk(h)) != 0)
            r = 4;
    }
    // Freeing comes before the mirror is closed, so a mirror that points back at this handle finds
    // it invalid and does not close it again.
    FILEHANDLE mirror = Free(h);
    if (mirror != nullptr && ydt_handle_valid(mirror, __LINE__)) {
        int m = ydt_file_close(mirror);
        if (r == 0)
            r = m;
    }
    return r;
}

int ydt_file_close_all(void)
{
    for (int i = 0; i < YDT_MAX_HANDLES; ++i) {
        auto* e = const_cast<ydt_file_entry*>(ydt_handle_at(i));
        // Closing a handle also closes its mirror, whose entry is then free when the loop reaches
        // it. Entries with an outdated stamp are passed over.
        if (e->file_flag != YDT_FILE_FREE && e->stamp == g_ydt_change_stamp)
            ydt_file_close(e);
    }
    return sync_all() != 0 ? 4 : 0;
}

int _set_file_ud(FILEHANDLE h, const uint8_t* ud)
{
    if (!ydt_handle_valid(h, __LINE__))
        return 11;
    if (!Writing(h) || ud == nullptr)
        return 0;
    // Pending data is passed in as h->user_data itself, and memcpy must not be given overlapping
    // ranges.
    if (ud != h->user_data)
        std::memcpy(h->user_data, ud, sizeof h->user_data);
    if (h->first_cluster == 0) {
        ydt_dprint("user data pending\n");
        h->ud_pending = 1;
        h->ud_written = 0;
        return 0;
    }
    uint32_t index = 0;
    int r = ud_add_item(h->driver, h->first_cluster, h->user_data, &index);
    if (r != 0)
        return r;
    // The first item's up link is set when the file's record is first written; later calls for the
    // same file skip this step.
    if (!h->ud_written && (r = set_dir_item_up_clus(h->driver, h->first_cluster, index, 1)) != 0)
        return r;
    h->ud_pending = 0;
    h->ud_written = 1;
    return 0;
}

int ydt_file_set_user_data(FILEHANDLE h, const uint8_t* ud)
{
    if (!ydt_handle_valid(h, __LINE__))
        return 11;
    // The mirror's result is dropped, and the status returned is that of the file itself.
    if (h->mirror != nullptr && h->mirror != h && ydt_handle_valid(h->mirror, __LINE__))
        _set_file_ud(h->mirror, ud);
    return _set_file_ud(h, ud);
}

int ydt_file_save_at(FILEHANDLE h, ydt_time t)
{
    if (!ydt_handle_valid(h, __LINE__))
        return 11;
    if (!Writing(h))
        return 0;
    if (h->mirror != nullptr && h->mirror != h && ydt_handle_valid(h->mirror, __LINE__))
        ydt_file_save_at(h->mirror, t);
    // Closing is false, so the chain stays open and writing can go on after the save.
    return ydt_handle_save(h, t, false);
}

int ydt_file_restart_at(FILEHANDLE h, ydt_time t)
{
    if (!ydt_handle_valid(h, __LINE__))
        return 11;
    if (!Writing(h))
        return 0;
    if (h->mirror != nullptr && h->mirror != h && ydt_handle_valid(h->mirror, __LINE__))
        ydt_file_restart_at(h->mirror, t);
    int r = ydt_handle_save(h, t, true);
    // The handle is restarted even when the save has failed. The new file takes its first cluster
    // with the next write.
    Reinit(h, t);
    return r;
}

int ydt_file_restart(FILEHANDLE h)
{
    return ydt_file_restart_at(h, Now());
}

int ydt_file_set_alarm(FILEHANDLE h, uint8_t kind)
{
    if (!ydt_handle_valid(h, __LINE__))
        return 11;
    // On a reading handle this call closes it, so the pointer must not be used afterwards.
    if (h->file_flag == YDT_FILE_READ || h->file_flag == YDT_FILE_READ_EX)
        return ydt_file_close(h);
    if (!Writing(h) || h->raw)
        return 0;
    int r = 0;
    if (h->stream_type == 3) {
        // Kind 5 gives 0x20. A kind of 32 or more has no bit and changes nothing in the file.
        const uint32_t bit = kind < 32 ? 1u << kind : 0;
        if (bit != 0 && !(h->alarm_bits & bit)) {
            if (h->first_cluster != 0)
                r = set_dir_ext_alrm(h->driver, h->first_cluster, kind, 1);
            // The bit is noted only after the disk update has worked, so a failed kind can be
            // tried again.
            if (r == 0)
                h->alarm_bits |= bit;
        }
    } else {
        // Kept in the handle as well, so clusters taken later carry the new alarm in their items.
        h->alarm = kind;
        if (h->first_cluster != 0)
            r = set_dir_file_alrm(h->driver, h->first_cluster, kind, 1);
    }
    if (h->mirror != nullptr && h->mirror != h && ydt_handle_valid(h->mirror, __LINE__))
        ydt_file_set_alarm(h->mirror, kind);
    return r == 0 ? 0 : 4;
}

// Overwrites sectors that the file already has, starting at the handle's position. Length and
// directory items stay as they are.
int ydt_file_cover(FILEHANDLE h, const void* buf, uint32_t sectors)
{
    if (!ydt_handle_valid(h, __LINE__))
        return 11;
    if (h->cur_cluster == 0 || h->driver == nullptr)
        return 6;
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    if (p == nullptr && sectors != 0)
        return 4;
    while (sectors > 0) {
        const uint32_t spc = h->driver->sec_per_clus;
        if (h->cur_offset >= h->cur_valid) {
            // The file is not extended: data beyond its last valid sector is refused, while the
            // part before it has already been written.
            if (ydt_item_is_last(&h->cur_dir_info))
                return 2;
            uint32_t next = 0;
            ydt_dir_item it;
            int r = ydt_file_next_cluster(h, h->cur_cluster, &next, &it);
            if (r != 0)
                return r;
            ydt_handle_load_item(h, next, &it);
            continue;
        }
        const uint32_t k = std::min({sectors, h->cur_valid - h->cur_offset, spc});
        if (WriteSectors(h, h->cur_offset, p, k) != 0) {
            // The cluster is marked bad in the index but stays in the file's chain, unlike in
            // DropCluster.
            ydt_set_bad_clus(h->driver, h->cur_cluster);
            return 4;
        }
        h->cur_offset += k;
        p += static_cast<size_t>(k) * YDT_SECTOR_SIZE;
        sectors -= k;
    }
    return 0;
}
