/*
 * Keeps a table of open drives, finds on each the area that holds YDT data, and serves sector
 * reads and writes inside it. ide_init opens the listed drives and hands them to ide_init_devices,
 * which fills the slots; until a slot is filled, calls on it fail or return zero or null. The slot
 * table holds each drive and the start of its area, while g_ide_info_ydt.cap holds the area's
 * length, so the two must change together. The ide_ sector calls count from the start of the area,
 * the disk_ calls from the start of the drive, both in 512-byte units whatever the drive's own
 * sector size.
 */
#include "storage/IdePort.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "api/LibraryState.h"
#include "disk/ydt_layout.h"
#include "platform/DebugOutput.h"
#include "platform/Drive.h"
#include "platform/DriveList.h"
#include "platform/FileBlockDevice.h"
#include "storage/LibLog.h"

ide_info_ydt g_ide_info_ydt;

namespace {

// A slot is in use when drive is set. Keep fills dev and drive together and Drop empties both, so
// code that has passed ValidSlot may use either one.
struct Slot {
    std::unique_ptr<CDrive> drive;
    std::shared_ptr<CBlockDevice> dev;
    uint64_t areaStart = 0;  // 512-byte sectors
};

Slot g_slots[IDE_MAX_DISK];

// Compared as 16 raw bytes with the start of a GPT entry, so the order here is the order on disk.
const uint8_t kYdtType[16] = {'K', 'Z', 'Y', 'D', 'T', 0x01, 0x29, 0x01,
                              0x95, 0x30, 0x23, 0xb9, 0x8a, 0x3c, 0x0e, 0x35};
const uint8_t kLinuxDataType[16] = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                                    0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};
const uint8_t kBasicDataType[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                    0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};

// Built byte by byte, so neither the host's byte order nor the alignment of p matters: bytes 00 08
// 00 00 give 2048.
uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t Le64(const uint8_t* p)
{
    return static_cast<uint64_t>(Le32(p)) | static_cast<uint64_t>(Le32(p + 4)) << 32;
}

bool ValidSlot(int slot)
{
    return slot >= 0 && slot < IDE_MAX_DISK && g_slots[slot].drive != nullptr;
}

// 512-byte sectors per logical sector of the drive.
uint64_t Scale(int slot)
{
    // A reported size below 512, zero included, counts as one 512-byte unit, so callers can
    // multiply and divide by the result. A drive with 4096-byte logical sectors gives 8.
    uint32_t l = g_slots[slot].dev->LogicalSectorSize();
    return l >= 512 ? l / 512 : 1;
}

// Sets the slot's area to [start, start + count) in 512-byte sectors,
// clipped to the drive; false when it does not lie on the drive.
bool SetArea(int slot, uint64_t start, uint64_t count)
{
    uint64_t total = g_slots[slot].drive->Sectors512();
    if (start >= total || count == 0)
        return false;
    // Comparing with total - start, which cannot wrap after the check above, avoids the overflow
    // that start + count could have. With total 1000, start 900 and count 200, the area keeps 100
    // sectors.
    if (count > total - start)
        count = total - start;
    g_slots[slot].areaStart = start;
    g_ide_info_ydt.cap[slot] = count;
    return true;
}

// Returns false so that a caller can log and fail in a single return statement.
bool NotDetected()
{
    LibWriteLog(0, "checkMagic", "Not detected ydt");
    return false;
}

void ClearRecord(uint32_t port)
{
    std::memset(&g_ide_info_ydt, 0, sizeof g_ide_info_ydt);
    g_ide_info_ydt.ide_port = port;
}

// The area stays empty (cap 0) until checkMagic or the caller sets it, so InArea refuses every
// area-relative transfer before then.
int Keep(const std::shared_ptr<CBlockDevice>& dev, int slot)
{
    g_slots[slot].dev = dev;
    g_slots[slot].drive = std::make_unique<CDrive>(dev);
    g_slots[slot].areaStart = 0;
    g_ide_info_ydt.cap[slot] = 0;
    return slot;
}

void Drop(int slot)
{
    g_slots[slot] = Slot{};
    g_ide_info_ydt.cap[slot] = 0;
}

}  // namespace

void ide_close_all()
{
    for (int i = 0; i < IDE_MAX_DISK; ++i)
        Drop(i);
}

