// A small mounted partition holding record chains with data, for the
// handle, seek and search tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "YdtSmallDisk.h"
#include "disk/ydt_fs_init.h"
#include "file/ydt_file.h"

namespace records {

using smalldisk::Part;
using ydtimage::Chain;

class RecordDisk : public smalldisk::SmallDiskTest {
protected:
    // Writes the chains (with data) onto one partition of geometry g whose
    // write position is the last cluster used, and mounts it.
    // collisions: clusters where the recorder's clock went back.
    void Mount(const std::vector<Chain>& chains, ydtimage::Geometry g = ydtimage::Geometry{},
               const std::vector<uint32_t>& collisions = {}, bool data = true)
    {
        parts = smalldisk::Layout({g});
        Part& p = parts[0];
        uint32_t last = p.g.rev, lowest = UINT32_MAX;
        ydt_time lo = 0, hi = 0;
        for (const Chain& c : chains) {
            ydt_time end = ydt_time_add_seconds(c.t0, static_cast<int32_t>(c.n) * c.secs);
            if (c.first < lowest) {
                lowest = c.first;
                lo = c.t0;
            }
            if (c.first + c.n - 1 >= last) {
                last = c.first + c.n - 1;
                hi = end;
            }
        }
        p.pdp.cycle_flag = 1;
        p.pdp.current_cluster = last;
        p.pdp.start_time1 = lo;
        p.pdp.end_time1 = hi;
        p.pdp.collision_count = static_cast<uint32_t>(collisions.size());
        p.pdp.collision_index = p.pdp.collision_count;
        dev = smalldisk::Attach(parts);
        ydtimage::WriteCollisions(*dev, p, collisions);
        for (const Chain& c : chains) {
            ydtimage::PutChain(*dev, p, c);
            if (data)
                ydtimage::PutChainData(*dev, p, c);
        }
        ydtimage::WriteBlock(*dev, p);
        Remount();
    }

    void Remount()
    {
        int n = 0;
        ASSERT_EQ(ydt_file_sys_init(&n, 0), 0);
        dev->ResetCounts();
    }

    FILEHANDLE OpenAt(uint32_t first)
    {
        FILEHANDLE h = nullptr;
        EXPECT_EQ(ydt_file_open(&h, 0, 0), 0);
        EXPECT_EQ(ydt_file_goto_clus(h, 0, 0, first), 0);
        return h;
    }

    // The sectors a reader must see from a chain, from its start.
    std::vector<uint8_t> Expected(const Chain& c) const
    {
        std::vector<uint8_t> out;
        for (uint32_t i = 0; i < c.n; ++i) {
            uint32_t n = i + 1 == c.n ? std::min<uint32_t>(c.lastSectors, parts[0].g.spc)
                                      : parts[0].g.spc;
            for (uint32_t s = 0; s < n; ++s) {
                auto d = ydtimage::DataSector(c.first + i, s);
                out.insert(out.end(), d.begin(), d.end());
            }
        }
        return out;
    }

    std::vector<Part> parts;
    std::shared_ptr<MemDevice> dev;
};

}  // namespace records
