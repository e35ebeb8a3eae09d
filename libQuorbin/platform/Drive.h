// Transfers of 512-byte sectors over a block device of any physical sector
// size: a partly covered physical sector is read, changed and written back
// whole. Failures keep errno as the library's OS error.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/BlockDevice.h"

class CDrive {
public:
    explicit CDrive(std::shared_ptr<CBlockDevice> dev);

    CBlockDevice& Device() const { return *m_dev; }
    // Size of the device in 512-byte sectors.
    uint64_t Sectors512() const { return m_dev->SizeBytes() / 512; }

    // count 512-byte sectors at 512-byte sector lba from the device's first
    // byte; 0, or -1 with the OS error set.
    int ReadSectors(uint64_t lba, uint32_t count, void* buf);
    int WriteSectors(uint64_t lba, uint32_t count, const void* buf);
    int Flush();

private:
    int Fail(int err);
    std::shared_ptr<CBlockDevice> m_dev;
};
