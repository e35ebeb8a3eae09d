// Mounts a small YDT partition whose parameter block, collision sector,
// cluster index and directory sectors come from the input, then searches
// it, opens every file found, reads it, seeks in it by length and time,
// moves to other files and channels, and lists it.
//
// Input: byte 0 flags (bit 0: a clock collision at cluster 10), byte 1 the
// channel searched, byte 2 a time shift in minutes; then records of one
// selector byte and up to 512 bytes that replace a sector: 0 the parameter
// block, 1 the collision sector, 2 the index sector, 3-19 a directory
// sector.
//
// Checked beyond the sanitizers: no handle stays open, a handle never
// stands past the end of its file, and nothing is written to a partition
// that was closed cleanly.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "disk/ydt_buffer.h"
#include "disk/ydt_driver.h"
#include "disk/ydt_fs_init.h"
#include "disk/ydt_layout.h"
#include "file/ydt_dir.h"
#include "file/ydt_file.h"
#include "file/ydt_file_sync.h"
#include "file/ydt_index.h"
#include "file/ydt_listings.h"
#include "file/ydt_move.h"
#include "file/ydt_navigate.h"
#include "file/ydt_record_path.h"
#include "file/ydt_search.h"
#include "storage/IdePort.h"
#include "FuzzDevice.h"

