// A disk image file as a block device of a chosen sector size. All-zero
// writes punch holes, so that a formatted image stays sparse.
#pragma once

#include <memory>
#include <string>

#include "platform/BlockDevice.h"

class CImageDevice : public CBlockDevice {
public:
    // Creates (truncates) the file at sizeBytes, sparse. Null with a message.
    static std::shared_ptr<CImageDevice> Create(const std::string& path, uint64_t sizeBytes,
                                                uint32_t sectorSize, std::string* error);
    ~CImageDevice() override;

    const std::string& Name() const override { return m_path; }
    uint32_t LogicalSectorSize() const override { return m_sector; }
    uint32_t PhysicalSectorSize() const override { return m_sector; }
    uint64_t SizeBytes() const override { return m_size; }
    int64_t Read(uint64_t offset, void* buf, size_t len) override;
    int64_t Write(uint64_t offset, const void* buf, size_t len) override;
    int Flush() override;

    // Byte-level access for the simulator's own writes (any alignment).
    bool ReadAt(uint64_t offset, void* buf, size_t len);
    bool WriteAt(uint64_t offset, const void* buf, size_t len);

private:
    CImageDevice() = default;
    std::string m_path;
    int m_fd = -1;
    uint32_t m_sector = 512;
    uint64_t m_size = 0;
};
