// The virtual file layer's drivers: a table of file operations per driver
// and a mount table binding path prefixes to drivers. A path that matches no
// prefix goes to the local driver (the host's own files).
#pragma once

#include <cstdint>
#include <cstdio>

// What findfirst and findnext fill.
struct fs_find_record {
    char name[108];       // cut to 107 characters
    uint32_t attributes;  // FS_ATTR_* bits, 0 for a normal file
    int64_t write_time;   // seconds since 1970
    uint64_t size;        // bytes
};

#define FS_ATTR_READONLY 1u
#define FS_ATTR_HIDDEN 2u
#define FS_ATTR_DIRECTORY 16u

typedef void* fs_stream;

// The 18 operations of a driver, in this order. Sizes and positions are
// 64-bit.
struct fs_driver_ops {
    fs_stream (*open)(const char* path, const char* mode);
    int (*close)(fs_stream s);
    size_t (*read)(void* buf, size_t size, size_t count, fs_stream s);
    size_t (*write)(const void* buf, size_t size, size_t count, fs_stream s);
    int (*flush)(fs_stream s);
    int (*seek)(fs_stream s, int64_t offset, int origin);  // 0 on success
    int64_t (*tell)(fs_stream s);                           // -1 on failure
    char* (*gets)(char* buf, int size, fs_stream s);
    int (*puts)(const char* str, fs_stream s);
    int (*access)(const char* path, int mode);  // 0 when allowed
    int (*rename)(const char* from, const char* to);
    int (*remove)(const char* path);
    intptr_t (*findfirst)(const char* pattern, fs_find_record* out);  // handle or -1
    int (*findnext)(intptr_t handle, fs_find_record* out);            // 0 or -1
    int (*findclose)(intptr_t handle);
    int (*mkdir)(const char* path);
    int (*rmdir)(const char* path);
    int (*diskfree)(const char* path, uint64_t* available, uint64_t* total, uint64_t* free);
};

#define FS_MOUNT_SLOTS 32
#define FS_PREFIX_MAX 32  // with the terminating NUL

// The local driver's table (slot 0 of the mount table).
const fs_driver_ops* fs_local_ops();
// The driver of a path: the first of slots 1-31 whose prefix is set and
// begins the path (case-sensitive); slot 0 when none does.
const fs_driver_ops* fs_get_ops(const char* path);
// With ops: binds the prefix to a copy of ops in the first free slot (1-31);
// false when all are taken or the prefix is empty or too long. Without ops:
// frees the slot whose prefix equals prefix; false when none does.
bool fs_mount(const char* prefix, const fs_driver_ops* ops);
