// Small YDT disks built by the tests, attached as disk 0 (and more).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "disk/ydt_driver.h"
#include "disk/ydt_mount.h"
#include "storage/IdePort.h"
#include "support/YdtFixture.h"
#include "support/YdtImage.h"

namespace smalldisk {

using ydtimage::Geometry;
using ydtimage::Part;

inline Part MakePart(uint64_t start, int index, Geometry g = Geometry{})
{
    Part p;
    p.start = start;
    p.g = g;
    p.pdp = ydtimage::FreshBlock(g, start, index);
    return p;
}

// Partitions laid one after the other from sector 0.
inline std::vector<Part> Layout(const std::vector<Geometry>& gs)
{
    std::vector<Part> parts;
    uint64_t at = 0;
    for (size_t i = 0; i < gs.size(); ++i) {
        parts.push_back(MakePart(at, static_cast<int>(i), gs[i]));
        at += gs[i].Sectors();
    }
    return parts;
}

// A device exactly as large as its partitions, written and attached.
inline std::shared_ptr<MemDevice> Attach(const std::vector<Part>& parts, uint64_t extra = 0)
{
    uint64_t end = 0;
    for (const Part& p : parts)
        end = std::max(end, p.start + p.g.Sectors());
    auto dev = MemDevice::Make((end + extra) * 512);
    ydtimage::Write(*dev, parts);
    ydtfixture::AttachAll({dev});
    return dev;
}

inline ydt_time T(int h, int m, int s, int day = 5)
{
    return ydt_time_make(2026, 3, day, h, m, s);
}

class SmallDiskTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        ydtfixture::ResetCore();
        ide_close_all();
    }
};

}  // namespace smalldisk
