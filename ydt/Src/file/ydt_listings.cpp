/*
 * Prints file lists and cluster details as text, and copies a cluster's raw data to a host file.
 * The list functions share one loop, which checks the first cluster itself, then hops from file
 * start to file start with the index search and has each row filled from the directory side.
 */
#include "file/ydt_listings.h"

#include <cstdio>
#include <vector>

#include "disk/ydt_buffer.h"
#include "disk/ydt_driver.h"
#include "file/ydt_dir.h"
#include "file/ydt_index.h"
#include "file/ydt_print.h"
#include "file/ydt_search.h"

namespace {

bool DataCluster(const ydt_driver* pdp, uint32_t clus)
{
    return pdp != nullptr && clus >= pdp->rev_clus && clus < pdp->total_cluster;
}

void PrintTime(ydt_time t)
{
    ydt_dprint(" %04d-%02d-%02d %02d:%02d:%02d |", static_cast<int>(YDT_TIME_YEAR(t)) + 2000,
               static_cast<int>(YDT_TIME_MON(t)), static_cast<int>(YDT_TIME_DAY(t)),
               static_cast<int>(YDT_TIME_HOUR(t)), static_cast<int>(YDT_TIME_MIN(t)),
               static_cast<int>(YDT_TIME_SEC(t)));
}

// A start whose details cannot be read prints no row, yet List counts it.
void PrintFile(ydt_driver* pdp, uint32_t clus)
{
    ydt_file_info f{};
    if (fill_file_info(pdp, clus, &f) != 0)
        return;
    ydt_dprint("|%3u|%4u|%8u|%5u| %c|%2u|", f.disk_no, f.part_no, f.first_cluster, f.channel,
               ydt_kind_letter(f.alarm), f.av);
    PrintTime(f.start_time);
    PrintTime(f.end_time);
    ydt_dprint("%9u| ", f.length_kb);
    for (int d = 0; d < 20; ++d) {
        // The low half of each byte is the earlier digit: 0x21 prints as 12.
        const uint8_t b = f.user_data[d / 2];
        ydt_dprint("%x", d % 2 == 0 ? b & 15 : b >> 4);
    }
    ydt_dprint("\n");
}

// Lists the file starts of a channel (255: any) from a cluster on.
int List(ydt_driver* pdp, uint8_t ch, uint32_t from, uint32_t max)
{
    if (pdp == nullptr || pdp->total_cluster == 0)
        return 0;
    ydt_dprint("files list below....\n");
    ydt_dprint("|dev|part|clus_no |chann| T|AV|    start_time   |     end_time    | file_len|  card_no\n");
    const uint32_t last = pdp->total_cluster - 1;
    uint32_t c = from < pdp->rev_clus ? pdp->rev_clus : from;
    int n = 0;
    uint8_t b = 0;
    // The search begins one cluster after the given one, so a file starting exactly at c must be
    // recognised here.
    bool at = DataCluster(pdp, c) && get_index_item_info(pdp, c, &b) == 0 &&
              (ch == YDT_ANY_CHANNEL || (b >> 2) == ch) && index_clus_usable(pdp, c, b & 3, YDT_USE_START);
    while (static_cast<uint32_t>(n) < max && DataCluster(pdp, c)) {
        if (at) {
            PrintFile(pdp, c);
            ++n;
        }
        uint32_t next = 0;
        // Passing last as an explicit bound lets the list run across the write position. With a
        // single cluster last is 0, which the search would take as no bound, so c >= last ends the
        // loop first. The test next <= c guarantees progress.
        if (c >= last || ydt_index_search(pdp, YDT_IS_NEXT_START_CHAN, c, last, &next, ch) != 0 ||
            next <= c)
            break;
        c = next;
        at = true;
    }
    return n;
}

}  // namespace

int ydt_list_files(ydt_driver* pdp, uint32_t from, uint32_t max)
{
    return List(pdp, YDT_ANY_CHANNEL, from, max);
}

int ydt_list_files_of_channel(ydt_driver* pdp, uint8_t ch, uint32_t from, uint32_t max)
{
    return List(pdp, ch, from, max);
}

int ydt_list_drivers(void)
{
    int n = 0;
    for (ydt_driver& d : g_driver) {
        if (d.type != 0 && d.type != 1 && d.type != 3 && d.type != 4)
            continue;
        // Each start occupies a cluster, so total_cluster as the maximum never cuts the list
        // short.
        n += List(&d, YDT_ANY_CHANNEL, d.rev_clus, d.total_cluster);
    }
    if (n == 0)
        ydt_dprint("the disk is empty\n");
    return n;
}

int ydt_print_cluster(ydt_driver* pdp, uint32_t clus)
{
    ydt_dir_item it;
    int r = get_dir_item_info(pdp, clus, &it);
    if (r != 0)
        return r;
    uint8_t b = 0;
    // An index failure is returned only after the directory part has been printed.
    r = get_index_item_info(pdp, clus, &b);
    ydt_dprint("dir_flag  | 0x%02x\n", it.dir_flag);
    ydt_dprint("dir_info | [CH %d] [ALARM %d] [AV %d]\n", ydt_dir_channel(&it), it.alarm,
               ydt_dir_av(&it));
    ydt_dprint("relation  | [FC %6u] [UC %6u] [DC %6u]\n", it.first_cluster_no, it.up_cluster_no,
               it.down_cluster_no);
    ydt_dprint("repeat_no   | %d\n", it.repeat_no);
    if (r == 0)
        ydt_dprint("index_flag| [CH %d] [FLAG %d]\n", b >> 2, b & 3);
    return r;
}

int ydt_dump_cluster(ydt_driver* pdp, uint32_t clus, const char* path)
{
    if (!DataCluster(pdp, clus) || path == nullptr)
        return 5;
    const uint32_t spc = pdp->sec_per_clus;
    std::vector<uint8_t> buf(static_cast<size_t>(spc) * YDT_SECTOR_SIZE);
    // Widening before the multiplication matters: cluster 3000000 with 2048 sectors each gives
    // 6144000000, beyond 32 bits.
    const uint64_t lba = pdp->start + pdp->data_offset + static_cast<uint64_t>(clus) * spc;
    for (uint32_t done = 0; done < spc;) {
        // The read count is 16 bits wide, so a cluster of 100000 sectors is read as 65535 and then
        // 34465.
        const uint16_t n = static_cast<uint16_t>(spc - done > UINT16_MAX ? UINT16_MAX : spc - done);
        if (bread_multi(static_cast<int>(pdp->disk_no), n, lba + done,
                        buf.data() + static_cast<size_t>(done) * YDT_SECTOR_SIZE) != 0)
            return 3;
        done += n;
    }
    // The file is opened only once the whole cluster is in memory, so a read error leaves an
    // existing file untouched.
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr)
        return 4;
    const bool ok = std::fwrite(buf.data(), 1, buf.size(), f) == buf.size();
    // Closing comes first in the test so that it happens even after a short write, and buffered
    // data that fails to flush is reported too.
    if (std::fclose(f) != 0 || !ok)
        return 4;
    ydt_dprint("clust:%d write to file:%s\n", static_cast<int>(clus), path);
    return 0;
}
