// Which device a disk index of the library stands for, found the way the
// library lists drives (QUORBIN_DRIVES, else the whole block devices in name
// order), and whether formatting it is safe: a drive that holds the running
// system or a mounted file system is refused. Qt-free.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DriveInfo {
    std::string path;
    uint64_t sizeBytes = 0;
    std::string model;
};

// A mounted file system and the drive (path as listed) that holds it.
struct MountEntry {
    std::string drive;
    std::string mountPoint;
};

struct DriveProbe {
    std::vector<DriveInfo> drives;
    std::vector<MountEntry> mounts;
};

struct FormatTarget {
    enum State { Found, NotFound, SystemDisk, Mounted };
    State state = NotFound;
    DriveInfo drive;
    std::string mountPoint;  // SystemDisk, Mounted: the first one found
};

// repairScan: the library kept every drive of 1 to 60 GiB in list order;
// else only recorder drives, matched by capacity (capSectors, in 512-byte
// sectors as the library gives it), which must name exactly one drive.
FormatTarget FindFormatTarget(const DriveProbe& probe, int disk, bool repairScan,
                              uint64_t capSectors);

// The drives and mounts of this machine.
DriveProbe ProbeSystemDrives();

// The drive holding each mounted file system of a mountinfo text, resolved
// through sysfsDevBlock (the /sys/dev/block tree).
std::vector<MountEntry> ParseMounts(const std::string& mountinfo,
                                    const std::string& sysfsDevBlock = "/sys/dev/block");
