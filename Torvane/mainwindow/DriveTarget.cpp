/*
 * ProbeSystemDrives gathers drives and mounts into one DriveProbe, and FindFormatTarget decides
 * from that data alone without reading the system. The two lists meet in the drive's path: a mount
 * counts only if its drive string equals the listed path exactly. The result starts as NotFound,
 * becomes Found once a drive is settled, and changes to Mounted or SystemDisk if a mount matches.
 */
#include "DriveTarget.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/DriveList.h"

namespace {

constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

// A file that cannot be read gives an empty string, which ProbeSystemDrives takes to mean that
// there is no size entry.
std::string ReadLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n'))
        line.pop_back();
    return line;
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

FormatTarget FindFormatTarget(const DriveProbe& probe, int disk, bool repairScan,
                              uint64_t capSectors)
{
    FormatTarget target;
    if (disk < 0)
        return target;
    std::vector<const DriveInfo*> candidates;
    for (const DriveInfo& d : probe.drives) {
        if (repairScan) {
            // Whole GiB, rounded down: 60.9 GiB still counts as 60, and a drive below 1 GiB gives
            // 0 and is left out.
            const uint64_t gib = d.sizeBytes / kGiB;
            if (gib >= 1 && gib <= 60)
                candidates.push_back(&d);
        } else if (capSectors != 0 && d.sizeBytes / 512 == capSectors) {
            candidates.push_back(&d);
        }
    }
    const DriveInfo* found = nullptr;
    if (repairScan) {
        if (disk < static_cast<int>(candidates.size()))
            found = candidates[disk];
    } else if (candidates.size() == 1) {
        // Two drives of equal capacity cannot be told apart, so neither is chosen.
        found = candidates.front();
    }
    // The library's own figure must agree with the drive found.
    if (found == nullptr || found->sizeBytes / 512 != capSectors)
        return target;
    target.drive = *found;
    target.state = FormatTarget::Found;
    for (const MountEntry& m : probe.mounts) {
        if (m.drive != found->path)
            continue;
        if (m.mountPoint == "/") {
            target.state = FormatTarget::SystemDisk;
            target.mountPoint = m.mountPoint;
            break;
        }
        // Only the first mount is recorded, but the loop goes on, because a later "/" must still
        // override it.
        if (target.state == FormatTarget::Found) {
            target.state = FormatTarget::Mounted;
            target.mountPoint = m.mountPoint;
        }
    }
    return target;
}

std::vector<MountEntry> ParseMounts(const std::string& mountinfo, const std::string& sysfsDevBlock)
{
    std::vector<MountEntry> out;
    std::istringstream lines(mountinfo);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, mountPoint;
        if (!(fields >> id >> parent >> devno >> root >> mountPoint))
            continue;
        const std::string node = sysfsDevBlock + "/" + devno;
        char* real = realpath(node.c_str(), nullptr);
        if (real == nullptr)
            continue;  // not a block device
        std::string path = real;
        std::free(real);
        struct stat st {};
        // For devno 8:1 the link may resolve to a path ending in sda/sda1. A partition's directory
        // holds a file named partition, so the last part is cut and the mount is put down to
        // /dev/sda.
        if (stat((path + "/partition").c_str(), &st) == 0)
            path = path.substr(0, path.find_last_of('/'));
        out.push_back({"/dev/" + BaseName(path), mountPoint});
    }
    return out;
}

DriveProbe ProbeSystemDrives()
{
    DriveProbe probe;
    for (const std::string& path : ListDrivePaths()) {
        DriveInfo d;
        d.path = path;
        const std::string name = BaseName(path);
        const std::string sectors = ReadLine("/sys/block/" + name + "/size");
        if (path.rfind("/dev/", 0) == 0 && !sectors.empty()) {
            // sysfs counts in 512-byte units whatever the drive's own sector size: 2097152 gives 1
            // GiB.
            d.sizeBytes = std::strtoull(sectors.c_str(), nullptr, 10) * 512;
            d.model = ReadLine("/sys/block/" + name + "/device/model");
        } else {
            // Without a sysfs size the file's own length is used, so a listed disk image works as
            // a drive.
            struct stat st {};
            if (stat(path.c_str(), &st) == 0)
                d.sizeBytes = static_cast<uint64_t>(st.st_size);
        }
        probe.drives.push_back(d);
    }
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    probe.mounts = ParseMounts(text.str());
    return probe;
}
