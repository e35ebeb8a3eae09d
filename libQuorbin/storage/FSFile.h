// Files, directory listings and single path operations through the driver
// that the virtual file layer picks for each path.
#pragma once

#include <cstdint>
#include <string>

#include "storage/FSDriver.h"

// Open flags: the low four bits are the access, the others add to it.
#define FS_OPEN_READ 0u
#define FS_OPEN_WRITE 1u
#define FS_OPEN_READWRITE 2u
#define FS_OPEN_CREATE 0x1000u
#define FS_OPEN_KEEP 0x2000u  // keep the contents (append)

#define FS_PATH_MAX 264  // with the terminating NUL

class CFSFile {
public:
    CFSFile();
    virtual ~CFSFile();
    CFSFile(const CFSFile&) = delete;
    CFSFile& operator=(const CFSFile&) = delete;

    // False when the path is too long, the flags name no access, or the
    // file does not open.
    virtual bool Open(const char* path, uint32_t flags);
    virtual void Close();
    virtual uint32_t Read(void* buf, uint32_t count);
    virtual uint32_t Write(const void* buf, uint32_t count);
    virtual void Flush();
    // origin 0 begin, 1 current, 2 end (others count as 0). The new position,
    // or -1 when the file is closed or the seek failed.
    virtual int64_t Seek(int64_t offset, uint32_t origin);
    // 0 when closed or the driver cannot tell.
    virtual uint64_t GetPosition();
    // The length found at the end of the file (position kept); the stored
    // length of a loaded file.
    virtual uint64_t GetLength();
    virtual char* ReadString(char* buf, uint32_t size);
    virtual int WriteString(const char* str);
    virtual bool IsOpen() const;
    virtual const char* GetFilePath() const;

    // Reads the whole file into a buffer the object keeps (until
    // FreeLoadBuffer or destruction); null for an empty or unreadable file.
    unsigned char* LoadFile(const char* path);
    void FreeLoadBuffer();

private:
    fs_stream m_stream = nullptr;
    char m_path[FS_PATH_MAX] = {};
    unsigned char* m_preload = nullptr;
    uint64_t m_length = 0;
    const fs_driver_ops* m_ops;
};

class CFSFileFind {
public:
    CFSFileFind();
    virtual ~CFSFileFind();  // leaves an open listing open: call Close
    CFSFileFind(const CFSFileFind&) = delete;
    CFSFileFind& operator=(const CFSFileFind&) = delete;

    virtual bool FindFile(const char* pattern);
    virtual bool FindNextFile();
    virtual void Close();
    virtual uint64_t GetLength() const;  // KiB
    virtual std::string GetFileName() const;
    virtual std::string GetRoot() const;
    virtual bool IsReadOnly() const;
    virtual bool IsDirectory() const;
    virtual bool IsHidden() const;
    virtual bool IsNormal() const;

private:
    intptr_t m_handle = -1;
    fs_find_record m_record{};
    std::string m_root;
    const fs_driver_ops* m_ops;
};

bool FSFileExists(const char* path, int mode);
bool FSRemove(const char* path);
bool FSRename(const char* from, const char* to);
bool FSMakeDir(const char* path);
bool FSRemoveDir(const char* path);
bool FSGetDiskFreeSpace(const char* path, uint64_t* available, uint64_t* total, uint64_t* free);
