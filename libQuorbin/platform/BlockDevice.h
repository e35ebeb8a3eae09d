// The device seam of the drive layer: a disk or image that moves whole
// physical sectors. CDrive (Drive.h) builds 512-byte sector transfers on it;
// CFileBlockDevice is the Linux implementation, the tests bring their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CBlockDevice {
public:
    virtual ~CBlockDevice() = default;

    virtual const std::string& Name() const = 0;
    // Bytes per sector as the partition tables count them (512 or 4096).
    virtual uint32_t LogicalSectorSize() const = 0;
    // Bytes per sector the device reads and writes in one piece.
    virtual uint32_t PhysicalSectorSize() const = 0;
    virtual uint64_t SizeBytes() const = 0;

    // Transfers of whole physical sectors (offset and length multiples of
    // PhysicalSectorSize). Answer the bytes moved, or -errno.
    virtual int64_t Read(uint64_t offset, void* buf, size_t len) = 0;
    virtual int64_t Write(uint64_t offset, const void* buf, size_t len) = 0;
    // 0 or -errno.
    virtual int Flush() = 0;
};
