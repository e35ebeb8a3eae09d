/*
 * Builds the list of drives to probe from the environment or, without that, from the system's
 * block devices.
 */
#include "DriveList.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

std::vector<std::string> ListDrivePaths()
{
    std::vector<std::string> out;
    // A variable that is set but empty gives an empty list; the system is not searched then.
    if (const char* env = std::getenv("QUORBIN_DRIVES")) {
        std::string list(env);
        size_t pos = 0;
        while (pos <= list.size()) {
            size_t end = list.find(':', pos);
            if (end == std::string::npos)
                end = list.size();
            // Empty entries are dropped: "a::b" gives a and b.
            if (end > pos)
                out.push_back(list.substr(pos, end - pos));
            pos = end + 1;
        }
        return out;
    }
    DIR* dir = opendir("/sys/block");
    if (dir == nullptr)
        return out;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::ifstream size("/sys/block/" + name + "/size");
        unsigned long long sectors = 0;
        // Entries whose size is unreadable or 0, such as a drive without a medium, are left out.
        if (!(size >> sectors) || sectors == 0)
            continue;
        names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order. The sort is by text, so sdaa comes between sda and sdb.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names)
        out.push_back("/dev/" + n);
    return out;
}
