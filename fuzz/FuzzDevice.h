// A sparse in-memory drive for the fuzz targets: unwritten sectors read as
// zeros; a transfer the drive layer must never ask for (not whole physical
// sectors, or beyond the end) traps.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/BlockDevice.h"

class FuzzDevice : public CBlockDevice {
public:
    explicit FuzzDevice(uint64_t size, uint32_t logical = 512, uint32_t physical = 512)
        : m_size(size), m_logical(logical), m_physical(physical) {}
    const std::string& Name() const override { return m_name; }
    uint32_t LogicalSectorSize() const override { return m_logical; }
    uint32_t PhysicalSectorSize() const override { return m_physical; }
    uint64_t SizeBytes() const override { return m_size; }
    int64_t Read(uint64_t offset, void* buf, size_t len) override
    {
        Check(offset, len);
        uint8_t* out = static_cast<uint8_t*>(buf);
        for (size_t i = 0; i < len; i += 512) {
            auto it = m_sectors.find((offset + i) / 512);
            if (it == m_sectors.end())
                std::memset(out + i, 0, 512);
            else
                std::memcpy(out + i, it->second.data(), 512);
        }
        return static_cast<int64_t>(len);
    }
    int64_t Write(uint64_t offset, const void* buf, size_t len) override
    {
        Check(offset, len);
        ++writes;
        maxWrite = std::max<uint64_t>(maxWrite, (offset + len) / 512);
        const uint8_t* in = static_cast<const uint8_t*>(buf);
        for (size_t i = 0; i < len; i += 512)
            m_sectors[(offset + i) / 512].assign(in + i, in + i + 512);
        return static_cast<int64_t>(len);
    }
    int Flush() override { return 0; }
    // The 512-byte sector at lba, created zeroed when absent.
    std::vector<uint8_t>& At(uint64_t lba)
    {
        auto& s = m_sectors[lba];
        s.resize(512);
        return s;
    }
    void Put(uint64_t lba, const uint8_t* data) { m_sectors[lba].assign(data, data + 512); }

    uint64_t writes = 0;
    uint64_t maxWrite = 0;  // end sector of the furthest write

private:
    void Check(uint64_t offset, size_t len) const
    {
        if (offset % m_physical != 0 || len % m_physical != 0 || offset > m_size ||
            len > m_size - offset)
            __builtin_trap();
    }

    std::string m_name = "fuzz";
    uint64_t m_size;
    uint32_t m_logical, m_physical;
    std::map<uint64_t, std::vector<uint8_t>> m_sectors;
};
