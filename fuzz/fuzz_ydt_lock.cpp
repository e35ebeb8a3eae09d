// Mounts a small YDT partition with lock and mark areas whose parameter
// block, special-file items, mark items, mark index, mark blocks and
// directory sectors come from the input, then locks, unlocks and marks
// files on it, lists them and writes a new file over the ring.
//
// Input: byte 0 the cluster to work on (4 + value % 32), byte 1 a mark
// time; then records of one selector byte and up to 512 bytes that replace
// a sector: 0 the parameter block, 1-4 special-file sectors, 5-8 mark-file
// sectors, 9 the mark index, 10-13 mark-block sectors, 14-30 a directory
// sector.
//
// Checked beyond the sanitizers: every write lands inside the partition
// and below its end, and no handle stays open.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "FuzzDevice.h"
#include "disk/ydt_buffer.h"
#include "disk/ydt_driver.h"
#include "disk/ydt_fs_init.h"
#include "disk/ydt_layout.h"
#include "file/ydt_delete.h"
#include "file/ydt_dir.h"
#include "file/ydt_file.h"
#include "file/ydt_file_write.h"
#include "file/ydt_lock.h"
#include "storage/IdePort.h"

namespace {

// The areas follow one another in this order: directory at 2048, index, lock area, mark area, mark
// index, mark blocks, data. A change to one size moves everything behind it. With these values the
// index is at sector 2065, the lock area at 2074, the mark area at 2138, the mark index at 2202,
// the data at 2331 and the partition ends at 4379.
constexpr uint32_t kTotal = 256, kSpc = 8, kRev = 4, kDir = 2048;
constexpr uint32_t kDirSectors = kTotal / 16 + 1;
constexpr uint32_t kIndex = kDir + kDirSectors;
constexpr uint32_t kLock = kIndex + 1 + 8;
constexpr uint32_t kMark = kLock + 64;
constexpr uint32_t kMarkIndex = kMark + 64;
constexpr uint32_t kMarkBlock = kMarkIndex + 1;
constexpr uint32_t kData = kMarkBlock + 8 * 16;
constexpr uint64_t kPart = kData + static_cast<uint64_t>(kTotal) * kSpc;

// Traps instead of using assert, so a failed check stops the run in builds with NDEBUG as well.
void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// Writes one closed file of n clusters as a linked run. The head has dir_flag 2, the number of its
// followers in item_num and an end time that covers the whole file, while each follower holds its
// position and its own minute. For first 4 and n 3, item 4 has item_num 2 and ends at 180 seconds,
// item 5 spans 60 to 120, and item 6 links down to 0.
void Chain(FuzzDevice& dev, uint32_t first, uint32_t n, uint8_t ch, ydt_time t0)
{
    for (uint32_t i = 0; i < n; ++i) {
        ydt_dir_item it{};
        it.dir_flag = i == 0 ? 2 : 1;
        it.item_num = static_cast<uint16_t>(i == 0 ? n - 1 : i);
        it.up_cluster_no = i == 0 ? 0 : first + i - 1;
        it.down_cluster_no = i + 1 < n ? first + i + 1 : 0;
        it.start_time = ydt_time_add_seconds(t0, static_cast<int32_t>(i) * 60);
        it.end_time = ydt_time_add_seconds(t0, static_cast<int32_t>(i == 0 ? n : i + 1) * 60);
        it.sectors_used = 5;
        it.first_cluster_no = first;
        it.stream_type = 1;
        it.chan_av = static_cast<uint8_t>(ch << 2 | 1);
        const uint32_t c = first + i;
        // A directory sector holds 16 items of 32 bytes, so cluster 20 is at byte 128 of the
        // second sector.
        std::memcpy(dev.At(kDir + c / 16).data() + (c % 16) * 32, &it, 32);
        dev.At(kIndex)[c] = static_cast<uint8_t>(ch << 2 | (i == 0 ? 2 : 0));
    }
}

const ydt_time kT0 = ydt_time_make(2026, 3, 5, 10, 0, 0);

void Build(FuzzDevice& dev)
{
    ydt_make_header(dev.At(0).data(), 0);
    // The table is written twice, YDT_COPY_DISTANCE apart, with the same contents in both copies.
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
    b.current_cluster = 200;
    b.sector_size = 512;
    b.sec_per_clus = kSpc;
    b.rev_clus = kRev;
    b.index_offset = kIndex;
    b.temp_off = YDT_PDP_SECTOR;
    b.dir_offset = kDir;
    b.data_offset = kData;
    b.total_cluster = kTotal;
    b.collision_offset = YDT_COLL_SECTOR;
    b.lock_file_info_off = kLock;
    b.mark_file_info_off = kMark;
    b.mark_index_offset = kMarkIndex;
    b.mark_block_offset = kMarkBlock;
    b.magic = YDT_MAGIC;
    ydt_pdp_block_put(dev.At(YDT_PDP_SECTOR).data(), &b);
    std::memset(dev.At(kMarkIndex).data(), 0xFF, 512);
    // The first kRev clusters are marked as reserved in the directory and in the index alike; the
    // files begin at cluster 4.
    for (uint32_t c = 0; c < kRev; ++c) {
        ydt_dir_item it{};
        it.dir_flag = 0xFE;
        std::memcpy(dev.At(kDir + c / 16).data() + (c % 16) * 32, &it, 32);
        dev.At(kIndex)[c] = 3;
    }
    // Twelve files of three clusters fill clusters 4 to 39 on channels 0 to 2 in turn. Each lasts
    // 180 seconds and starts 200 seconds after the one before, so the last ends at 2380 seconds,
    // inside the hour that the parameter block states.
    for (uint32_t k = 0; k < 12; ++k)
        Chain(dev, 4 + 3 * k, 3, static_cast<uint8_t>(k % 3), ydt_time_add_seconds(kT0, 200 * k));
}

// Maps a selector to its sector after reducing it modulo 31, so each byte value is usable.
// Selectors 10 to 13 hit the first sector of four successive mark blocks, which are 16 sectors
// apart, and 14 to 30 cover all 17 directory sectors. Sector 0, the partition table and the
// cluster index can't be replaced.
uint64_t Target(uint8_t sel)
{
    sel %= 31;
    if (sel == 0)
        return YDT_PDP_SECTOR;
    if (sel <= 4)
        return kLock + sel - 1;
    if (sel <= 8)
        return kMark + sel - 5;
    if (sel == 9)
        return kMarkIndex;
    if (sel <= 13)
        return kMarkBlock + (sel - 10) * 16;
    return kDir + (sel - 14);
}

// Repeats the call with the same request for as long as it answers 1. The limit of 64 calls ends
// the loop even if damaged metadata keeps that answer coming.
int RunLock(uint8_t op, uint32_t first)
{
    ydt_lock_req req{};
    req.op = op;
    req.start = 1;
    req.first_cluster = first;
    int r = 0;
    for (int calls = 0; calls < 64 && (r = ydt_lock_file(&req)) == 1; ++calls) {
    }
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // Gives clusters 4 to 35, all inside the built files but not always a head: a first byte of 1
    // gives cluster 5, the second cluster of the first file.
    const uint32_t clus = 4 + data[0] % 32;
    const uint8_t when = data[1];
    // The device has 64 sectors more than the partition, which leaves room behind its end for the
    // maxWrite check to notice a stray write.
    auto dev = std::make_shared<FuzzDevice>((kPart + 64) * 512);
    Build(*dev);
    size_t at = 2;
    while (at < size) {
        uint8_t sel = data[at++];
        // The cap keeps a record inside its 512-byte sector, and a shorter one leaves the rest of
        // the built sector in place. An input of 600 bytes gives one record of 512 bytes and one
        // of 84.
        size_t n = std::min<size_t>(size - at, 512);
        std::memcpy(dev->At(Target(sel)).data(), data + at, n);
        at += n;
    }

    ide_init_devices({dev}, true);
    // These tables are globals and the fuzzer runs many inputs in one process, so they are zeroed
    // to keep one run from affecting the next.
    std::memset(g_disk_hw, 0, sizeof g_disk_hw);
    std::memset(g_part_key_param, 0, sizeof g_part_key_param);
    std::memset(g_disk_cap_override, 0, sizeof g_disk_cap_override);
    int n = 0;
    ydt_file_sys_init(&n, 0);

    // A damaged parameter block may leave no driver; the closing checks below still run then.
    if (ydt_driver* pdp = get_pdp(0, 0)) {
        ydt_special_item item;
        for (uint32_t i : {0u, 15u, 16u, 1000u, 32766u, 32767u, 0xFFFFFFFFu}) {
            GET_SPECIAL_FILE_ITEM(pdp, pdp->lock_file_info_off, i, &item);
            GET_SPECIAL_FILE_ITEM(pdp, pdp->mark_file_info_off, i, &item);
        }
        // Starts at 0 so that the block read below has a defined number even if no lookup stores
        // one.
        uint16_t m = 0;
        for (uint32_t c : {clus, pdp->total_cluster, 0xFFFFFFFFu})
            GET_MARK_INDEX_ITEM(pdp, c, &m);
        std::vector<uint8_t> block(16 * 512);
        ydt_read_mark_block(pdp, m, block.data(), 0, 16);

        ydt_lock_req req{};
        req.op = 1;
        req.first_cluster = clus;
        ydt_valid_lock_target(&req, nullptr);
        RunLock(1, clus);
        RunLock(1, 4);
        uint8_t rec[64] = {};
        rec[0] = when;
        req = ydt_lock_req{};
        req.area = 1;
        req.first_cluster = clus;
        // The condition also assigns op. None of the five values is 0, so each one reaches
        // ydt_mark_file, with 1 given twice in a row and once more after 2.
        for (uint8_t op : {1, 1, 3, 2, 1})
            if ((req.op = op) != 0)
                ydt_mark_file(&req, rec);
        RunLock(2, clus);
        ydt_clear_clus_marks(pdp, clus);

        // The listings take their counts from the areas.
        std::vector<ydt_special_item> locked(16);
        uint32_t drv = 0, idx = 0;
        // drv and idx carry the position from call to call, while count goes in as the room in the
        // buffer and has to be set anew each time. The call limit covers areas whose contents
        // never let the position reach the end.
        for (int calls = 0; calls < 8 && drv < YDT_MAX_DRIVER; ++calls) {
            uint32_t count = static_cast<uint32_t>(locked.size());
            ydt_list_special_files(&count, locked.data(), &drv, &idx);
            Check(count <= locked.size());
        }
        std::vector<uint8_t> marks(YDT_MARKS_MAX * YDT_MARK_RECORD_SIZE);
        idx = 0;
        for (int calls = 0; calls < 4 && idx < YDT_SPECIAL_ITEM_MAX; ++calls) {
            uint32_t count = YDT_MARKS_MAX;
            ydt_list_mark_files(0, 0, 0, 0xFFFFFFFFu, &count, marks.data(), &idx);
            Check(count <= YDT_MARKS_MAX);
        }

        // A new file over the ring clears the marks of the clusters it takes.
        FILEHANDLE h = nullptr;
        if (ydt_file_create(0, 1, 0, 1, kT0, 0, 0, 0, 0, 0, 0, &h) == 0) {
            // Twelve writes of the 16-sector block come to 192 sectors, or 24 clusters. A failed
            // write ends the loop, but the handle is still closed, as the handle check needs.
            for (int i = 0; i < 12; ++i)
                if (ydt_file_write(h, block.data(), 16) != 0)
                    break;
            ydt_file_close(h);
        }
    }
    // Comes before the maxWrite check, so that writes still held in buffers are counted too.
    sync_all();
    Check(ydt_handles_in_use() == 0);
    Check(dev->maxWrite <= kPart);
    ide_close_all();
    return 0;
}
