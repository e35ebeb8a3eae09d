/*
 * Implements the local driver on stdio and POSIX calls and keeps the mount table that decides
 * which driver serves a path. A lookup walks the mounted prefixes in slot order and falls back to
 * slot 0, which holds the local table. Directory searches use a fixed table of open listings whose
 * index is the handle: a search takes a slot, steps through it and gives it back on close. Each of
 * the two tables has its own mutex.
 */
#include "storage/FSDriver.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

namespace {

FILE* F(fs_stream s) { return static_cast<FILE*>(s); }

fs_stream LocalOpen(const char* path, const char* mode) { return std::fopen(path, mode); }
int LocalClose(fs_stream s) { return std::fclose(F(s)); }
size_t LocalRead(void* b, size_t n, size_t c, fs_stream s) { return std::fread(b, n, c, F(s)); }
size_t LocalWrite(const void* b, size_t n, size_t c, fs_stream s) { return std::fwrite(b, n, c, F(s)); }
int LocalFlush(fs_stream s) { return std::fflush(F(s)); }
// fseeko and ftello carry the offset as off_t, where fseek and ftell would squeeze it through a
// long.
int LocalSeek(fs_stream s, int64_t off, int origin) { return fseeko(F(s), static_cast<off_t>(off), origin); }
int64_t LocalTell(fs_stream s) { return static_cast<int64_t>(ftello(F(s))); }
char* LocalGets(char* b, int n, fs_stream s) { return std::fgets(b, n, F(s)); }
int LocalPuts(const char* str, fs_stream s) { return std::fputs(str, F(s)); }
int LocalAccess(const char* path, int mode) { return ::access(path, mode); }
int LocalRename(const char* a, const char* b) { return std::rename(a, b); }
int LocalRemove(const char* path) { return std::remove(path); }
int LocalMkdir(const char* path) { return ::mkdir(path, 0777); }
int LocalRmdir(const char* path) { return ::rmdir(path); }

// Block counts are in units of f_frsize, so 1000 blocks of 4096 bytes give 4096000. The cast comes
// before the multiplication so that the product is formed in 64 bits. If the query fails, the
// outputs keep whatever the caller put there.
int LocalDiskFree(const char* path, uint64_t* available, uint64_t* total, uint64_t* free)
{
    struct statvfs st {};
    if (::statvfs(path, &st) == 0) {
        if (available != nullptr)
            *available = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
        if (total != nullptr)
            *total = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
        if (free != nullptr)
            *free = static_cast<uint64_t>(st.f_bfree) * st.f_frsize;
    }
    return 0;  // the local driver answers success whatever the query gave
}

// Open directory listings of findfirst: a small table of directory streams
// with the pattern each one matches.
struct FindSlot {
    // Null marks the slot as free.
    DIR* dir = nullptr;
    std::string root;     // up to and including the last '/'
    std::string pattern;  // the name part
};
constexpr int kFindSlots = 64;
FindSlot g_find[kFindSlots];
std::mutex g_findLock;

// Advances the slot to its next matching entry and fills the record; the caller holds g_findLock.
// FNM_PERIOD makes a leading dot match only a literal dot, so "*" passes over ".", ".." and hidden
// names. The plain comparison lets a name such as "a[1].txt" find itself, which fnmatch would read
// as a character class.
int NextMatch(FindSlot& slot, fs_find_record* out)
{
    while (dirent* e = ::readdir(slot.dir)) {
        if (::fnmatch(slot.pattern.c_str(), e->d_name, FNM_PERIOD) != 0 &&
            slot.pattern != e->d_name)
            continue;
        // Clearing the record first supplies the NUL behind a name cut to 107 bytes and the zero
        // values for an entry that cannot be queried.
        std::memset(out, 0, sizeof *out);
        // The name is cut to what the record holds.
        std::memcpy(out->name, e->d_name, std::min(std::strlen(e->d_name), sizeof out->name - 1));
        struct stat st {};
        const std::string full = slot.root + e->d_name;
        // stat follows links, so a dangling link is still reported, with size and time 0.
        if (::stat(full.c_str(), &st) == 0) {
            out->size = static_cast<uint64_t>(st.st_size);
            out->write_time = static_cast<int64_t>(st.st_mtime);
            if (S_ISDIR(st.st_mode))
                out->attributes |= FS_ATTR_DIRECTORY;
            if (::access(full.c_str(), W_OK) != 0)
                out->attributes |= FS_ATTR_READONLY;
        }
        if (e->d_name[0] == '.')
            out->attributes |= FS_ATTR_HIDDEN;
        return 0;
    }
    return -1;
}

intptr_t LocalFindFirst(const char* pattern, fs_find_record* out)
{
    const char* slash = std::strrchr(pattern, '/');
    std::string root = slash != nullptr ? std::string(pattern, slash + 1) : std::string();
    std::string name = slash != nullptr ? std::string(slash + 1) : std::string(pattern);
    DIR* dir = ::opendir(root.empty() ? "." : root.c_str());
    if (dir == nullptr)
        return -1;
    std::lock_guard<std::mutex> guard(g_findLock);
    for (int i = 0; i < kFindSlots; ++i) {
        if (g_find[i].dir != nullptr)
            continue;
        g_find[i].dir = dir;
        g_find[i].root = root;
        g_find[i].pattern = name;
        if (NextMatch(g_find[i], out) != 0) {
            ::closedir(dir);
            g_find[i].dir = nullptr;
            return -1;
        }
        return i;
    }
    ::closedir(dir);
    return -1;
}

// Running out of entries returns -1 but keeps the slot taken until LocalFindClose.
int LocalFindNext(intptr_t h, fs_find_record* out)
{
    std::lock_guard<std::mutex> guard(g_findLock);
    if (h < 0 || h >= kFindSlots || g_find[h].dir == nullptr)
        return -1;
    return NextMatch(g_find[h], out);
}

int LocalFindClose(intptr_t h)
{
    std::lock_guard<std::mutex> guard(g_findLock);
    if (h < 0 || h >= kFindSlots || g_find[h].dir == nullptr)
        return -1;
    ::closedir(g_find[h].dir);
    g_find[h].dir = nullptr;
    return 0;
}

// The entries are positional and must follow the order of fs_driver_ops. LocalRemove, LocalMkdir
// and LocalRmdir share one signature, so swapping them would still compile.
const fs_driver_ops kLocal = {LocalOpen,     LocalClose,     LocalRead,      LocalWrite,
                              LocalFlush,    LocalSeek,      LocalTell,      LocalGets,
                              LocalPuts,     LocalAccess,    LocalRename,    LocalRemove,
                              LocalFindFirst, LocalFindNext, LocalFindClose, LocalMkdir,
                              LocalRmdir,    LocalDiskFree};

// An empty prefix marks a free slot. The operations are held by value, so the table given to
// fs_mount need not outlive the call.
struct MountSlot {
    char prefix[FS_PREFIX_MAX];
    fs_driver_ops ops;
};

// Slot 0 is the local driver and never matched by prefix.
MountSlot g_mounts[FS_MOUNT_SLOTS] = {{"", kLocal}};
std::mutex g_mountLock;

}  // namespace

