// Raw sector requests against the file system's block cache, in the
// library's own process: a raw read sees a sector the cache holds dirty,
// and a raw write is not undone later by the cache writing its old copy.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Quorbin.h"
#include "disk/ydt_buffer.h"
#include "support/Recsim.h"

namespace {

using json = nlohmann::json;

TEST(RawRequests, AgreeWithTheBlockCache)
{
    SimulatedDisk made;
    std::string why;
    ASSERT_TRUE(RecordScenario("quorbin-rawcache", "c",
                               "[recorder]\nname = c\ndate = 2026-05-01\nstart = 10:00:00\n"
                               "days = 1\nchannels = 1\nfiles_per_day = 1\nfile_seconds = 3\n"
                               "width = 160\nheight = 120\nfps = 5\ngop = 5\nqp = 30\n\n"
                               "[disk]\nsize_mib = 1024\nwrap = mbr\n",
                               &made, &why))
        << why;
    const json& manifest = made.manifest;
    const std::string image = made.image;
    const uint64_t areaStart = manifest["disk"]["area_start"].get<uint64_t>();
    const uint64_t lba = manifest["disk"]["area_sectors"].get<uint64_t>() - 4;

    setenv("QUORBIN_DRIVES", image.c_str(), 1);
    Quorbin_Unit();
    ASSERT_TRUE(Quorbin_Init(0, 0));
    ASSERT_TRUE(Quorbin_Refresh(true));

    // The file system holds the sector dirty: a raw read sees its contents.
    buffer_head* bh = bread(0, lba);
    ASSERT_NE(bh, nullptr);
    std::memset(bh->b_data, 0x5A, 512);
    bh->b_dirt = 1;
    brelse(bh);
    std::vector<uint8_t> got(512);
    ASSERT_TRUE(Quorbin_Read(0, 1, lba, got.data()));
    EXPECT_EQ(got, std::vector<uint8_t>(512, 0x5A));

    // A raw write wins over the cached copy, now and after the cache is written out.
    std::vector<uint8_t> data(512);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 13 + 1);
    ASSERT_TRUE(Quorbin_Write(0, 1, lba, data.data()));
    ASSERT_EQ(sync_all(), 0);
    ASSERT_TRUE(Quorbin_Read(0, 1, lba, got.data()));
    EXPECT_EQ(got, data);
    Quorbin_Unit();
    std::ifstream f(image, std::ios::binary);
    f.seekg(static_cast<std::streamoff>((areaStart + lba) * 512));
    std::vector<char> onDisk(512);
    f.read(onDisk.data(), 512);
    EXPECT_EQ(std::memcmp(onDisk.data(), data.data(), 512), 0);

    unsetenv("QUORBIN_DRIVES");
    std::filesystem::remove_all(made.dir);
}

}  // namespace
