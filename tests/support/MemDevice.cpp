/*
 * Keeps a device's content as 64 KiB chunks in a map keyed by their byte offset, made when first
 * written. Read and Write log the request, then check alignment, bounds and injected faults in
 * that order, and only then move bytes through Peek and Poke. Tests use Peek and Poke directly to
 * set up or inspect content without touching counters or faults. The fault settings stay in force
 * until ClearFaults, which leaves the counters alone.
 */
#include "MemDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

MemDevice::MemDevice(uint64_t sizeBytes, uint32_t logical, uint32_t physical, std::string name)
    : m_name(std::move(name)), m_size(sizeBytes), m_logical(logical), m_physical(physical)
{
}

// Both ranges are half open, so a fault over [512, 1024) misses a transfer that starts at 1024.
// Where faults overlap, the one added first decides.
const MemDevice::Fault* MemDevice::Hit(const std::vector<Fault>& faults, uint64_t off, uint64_t len)
{
    for (const Fault& f : faults)
        if (off < f.end && f.begin < off + len)
            return &f;
    return nullptr;
}

void MemDevice::Peek(uint64_t offset, void* buf, size_t len) const
{
    uint8_t* out = static_cast<uint8_t*>(buf);
    while (len > 0) {
        // Splits the range at chunk borders: 100000 bytes from offset 70000 take 61072 from the
        // chunk at 65536, then 38928 from the one at 131072.
        uint64_t base = offset / kChunk * kChunk;
        uint64_t in = offset - base;
        size_t n = static_cast<size_t>(std::min<uint64_t>(len, kChunk - in));
        auto it = m_chunks.find(base);
        if (it == m_chunks.end())
            std::memset(out, 0, n);
        else
            std::memcpy(out, it->second.data() + in, n);
        out += n;
        offset += n;
        len -= n;
    }
}

void MemDevice::Poke(uint64_t offset, const void* buf, size_t len)
{
    const uint8_t* src = static_cast<const uint8_t*>(buf);
    while (len > 0) {
        uint64_t base = offset / kChunk * kChunk;
        uint64_t in = offset - base;
        size_t n = static_cast<size_t>(std::min<uint64_t>(len, kChunk - in));
        // The lookup creates a missing chunk empty; it is filled with zeros first, so the bytes
        // around the written part still read as zero.
        std::vector<uint8_t>& c = m_chunks[base];
        if (c.empty())
            c.assign(kChunk, 0);
        std::memcpy(c.data() + in, src, n);
        src += n;
        offset += n;
        len -= n;
    }
}

std::vector<uint8_t> MemDevice::Sector512(uint64_t lba) const
{
    std::vector<uint8_t> s(512);
    Peek(lba * 512, s.data(), 512);
    return s;
}

void MemDevice::PokeSector512(uint64_t lba, const std::vector<uint8_t>& data)
{
    Poke(lba * 512, data.data(), std::min<size_t>(512, data.size()));
}

bool MemDevice::IsZero(uint64_t offset, uint64_t len) const
{
    uint64_t end = offset + len;
    for (const auto& [base, chunk] : m_chunks) {
        // Space without a chunk is zero by definition, so only the stored chunks that overlap the
        // range are looked at.
        if (base + kChunk <= offset || base >= end)
            continue;
        uint64_t from = std::max(base, offset) - base;
        uint64_t to = std::min(base + kChunk, end) - base;
        for (uint64_t i = from; i < to; ++i)
            if (chunk[i] != 0)
                return false;
    }
    return true;
}

std::string MemDevice::Digest() const
{
    // FNV-1a over the non-zero chunks and their places.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    };
    // The map runs in offset order, so the digest doesn't depend on the order of writes. A chunk
    // written with zeros is skipped and gives the same digest as one never written.
    for (const auto& [base, chunk] : m_chunks) {
        bool zero = true;
        for (uint8_t b : chunk)
            zero = zero && b == 0;
        if (zero)
            continue;
        for (int i = 0; i < 8; ++i)
            mix(static_cast<uint8_t>(base >> (8 * i)));
        for (uint8_t b : chunk)
            mix(b);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

int64_t MemDevice::Read(uint64_t offset, void* buf, size_t len)
{
    ++reads;
    readLog.push_back({offset, len});
    if (offset % m_physical != 0 || len % m_physical != 0) {
        ++misaligned;
        return -EINVAL;
    }
    // Comparing len with the space left avoids the sum offset + len, which could wrap round.
    if (offset > m_size || len > m_size - offset)
        return -EIO;
    if (const Fault* f = Hit(m_readFaults, offset, len)) {
        if (!f->shortTransfer)
            return -f->err;
        // A short transfer still succeeds, with the smaller count: 4096 bytes asked for become
        // 2048 moved and returned.
        len /= 2;
    }
    Peek(offset, buf, len);
    return static_cast<int64_t>(len);
}

int64_t MemDevice::Write(uint64_t offset, const void* buf, size_t len)
{
    ++writes;
    writeLog.push_back({offset, len});
    if (offset % m_physical != 0 || len % m_physical != 0) {
        ++misaligned;
        return -EINVAL;
    }
    if (offset > m_size || len > m_size - offset)
        return -ENOSPC;
    // After FailWritesAfter(2) two writes go through and bring the count to 0, and the third fails
    // here. Writes refused earlier or by a fault don't use up the count, but short ones do.
    if (m_writesLeft == 0)
        return -m_writesLeftErr;
    if (const Fault* f = Hit(m_writeFaults, offset, len)) {
        if (!f->shortTransfer)
            return -f->err;
        len /= 2;
    }
    // UINT64_MAX means no limit and must not be counted down.
    if (m_writesLeft != UINT64_MAX)
        --m_writesLeft;
    Poke(offset, buf, len);
    bytesWritten += len;
    return static_cast<int64_t>(len);
}

int MemDevice::Flush()
{
    ++flushes;
    return m_flushErr != 0 ? -m_flushErr : 0;
}

void MemDevice::FailReads(uint64_t b, uint64_t e, int err, bool shortTransfer)
{
    m_readFaults.push_back({b, e, err, shortTransfer});
}

void MemDevice::FailWrites(uint64_t b, uint64_t e, int err, bool shortTransfer)
{
    m_writeFaults.push_back({b, e, err, shortTransfer});
}

void MemDevice::FailWritesAfter(uint64_t n, int err)
{
    m_writesLeft = n;
    m_writesLeftErr = err;
}

void MemDevice::ClearFaults()
{
    m_readFaults.clear();
    m_writeFaults.clear();
    m_writesLeft = UINT64_MAX;
    m_flushErr = 0;
}

void MemDevice::ResetCounts()
{
    reads = writes = bytesWritten = flushes = misaligned = 0;
    readLog.clear();
    writeLog.clear();
}
