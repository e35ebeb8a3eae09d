/*
 * Reads and changes the per-cluster directory items through the buffer cache. Readers and setters
 * share one path: Locate turns a cluster into a sector and byte offset, then ReadItem copies the
 * item out or ChangeItem edits it in place. A new item starts with an open down link; later
 * setters link it to the next cluster or close it, and the totals of a file go into its first
 * item. The fill functions turn such a first item into the records handed to callers.
 */
#include "file/ydt_dir.h"

#include <cstring>
#include <type_traits>

#include "disk/ydt_buffer.h"
#include "disk/ydt_driver.h"
#include "disk/ydt_io_hooks.h"
#include "file/ydt_print.h"
#include "file/ydt_ud_area.h"

namespace {

// Selects the offset field of the driver and the error behaviour in Locate; both areas use the
// same item addressing.
enum class Area { Dir, Ext };

int Disk(const ydt_driver* pdp)
{
    return static_cast<int>(pdp->disk_no);
}

// Reads the sector that holds the item of clus in an area; the item is at
// *at within it. 0, 5, 4 or 2 as the accessors answer.
int Locate(ydt_driver* pdp, Area area, uint32_t clus, const char* func, buffer_head** out,
           size_t* at)
{
    if (pdp == nullptr)
        return 5;
    uint32_t off = area == Area::Dir ? pdp->dir_offset : pdp->ext_dir_offset;
    if (clus > pdp->total_cluster) {
        if (area == Area::Dir)
            FSError("GET_DIR_ITEM(%d %u %s) failed!!!!!!!!!!!!\n", Disk(pdp), clus, func);
        else
            FSError("GET_EXT_DIR_ITEM(%d %d) failed!!!!!!!!!!!!\n", Disk(pdp),
                    static_cast<int>(clus));
        return 5;
    }
    // An offset of 0 means the partition has no such area. That is an ordinary case for the
    // extended area, hence its own code 2.
    if (off == 0)
        return area == Area::Ext ? 2 : 5;
    // Sixteen items fit in a sector, so cluster 35 is in sector 2 of the area, at byte 3 * 32 =
    // 96. On success the caller owns the buffer and must release it.
    buffer_head* bh = bread(Disk(pdp), pdp->start + off + clus / YDT_DIR_ITEMS_PER_SECTOR);
    if (bh == nullptr) {
        // The code combines partition and error: partition 2 reports 207.
        ydt_report_error(Disk(pdp), static_cast<int>(pdp->part_no) * 100 + 7);
        return 4;
    }
    *out = bh;
    *at = (clus % YDT_DIR_ITEMS_PER_SECTOR) * YDT_DIR_ITEM_SIZE;
    return 0;
}

int ReadItem(ydt_driver* pdp, Area area, uint32_t clus, void* out, const char* func)
{
    buffer_head* bh = nullptr;
    size_t at = 0;
    int r = Locate(pdp, area, clus, func, &bh, &at);
    if (r != 0)
        return r;
    // The copy must be made before brelse, as the buffer may be reused afterwards.
    std::memcpy(out, bh->b_data + at, YDT_DIR_ITEM_SIZE);
    brelse(bh);
    return 0;
}

// Changes the item in the cache, marks its sector dirty and, with sync,
// writes it at once.
template <typename Item, typename Change>
int ChangeItem(ydt_driver* pdp, uint32_t clus, int sync, const char* func, Change change)
{
    // Locate computes offsets in steps of YDT_DIR_ITEM_SIZE, so an item type of another size would
    // overwrite its neighbours.
    static_assert(sizeof(Item) == YDT_DIR_ITEM_SIZE);
    // The item type alone picks the area, so a setter cannot write an extended item into the main
    // directory.
    const Area area = std::is_same_v<Item, ydt_ext_dir_item> ? Area::Ext : Area::Dir;
    buffer_head* bh = nullptr;
    size_t at = 0;
    int r = Locate(pdp, area, clus, func, &bh, &at);
    if (r != 0)
        return r;
    Item item;
    std::memcpy(&item, bh->b_data + at, sizeof item);
    change(&item);
    std::memcpy(bh->b_data + at, &item, sizeof item);
    // Without sync the change stays in the cache as a dirty sector. With sync a write error
    // returns 4, although the cached item has already been changed.
    bh->b_dirt = 1;
    r = sync ? sync_buffer(bh) : 0;
    brelse(bh);
    return r == 0 ? 0 : 4;
}

// Counter of files started within the same clock second.
ydt_time g_repeat_second = 0;
// Being 8 bits wide, the count wraps from 255 to 0.
uint8_t g_repeat_count = 0;

}  // namespace

