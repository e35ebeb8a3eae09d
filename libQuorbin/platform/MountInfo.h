// Which byte ranges of a whole-disk block device belong to file systems
// mounted on this machine (/proc/self/mountinfo and sysfs).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct MountedRange {
    uint64_t begin;  // bytes
    uint64_t end;    // bytes, exclusive
};

// The device numbers (major:minor, third field) of every mountinfo line.
std::vector<dev_t> ParseMountedDevices(const std::string& mountinfo);

// The ranges of disk that the mounted devices cover: a mounted partition of
// the disk gives its extent, the disk itself mounted gives everything.
// sysfs is the root of /sys/dev/block (a test may give its own tree).
std::vector<MountedRange> MountedRangesOf(dev_t disk, const std::vector<dev_t>& mounted,
                                          const std::string& sysfs = "/sys/dev/block");

// Both of the above for the running system.
std::vector<MountedRange> MountedRangesOf(dev_t disk);

bool Overlaps(const std::vector<MountedRange>& ranges, uint64_t begin, uint64_t end);