const fs_driver_ops* fs_local_ops() { return &g_mounts[0].ops; }

// The lowest matching slot wins, not the longest prefix: with "/a" in slot 1 and "/a/b" in slot 2,
// "/a/b/c" goes to slot 1. The result points into the table itself, which lets CFSFile::Open
// recognise the local driver by its address.
const fs_driver_ops* fs_get_ops(const char* path)
{
    if (path == nullptr)
        return &g_mounts[0].ops;
    std::lock_guard<std::mutex> guard(g_mountLock);
    for (int i = 1; i < FS_MOUNT_SLOTS; ++i) {
        const size_t n = std::strlen(g_mounts[i].prefix);
        if (n != 0 && std::strncmp(g_mounts[i].prefix, path, n) == 0)
            return &g_mounts[i].ops;
    }
    return &g_mounts[0].ops;
}

// One loop serves both mounting and unmounting. A prefix may have at most 31 characters, leaving
// room for the NUL. Mounting the same prefix twice takes two slots, and an unmount frees the lower
// one.
bool fs_mount(const char* prefix, const fs_driver_ops* ops)
{
    if (prefix == nullptr || prefix[0] == '\0' || std::strlen(prefix) >= FS_PREFIX_MAX)
        return false;
    std::lock_guard<std::mutex> guard(g_mountLock);
    for (int i = 1; i < FS_MOUNT_SLOTS; ++i) {
        if (ops != nullptr && g_mounts[i].prefix[0] == '\0') {
            std::strcpy(g_mounts[i].prefix, prefix);
            g_mounts[i].ops = *ops;
            return true;
        }
        if (ops == nullptr && std::strcmp(g_mounts[i].prefix, prefix) == 0) {
            // Clearing the first character is enough to free the slot. The operations stay in
            // place, so a pointer handed out earlier still reaches the old driver until the slot
            // is mounted anew.
            g_mounts[i].prefix[0] = '\0';
            return true;
        }
    }
    return false;
}
