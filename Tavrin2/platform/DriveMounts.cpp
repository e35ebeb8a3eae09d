#include "DriveMounts.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

std::mutex g_lock;
bool g_haveTable = false;
std::vector<MountEntry> g_table;

bool ReadWord(const std::string& path, std::string* out)
{
    std::ifstream in(path);
    return static_cast<bool>(in >> *out);
}

bool ReadU64(const std::string& path, uint64_t* out)
{
    std::ifstream in(path);
    unsigned long long v = 0;
    if (!(in >> v))
        return false;
    *out = v;
    return true;
}

// mountinfo escapes blanks and backslashes as \ooo.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' &&
            s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The kernel name of a device directory (DEVNAME in its uevent).
std::string DevName(const std::string& dir)
{
    std::ifstream in(dir + "/uevent");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("DEVNAME=", 0) == 0)
            return line.substr(8);
    return {};
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(const std::string& mountinfo, const std::string& sysfs)
{
    std::vector<MountEntry> out;
    std::istringstream lines(mountinfo);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, point;
        if (!(fields >> id >> parent >> devno >> root >> point))
            continue;
        unsigned ma = 0, mi = 0;
        if (std::sscanf(devno.c_str(), "%u:%u", &ma, &mi) != 2 || ma == 0)
            continue;
        std::string dir = sysfs + "/" + devno;
        MountEntry e;
        e.mountPoint = Unescape(point);
        uint64_t part = 0;
        std::string disk = dir;
        if (ReadU64(dir + "/partition", &part)) {
            uint64_t start = 0, size = 0;
            if (!ReadU64(dir + "/start", &start) || !ReadU64(dir + "/size", &size))
                continue;
            e.partition = static_cast<int>(part);
            e.begin = start * 512;
            e.end = (start + size) * 512;
            disk = dir + "/..";
        }
        std::string name = DevName(disk);
        if (name.empty())
            continue;
        e.device = "/dev/" + name;
        std::string removable;
        e.removable = ReadWord(disk + "/removable", &removable) && removable == "1";
        out.push_back(e);
    }
    return out;
}

std::vector<MountEntry> MountTable()
{
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_haveTable)
            return g_table;
    }
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return ParseMountInfo(text.str());
}

void SetMountTable(const std::vector<MountEntry>& table)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_table = table;
    g_haveTable = true;
}

void ClearMountTable()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_table.clear();
    g_haveTable = false;
}

bool SameDevice(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    struct stat sa {}, sb {};
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0)
        return false;
    if (S_ISBLK(sa.st_mode) && S_ISBLK(sb.st_mode))
        return sa.st_rdev == sb.st_rdev;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::vector<MountEntry> MountsOver(const std::string& device, uint64_t begin, uint64_t end)
{
    std::vector<MountEntry> out;
    for (const MountEntry& e : MountTable())
        if (begin < e.end && e.begin < end && SameDevice(e.device, device))
            out.push_back(e);
    return out;
}

bool VolumeOfPath(const std::string& path, MountEntry* out)
{
    size_t best = 0;
    bool found = false;
    for (const MountEntry& e : MountTable()) {
        const std::string& m = e.mountPoint;
        if (m.empty() || path.compare(0, m.size(), m) != 0)
            continue;
        bool boundary = path.size() == m.size() || m.back() == '/' || path[m.size()] == '/';
        if (boundary && (!found || m.size() > best)) {
            best = m.size();
            *out = e;
            found = true;
        }
    }
    return found;
}
