/*
 * Exercises playback file handles on small disks with planted recordings: opening, positioning,
 * reading, seeking by length or time, and closing. A handle must be opened and then put on a
 * file's first cluster before it can read or seek; OpenAt does both. Reads and seeks follow the
 * chain of directory items and keep to clusters that belong to the file, and reads fill with 0xFF
 * past its end. Status codes are part of what is checked: 11 for an invalid handle, 6 for one
 * without a position, 2 for a place that cannot be reached.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "YdtRecords.h"
#include "disk/ydt_rings.h"
#include "file/ydt_settings.h"
#include "file/ydt_move.h"
#include "support/DebugCapture.h"

using namespace records;
using smalldisk::T;

namespace {

class FileHandles : public RecordDisk {};

// The buffer starts as 0xA5, so neither data nor the 0xFF fill can be right by accident. It is
// returned on failure as well, which lets a test check what a refused read left behind.
std::vector<uint8_t> Read(FILEHANDLE h, uint32_t sectors, int* status)
{
    std::vector<uint8_t> buf(static_cast<size_t>(sectors) * 512, 0xA5);
    *status = ydt_file_read(h, buf.data(), sectors);
    return buf;
}

uint32_t Tell(FILEHANDLE h)
{
    // An unlikely start value shows up a call that reports success without storing a position.
    uint32_t at = 12345;
    EXPECT_EQ(ydt_file_tell(h, &at), 0);
    return at;
}

TEST_F(FileHandles, InvalidHandlesAreRefused)
{
    Mount({Chain{4, 2, 0, T(10, 0, 0)}});
    DebugCapture cap;
    std::vector<FILEHANDLE> open;
    // This uses up the whole handle table, which the next open and the address checks below rely
    // on.
    for (int i = 0; i < YDT_MAX_HANDLES; ++i) {
        FILEHANDLE h = nullptr;
        ASSERT_EQ(ydt_file_open(&h, 0, 0), 0) << i;
        open.push_back(h);
    }
    // The 257th open finds no entry.
    FILEHANDLE extra = reinterpret_cast<FILEHANDLE>(1);
    // The variable starts non-null on purpose: a failed open must clear it, so that a caller is
    // not left with a stray handle.
    EXPECT_EQ(ydt_file_open(&extra, 0, 0), 1);
    EXPECT_EQ(extra, nullptr);
    EXPECT_TRUE(cap.Contains("FSWarn ydt_file_open() Get the Handle error!"));

    // A handle is the address of its table entry, so the lowest and highest addresses are the ends
    // of the full table, whatever the order in which entries were given out.
    FILEHANDLE last = *std::max_element(open.begin(), open.end());
    FILEHANDLE first = *std::min_element(open.begin(), open.end());
    uint32_t at = 0;
    cap.Clear();
    EXPECT_EQ(ydt_file_tell(reinterpret_cast<FILEHANDLE>(reinterpret_cast<uintptr_t>(last) +
                                                         sizeof(ydt_file_entry)),
                            &at),
              11);  // one past the table
    EXPECT_EQ(ydt_file_tell(reinterpret_cast<FILEHANDLE>(reinterpret_cast<uintptr_t>(first) -
                                                         sizeof(ydt_file_entry)),
                            &at),
              11);
    EXPECT_EQ(ydt_file_tell(reinterpret_cast<FILEHANDLE>(reinterpret_cast<char*>(first) + 4), &at),
              11);  // inside an entry
    // An address that aliases an entry in its low 32 bits.
    FILEHANDLE alias = reinterpret_cast<FILEHANDLE>(reinterpret_cast<uintptr_t>(first) +
                                                    (uintptr_t{1} << 32));
    // Adding 2^32 leaves the low 32 bits the same, so a check that cut the address to 32 bits
    // would take this for the first entry.
    EXPECT_EQ(ydt_file_tell(alias, &at), 11);
    EXPECT_EQ(ydt_file_tell(nullptr, &at), 11);
    EXPECT_TRUE(cap.Contains("INVALID HANDLE: "));

    // The refusals must not have harmed the table: a real handle can still be positioned.
    EXPECT_EQ(ydt_file_goto_clus(first, 0, 0, 4), 0);
    for (FILEHANDLE h : open)
        EXPECT_EQ(ydt_file_close(h), 0);
    EXPECT_EQ(ydt_handles_in_use(), 0);
    // A closed handle is no handle.
    EXPECT_EQ(ydt_file_close(first), 11);
    // The null buffer does no harm, because the handle is refused before anything is copied.
    EXPECT_EQ(ydt_file_read(first, nullptr, 1), 11);
}

TEST_F(FileHandles, ARingRebuildInvalidatesOpenHandles)
{
    Mount({Chain{4, 2, 0, T(10, 0, 0)}});
    FILEHANDLE h = OpenAt(4);
    // The handle was positioned under the old stamp, so afterwards even closing it is refused.
    ydt_fs_change();
    std::vector<uint8_t> buf(512);
    EXPECT_EQ(ydt_file_read(h, buf.data(), 1), 11);
    EXPECT_EQ(ydt_file_moveto_len(h, 0), 11);
    EXPECT_EQ(ydt_file_close(h), 11);
    // A fresh handle works under the new stamp.
    FILEHANDLE g = OpenAt(4);
    EXPECT_EQ(ydt_file_read(g, buf.data(), 1), 0);
    EXPECT_EQ(ydt_file_close(g), 0);
}

TEST_F(FileHandles, StartUpFreesEveryHandle)
{
    Mount({Chain{4, 2, 0, T(10, 0, 0)}});
    FILEHANDLE h = OpenAt(4);
    ydt_set_pack_interval(86400);
    Remount();
    EXPECT_EQ(ydt_handles_in_use(), 0);
    EXPECT_EQ(g_pack_interval_ms, 3600000u);
    uint32_t at = 0;
    EXPECT_EQ(ydt_file_tell(h, &at), 11);
}

TEST_F(FileHandles, ReadsAcrossClustersAndFillsPastTheEnd)
{
    const Chain c{4, 3, 2, T(10, 0, 0)};  // 8 + 8 + 5 sectors
    Mount({c, Chain{7, 2, 2, T(10, 3, 0)}});
    const std::vector<uint8_t> want = Expected(c);
    ASSERT_EQ(want.size(), 21u * 512);
    FILEHANDLE h = OpenAt(4);
    EXPECT_EQ(Tell(h), 0u);

    int st = -1;
    auto a = Read(h, 6, &st);
    ASSERT_EQ(st, 0);
    // The position is 6, so 2 sectors come from cluster 4 and 5 from cluster 5, which brings it to
    // 13.
    auto b = Read(h, 7, &st);  // crosses into the second cluster
    ASSERT_EQ(st, 0);
    EXPECT_EQ(Tell(h), 13u);
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_TRUE(std::equal(a.begin(), a.end(), want.begin()));

    // The rest and beyond: 8 data sectors, then 0xFF, never the next file.
    auto rest = Read(h, 20, &st);
    ASSERT_EQ(st, 0);
    EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + 8 * 512, want.begin() + 13 * 512));
    // Of the 20 sectors asked for, 21 - 13 = 8 exist: 3 in cluster 5 and 5 in cluster 6. The other
    // 12 are fill, although the next recording starts right behind at cluster 7.
    EXPECT_TRUE(std::all_of(rest.begin() + 8 * 512, rest.end(), [](uint8_t x) { return x == 0xFF; }));
    // Fill does not count as progress, so the position stops at the file's length and not at 33.
    EXPECT_EQ(Tell(h), 21u);

    // One read of the whole file.
    ASSERT_EQ(ydt_file_moveto_len(h, 0), 0);
    auto all = Read(h, 21, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(all, want);

    ydt_time s = 0, e = 0;
    uint32_t kb = 0;
    EXPECT_EQ(ydt_get_file_info2(h, &s, &e, &kb), 0);
    EXPECT_EQ(s, T(10, 0, 0));
    EXPECT_EQ(e, T(10, 3, 0));
    // 21 sectors are 10.5 KB, rounded down.
    EXPECT_EQ(kb, 10u);
    uint8_t ch = 0, alarm = 9, stream = 0, av = 0;
    EXPECT_EQ(ydt_get_file_info(h, &ch, &alarm, &stream, &av), 0);
    EXPECT_EQ(ch, 2);
    EXPECT_EQ(alarm, 0);
    EXPECT_EQ(stream, 1);
    EXPECT_EQ(av, 1);
    uint32_t spc = 0;
    EXPECT_EQ(ydt_get_sectors_per_cluster(h, &spc), 0);
    EXPECT_EQ(spc, 8u);
    EXPECT_EQ(ydt_file_close(h), 0);
    // Reading never writes the clean disk.
    EXPECT_EQ(dev->writes, 0u);
}

TEST_F(FileHandles, SectorsUsedBeyondTheClusterAreBounded)
{
    Chain c{4, 1, 0, T(10, 0, 0)};
    c.lastSectors = 200;  // more than a cluster holds
    Mount({c, Chain{5, 1, 0, T(10, 1, 0)}});
    FILEHANDLE h = OpenAt(4);
    ydt_time s = 0, e = 0;
    uint32_t kb = 0;
    ASSERT_EQ(ydt_get_file_info2(h, &s, &e, &kb), 0);
    // The stored 200 is cut to the 8 sectors of the cluster, which makes 4 KB.
    EXPECT_EQ(kb, 4u);
    int st = -1;
    auto buf = Read(h, 16, &st);
    ASSERT_EQ(st, 0);
    auto want = ydtimage::DataSector(4, 7);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), buf.begin() + 7 * 512));
    EXPECT_TRUE(std::all_of(buf.begin() + 8 * 512, buf.end(), [](uint8_t x) { return x == 0xFF; }));
    // The same bound holds for seeks: the file ends at sector 8, so 9 is beyond it.
    EXPECT_EQ(ydt_file_moveto_len(h, 9), 2);
    EXPECT_EQ(ydt_file_close(h), 0);
}

TEST_F(FileHandles, AnotherFilesClusterIsNeverReadOrReached)
{
    // File A at 4-6; its cluster 5 was overwritten by a continuation of a
    // file that starts at 100.
    const Chain a{4, 3, 0, T(10, 0, 0)};
    Mount({a, Chain{100, 2, 0, T(11, 0, 0)}});
    ydt_dir_item it = ydtimage::GetItem(*dev, parts[0], 5);
    // The item of cluster 4 still links down to 5, so only the fields in item 5 itself tell that
    // the cluster is no longer part of this file. A reader that trusted the down link alone would
    // play foreign data.
    it.first_cluster_no = 100;
    it.up_cluster_no = 99;
    ydtimage::PutItem(*dev, parts[0], 5, it);
    // The disk was changed behind the core, so it is mounted again to pick up the new item.
    Remount();

    FILEHANDLE h = OpenAt(4);
    int st = -1;
    auto buf = Read(h, 12, &st);
    EXPECT_EQ(st, 2);
    auto five = ydtimage::DataSector(5, 0);
    // A failed read may leave the first cluster's data in the buffer, but nothing of cluster 5.
    EXPECT_FALSE(std::equal(five.begin(), five.end(), buf.begin() + 8 * 512));
    EXPECT_EQ(Tell(h), 8u);  // still at the end of the first cluster

    // The seeks refuse to cross into it and leave the handle where it was.
    EXPECT_EQ(ydt_file_moveto_len(h, 12), 2);
    EXPECT_EQ(Tell(h), 8u);
    // The time lies in what was the third cluster. Unlike the seek by length, which is refused, a
    // seek by time settles for the nearest place that can be reached.
    ASSERT_EQ(ydt_file_moveto_time(h, T(10, 2, 30)), 0);
    EXPECT_EQ(Tell(h), 8u);  // the end of the only cluster that is the file's
    EXPECT_EQ(ydt_file_close(h), 0);
}

TEST_F(FileHandles, AFileRunningOverTheRingsEndReadsOn)
{
    // Clusters 61-63, then 4-5 after the wrap; the write position is 5.
    ydtimage::Geometry g;
    g.total = 64;
    Mount({Chain{6, 2, 1, T(9, 0, 0)}}, g);
    // The chain is planted item by item because its clusters are not consecutive, as those of a
    // Chain are.
    const uint32_t chain[] = {61, 62, 63, 4, 5};
    for (uint32_t i = 0; i < 5; ++i) {
        ydt_dir_item it{};
        it.dir_flag = i == 0 ? YDT_DIR_FIRST : YDT_DIR_CONT;
        // The first item holds the number of continuation items, 4; each continuation holds its
        // place in the chain, 1 to 4.
        it.item_num = static_cast<uint16_t>(i == 0 ? 4 : i);
        it.up_cluster_no = i == 0 ? 0 : chain[i - 1];
        it.down_cluster_no = i == 4 ? 0 : chain[i + 1];
        it.start_time = ydt_time_add_seconds(T(10, 0, 0), static_cast<int32_t>(i) * 60);
        // The first item's end is that of the whole file, 300 seconds on; the others end after
        // their own minute.
        it.end_time = ydt_time_add_seconds(T(10, 0, 0), i == 0 ? 300 : static_cast<int32_t>(i + 1) * 60);
        it.sectors_used = 5;
        it.first_cluster_no = 61;
        it.stream_type = 1;
        it.chan_av = 0 << 2 | 1;
        ydtimage::PutItem(*dev, parts[0], chain[i], it);
        ydtimage::PutIndex(*dev, parts[0], chain[i], i == 0 ? 2 : 0);
        ydtimage::PutClusterData(*dev, parts[0], chain[i], 8);
    }
    Part& p = parts[0];
    // The partition block has to describe a ring that has wrapped, in line with the items above,
    // and must be on the disk before Remount reads it.
    p.pdp.cycle_flag = 2;
    p.pdp.current_cluster = 5;
    p.pdp.start_cluster2 = 7;
    p.pdp.end_cluster2 = 63;
    ydtimage::WriteBlock(*dev, p);
    Remount();

    FILEHANDLE h = OpenAt(61);
    // The expected data follows the chain and not the cluster numbers: four full clusters of 8
    // sectors and 5 from the last make 37.
    std::vector<uint8_t> want;
    for (uint32_t i = 0; i < 5; ++i)
        for (uint32_t s = 0; s < (i == 4 ? 5u : 8u); ++s) {
            auto d = ydtimage::DataSector(chain[i], s);
            want.insert(want.end(), d.begin(), d.end());
        }
    int st = -1;
    auto got = Read(h, 37, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(got, want);
    ASSERT_EQ(ydt_file_moveto_len(h, 33), 0);
    // 33 = 4 * 8 + 1, so the seek has to step over the wrap twice from 63 on, to 4 and then to 5.
    EXPECT_EQ(h->cur_cluster, 5u);
    ASSERT_EQ(ydt_file_moveto_time(h, T(10, 3, 30)), 0);
    // 10:03:30 is in the fourth minute, and the fourth cluster of the chain is 4.
    EXPECT_EQ(h->cur_cluster, 4u);
    EXPECT_EQ(ydt_file_close(h), 0);
}

TEST_F(FileHandles, GotoClusRefusalLeavesTheHandleUnpositioned)
{
    Mount({Chain{4, 3, 0, T(10, 0, 0)}, Chain{7, 2, 1, T(10, 0, 0)}});
    DebugCapture cap;
    FILEHANDLE h = OpenAt(7);
    EXPECT_EQ(Tell(h), 0u);
    std::vector<uint8_t> buf(512);

    struct Case {
        const char* name;
        int disk, part;
        uint32_t clus;
    };
    const Case cases[] = {
        {"a continuation cluster", 0, 0, 5},
        {"a reserved cluster", 0, 0, 1},
        {"cluster 0", 0, 0, 0},
        {"beyond the partition", 0, 0, 5000},
        {"no such partition", 0, 3, 4},
        {"no such disk", 9, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts from a good position with one sector read, so there is something to
        // lose when the move is refused.
        ASSERT_EQ(ydt_file_goto_clus(h, 0, 0, 7), 0);
        ASSERT_EQ(ydt_file_read(h, buf.data(), 1), 0);
        EXPECT_EQ(ydt_file_goto_clus(h, c.disk, c.part, c.clus), 6);
        // A refused move does not fall back on the old file: the handle stays open but has no
        // position, and reads fail until a good move.
        EXPECT_EQ(ydt_file_read(h, buf.data(), 1), 6);
        EXPECT_EQ(Tell(h), 0u);
        uint8_t ch;
        EXPECT_EQ(ydt_get_file_info(h, &ch, nullptr, nullptr, nullptr), 6);
    }
    // Cluster 5 is refused because its item names 4 as the first cluster; playback may start only
    // at a first item.
    EXPECT_TRUE(cap.Contains("ydt_file_goto_clus() first_cluster:4, clus:5"));
    EXPECT_TRUE(cap.Contains("get_pdp failed disk:0, part:3"));
    EXPECT_EQ(ydt_file_goto_info(h, nullptr), 6);
    EXPECT_EQ(ydt_file_close(h), 0);
}

TEST_F(FileHandles, MoveToLength)
{
    const Chain c{4, 3, 0, T(10, 0, 0)};  // 21 sectors
    Mount({c});
    const auto want = Expected(c);
    FILEHANDLE h = OpenAt(4);
    int st = -1;

    ASSERT_EQ(ydt_file_moveto_len(h, 8), 0);  // the end of the first cluster
    EXPECT_EQ(h->cur_cluster, 4u);
    // A seek to a cluster boundary rests at the end of the earlier cluster, offset 8 of 4, and not
    // at offset 0 of 5. The next read steps over, so it still yields sector 8 of the file.
    EXPECT_EQ(h->cur_offset, 8u);
    auto b = Read(h, 1, &st);
    ASSERT_EQ(st, 0);
    EXPECT_TRUE(std::equal(b.begin(), b.end(), want.begin() + 8 * 512));

    ASSERT_EQ(ydt_file_moveto_len(h, 17), 0);
    // 17 = 8 + 8 + 1, so the place is sector 1 of the third cluster.
    EXPECT_EQ(h->cur_cluster, 6u);
    EXPECT_EQ(Tell(h), 17u);
    b = Read(h, 1, &st);
    EXPECT_TRUE(std::equal(b.begin(), b.end(), want.begin() + 17 * 512));

    ASSERT_EQ(ydt_file_moveto_len(h, 21), 0);  // the very end
    b = Read(h, 1, &st);
    ASSERT_EQ(st, 0);
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0xFF; }));

    ASSERT_EQ(ydt_file_moveto_len(h, 3), 0);
    EXPECT_EQ(ydt_file_moveto_len(h, 22), 2);  // beyond: unchanged
    EXPECT_EQ(Tell(h), 3u);
    EXPECT_EQ(h->cur_cluster, 4u);

    ASSERT_EQ(ydt_file_moveto_len_rel(h, 20), 0);
    // The handle stood at 3, yet the result is 20 and not 23: the distance counts from the start
    // of the file.
    EXPECT_EQ(Tell(h), 20u);
    // With 1 the move goes back and stops at the start, as 20 - 100 would be below 0; with 0 it
    // goes forward from there.
    ASSERT_EQ(ydt_file_move_size(h, 1, 100), 0);
    EXPECT_EQ(Tell(h), 0u);
    ASSERT_EQ(ydt_file_move_size(h, 0, 9), 0);
    EXPECT_EQ(Tell(h), 9u);
    EXPECT_EQ(ydt_file_close(h), 0);

    FILEHANDLE u = nullptr;
    ASSERT_EQ(ydt_file_open(&u, 0, 0), 0);
    // An opened handle that was never put on a file refuses seeks, while its position can be asked
    // for and is 0.
    EXPECT_EQ(ydt_file_moveto_len(u, 0), 6);
    EXPECT_EQ(ydt_file_moveto_time(u, T(10, 0, 0)), 6);
    EXPECT_EQ(Tell(u), 0u);
    EXPECT_EQ(ydt_file_close(u), 0);
}

TEST_F(FileHandles, MoveToTimeInterpolatesInsideTheCluster)
{
    ydtimage::Geometry g;
    g.total = 64;
    // Large clusters are needed here, because offsets found from a time are rounded down to 16
    // sectors and would vanish in a cluster of 8.
    g.spc = 4096;
    Chain c{4, 3, 0, T(10, 0, 0)};
    c.lastSectors = 4096;
    Mount({c}, g);
    FILEHANDLE h = OpenAt(4);

    struct Case {
        ydt_time t;
        uint32_t cluster, offset;
    };
    // Inside a continuation cluster the offset is the share of its minute: 30 * 4096 / 60 = 2048,
    // and 31 * 4096 / 60 = 2116, rounded down to 2112. Times outside the file are moved to its
    // start or end.
    const Case cases[] = {
        {T(9, 0, 0), 4, 0},         // before the start
        {T(10, 0, 0), 4, 0},        // at the start
        {T(10, 1, 30), 5, 2048},    // 30 of 60 seconds
        {T(10, 1, 31), 5, 2112},    // 2116 rounded down to 16 sectors
        {T(10, 1, 0), 4, 2720},     // the next starts then; a first item spans the file
        {T(10, 3, 0), 6, 4096},     // at the end
        {T(11, 0, 0), 6, 4096},     // after it
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.t);
        ASSERT_EQ(ydt_file_moveto_time(h, k.t), 0);
        EXPECT_EQ(h->cur_cluster, k.cluster);
        EXPECT_EQ(h->cur_offset, k.offset);
    }
    EXPECT_EQ(ydt_file_close(h), 0);

    // A cluster item whose start and end are equal lasts one second.
    ydtimage::PutItem(*dev, parts[0], 5, [&] {
        ydt_dir_item it = ydtimage::GetItem(*dev, parts[0], 5);
        it.end_time = it.start_time;
        return it;
    }());
    Remount();
    h = OpenAt(4);
    ASSERT_EQ(ydt_file_moveto_time(h, T(10, 1, 30)), 0);
    // The time is 30 seconds past the start of an item one second long, so the offset is held at
    // the cluster's end. Cluster 6 starts only at 10:02, so the search stays on 5. Counting one
    // second also keeps the length from being a zero divisor.
    EXPECT_EQ(h->cur_cluster, 5u);
    EXPECT_EQ(h->cur_offset, 4096u);
    EXPECT_EQ(ydt_file_close(h), 0);
}

TEST_F(FileHandles, ReadsBeyondOneTransferAreSplitNotCut)
{
    ydtimage::Geometry g;
    g.total = 8;
    g.spc = 65536;  // the largest cluster a partition may have
    Chain c{4, 1, 0, T(10, 0, 0)};
    c.lastSectors = 0;  // a full last cluster
    Mount({c}, g, {}, false);
    // Cluster numbers count from the start of the data area, so cluster 4 begins 4 * 65536 sectors
    // into it. Only the few sectors compared below are planted, not the whole 32 MiB.
    const uint64_t base = parts[0].g.DataOffset() + 4ull * g.spc;
    for (uint32_t s : {0u, 65534u, 65535u, 65536u - 1u})
        dev->PokeSector512(base + s, ydtimage::DataSector(4, s));
    FILEHANDLE h = OpenAt(4);
    const uint32_t n = 65536 + 4;  // past the end: 4 sectors of 0xFF
    std::vector<uint8_t> buf(static_cast<size_t>(n) * 512);
    dev->readLog.clear();
    ASSERT_EQ(ydt_file_read(h, buf.data(), n), 0);
    // The 65536 data sectors take exactly two device reads, and the 4 fill sectors take none.
    EXPECT_EQ(dev->readLog.size(), 2u);
    for (uint32_t s : {0u, 65534u, 65535u}) {
        auto want = ydtimage::DataSector(4, s);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), buf.begin() + static_cast<size_t>(s) * 512))
            << s;
    }
    EXPECT_TRUE(std::all_of(buf.end() - 4 * 512, buf.end(), [](uint8_t x) { return x == 0xFF; }));
    EXPECT_EQ(Tell(h), 65536u);
    EXPECT_EQ(ydt_file_close(h), 0);
}

TEST_F(FileHandles, HandleListings)
{
    Mount({Chain{4, 2, 3, T(10, 0, 0)}});
    FILEHANDLE h = OpenAt(4);
    DebugCapture cap;
    ydt_list_handles();
    ydt_dump_handles();
    ydt_print_handle(h);
    EXPECT_TRUE(cap.Contains(" 0 channel:3 file_flag:2\n"));
    // One open handle leaves 255 of the 256 entries.
    EXPECT_TRUE(cap.Contains("handle_unused=255,"));
    EXPECT_TRUE(cap.Contains("first_cluster:4,cur_cluster:4,"));
    EXPECT_EQ(ydt_file_close(h), 0);
}

TEST_F(FileHandles, UserDataOfAFile)
{
    Mount({Chain{4, 2, 0, T(10, 0, 0)}});
    FILEHANDLE h = OpenAt(4);
    uint8_t ud[12];
    // The planted file has no user data, which gives a status of its own and not a success with an
    // unfilled buffer.
    EXPECT_EQ(fs_get_user_data(h, ud), 10);
    EXPECT_EQ(ydt_file_close(h), 0);
}

}  // namespace
