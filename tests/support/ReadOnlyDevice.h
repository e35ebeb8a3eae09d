// A device that reads through another one and refuses and counts every
// write: a read-only pass over an image must leave writes at 0.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/BlockDevice.h"

class ReadOnlyDevice : public CBlockDevice {
public:
    explicit ReadOnlyDevice(std::shared_ptr<CBlockDevice> d) : m_d(std::move(d)) {}
    const std::string& Name() const override { return m_d->Name(); }
    uint32_t LogicalSectorSize() const override { return m_d->LogicalSectorSize(); }
    uint32_t PhysicalSectorSize() const override { return m_d->PhysicalSectorSize(); }
    uint64_t SizeBytes() const override { return m_d->SizeBytes(); }
    int64_t Read(uint64_t offset, void* buf, size_t len) override { return m_d->Read(offset, buf, len); }
    int64_t Write(uint64_t, const void*, size_t) override
    {
        ++writes;
        return -1;
    }
    int Flush() override { return 0; }
    int writes = 0;

private:
    std::shared_ptr<CBlockDevice> m_d;
};
