// Mounted volumes of the drives: what stands for the player's drive letters.
// Read from /proc/self/mountinfo and sysfs, or from a table a test gives
// (so that a card image can stand for a mounted removable card).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MountEntry {
    std::string device;      // whole-disk device or image file holding the volume
    uint64_t begin = 0;      // byte range of the volume on that device
    uint64_t end = UINT64_MAX;
    std::string mountPoint;  // the volume's root, in place of a drive letter
    int partition = 0;       // 1.., 0 when the whole device is mounted
    bool removable = false;
};

// The mounted file systems of mountinfo text that lie on block devices
// described under sysfs (the root of /sys/dev/block).
std::vector<MountEntry> ParseMountInfo(const std::string& mountinfo,
                                       const std::string& sysfs = "/sys/dev/block");

// The test's table when one is set, else the running system's mounts.
std::vector<MountEntry> MountTable();
void SetMountTable(const std::vector<MountEntry>& table);
void ClearMountTable();

// Whether two names denote the same device or file.
bool SameDevice(const std::string& a, const std::string& b);

// The entries of MountTable() on device whose range meets [begin, end).
std::vector<MountEntry> MountsOver(const std::string& device, uint64_t begin, uint64_t end);

// The entry whose mount point is the longest prefix of path; false when none.
bool VolumeOfPath(const std::string& path, MountEntry* out);
