// A whole-disk block device or a disk image file. Opened read-only; the
// first write reopens it for writing. Writes overlapping a mounted
// partition of the disk are refused with EBUSY.
#pragma once

#include <sys/types.h>

#include <memory>
#include <vector>

#include "platform/BlockDevice.h"
#include "platform/MountInfo.h"

class CFileBlockDevice : public CBlockDevice {
public:
    // Null with errno kept as the OS error when the path cannot be opened
    // or is neither a block device nor a regular file.
    static std::shared_ptr<CFileBlockDevice> Open(const std::string& path);
    ~CFileBlockDevice() override;

    const std::string& Name() const override { return m_path; }
    uint32_t LogicalSectorSize() const override { return m_logical; }
    uint32_t PhysicalSectorSize() const override { return m_physical; }
    uint64_t SizeBytes() const override { return m_size; }
    int64_t Read(uint64_t offset, void* buf, size_t len) override;
    int64_t Write(uint64_t offset, const void* buf, size_t len) override;
    int Flush() override;

    bool IsBlockDevice() const { return m_block; }

private:
    CFileBlockDevice() = default;
    int OpenForWriting();

    std::string m_path;
    int m_fd = -1;
    bool m_writable = false;
    bool m_block = false;
    dev_t m_rdev = 0;
    uint32_t m_logical = 512;
    uint32_t m_physical = 512;
    uint64_t m_size = 0;
    std::vector<MountedRange> m_mounted;
    uint64_t m_mountedAt = 0;  // MonotonicMs of the last look, 0: never
};

