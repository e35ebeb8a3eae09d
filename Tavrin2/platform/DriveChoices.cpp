/*
 * Builds the lists of drives to choose from and turns a chosen entry back into a drive number.
 * ListDriveChoices walks the mount table first and remembers which drives it offered by mount
 * point, then adds the others by path. ResolveDriveChoice accepts both forms and fills its outputs
 * only on success.
 */
#include "DriveChoices.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "DriveClaim.h"
#include "DriveMounts.h"
#include "StoDrive.h"

namespace {

void AddOnce(std::vector<std::string>* list, const std::string& s)
{
    if (std::find(list->begin(), list->end(), s) == list->end())
        list->push_back(s);
}

}  // namespace

DriveChoices ListDriveChoices()
{
    DriveChoices out;
    // The index in this list serves as the drive number below, so it must agree with
    // DriveNumberOf.
    const std::vector<std::string> drives = ListDrivePaths();
    auto system = [](const std::string& device) { return DriveHoldsPath(device, "/"); };
    std::set<int> mounted;
    for (const MountEntry& m : MountTable()) {
        const int n = DriveNumberOf(m.device);
        if (n < 0 || m.mountPoint.empty() || system(m.device))
            continue;
        mounted.insert(n);
        AddOnce(m.removable ? &out.removable : &out.local, m.mountPoint);
    }
    // Drives without a mounted volume, image files included, by their path.
    for (size_t i = 0; i < drives.size(); ++i)
        if (!mounted.count(static_cast<int>(i)) && !system(drives[i]))
            AddOnce(&out.local, drives[i]);
    return out;
}

int ResolveDriveChoice(const std::string& entry, std::string* device, bool* mountPoint)
{
    if (entry.empty())
        return -1;
    int n = DriveNumberOf(entry);
    if (n >= 0) {
        *device = DrivePath(n);
        *mountPoint = false;
        return n;
    }
    MountEntry v;
    // The entry must equal the mount point: a folder inside a volume does not select its drive.
    if (!VolumeOfPath(entry, &v) || v.mountPoint != entry)
        return -1;
    n = DriveNumberOf(v.device);
    if (n < 0)
        return -1;
    *device = DrivePath(n);
    *mountPoint = true;
    return n;
}
