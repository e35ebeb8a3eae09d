// The drives the disk and format dialogs offer: mount points of the drives'
// volumes (removable ones apart), then the drives without a mounted volume
// by path, image files included. The drive that holds the running system is
// never offered.
#pragma once

#include <string>
#include <vector>

struct DriveChoices {
    std::vector<std::string> removable;  // mount points
    std::vector<std::string> local;      // mount points, then drive paths
};

DriveChoices ListDriveChoices();

// The drive number of a list entry: a drive path, or the mount point of a
// volume on a drive; -1 when it names neither. *device gets the drive's
// path, *mountPoint whether the entry was a mount point.
int ResolveDriveChoice(const std::string& entry, std::string* device, bool* mountPoint);
