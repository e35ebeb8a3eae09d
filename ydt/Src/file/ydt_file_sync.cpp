/*
 * Turns a handle's position into a moment and places a second handle at that moment on another
 * channel of the same driver. The index gives a cluster of that channel near the source, and a
 * seek by time from there does the rest. The source must be positioned and is not moved.
 */
#include "file/ydt_file_sync.h"

#include <algorithm>

#include "disk/ydt_driver.h"
#include "disk/ydt_rings.h"
#include "file/ydt_index.h"
#include "file/ydt_move.h"
#include "file/ydt_print.h"

ydt_time ydt_file_moment(FILEHANDLE h)
{
    const ydt_dir_item& it = h->cur_dir_info;
    int64_t d = ydt_time_diff(it.end_time, it.start_time);
    // A first item spans the whole file, so its time is shared out by item_num. With 400 seconds
    // and item_num 4, a cluster gets 100, and offset 512 of 2048 adds 25 to the start.
    if (it.dir_flag != YDT_DIR_CONT)
        d /= std::max<uint16_t>(it.item_num, 1);
    d = std::max<int64_t>(d, 1);
    // Taking at least 1 keeps the division below from dividing by zero.
    const uint32_t valid = std::max<uint32_t>(h->cur_valid, 1);
    const int64_t into = d * std::min(h->cur_offset, valid) / valid;
    return ydt_time_add_seconds(it.start_time, static_cast<int32_t>(into));
}

namespace {

bool UsableCluster(const ydt_driver* pdp, uint32_t c)
{
    return c >= pdp->rev_clus && c < pdp->total_cluster;
}

int Sync(FILEHANDLE src, uint8_t ch, FILEHANDLE target)
{
    const ydt_time t = ydt_file_moment(src);
    ydt_driver* pdp = src->driver;
    const uint32_t from = src->cur_cluster;
    uint32_t near = 0;
    bool found = ydt_index_search(pdp, YDT_IS_PREV_CHAN, from, 0, &near, ch) == 0 &&
                 UsableCluster(pdp, near);
    if (found) {
        // Kept only when it is a cluster of a file that goes on.
        ydt_dir_item it;
        found = get_dir_item_info(pdp, near, &it) == 0 && it.dir_flag == YDT_DIR_CONT &&
                it.down_cluster_no != 0;
    }
    // The cluster before the source is preferred, and the one after it is tried only when that one
    // does not serve.
    if (!found)
        found = ydt_index_search(pdp, YDT_IS_NEXT_CHAN, from, 0, &near, ch) == 0 &&
                UsableCluster(pdp, near);
    if (!found)
        return 6;
    ydt_handle_unposition(target);
    target->driver = pdp;
    target->channel = ch;
    int r = ydt_handle_load_cluster(target, near);
    if (r != 0) {
        ydt_handle_unposition(target);
        return r;
    }
    r = ydt_file_moveto_time(target, t);
    if (r != 0)
        ydt_handle_unposition(target);
    return r;
}

}  // namespace

int ydt_file_sync(FILEHANDLE src, uint8_t ch, FILEHANDLE target)
{
    if (!ydt_handle_valid(src, __LINE__) || !ydt_handle_valid(target, __LINE__))
        return 11;
    if (src->cur_cluster == 0 || src->driver == nullptr)
        return 6;
    if (src->channel == ch)
        return 0;
    return Sync(src, ch, target);
}

int fs_file_open_near(FILEHANDLE src, uint8_t ch, FILEHANDLE* out)
{
    if (out == nullptr || !ydt_handle_valid(src, __LINE__))
        return 11;
    *out = nullptr;
    if (src->cur_cluster == 0 || src->driver == nullptr)
        return 6;
    if (src->channel == ch) {
        FSWarn("already at this channel\n");
        return 0;
    }
    ydt_file_entry* e = ydt_alloc_handle(YDT_FILE_READ, 0);
    if (e == nullptr)
        return 1;
    *e = *src;
    e->stamp = g_ydt_change_stamp;
    e->mirror = nullptr;
    // The segment lists stay with the source handle, so the copy must not point at them.
    e->segments = nullptr;
    e->segments_best = nullptr;
    // A copy of a writing handle becomes a reading one. Otherwise closing it would save the
    // source's file.
    if (e->file_flag != YDT_FILE_READ_EX)
        e->file_flag = YDT_FILE_READ;
    int r = Sync(src, ch, e);
    if (r != 0) {
        ydt_file_close(e);
        return r;
    }
    *out = e;
    return 0;
}