uint32_t ydt_dir_length_kb(const ydt_dir_item* first, uint32_t sec_per_clus)
{
    // Sectors used never exceed one cluster, whatever the item says.
    uint32_t used = first->sectors_used < sec_per_clus ? first->sectors_used : sec_per_clus;
    // item_num counts the full clusters before the last one. With item_num 3, 1024 sectors per
    // cluster and 100 used, this gives 3172 sectors, or 1586 KB. The product is taken in 64 bits
    // so that it cannot overflow.
    uint64_t sectors = static_cast<uint64_t>(first->item_num) * sec_per_clus + used;
    return static_cast<uint32_t>(sectors / 2);
}

int get_dir_item_info(ydt_driver* pdp, uint32_t clus, ydt_dir_item* out)
{
    return ReadItem(pdp, Area::Dir, clus, out, "get_dir_item_info");
}

int get_dir_item_time(ydt_driver* pdp, uint32_t clus, ydt_time* out)
{
    ydt_dir_item it;
    int r = ReadItem(pdp, Area::Dir, clus, &it, "get_dir_item_time");
    if (r == 0)
        *out = it.start_time;
    return r;
}

int get_dir_item_time1(ydt_driver* pdp, uint32_t clus, ydt_time* out)
{
    ydt_dir_item it;
    int r = ReadItem(pdp, Area::Dir, clus, &it, "get_dir_item_time1");
    if (r != 0)
        return r;
    uint32_t down = it.down_cluster_no;
    // Only a real link is followed; 0 ends the chain and YDT_DOWN_OPEN marks a cluster still being
    // written.
    if (down != 0 && down != YDT_DOWN_OPEN && down <= pdp->total_cluster) {
        ydt_dir_item next;
        r = ReadItem(pdp, Area::Dir, down, &next, "get_dir_item_time1");
        if (r == 0)
            *out = next.start_time;
        return r;
    }
    // A new item has equal start and end times, so a cluster just opened reports an end one second
    // after its start.
    ydt_time end = it.end_time;
    if (end <= it.start_time)
        end = ydt_time_add_seconds(it.start_time, 1);
    *out = end;
    return 0;
}

// Replaces all 32 bytes, links included, so a caller changing one field must read the item first.
int set_dir_item_info(ydt_driver* pdp, uint32_t clus, const ydt_dir_item* item, int sync)
{
    return ChangeItem<ydt_dir_item>(pdp, clus, sync, "set_dir_item_info",
                      [item](auto* it) { std::memcpy(it, item, YDT_DIR_ITEM_SIZE); });
}

int set_dir_item_down_clus(ydt_driver* pdp, uint32_t clus, uint32_t next, int sync)
{
    // Written at once only when the next item's sector is another one; the
    // writer's next step writes that sector otherwise. Marked dirty always.
    bool apart = clus / YDT_DIR_ITEMS_PER_SECTOR != next / YDT_DIR_ITEMS_PER_SECTOR;
    // Clusters 5 and 6 share a sector, so this write is left to the next step; 15 and 16 do not,
    // so it happens here when sync is set.
    return ChangeItem<ydt_dir_item>(pdp, clus, sync && apart, "set_dir_item_down_clus",
                      [next](ydt_dir_item* it) { it->down_cluster_no = next; });
}

int set_dir_item_up_clus(ydt_driver* pdp, uint32_t clus, uint32_t prev, int sync)
{
    return ChangeItem<ydt_dir_item>(pdp, clus, sync, "set_dir_item_up_clus",
                      [prev](ydt_dir_item* it) { it->up_cluster_no = prev; });
}

