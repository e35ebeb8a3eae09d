// Mounts a small YDT disk whose metadata sectors come from the input, then
// runs the directory, index, user-data and time-chart readers over every
// driver it mounted.
//
// Input: byte 0 flags (bit 0: partition 0 not closed cleanly, bit 1: a
// second partition, bit 2: an old "YDT0.3" header), then records of one
// selector byte and up to 512 bytes that replace a sector of the image:
// sector 0, the partition table, the key block, the parameter blocks, the
// collision sector, directory, ext dir, index and user-data sectors.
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
#include "disk/ydt_mount.h"
#include "file/ydt_dir.h"
#include "file/ydt_index.h"
#include "file/ydt_recover.h"
#include "file/ydt_time_chart.h"
#include "file/ydt_ud_area.h"
#include "storage/IdePort.h"
#include "FuzzDevice.h"

namespace {

// The geometry of each partition.
constexpr uint32_t kTotal = 2048, kSpc = 8, kRev = 4, kDir = 2048;
// With 2048 clusters the directory takes 129 sectors and the ext directory as many, which puts the
// index at 2306, the data at 2318 and the partition's end at 18702. These offsets are relative to
// the start of the partition.
constexpr uint32_t kDirSectors = kTotal / 16 + 1;
constexpr uint32_t kExt = kDir + kDirSectors, kIndex = kDir + 2 * kDirSectors;
constexpr uint32_t kData = kIndex + (kTotal + 511) / 512 + 8;
constexpr uint64_t kPart = kData + static_cast<uint64_t>(kTotal) * kSpc;

// Stores an item and its index byte together so that the two agree. The byte keeps the channel
// bits of chan_av, with 2 added for the head of a file: channel 1 has chan_av 5, which gives 6 for
// the head and 4 for the others. One index sector serves 512 clusters.
void PutItem(FuzzDevice& dev, uint64_t start, uint32_t clus, const ydt_dir_item& it)
{
    std::memcpy(dev.At(start + kDir + clus / 16).data() + (clus % 16) * 32, &it, 32);
    dev.At(start + kIndex + clus / 512)[clus % 512] =
        static_cast<uint8_t>(it.chan_av & ~3u) | (it.dir_flag == 2 ? 2 : 0);
}

// Links n clusters into a file of one minute each. An unclosed file differs in two places: the
// head's item_num stays 0, and the last cluster links down to 0xFFFFFFFF instead of 0.
void Chain(FuzzDevice& dev, uint64_t start, uint32_t first, uint32_t n, uint8_t ch, ydt_time t0,
           bool closed)
{
    for (uint32_t i = 0; i < n; ++i) {
        ydt_dir_item it{};
        it.dir_flag = i == 0 ? 2 : 1;
        it.item_num = static_cast<uint16_t>(i == 0 ? (closed ? n - 1 : 0) : i);
        it.up_cluster_no = i == 0 ? 0 : first + i - 1;
        it.down_cluster_no = i + 1 < n ? first + i + 1 : (closed ? 0 : 0xFFFFFFFFu);
        it.start_time = ydt_time_add_seconds(t0, static_cast<int32_t>(i * 60));
        it.end_time = ydt_time_add_seconds(t0, static_cast<int32_t>(i * 60 + 60));
        it.sectors_used = 5;
        it.first_cluster_no = first;
        it.stream_type = 1;
        it.chan_av = static_cast<uint8_t>(ch << 2 | 1);
        PutItem(dev, start, first + i, it);
    }
}

void Build(FuzzDevice& dev, uint8_t flags)
{
    std::vector<uint8_t>& s0 = dev.At(0);
    ydt_make_header(s0.data(), 0);
    // Only the first seven bytes change, the terminating zero included; the rest of the header
    // stays as ydt_make_header left it.
    if (flags & 4)
        std::memcpy(s0.data(), "YDT0.3", 7);
    const int parts = flags & 2 ? 2 : 1;
    for (uint64_t at : {uint64_t{YDT_PTABLE_SECTOR}, uint64_t{YDT_PTABLE_SECTOR + YDT_COPY_DISTANCE}}) {
        std::vector<uint8_t>& t = dev.At(at);
        ydt_ptable_make_header(t.data());
        for (int i = 0; i < 4; ++i) {
            if (i < parts)
                ydt_ptable_set_entry(t.data(), i, kPart * i, kPart);
            else
                ydt_ptable_clear_entry(t.data(), i);
        }
    }
    const ydt_time t0 = ydt_time_make(2026, 3, 5, 10, 0, 0);
    for (int p = 0; p < parts; ++p) {
        // The partitions lie back to back, so every sector written below has start added to its
        // offset.
        const uint64_t start = kPart * p;
        ydt_pdp_block b{};
        // Only partition 0 can be left unclean; a second one is always built as closed.
        b.status = p == 0 && (flags & 1) ? 0 : YDT_STATUS_CLEAN;
        b.cycle_flag = 1;
        b.start_time1 = t0;
        b.end_time1 = ydt_time_add_seconds(t0, 900);
        b.current_cluster = 12;
        b.sector_size = 512;
        b.sec_per_clus = kSpc;
        b.ext_dir_offset = kExt;
        b.rev_clus = kRev;
        b.index_offset = kIndex;
        b.temp_off = YDT_PDP_SECTOR;
        b.dir_offset = kDir;
        b.data_offset = kData;
        b.total_cluster = kTotal;
        b.ud_offset = kData;
        // 64 items of 16 bytes fill two sectors, the same two that selectors 10 and 11 replace.
        b.ud_item_size = 16;
        b.ud_item_count = 64;
        b.ud_first_item = 1;
        b.ud_last_item = 3;
        b.part_no = static_cast<uint32_t>(p);
        b.collision_offset = YDT_COLL_SECTOR;
        b.collision_count = 1;
        b.collision_index = 1;
        b.start_sector = start;
        b.magic = YDT_MAGIC;
        ydt_pdp_block_put(dev.At(start + YDT_PDP_SECTOR).data(), &b);
        // The single collision entry names cluster 10, where the second file below starts an hour
        // earlier than the first.
        uint32_t coll = 10;
        std::memcpy(dev.At(start + YDT_COLL_SECTOR).data(), &coll, 4);
        for (uint32_t c = 0; c < kRev; ++c) {
            ydt_dir_item it{};
            it.dir_flag = 0xFE;
            std::memcpy(dev.At(start + kDir + c / 16).data() + (c % 16) * 32, &it, 32);
            dev.At(start + kIndex)[c] = 3;
        }
        Chain(dev, start, 4, 6, 0, t0, true);
        // This file is left open over clusters 10 to 14, with current_cluster 12 in the middle of
        // it.
        Chain(dev, start, 10, 5, 1, ydt_time_add_seconds(t0, -3600), false);
        ydt_ud_item ud{};
        ud.first_cluster = 4;
        // Byte 16 is the place of item 1, which ud_first_item names.
        std::memcpy(dev.At(start + kData).data() + 16, &ud, sizeof ud);
    }
}

// The sector a selector replaces.
uint64_t Target(uint8_t sel)
{
    // The top bit picks the partition and the low four bits the kind of sector. For 0xB7 that is
    // the second partition and case 7, where bits 4 to 6 give directory sector 3, which holds
    // clusters 48 to 63.
    const uint64_t part = sel & 0x80 ? kPart : 0;
    switch (sel & 0x0F) {
    case 0: return 0;
    case 1: return YDT_PTABLE_SECTOR;
    case 2: return part + YDT_KEY_SECTOR;
    case 3: return part + YDT_PDP_SECTOR;
    case 4: return part + YDT_COLL_SECTOR;
    case 5: return part + kDir;
    case 6: return part + kDir + 1;
    case 7: return part + kDir + ((sel >> 4) & 7);
    case 8: return part + kExt;
    case 9: return part + kIndex;
    case 10: return part + kData;
    case 11: return part + kData + 1;
    // Values 12 to 15 reach the directory sector of the last 16 clusters, 2032 to 2047.
    default: return part + kDir + 127;
    }
}

// Runs the readers over one mounted driver. The restore passes come last, so whatever they change
// can't alter what the readers before them saw.
void Exercise(ydt_driver* pdp)
{
    // Covers the reserved clusters, both built files and the clusters from 15 on, which Build
    // leaves without items.
    for (uint32_t c = 0; c < 40; ++c) {
        ydt_file_info fi{};
        fill_file_info(pdp, c, &fi);
        ydt_file_info_v2 v2{};
        fill_file_info_v2(pdp, c, &v2);
        ydt_time t;
        get_dir_item_time1(pdp, c, &t);
    }
    // The start values lie on both sides of an index sector's edge at 512 and of the cluster
    // count, and end with the largest 32-bit value.
    const uint32_t starts[] = {0, 5, 11, 12, 511, 513, kTotal - 1, kTotal, 0xFFFFFFFFu};
    for (int op = 0; op <= 13; ++op) {
        if (op == 1)
            continue;  // the allocator's search rewrites items; run once below
        for (uint32_t c : starts) {
            uint32_t out;
            ydt_index_search(pdp, op, c, 0, &out, 255);
            // For the start 0xFFFFFFFF the sum wraps to 6, so the end lies before the start.
            ydt_index_search(pdp, op, c, c + 7, &out, 1);
            ydt_index_search(pdp, op, c, 0xFFFFFFF0u, &out, 0);
        }
    }
    uint32_t out;
    ydt_index_search(pdp, 1, 8, 0, &out, 0);
    uint8_t pattern[24];
    std::memset(pattern, 0xFF, sizeof pattern);
    // With the built count of 64, item 63 is the last and item 64 the first one past the end.
    for (uint32_t i : {0u, 1u, 2u, 63u, 64u, 0xFFFFFFFFu}) {
        ud_match_card(pdp, pattern, 2, 4, i);
        uint8_t data[12];
        ud_get_item(pdp, i, 4, data);
    }
    ud_check_item(pdp);
    restore_ud_area(pdp);
    restore_clus_index(pdp);
    ydt_build_time_chart(pdp);
    restore_fs41(pdp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    // Has room for two partitions even when the flags ask for one, because a selector with its top
    // bit set writes into the second half either way.
    auto dev = std::make_shared<FuzzDevice>(2 * kPart * 512);
    Build(*dev, flags);
    size_t at = 1;
    while (at < size) {
        uint8_t sel = data[at++];
        size_t n = size - at < 512 ? size - at : 512;
        std::vector<uint8_t>& s = dev->At(Target(sel));
        std::memcpy(s.data(), data + at, n);
        at += n;
    }
    // Comes after the records, since selector 0 may have replaced these bytes. Only three are
    // restored, so the rest of the header remains the input's.
    std::memcpy(dev->At(0).data(), "YDT", 3);  // the port keeps the disk

    ide_init_devices({dev}, true);
    std::memset(g_disk_hw, 0, sizeof g_disk_hw);
    std::memset(g_part_key_param, 0, sizeof g_part_key_param);
    std::memset(g_disk_cap_override, 0, sizeof g_disk_cap_override);
    int n = 0;
    ydt_file_sys_init(&n, 0);
    // Takes whatever the mount produced, which may be no driver at all if the input spoiled the
    // metadata.
    for (ydt_driver& d : g_driver)
        if (d.type != YDT_DRIVER_FREE)
            Exercise(&d);
    sync_all();
    ide_close_all();
    return 0;
}
