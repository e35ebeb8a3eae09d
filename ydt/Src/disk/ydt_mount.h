// Mounting: the sector-0 check, the partition table reader with its
// capacity match, and the mount of one partition into a driver entry.
#pragma once

#include <cstdint>

#include "disk/ydt_layout.h"

struct ydt_driver;

// Verdicts of check_disk_ver.
#define YDT_VER_OK 1
#define YDT_VER_MISMATCH 3
#define YDT_VER_UNREADABLE 5

// 0 always; verdict 1 the header checks (its words are stored), 3 it does
// not, 5 sector 0 unreadable.
int check_disk_ver(int disk, int* verdict);
// The table's entries (up to min(4, max)). Entries that do not lie inside
// the device read as empty. 0; 1002 header mismatch; 1003 sector 0
// unreadable; 4 table unreadable.
int ydt_read_partitions(int disk, ydt_part_entry* out, int max);
// 0, or 1 when the key sector cannot be read (an unaccepted block leaves
// the copy in memory as it was).
int load_part_key_param(int disk, int part, uint64_t start);
// Null with a reason when a partition parameter block cannot be used for
// a partition of count sectors whose header word is hw; null when it can.
// value, when given, receives the value of the field the check refused.
const char* ydt_pdp_block_refusal(const ydt_pdp_block* b, uint32_t hw, uint64_t count,
                                  uint64_t* value = nullptr);
// A WARNING line of the library log: the mount refused a disk (part < 0)
// or a partition, naming the check and the value it refused.
void ydt_mount_refused(int disk, int part, const char* check, uint64_t value);
// Fills the partition's driver entry from its parameter block and
// collision sector; null (and no entry) when they cannot be read or used.
ydt_driver* fill_driver_param(int disk, int part, uint64_t start);
// 0; -1 table unreadable, empty entry, block refused or partition crashed;
// 1 key sector unreadable.
int ydt_fs_mount(int disk, int part);
// Sectors of the device behind a disk from its area start.
uint64_t ydt_device_sectors(int disk);