// Closes the chain: the down link goes from open, or from a cluster no longer used, to 0.
int set_dir_last_item(ydt_driver* pdp, uint32_t clus, uint16_t sectors, ydt_time end, int sync)
{
    return ChangeItem<ydt_dir_item>(pdp, clus, sync, "set_dir_last_item", [=](ydt_dir_item* it) {
        it->end_time = end;
        it->sectors_used = sectors;
        it->down_cluster_no = 0;
    });
}

// Ends the chain but keeps the end time and sector count already in the item.
int set_dir_last_item1(ydt_driver* pdp, uint32_t clus, int sync)
{
    return ChangeItem<ydt_dir_item>(pdp, clus, sync, "set_dir_last_item1",
                      [](ydt_dir_item* it) { it->down_cluster_no = 0; });
}

// Stores the totals that ydt_dir_length_kb reads: count is the number of clusters before the last,
// and sectors is the fill of the last one. The down link is not touched, so the chain stays
// intact.
int set_dir_first_item(ydt_driver* pdp, uint32_t first, uint16_t sectors, uint16_t count,
                       ydt_time end, int sync)
{
    return ChangeItem<ydt_dir_item>(pdp, first, sync, "set_dir_first_item", [=](ydt_dir_item* it) {
        it->end_time = end;
        it->sectors_used = sectors;
        it->item_num = count;
    });
}

// Leaves the down link alone, so an open cluster stays open while its end time and fill move on.
int set_dir_item_end_time(ydt_driver* pdp, uint32_t clus, ydt_time end, uint16_t sectors,
                          int sync)
{
    return ChangeItem<ydt_dir_item>(pdp, clus, sync, "set_dir_item_end_time", [=](ydt_dir_item* it) {
        it->end_time = end;
        it->sectors_used = sectors;
    });
}

int set_dir_file_alrm(ydt_driver* pdp, uint32_t clus, uint8_t alarm, int sync)
{
    return ChangeItem<ydt_dir_item>(pdp, clus, sync, "set_dir_file_alrm",
                      [alarm](ydt_dir_item* it) { it->alarm = alarm; });
}

int GET_EXT_DIR_ITEM(ydt_driver* pdp, uint32_t clus, ydt_ext_dir_item* out)
{
    return ReadItem(pdp, Area::Ext, clus, out, "GET_EXT_DIR_ITEM");
}

int SET_EXT_DIR_ITEM(ydt_driver* pdp, uint32_t clus, const ydt_ext_dir_item* item, int sync)
{
    return ChangeItem<ydt_ext_dir_item>(pdp, clus, sync, "SET_EXT_DIR_ITEM",
                      [item](auto* it) { std::memcpy(it, item, YDT_DIR_ITEM_SIZE); });
}

int set_dir_ext_alrm(ydt_driver* pdp, uint32_t clus, uint32_t bit, int sync)
{
    // Bits accumulate, so earlier events stay set. The modulo keeps the shift within 32 bits: bit
    // 35 sets bit 3.
    return ChangeItem<ydt_ext_dir_item>(pdp, clus, sync, "set_dir_ext_alrm", [bit](ydt_ext_dir_item* it) {
        it->event_mask |= 1u << (bit % 32);
    });
}

