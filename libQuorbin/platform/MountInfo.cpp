/*
 * Takes device numbers from the text of a mountinfo file and looks each one up under sysfs to
 * learn which bytes of a given disk it covers. The one-argument MountedRangesOf chains both steps
 * for the running system, and Overlaps tests a span against the ranges found. An entry that cannot
 * be read or parsed is left out without an error.
 */
#include "platform/MountInfo.h"

#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

bool ReadU64(const std::string& path, uint64_t* out)
{
    std::ifstream in(path);
    unsigned long long v = 0;
    if (!(in >> v))
        return false;
    *out = v;
    return true;
}

bool ReadDev(const std::string& path, dev_t* out)
{
    std::ifstream in(path);
    std::string s;
    unsigned ma = 0, mi = 0;
    if (!(in >> s) || std::sscanf(s.c_str(), "%u:%u", &ma, &mi) != 2)
        return false;
    *out = makedev(ma, mi);
    return true;
}

std::string DevName(dev_t d)
{
    return std::to_string(major(d)) + ":" + std::to_string(minor(d));
}

}  // namespace

std::vector<dev_t> ParseMountedDevices(const std::string& mountinfo)
{
    std::vector<dev_t> out;
    std::istringstream lines(mountinfo);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno;
        if (!(fields >> id >> parent >> devno))
            continue;
        unsigned ma = 0, mi = 0;
        // Major 0 belongs to file systems with no block device of their own, such as proc or
        // tmpfs.
        if (std::sscanf(devno.c_str(), "%u:%u", &ma, &mi) == 2 && ma != 0)
            out.push_back(makedev(ma, mi));
    }
    return out;
}

std::vector<MountedRange> MountedRangesOf(dev_t disk, const std::vector<dev_t>& mounted,
                                          const std::string& sysfs)
{
    std::vector<MountedRange> out;
    for (dev_t d : mounted) {
        if (d == disk) {
            out.push_back({0, UINT64_MAX});
            continue;
        }
        std::string dir = sysfs + "/" + DevName(d);
        uint64_t start = 0, size = 0;
        dev_t parent = 0;
        if (!ReadU64(dir + "/partition", &start))
            continue;  // not a partition
        // The sysfs entry links into the partition's directory, which lies inside its disk's, so
        // ".." reaches the disk.
        if (!ReadDev(dir + "/../dev", &parent) || parent != disk)
            continue;
        if (!ReadU64(dir + "/start", &start) || !ReadU64(dir + "/size", &size))
            continue;
        // sysfs counts in 512-byte units whatever the disk's sector size: start 2048 and size 4096
        // give bytes 1048576 to 3145728.
        out.push_back({start * 512, (start + size) * 512});
    }
    return out;
}

std::vector<MountedRange> MountedRangesOf(dev_t disk)
{
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return MountedRangesOf(disk, ParseMountedDevices(text.str()));
}

bool Overlaps(const std::vector<MountedRange>& ranges, uint64_t begin, uint64_t end)
{
    // Ends are exclusive, so a span that stops where a range begins does not overlap it.
    for (const MountedRange& r : ranges)
        if (begin < r.end && r.begin < end)
            return true;
    return false;
}
