#include "DriveChoices.h"

#include <algorithm>
#include <cstdint>

#include "DriveClaim.h"
#include "DriveMounts.h"
#include "StoDrive.h"

namespace {

void AddOnce(std::vector<std::string>* list, const std::string& s)
{
    if (std::find(list->begin(), list->end(), s) == list->end())
        list->push_back(s);
}

// No boot signature in sector 0: the drive has no partition table.
bool Unpartitioned(int drive)
{
    CStoDrive d;
    uint8_t s[512];
    return d.OpenDrive(drive, false) && d.Read(0, s, sizeof s) && !(s[510] == 0x55 && s[511] == 0xAA);
}

}  // namespace

DriveChoices ListDriveChoices()
{
    DriveChoices out;
    std::vector<std::string> drives = ListDrivePaths();
    auto system = [](const std::string& device) { return DriveHoldsPath(device, "/"); };
    for (const MountEntry& m : MountTable()) {
        int n = DriveNumberOf(m.device);
        if (n < 0 || m.mountPoint.empty() || system(m.device))
            continue;
        AddOnce(m.removable ? &out.removable : &out.local, m.mountPoint);
    }
    for (size_t i = 0; i < drives.size(); ++i)
        if (!system(drives[i]) && Unpartitioned(static_cast<int>(i)))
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
    if (!VolumeOfPath(entry, &v) || v.mountPoint != entry)
        return -1;
    n = DriveNumberOf(v.device);
    if (n < 0)
        return -1;
    *device = DrivePath(n);
    *mountPoint = true;
    return n;
}
