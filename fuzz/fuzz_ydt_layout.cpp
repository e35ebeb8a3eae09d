// Feeds arbitrary sector-0, partition-table and parameter-block bytes
// through the port's layout test and the core's layout checks, division
// and format refusals.
//
// Input: byte 0 selects the sector size and the device size, then up to
// four 512-byte sectors: sector 0, the GPT entry sector, the YDT
// partition table and a key parameter block; then 44 bytes of redundancy
// record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "disk/ydt_buffer.h"
#include "disk/ydt_driver.h"
#include "disk/ydt_format.h"
#include "disk/ydt_layout.h"
#include "storage/IdePort.h"
#include "FuzzDevice.h"

namespace {

void Sector(const uint8_t*& data, size_t& size, uint8_t* out)
{
    std::memset(out, 0, 512);
    size_t n = size < 512 ? size : 512;
    std::memcpy(out, data, n);
    data += n;
    size -= n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    uint8_t mode = data[0];
    ++data;
    --size;
    uint32_t logical = (mode & 1) ? 4096 : 512;
    uint32_t physical = (mode & 2) ? 4096 : logical;
    uint64_t devSize = (static_cast<uint64_t>((mode >> 2) & 7) + 1) << 22;  // 4-32 MiB

    uint8_t s0[512], gpt[512], table[512], key[512];
    Sector(data, size, s0);
    Sector(data, size, gpt);
    Sector(data, size, table);
    Sector(data, size, key);

    auto dev = std::make_shared<FuzzDevice>(devSize, logical, physical);
    dev->Put(0, s0);
    dev->Put(2ull * logical / 512, gpt);
    ide_init_devices({dev}, true);
    if (ide_capacity(0) != 0) {
        if (ide_area_start(0) + ide_capacity(0) > devSize / 512)
            __builtin_trap();  // the area must lie on the drive
        uint8_t buf[1024];
        ide_read_sectors(0, 2, ide_capacity(0) - 1, buf);
        ide_read_sectors(0, 1, ide_capacity(0) - 1, buf);
    }

    // The core's checks over the same bytes, with the area at the drive start.
    std::vector<std::shared_ptr<CBlockDevice>> one = {dev};
    ide_init_devices(one, false);
    ide_init_devices(one, true);
    ydt_buffer_init();
    ydt_driver_table_reset();
    std::memset(g_disk_hw, 0, sizeof g_disk_hw);
    std::memset(g_part_key_param, 0, sizeof g_part_key_param);
    ydt_redund_reset_all();
    if (ide_capacity(0) == 0)
        return 0;
    ydt_check_header(0, s0);
    uint64_t tableAt = static_cast<uint64_t>(g_disk_hw[0][0]) + YDT_PTABLE_SECTOR;
    if (tableAt < ide_capacity(0))
        dev->Put(ide_area_start(0) + tableAt, table);
    ydt_part_entry entries[4];
    for (int i = 0; i < 4; ++i)
        ydt_ptable_get_entry(table, i, &entries[i]);
    for (int part = 0; part < 4; ++part) {
        ydt_key_param_load(0, part, key);
        ydt_pdivp d;
        ydt_part_division(0, part, entries[part].count, &d);
    }
    if (size >= sizeof(ydt_redund)) {
        ydt_redund r;
        std::memcpy(&r, data, sizeof r);
        ydt_set_redund(0, 0, &r);
        ydt_pdivp d;
        uint64_t psize;
        std::memcpy(&psize, key, sizeof psize);
        ydt_part_division(0, 0, psize, &d);
    }
    for (int part = 0; part < 4; ++part)
        ydt_format_driver(0, part, 4096);
    ydt_write_partitions(0, entries, 4);
    ide_close_all();
    return 0;
}