namespace {

struct Area {
    uint64_t start = 0;  // 512-byte sectors
    uint64_t count = 0;
};

// The layout test: where the drive's YDT area lies (a bare YDT disk, a GPT
// entry of the YDT type, or the second MBR entry behind an empty first one),
// in 512-byte sectors; LBAs of the tables are in the drive's logical sectors.
bool DetectArea(CDrive& drive, uint64_t scale, Area* area)
{
    uint8_t s0[512];
    if (drive.ReadSectors(0, 1, s0) != 0)
        return false;
    const uint64_t total = drive.Sectors512();
    // Without the 55 AA boot signature there is no partition table to follow; the drive then
    // counts only if it begins with the bytes YDT, and the area is the whole drive.
    if (!(s0[510] == 0x55 && s0[511] == 0xAA)) {
        if (std::memcmp(s0, "YDT", 3) != 0 || total == 0)
            return NotDetected();
        *area = Area{0, total};
        LibWriteLog(0, "checkMagic", "Only ydt");
        return true;
    }
    uint8_t type1 = s0[450];
    uint8_t type2 = s0[466];
    // Type EE marks the protective MBR of a GPT disk, so the real table is read instead. Its
    // entries normally begin at logical sector 2, which is 512-byte sector 16 when scale is 8.
    if (type1 == 0xEE) {
        uint8_t gpt[512];
        if (drive.ReadSectors(2 * scale, 1, gpt) != 0)
            return false;
        if (std::memcmp(gpt, kYdtType, 16) != 0)
            return NotDetected();
        // Both bounds are inclusive logical sectors, hence the + 1 below. With first 2048, last
        // 4095 and scale 8, the area starts at 16384 and is 16384 sectors long. The divisions by
        // scale keep those products from wrapping.
        uint64_t first = Le64(gpt + 32);
        uint64_t last = Le64(gpt + 40);
        // The area may not start on the table itself, nor end before it starts.
        if (first == 0 || last < first || first > UINT64_MAX / scale ||
            last - first >= UINT64_MAX / scale || first * scale >= total)
            return NotDetected();
        *area = Area{first * scale, (last - first + 1) * scale};
        LibWriteLog(0, "checkMagic", "s_offset: %" PRIu64, area->start);
        // The second entry, 128 bytes on, only selects a log line; the result does not depend on
        // it.
        if (std::memcmp(gpt + 128, kLinuxDataType, 16) == 0)
            LibWriteLog(0, "checkMagic", "YDT + EXT4");
        else if (std::memcmp(gpt + 128, kBasicDataType, 16) == 0)
            LibWriteLog(0, "checkMagic", "YDT + FAT32");
        return true;
    }
    uint32_t start = Le32(s0 + 454);
    uint32_t count = Le32(s0 + 458);
    // Start and count come from the first entry, whose type byte must be 0; the second entry only
    // has to have a type, which also picks the log line. scale is 64-bit, so the products of the
    // 32-bit fields do not wrap.
    if (type1 == 0 && type2 != 0 && count > 0 && start > 0 && start * scale < total) {
        *area = Area{start * scale, count * scale};
        if (type2 == 0x83)
            LibWriteLog(0, "checkMagic", "YDT + EXT4");
        else if (type2 == 0x0B)
            LibWriteLog(0, "checkMagic", "YDT + FAT32");
        return true;
    }
    return NotDetected();
}

}  // namespace

bool checkMagic(int slot)
{
    if (!ValidSlot(slot))
        return false;
    Area area;
    if (!DetectArea(*g_slots[slot].drive, Scale(slot), &area))
        return false;
    // A failure leaves the slot's earlier area and capacity as they were, since SetArea writes
    // them only after its checks pass.
    return SetArea(slot, area.start, area.count) || NotDetected();
}

// Works on temporary drives and leaves the slots and g_ide_info_ydt alone, so it can run while
// drives are in use. The count is not limited to IDE_MAX_DISK.
int ide_count_ydt_drives()
{
    int count = 0;
    for (const std::string& path : ListDrivePaths()) {
        std::shared_ptr<CBlockDevice> dev = CFileBlockDevice::Open(path);
        if (dev == nullptr)
            continue;
        const uint32_t logical = dev->LogicalSectorSize();
        CDrive drive(dev);
        Area area;
        if (DetectArea(drive, logical >= 512 ? logical / 512 : 1, &area))
            ++count;
    }
    return count;
}

