// The drive list every program of the toolkit shares.
#pragma once

#include <string>
#include <vector>

// The drives to probe: the paths of QUORBIN_DRIVES (separated by ':') when
// it is set, else the whole-disk block devices of /sys/block in name order.
std::vector<std::string> ListDrivePaths();