namespace {

// The directory has 17 sectors, which puts the index at 2065, the data at 2074 and the partition's
// end at 4122. All 256 index bytes fit into one sector.
constexpr uint32_t kTotal = 256, kSpc = 8, kRev = 4, kDir = 2048;
constexpr uint32_t kDirSectors = kTotal / 16 + 1;
constexpr uint32_t kIndex = kDir + kDirSectors;
constexpr uint32_t kData = kIndex + 1 + 8;
constexpr uint64_t kPart = kData + static_cast<uint64_t>(kTotal) * kSpc;

// Writes the item and the matching index byte in one go. The byte is the item's channel bits plus
// 2 for the head of a file, so the search by index and the walk through the directory meet the
// same files.
void PutItem(FuzzDevice& dev, uint32_t clus, const ydt_dir_item& it)
{
    std::memcpy(dev.At(kDir + clus / 16).data() + (clus % 16) * 32, &it, 32);
    dev.At(kIndex)[clus] = static_cast<uint8_t>(it.chan_av & ~3u) | (it.dir_flag == 2 ? 2 : 0);
}

// Builds a closed file with secs seconds per cluster. The head's end time spans the whole file and
// the others hold only their own part: with 7 clusters of 30 seconds the head ends at 210 and the
// next item runs from 30 to 60.
void Chain(FuzzDevice& dev, uint32_t first, uint32_t n, uint8_t ch, ydt_time t0, int secs)
{
    for (uint32_t i = 0; i < n; ++i) {
        ydt_dir_item it{};
        it.dir_flag = i == 0 ? 2 : 1;
        it.item_num = static_cast<uint16_t>(i == 0 ? n - 1 : i);
        it.up_cluster_no = i == 0 ? 0 : first + i - 1;
        it.down_cluster_no = i + 1 < n ? first + i + 1 : 0;
        it.start_time = ydt_time_add_seconds(t0, static_cast<int32_t>(i) * secs);
        it.end_time = ydt_time_add_seconds(t0, static_cast<int32_t>(i == 0 ? n : i + 1) * secs);
        it.sectors_used = 5;
        it.first_cluster_no = first;
        it.stream_type = 1;
        it.chan_av = static_cast<uint8_t>(ch << 2 | 1);
        PutItem(dev, first + i, it);
    }
}

const ydt_time kT0 = ydt_time_make(2026, 3, 5, 10, 0, 0);

void Build(FuzzDevice& dev, uint8_t flags)
{
    ydt_make_header(dev.At(0).data(), 0);
    for (uint64_t at : {uint64_t{YDT_PTABLE_SECTOR}, uint64_t{YDT_PTABLE_SECTOR + YDT_COPY_DISTANCE}}) {
        std::vector<uint8_t>& t = dev.At(at);
        ydt_ptable_make_header(t.data());
        ydt_ptable_set_entry(t.data(), 0, 0, kPart);
        for (int i = 1; i < 4; ++i)
            ydt_ptable_clear_entry(t.data(), i);
    }
    ydt_pdp_block b{};
    b.status = YDT_STATUS_CLEAN;
    b.cycle_flag = 1;
    b.start_time1 = kT0;
    b.end_time1 = ydt_time_add_seconds(kT0, 3600);
    b.current_cluster = 20;
    b.sector_size = 512;
    b.sec_per_clus = kSpc;
    b.rev_clus = kRev;
    b.index_offset = kIndex;
    b.temp_off = YDT_PDP_SECTOR;
    b.dir_offset = kDir;
    b.data_offset = kData;
    b.total_cluster = kTotal;
    b.collision_offset = YDT_COLL_SECTOR;
    b.magic = YDT_MAGIC;
    // The collision entry has to go with the start time of the file at cluster 10 below: with the
    // bit set that file starts 1800 seconds before kT0, although it follows files that start
    // later.
    if (flags & 1) {
        b.collision_count = 1;
        b.collision_index = 1;
        uint32_t coll = 10;
        std::memcpy(dev.At(YDT_COLL_SECTOR).data(), &coll, 4);
    }
    ydt_pdp_block_put(dev.At(YDT_PDP_SECTOR).data(), &b);
    for (uint32_t c = 0; c < kRev; ++c) {
        ydt_dir_item it{};
        it.dir_flag = 0xFE;
        std::memcpy(dev.At(kDir + c / 16).data() + (c % 16) * 32, &it, 32);
        dev.At(kIndex)[c] = 3;
    }
    // Channel 0 gets two files, channels 1 and 2 one each, and channel 3 none. Without the
    // collision bit they start at 0, 60, 600 and 900 seconds, and the last one ends at cluster 20,
    // the current cluster.
    Chain(dev, 4, 3, 0, kT0, 60);
    Chain(dev, 7, 3, 1, ydt_time_add_seconds(kT0, 60), 60);
    Chain(dev, 10, 4, 0, ydt_time_add_seconds(kT0, flags & 1 ? -1800 : 600), 60);
    Chain(dev, 14, 7, 2, ydt_time_add_seconds(kT0, 900), 30);
}

uint64_t Target(uint8_t sel)
{
    // Selectors 3 to 19 reach all 17 directory sectors; larger values wrap round, so 20 is the
    // parameter block again.
    sel %= 20;
    if (sel == 0)
        return YDT_PDP_SECTOR;
    if (sel == 1)
        return YDT_COLL_SECTOR;
    if (sel == 2)
        return kIndex;
    return kDir + (sel - 3);
}

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// The handle stands inside its file.
void CheckPlace(FILEHANDLE h)
{
    uint32_t at = 0;
    // The position itself isn't checked; the call is made to run the tell code at each place that
    // the handle reaches.
    ydt_file_tell(h, &at);
    ydt_dir_item first;
    // A handle without a cluster, or whose first item can't be read, has no place to compare, so
    // the check is skipped.
    if (h->cur_cluster == 0 || get_dir_item_info(h->driver, h->first_cluster, &first) != 0)
        return;
    Check(h->cur_offset <= h->cur_valid && h->cur_valid <= h->driver->sec_per_clus);
}

// Takes one found file through reading, seeking and moving, with a check of the place after most
// steps. Results of the moves are ignored on purpose, because a move that fails must also leave
// the handle inside its file.
void ExerciseFile(const ydt_file_info_v2& f, uint8_t shift)
{
    FILEHANDLE h = nullptr;
    if (ydt_file_open(&h, 0, 0) != 0)
        return;
    if (ydt_file_goto_clus(h, f.disk_no, f.part_no, f.first_cluster) == 0) {
        std::vector<uint8_t> buf(16 * 512);
        // A read of 13 sectors is longer than a cluster of 8, so one read has to go on into
        // another cluster. The buffer holds 16 sectors, the largest read made here.
        for (int i = 0; i < 40 && ydt_file_read(h, buf.data(), 13) == 0; ++i)
            CheckPlace(h);
        // The positions lie around the first cluster's edge at 8, at the file's length, where one
        // KB is two sectors, and far past the end.
        for (uint32_t p : {0u, 7u, 8u, 9u, 17u, f.length_kb * 2, 0xFFFFFFFFu}) {
            ydt_file_moveto_len(h, p);
            CheckPlace(h);
        }
        // Goes from 10 minutes before kT0 to 39 after it in steps of 7, so the times fall before,
        // between, inside and after the built files. The read after each seek starts from the new
        // place.
        for (int m = -10; m < 40; m += 7) {
            ydt_file_moveto_time(h, ydt_time_add_seconds(kT0, m * 60 + shift));
            CheckPlace(h);
            ydt_file_read(h, buf.data(), 16);
            CheckPlace(h);
        }
        char path[96];
        ydt_record_path(h, path, sizeof path);
        uint32_t rate = 0;
        ydt_file_rate(h, 100, 2, &rate);
        for (int i = 0; i < 3; ++i) {
            ydt_file_next(h, 0xFFFFFFFFu, 51);
            CheckPlace(h);
        }
        ydt_file_next_repeat(h, 0xFFFFFFFFu, 51);
        // Channel 3 has no built file, so a shift such as 3 asks for a channel with nothing to
        // switch to.
        ydt_file_switch_channel(h, static_cast<uint8_t>(shift % 4), 0xFFFFFFFFu, 51);
        CheckPlace(h);
        ydt_file_at_time(h, f.channel, ydt_time_add_seconds(kT0, shift * 30), 0xFFFFFFFFu, 51);
        CheckPlace(h);
        FILEHANDLE near = nullptr;
        // The second handle is independent of h and needs its own close, or the handle count at
        // the end would not be 0.
        if (fs_file_open_near(h, static_cast<uint8_t>((f.channel + 1) % 3), &near) == 0 &&
            near != nullptr) {
            CheckPlace(near);
            ydt_file_read(near, buf.data(), 9);
            ydt_file_close(near);
        }
    }
    // Also reached when the move to the cluster fails, because the handle is open by then.
    ydt_file_close(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t flags = data[0], ch = data[1] % 4, shift = data[2];
    auto dev = std::make_shared<FuzzDevice>((kPart + 64) * 512);
    Build(*dev, flags);
    size_t at = 3;
    while (at < size) {
        uint8_t sel = data[at++];
        size_t n = std::min<size_t>(size - at, 512);
        std::memcpy(dev->At(Target(sel)).data(), data + at, n);
        at += n;
    }
    std::memcpy(dev->At(0).data(), "YDT", 3);

    ide_init_devices({dev}, true);
    std::memset(g_disk_hw, 0, sizeof g_disk_hw);
    std::memset(g_part_key_param, 0, sizeof g_part_key_param);
    std::memset(g_disk_cap_override, 0, sizeof g_disk_cap_override);
    int n = 0;
    ydt_file_sys_init(&n, 0);
    // Read directly after the mount: one driver with another status is enough to drop the check on
    // writes at the end.
    bool clean = true;
    for (const ydt_driver& d : g_driver)
        if (d.type != YDT_DRIVER_FREE && d.status != YDT_STATUS_CLEAN)
            clean = false;
    // Pushes out what the mount left in the buffers before the counter is reset, so that only
    // writes caused by the searches and reads are counted.
    sync_all();
    dev->writes = 0;

    // The shift moves the start of the interval from two hours before kT0 up to 8100 seconds after
    // it. Above 240 the start passes b, and the first search gets a reversed interval.
    const ydt_time a = ydt_time_add_seconds(kT0, -7200 + shift * 60);
    const ydt_time b = ydt_time_add_seconds(kT0, 7200);
    std::vector<ydt_file_info_v2> found(64);
    for (uint8_t c : {ch, uint8_t{255}}) {
        // count is the room on entry and the number found on return, so it is set again before
        // every call.
        uint32_t count = static_cast<uint32_t>(found.size());
        ydt_search_files(c, a, b, &count, found.data(), 0xFFFFFFFFu, 0, 51, 2);
        Check(count <= found.size());
        for (uint32_t i = 0; i < count; ++i)
            ExerciseFile(found[i], shift);
        count = static_cast<uint32_t>(found.size());
        // Swaps the two times, which gives a reversed interval for shifts below 240.
        ydt_search_files(c, b, a, &count, found.data(), 1, flags >> 4 & 1, 51, 2);
        Check(count <= found.size());
        count = 0;
        // Asks with no room and no buffer, the case of a caller that passes a count of 0.
        ydt_search_files(c, a, b, &count, nullptr, 0xFFFFFFFFu, 0, 51, 2);
        std::vector<ydt_file_info> all(8);
        count = 8;
        ydt_search_files_all(c, a, b, &count, all.data(), 0xFFFFFFFFu, 0, 51, 2);
        Check(count <= all.size());
        ydt_query_kinds(c, a, b, 0xFFFFFFFFu, 51);
    }
    ydt_find_first_file(64, a, b, 0xFFFFFFFFu, 35);
    ydt_find_first_file_of(ch, a, b, 0xFFFFFFFFu, 35);
    uint8_t cards[24];
    std::memset(cards, 0xFF, sizeof cards);
    cards[10] = ch;
    uint32_t count = 4;
    ydt_file_info info[4];
    fs_file_ud_list_ex(a, b, cards, 2, &count, info);

    for (ydt_driver& d : g_driver) {
        if (d.type == YDT_DRIVER_FREE)
            continue;
        ydt_list_files(&d, 0, 64);
        ydt_list_files_of_channel(&d, ch, 0, 64);
        // Gives clusters 5 to 36, which lie partly in the built files and partly behind them.
        ydt_print_cluster(&d, 5 + shift % 32);
    }
    Check(ydt_handles_in_use() == 0);
    // Both parts are needed: a change that is still in a buffer would not have raised the device's
    // write count yet.
    if (clean)
        Check(dev->writes == 0 && ydt_buffer_dirty_count(0) == 0);
    ide_close_all();
    return 0;
}