void make_dir_item(ydt_dir_item* item, uint8_t channel, uint8_t av, uint8_t alarm,
                   uint8_t stream_type, uint8_t dir_flag, uint32_t up, uint32_t first,
                   uint16_t item_num, uint16_t writer_word, uint8_t writer_field,
                   uint8_t cmprType)
{
    ydt_time now = 0;
    ydt_time_now(&now);
    // item_num 0 marks the start of a file. Two files started in the same second get repeat
    // numbers 0 and 1; items with another item_num take the counter as it stands.
    if (item_num == 0) {
        if (now == g_repeat_second) {
            ++g_repeat_count;
        } else {
            g_repeat_second = now;
            g_repeat_count = 0;
        }
    }
    std::memset(item, 0, sizeof *item);
    item->alarm = alarm;
    item->dir_flag = dir_flag;
    item->item_num = item_num;
    item->up_cluster_no = up;
    item->down_cluster_no = YDT_DOWN_OPEN;
    item->start_time = now;
    item->end_time = now;
    item->writer_word = writer_word;
    item->first_cluster_no = first;
    // cmprType 2 with writer field 1 gives 2 | 8 = 10. Bits 5 to 7 stay 0, so a new item is not
    // locked.
    item->type_bits = static_cast<uint8_t>((cmprType & 7) | ((writer_field & 3) << 3));
    item->stream_type = stream_type;
    item->repeat_no = g_repeat_count;
    // Channel 5 with AV 3 gives 23. Six bits remain for the channel, so 63 is the highest that
    // survives.
    item->chan_av = static_cast<uint8_t>((channel << 2) | (av & 3));
}

void make_ext_dir_item(ydt_ext_dir_item* item, uint8_t b0, uint8_t b1)
{
    std::memset(item, 0, sizeof *item);
    item->ch[0] = b0;
    item->ch[1] = b1;
}

int fill_file_info(ydt_driver* pdp, uint32_t clus, ydt_file_info* out)
{
    ydt_dir_item it;
    int r = get_dir_item_info(pdp, clus, &it);
    if (r != 0)
        return r;
    out->channel = ydt_dir_channel(&it);
    out->alarm = it.alarm;
    out->cmprType = it.type_bits & 7;
    out->av = ydt_dir_av(&it);
    out->stream_type = it.stream_type;
    out->repeat_no = it.repeat_no;
    out->start_time = it.start_time;
    out->end_time = it.end_time;
    out->length_kb = ydt_dir_length_kb(&it, pdp->sec_per_clus);
    out->disk_no = pdp->disk_no;
    out->part_no = pdp->part_no;
    out->first_cluster = it.first_cluster_no;
    out->up_cluster = it.up_cluster_no;
    // User data is looked up only when one of the two low alarm bits is set. A failed lookup is
    // not an error and leaves user_data as the caller passed it.
    if ((it.alarm & 3) != 0) {
        uint8_t ud[12];
        if (ud_get_item(pdp, it.up_cluster_no, it.first_cluster_no, ud) == 0)
            std::memcpy(out->user_data, ud, sizeof ud);
    }
    return 0;
}

int fill_file_info_v2(ydt_driver* pdp, uint32_t clus, ydt_file_info_v2* out)
{
    ydt_dir_item it;
    int r = get_dir_item_info(pdp, clus, &it);
    if (r != 0)
        return r;
    out->channel = ydt_dir_channel(&it);
    out->alarm = it.alarm;
    out->av = ydt_dir_av(&it);
    out->repeat_no = it.repeat_no;
    out->disk_no = static_cast<uint8_t>(pdp->disk_no);
    out->part_no = static_cast<uint8_t>(pdp->part_no);
    out->cmprType = it.type_bits & 7;
    // Moves file_type from bits 5-7 to bits 4-6: type bits 0x40 with stream type 1 give 0x21.
    out->type_stream = static_cast<uint8_t>(((it.type_bits >> 5) << 4) | (it.stream_type & 15));
    out->start_time = it.start_time;
    out->end_time = it.end_time;
    out->length_kb = ydt_dir_length_kb(&it, pdp->sec_per_clus);
    out->up_cluster = it.up_cluster_no;
    out->first_cluster = it.first_cluster_no;
    // This placeholder remains when the extended item cannot be read, for example on a partition
    // without that area; the call still succeeds.
    out->ext_ch[0] = '?';
    out->ext_ch[1] = 0;
    out->writer_field = (it.type_bits >> 3) & 3;
    ydt_ext_dir_item ext;
    if (GET_EXT_DIR_ITEM(pdp, clus, &ext) == 0) {
        out->ext_ch[0] = ext.ch[0];
        out->ext_ch[1] = ext.ch[1];
        out->event_mask = ext.event_mask;
    }
    return 0;
}
