// An in-memory sparse block device for tests: chosen logical and physical
// sector sizes, unwritten space reads as zero, every transfer counted and
// checked for whole physical sectors, and failures injected at chosen
// sectors or after a number of writes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/BlockDevice.h"

class MemDevice : public CBlockDevice {
public:
    MemDevice(uint64_t sizeBytes, uint32_t logical = 512, uint32_t physical = 512,
              std::string name = "mem");
    static std::shared_ptr<MemDevice> Make(uint64_t sizeBytes, uint32_t logical = 512,
                                           uint32_t physical = 512)
    {
        return std::make_shared<MemDevice>(sizeBytes, logical, physical);
    }

    const std::string& Name() const override { return m_name; }
    uint32_t LogicalSectorSize() const override { return m_logical; }
    uint32_t PhysicalSectorSize() const override { return m_physical; }
    uint64_t SizeBytes() const override { return m_size; }
    int64_t Read(uint64_t offset, void* buf, size_t len) override;
    int64_t Write(uint64_t offset, const void* buf, size_t len) override;
    int Flush() override;

    // Direct access that bypasses counting and faults.
    void Peek(uint64_t offset, void* buf, size_t len) const;
    void Poke(uint64_t offset, const void* buf, size_t len);
    std::vector<uint8_t> Sector512(uint64_t lba) const;
    void PokeSector512(uint64_t lba, const std::vector<uint8_t>& data);
    // True when no byte of [offset, offset + len) is non-zero.
    bool IsZero(uint64_t offset, uint64_t len) const;
    // A digest of the whole content, to compare before and after.
    std::string Digest() const;

    // Faults: a transfer touching a byte of [begin, end) fails with err, or
    // moves only half its length when shortTransfer is set.
    void FailReads(uint64_t beginByte, uint64_t endByte, int err = 5, bool shortTransfer = false);
    void FailWrites(uint64_t beginByte, uint64_t endByte, int err = 5, bool shortTransfer = false);
    // The write after n more successful writes fails (and every later one).
    void FailWritesAfter(uint64_t n, int err = 5);
    void FailFlush(int err) { m_flushErr = err; }
    void ClearFaults();

    struct Transfer {
        uint64_t offset;
        uint64_t length;
    };
    uint64_t reads = 0;
    uint64_t writes = 0;
    uint64_t bytesWritten = 0;
    uint64_t flushes = 0;
    uint64_t misaligned = 0;  // transfers refused for not covering whole physical sectors
    std::vector<Transfer> readLog;
    std::vector<Transfer> writeLog;
    void ResetCounts();

private:
    struct Fault {
        uint64_t begin, end;
        int err;
        bool shortTransfer;
    };
    static const Fault* Hit(const std::vector<Fault>& faults, uint64_t off, uint64_t len);

    static constexpr uint64_t kChunk = 65536;
    std::string m_name;
    uint64_t m_size;
    uint32_t m_logical;
    uint32_t m_physical;
    std::map<uint64_t, std::vector<uint8_t>> m_chunks;
    std::vector<Fault> m_readFaults;
    std::vector<Fault> m_writeFaults;
    uint64_t m_writesLeft = UINT64_MAX;
    int m_writesLeftErr = 5;
    int m_flushErr = 0;
};