int ide_init_devices(const std::vector<std::shared_ptr<CBlockDevice>>& devices, bool check)
{
    ide_close_all();
    ClearRecord(check ? 4 : 0);
    // Capacities learnt from the previous drives' tables do not apply to
    // whatever sits in their slots now.
    std::memset(g_disk_cap_override, 0, sizeof g_disk_cap_override);
    int kept = 0;
    for (const std::shared_ptr<CBlockDevice>& dev : devices) {
        if (kept >= IDE_MAX_DISK)
            break;
        // disk_read64 divides by the physical sector size, so a zero must never reach a slot.
        if (dev == nullptr || dev->PhysicalSectorSize() == 0 ||
            dev->PhysicalSectorSize() % 512 != 0 || dev->LogicalSectorSize() % 512 != 0)
            continue;
        // The slot is filled before the test because checkMagic works on a slot number. A rejected
        // drive is dropped without advancing kept, so the next one reuses the number and the used
        // slots run from 0 without gaps.
        Keep(dev, kept);
        if (check) {
            if (!checkMagic(kept)) {
                Drop(kept);
                continue;
            }
            g_ide_info_ydt.ide_mask = 1;
        } else {
            // Whole GiB, rounded down: a drive of 1023 MiB gives 0 and is refused, while one of
            // 60.5 GiB gives 60 and is kept. In this mode the area is the whole drive and its
            // contents are not examined.
            uint64_t gib = dev->SizeBytes() / 1024 / 1024 / 1024;
            if (gib < 1 || gib > 60) {
                Drop(kept);
                continue;
            }
            g_ide_info_ydt.cap[kept] = dev->SizeBytes() / 512;
            LibWriteLog(0, "ide_init", "硬盘容量:%" PRIu64, g_ide_info_ydt.cap[kept]);
            char line[64];
            std::snprintf(line, sizeof line, "硬盘容量:%" PRIu64 "\n", g_ide_info_ydt.cap[kept]);
            DebugOutput(line);
        }
        ++kept;
    }
    g_ide_info_ydt.ide_num = static_cast<uint32_t>(kept);
    return kept;
}

int ide_init(bool check)
{
    std::vector<std::shared_ptr<CBlockDevice>> devices;
    for (const std::string& path : ListDrivePaths()) {
        std::shared_ptr<CBlockDevice> dev = CFileBlockDevice::Open(path);
        if (dev == nullptr) {
            if (!check) {
                char line[32];
                std::snprintf(line, sizeof line, "%d\n", OsError());
                DebugOutput(line);
            }
            continue;
        }
        devices.push_back(std::move(dev));
    }
    return ide_init_devices(devices, check);
}

int disk_read64(int slot, uint16_t count, uint64_t lba, void* buf)
{
    if (!ValidSlot(slot)) {
        SetOsError(ENODEV);
        return -1;
    }
    CBlockDevice& dev = g_slots[slot].drive->Device();
    uint64_t p = dev.PhysicalSectorSize();
    // The figures from here to the read are only logged; ReadSectors gets the caller's lba and
    // count unchanged. With 4096-byte physical sectors, lba 7 and count 2 give byte offset 3584,
    // sector 0, offset 3584 and 4608 bytes, so 2 physical sectors.
    uint64_t b = lba * 512;
    uint64_t l = static_cast<uint64_t>(count) * 512;
    LibWriteLog(0, "disk_read64", "DiskSectorSize: %" PRIu64 ", ReadyReadSectorCount: %d, LbaOffs: %" PRIu64,
                p, count, lba);
    LibWriteLog(0, "disk_read64", "logical_byte_offset: %" PRIu64, b);
    LibWriteLog(0, "disk_read64", "physical_sector: %" PRIu64 ", sector_offset: %" PRIu64, b / p, b % p);
    LibWriteLog(0, "disk_read64",
                "total_logical_bytes: %" PRIu64 ", total_physical_bytes: %" PRIu64
                ", physical_sectors_to_read: %" PRIu64,
                l, b % p + l, (b % p + l + p - 1) / p);
    if (g_slots[slot].drive->ReadSectors(lba, count, buf) != 0) {
        LibWriteLog(2, "disk_read64", "ReadFile failed, error code: %d", OsError());
        return -1;
    }
    return 0;
}

