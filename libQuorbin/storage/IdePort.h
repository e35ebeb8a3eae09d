// The raw disk port: the only code that touches recorder disks. It keeps
// the drives that carry a YDT area (or, on request, every drive of 1-60 GiB)
// in numbered slots and moves 512-byte sectors counted from the area start.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/BlockDevice.h"

// Slots the file system can address (its tables hold 16 disks).
#define IDE_MAX_DISK 16

struct ide_info_ydt {
    uint32_t ide_num;   // drives kept
    uint32_t ide_port;  // 4 after a scan for YDT drives, else 0
    uint32_t ide_mask;  // 1 once a YDT drive was kept
    uint32_t ide_bad;
    uint64_t cap[32];   // per slot: the YDT area's size in 512-byte sectors
};

// Copied whole into and out of the file system core.
extern ide_info_ydt g_ide_info_ydt;

// Closes every drive of an earlier scan, then scans the drives of the
// platform (ListDrivePaths). checkMagic: keep drives with a YDT area;
// otherwise every drive of 1 to 60 GiB. Returns the drives kept.
int ide_init(bool checkMagic);
// The same scan over the given devices (tests bring in-memory ones).
int ide_init_devices(const std::vector<std::shared_ptr<CBlockDevice>>& devices, bool checkMagic);
// Forgets every drive.
void ide_close_all();

// The layout test of a slot: finds and sets its area start and capacity.
bool checkMagic(int slot);
// A scan of its own, independent of the slots: how many of the platform's
// drives pass the layout test.
int ide_count_ydt_drives();

// count sectors at lba counted from the drive's first sector; 0 or -1.
int disk_read64(int slot, uint16_t count, uint64_t lba, void* buf);
int disk_write64(int slot, uint16_t count, uint64_t lba, const void* buf);
// count sectors at lba counted from the YDT area start, within the area;
// 0 or -1 (the OS error is kept, see api/LibraryState.h).
int ide_read_sectors(int disk, uint16_t count, uint64_t lba, void* buf);
int ide_write_sectors(int disk, uint16_t count, uint64_t lba, const void* buf);

// Destroys the partitioning of a drive before a format.
bool ide_wipe_disk(int disk);
// Flushes the drive's write buffers; 0 or -1.
int ide_flush(int disk);
// The capacity entry of the slot (0 for an empty slot).
uint64_t ide_capacity(int disk);
// The first 512-byte sector of the YDT area on the drive.
uint64_t ide_area_start(int disk);
// The drive's logical and physical sector sizes (0 for an empty slot).
uint32_t ide_logical_sector_size(int disk);
uint32_t ide_sector_size(int disk);
// The device behind a slot, or null.
std::shared_ptr<CBlockDevice> ide_device(int disk);

// Spin-down requests: nothing to do on this platform; each returns 0.
int ide_setstabdby_multi(uint32_t mask, int minutes);
int ide_standby(int disk, int minutes);
int ide_spin_down(int disk);
