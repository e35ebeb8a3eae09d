// Builds small YDT areas straight onto a MemDevice, the way a recorder
// leaves them: header, partition table, parameter blocks, collision
// sectors, directory items, index bytes and user-data items. The geometry
// is tiny (8 sectors per cluster) so that tests stay fast.
#pragma once

#include <cstdint>
#include <vector>

#include "MemDevice.h"
#include "disk/ydt_layout.h"
#include "file/ydt_dir.h"

namespace ydtimage {

struct Geometry {
    uint32_t total = 2048;      // clusters
    uint32_t spc = 8;           // sectors per cluster
    uint32_t rev = 4;           // reserved clusters
    uint32_t udCount = 64;      // user-data items
    uint32_t dirOffset = 2048;  // partition-relative sectors
    bool extDir = true;
    bool index = true;

    uint32_t DirSectors() const { return total / 16 + 1; }
    uint32_t ExtOffset() const { return extDir ? dirOffset + DirSectors() : 0; }
    uint32_t IndexOffset() const { return index ? dirOffset + 2 * DirSectors() : 0; }
    // Lock and mark areas (special items, mark items, mark index, and
    // mark blocks for markBlocks files) between the index and the data.
    bool lockMark = false;
    uint32_t markBlocks = 64;
    uint32_t LockOffset() const { return lockMark ? dirOffset + 2 * DirSectors() + (total + 511) / 512 + 8 : 0; }
    uint32_t MarkOffset() const { return lockMark ? LockOffset() + 3072 : 0; }
    uint32_t MarkIndexOffset() const { return lockMark ? MarkOffset() + 3072 : 0; }
    uint32_t MarkBlockOffset() const { return lockMark ? MarkIndexOffset() + (total + 255) / 256 : 0; }
    uint32_t DataOffset() const
    {
        return lockMark ? MarkBlockOffset() + markBlocks * 16
                        : dirOffset + 2 * DirSectors() + (total + 511) / 512 + 8;
    }
    uint64_t Sectors() const { return DataOffset() + static_cast<uint64_t>(total) * spc; }
};

// A partition of an image: where it lies and its parameter block.
struct Part {
    uint64_t start = 0;
    Geometry g;
    ydt_pdp_block pdp{};
};

// The parameter block of a freshly formatted partition of this geometry.
ydt_pdp_block FreshBlock(const Geometry& g, uint64_t start, int part);

// Writes the header (hw all 0), the table (and its copy), and for each
// partition its parameter block (and copy) and a zero collision sector;
// reserved clusters get dir_flag 0xFE and index flag 3.
void Write(MemDevice& dev, const std::vector<Part>& parts);
// Rewrites a partition's parameter block (primary and copy).
void WriteBlock(MemDevice& dev, const Part& p);
void WriteCollisions(MemDevice& dev, const Part& p, const std::vector<uint32_t>& clusters);

void PutItem(MemDevice& dev, const Part& p, uint32_t clus, const ydt_dir_item& it);
ydt_dir_item GetItem(const MemDevice& dev, const Part& p, uint32_t clus);
void PutIndex(MemDevice& dev, const Part& p, uint32_t clus, uint8_t byte);
uint8_t GetIndex(const MemDevice& dev, const Part& p, uint32_t clus);

// A record chain as a recorder writes it: n clusters from first, one
// channel, each cluster secs seconds long from t0. Closed: the first item
// holds the count, the last the end and a down link of 0; open: the last
// item still has the down link 0xFFFFFFFF and the first item a count of 0.
struct Chain {
    uint32_t first;
    uint32_t n;
    uint8_t channel = 0;
    ydt_time t0;
    int secs = 60;
    bool closed = true;
    uint8_t stream = 1;
    uint16_t lastSectors = 5;
    uint8_t av = 1;    // 0 picture
    uint8_t kind = 0;  // record kind (item byte 0)
};
void PutChain(MemDevice& dev, const Part& p, const Chain& c);

// The bytes a test writes into sector s of a data cluster: the cluster and
// sector numbers, then a pattern of both.
std::vector<uint8_t> DataSector(uint32_t clus, uint32_t s);
// Fills the first sectors of a cluster with DataSector contents.
void PutClusterData(MemDevice& dev, const Part& p, uint32_t clus, uint32_t sectors);
// Fills every cluster of a chain (all its sectors) with DataSector contents.
void PutChainData(MemDevice& dev, const Part& p, const Chain& c);

}  // namespace ydtimage