// Counts from the start of the drive and is not held to the area, which lets ide_wipe_disk reach
// the partition table.
int disk_write64(int slot, uint16_t count, uint64_t lba, const void* buf)
{
    if (!ValidSlot(slot)) {
        SetOsError(ENODEV);
        return -1;
    }
    return g_slots[slot].drive->WriteSectors(lba, count, buf);
}

namespace {

// The area-relative range must lie inside the area.
bool InArea(int disk, uint16_t count, uint64_t lba)
{
    if (!ValidSlot(disk)) {
        SetOsError(ENODEV);
        return false;
    }
    uint64_t cap = g_ide_info_ydt.cap[disk];
    // lba < cap is tested first so that cap - lba cannot wrap. With cap 100 and lba 98, a count of
    // 2 passes and 3 fails with EINVAL.
    if (count == 0 || lba >= cap || count > cap - lba) {
        SetOsError(EINVAL);
        return false;
    }
    return true;
}

}  // namespace

int ide_read_sectors(int disk, uint16_t count, uint64_t lba, void* buf)
{
    if (!InArea(disk, count, lba))
        return -1;
    return g_slots[disk].drive->ReadSectors(g_slots[disk].areaStart + lba, count, buf);
}

int ide_write_sectors(int disk, uint16_t count, uint64_t lba, const void* buf)
{
    if (!InArea(disk, count, lba))
        return -1;
    return g_slots[disk].drive->WriteSectors(g_slots[disk].areaStart + lba, count, buf);
}

bool ide_wipe_disk(int disk)
{
    if (!ValidSlot(disk)) {
        SetOsError(ENODEV);
        return false;
    }
    uint8_t s0[512];
    // An unreadable sector 0 is treated as having no partitions, so the wipe still goes on to
    // overwrite it.
    if (g_slots[disk].drive->ReadSectors(0, 1, s0) != 0)
        std::memset(s0, 0, sizeof s0);
    uint64_t first = 0, second = 0;
    if (s0[510] == 0x55 && s0[511] == 0xAA) {
        first = static_cast<uint64_t>(Le32(s0 + 454)) * Scale(disk);
        second = static_cast<uint64_t>(Le32(s0 + 470)) * Scale(disk);
    }
    static const uint8_t zero[512] = {};
    // The first sector of each partition goes before sector 0, which holds their positions; if a
    // write fails here, the table is still there for another attempt. A start of 0 means no entry.
    if (first != 0 && disk_write64(disk, 1, first, zero) != 0)
        return false;
    if (second != 0 && disk_write64(disk, 1, second, zero) != 0)
        return false;
    if (disk_write64(disk, 1, 0, zero) != 0 || ide_flush(disk) != 0)
        return false;
    // No partitioning left: the area is the whole drive from sector 0.
    return SetArea(disk, 0, g_slots[disk].drive->Sectors512());
}

int ide_flush(int disk)
{
    if (!ValidSlot(disk)) {
        SetOsError(ENODEV);
        return -1;
    }
    return g_slots[disk].drive->Flush();
}

uint64_t ide_capacity(int disk)
{
    return ValidSlot(disk) ? g_ide_info_ydt.cap[disk] : 0;
}

// 0 is also the valid answer for an area that begins at the start of the drive, so it does not by
// itself show an empty slot.
uint64_t ide_area_start(int disk)
{
    return ValidSlot(disk) ? g_slots[disk].areaStart : 0;
}

uint32_t ide_logical_sector_size(int disk)
{
    return ValidSlot(disk) ? g_slots[disk].dev->LogicalSectorSize() : 0;
}

uint32_t ide_sector_size(int disk)
{
    return ValidSlot(disk) ? g_slots[disk].dev->PhysicalSectorSize() : 0;
}

// The caller shares ownership, so the device object outlives ide_close_all or a new ide_init for
// as long as the pointer is held.
std::shared_ptr<CBlockDevice> ide_device(int disk)
{
    return ValidSlot(disk) ? g_slots[disk].dev : nullptr;
}

int ide_setstabdby_multi(uint32_t, int)
{
    return 0;
}

int ide_standby(int, int)
{
    return 0;
}

int ide_spin_down(int)
{
    return 0;
}
