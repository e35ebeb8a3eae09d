/*
 * Composes sectors and directory records in memory and pokes them onto a device. Positions inside
 * a partition come from a Part: its start sector plus an offset from its Geometry, so writing and
 * reading calls must be given the same Part. Write lays the base of an image, and chains,
 * collisions and data go on top of it; a later Write would empty the collision sectors again.
 * WriteBlock stores whatever the Part's pdp holds, so that block has to be filled, for instance by
 * FreshBlock, before Write.
 */
#include "YdtImage.h"

#include <cstring>

namespace ydtimage {

namespace {

std::vector<uint8_t> Zero()
{
    return std::vector<uint8_t>(512, 0);
}

// Byte position on the device of a cluster's directory item: 16 items of 32 bytes fill a sector.
// Cluster 35 lies in the third directory sector (35 / 16 = 2) at byte 96 (3 * 32).
uint64_t ItemAt(const Part& p, uint32_t clus)
{
    return (p.start + p.g.dirOffset + clus / 16) * 512 + (clus % 16) * 32;
}

// The index holds one byte per cluster, so cluster 600 is byte 88 of the second index sector.
uint64_t IndexAt(const Part& p, uint32_t clus)
{
    return (p.start + p.g.IndexOffset() + clus / 512) * 512 + clus % 512;
}

}  // namespace

ydt_pdp_block FreshBlock(const Geometry& g, uint64_t start, int part)
{
    // Value-initialised, so that fields not set below are zero on the disk.
    ydt_pdp_block b{};
    b.status = YDT_STATUS_CLEAN;
    b.sector_size = 512;
    b.sec_per_clus = g.spc;
    b.ext_dir_offset = g.ExtOffset();
    b.rev_clus = g.rev;
    b.index_offset = g.IndexOffset();
    b.temp_off = YDT_PDP_SECTOR;
    b.dir_offset = g.dirOffset;
    b.data_offset = g.DataOffset();
    b.total_cluster = g.total;
    b.ud_offset = g.DataOffset();
    b.ud_item_size = 16;
    b.ud_item_count = g.udCount;
    b.ud_first_item = 1;
    b.ud_last_item = 1;
    b.part_no = static_cast<uint32_t>(part);
    b.collision_offset = YDT_COLL_SECTOR;
    b.start_sector = start;
    b.lock_file_info_off = g.LockOffset();
    b.mark_file_info_off = g.MarkOffset();
    b.mark_index_offset = g.MarkIndexOffset();
    b.mark_block_offset = g.MarkBlockOffset();
    b.magic = YDT_MAGIC;
    return b;
}

void WriteBlock(MemDevice& dev, const Part& p)
{
    std::vector<uint8_t> s = Zero();
    ydt_pdp_block_put(s.data(), &p.pdp);
    dev.PokeSector512(p.start + YDT_PDP_SECTOR, s);
    dev.PokeSector512(p.start + YDT_PDP_SECTOR + YDT_COPY_DISTANCE, s);
}

void WriteCollisions(MemDevice& dev, const Part& p, const std::vector<uint32_t>& clusters)
{
    std::vector<uint8_t> s = Zero();
    // An empty vector may have a null data pointer, which memcpy must not get. The sector has room
    // for 128 cluster numbers; the caller keeps within that.
    if (!clusters.empty())
        std::memcpy(s.data(), clusters.data(), clusters.size() * 4);
    dev.PokeSector512(p.start + YDT_COLL_SECTOR, s);
    dev.PokeSector512(p.start + YDT_COLL_SECTOR + YDT_COPY_DISTANCE, s);
}

void Write(MemDevice& dev, const std::vector<Part>& parts)
{
    std::vector<uint8_t> s0 = Zero();
    ydt_make_header(s0.data(), 0);
    dev.PokeSector512(0, s0);
    std::vector<uint8_t> t = Zero();
    ydt_ptable_make_header(t.data());
    for (size_t i = 0; i < 4; ++i) {
        if (i < parts.size())
            ydt_ptable_set_entry(t.data(), static_cast<int>(i), parts[i].start, parts[i].g.Sectors());
        else
            ydt_ptable_clear_entry(t.data(), static_cast<int>(i));
    }
    dev.PokeSector512(YDT_PTABLE_SECTOR, t);
    dev.PokeSector512(YDT_PTABLE_SECTOR + YDT_COPY_DISTANCE, t);
    for (const Part& p : parts) {
        WriteBlock(dev, p);
        WriteCollisions(dev, p, {});
        const std::vector<uint8_t> none(512, 0xFF);
        // One sector covers 256 clusters, rounded up: 2048 clusters give 8 sectors of 0xFF.
        // Without lock and mark areas the condition fails at once and nothing is written.
        for (uint32_t k = 0; p.g.lockMark && k < (p.g.total + 255) / 256; ++k)
            dev.PokeSector512(p.start + p.g.MarkIndexOffset() + k, none);
        for (uint32_t c = 0; c < p.g.rev; ++c) {
            ydt_dir_item it{};
            it.dir_flag = 0xFE;
            PutItem(dev, p, c, it);
            if (p.g.index)
                PutIndex(dev, p, c, 3);
        }
    }
}

void PutItem(MemDevice& dev, const Part& p, uint32_t clus, const ydt_dir_item& it)
{
    dev.Poke(ItemAt(p, clus), &it, sizeof it);
}

ydt_dir_item GetItem(const MemDevice& dev, const Part& p, uint32_t clus)
{
    ydt_dir_item it;
    dev.Peek(ItemAt(p, clus), &it, sizeof it);
    return it;
}

void PutIndex(MemDevice& dev, const Part& p, uint32_t clus, uint8_t byte)
{
    dev.Poke(IndexAt(p, clus), &byte, 1);
}

uint8_t GetIndex(const MemDevice& dev, const Part& p, uint32_t clus)
{
    uint8_t b;
    dev.Peek(IndexAt(p, clus), &b, 1);
    return b;
}

// A closed chain of 3 clusters from 10 gets the counts 2, 1, 2, the up links 0, 10, 11 and the
// down links 11, 12, 0. Left open, its first count is 0 and its last down link YDT_DOWN_OPEN.
void PutChain(MemDevice& dev, const Part& p, const Chain& c)
{
    for (uint32_t i = 0; i < c.n; ++i) {
        uint32_t clus = c.first + i;
        bool last = i + 1 == c.n;
        ydt_dir_item it{};
        it.dir_flag = i == 0 ? YDT_DIR_FIRST : YDT_DIR_CONT;
        it.item_num = static_cast<uint16_t>(i == 0 ? (c.closed ? c.n - 1 : 0) : i);
        it.up_cluster_no = i == 0 ? 0 : clus - 1;
        it.down_cluster_no = last ? (c.closed ? 0 : YDT_DOWN_OPEN) : clus + 1;
        it.start_time = ydt_time_add_seconds(c.t0, static_cast<int32_t>(i) * c.secs);
        it.end_time = ydt_time_add_seconds(c.t0, static_cast<int32_t>(i + 1) * c.secs);
        // The first item of a closed chain spans the whole record: 3 clusters of 60 seconds end at
        // t0 + 180, not t0 + 60.
        if (i == 0 && c.closed)
            it.end_time = ydt_time_add_seconds(c.t0, static_cast<int32_t>(c.n) * c.secs);
        it.sectors_used = last ? c.lastSectors : (i == 0 && c.closed ? c.lastSectors : 0);
        it.first_cluster_no = c.first;
        it.stream_type = c.stream;
        it.alarm = c.kind;
        // The channel sits above the two low bits: channel 3 with av 1 gives 13.
        it.chan_av = static_cast<uint8_t>(c.channel << 2 | (c.av & 3));
        PutItem(dev, p, clus, it);
        if (p.g.index)
            PutIndex(dev, p, clus, static_cast<uint8_t>(c.channel << 2 | (i == 0 ? 2 : 0)));
    }
}

std::vector<uint8_t> DataSector(uint32_t clus, uint32_t s)
{
    std::vector<uint8_t> d(512);
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = static_cast<uint8_t>(clus * 7 + s * 13 + i);
    // The numbers replace the first eight pattern bytes, because the pattern is cut to 8 bits and
    // repeats between clusters: 0 and 256 would look alike.
    std::memcpy(d.data(), &clus, 4);
    std::memcpy(d.data() + 4, &s, 4);
    return d;
}

void PutClusterData(MemDevice& dev, const Part& p, uint32_t clus, uint32_t sectors)
{
    // Widened before the multiplication, so that a high cluster number cannot overflow 32 bits.
    const uint64_t base = p.start + p.g.DataOffset() + static_cast<uint64_t>(clus) * p.g.spc;
    for (uint32_t s = 0; s < sectors; ++s)
        dev.PokeSector512(base + s, DataSector(clus, s));
}

void PutChainData(MemDevice& dev, const Part& p, const Chain& c)
{
    for (uint32_t i = 0; i < c.n; ++i)
        PutClusterData(dev, p, c.first + i, p.g.spc);
}

}  // namespace ydtimage
