/*
 * Maps 512-byte sector transfers onto whole physical sectors. MakeRun checks the request and
 * widens it to physical bounds; a request that already fits them goes straight between the
 * caller's buffer and the device, any other passes through a temporary buffer. Device answers
 * become a positive errno in Whole, and Fail stores that as the OS error and turns it into -1.
 */
#include "platform/Drive.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "api/LibraryState.h"

CDrive::CDrive(std::shared_ptr<CBlockDevice> dev) : m_dev(std::move(dev)) {}

int CDrive::Fail(int err)
{
    // An error of 0 is stored as EIO, so a failure never leaves "no error" behind.
    SetOsError(err != 0 ? err : EIO);
    return -1;
}

namespace {

struct Run {
    uint64_t first;   // byte offset of the first physical sector
    uint64_t offset;  // offset of the transfer inside the run
    uint64_t length;  // bytes of the whole run
};

// On false only err is set and run keeps its old content. A count of 0 is an error here, not an
// empty success.
bool MakeRun(const CBlockDevice& dev, uint64_t lba, uint32_t count, Run* run, int* err)
{
    uint64_t p = dev.PhysicalSectorSize();
    if (p == 0 || p % 512 != 0 || count == 0) {
        *err = EINVAL;
        return false;
    }
    // Keeps lba * 512 and the end of the transfer from wrapping past 64 bits, which would let a
    // huge lba pass the size test below.
    if (lba > UINT64_MAX / 512 - count) {
        *err = EINVAL;
        return false;
    }
    uint64_t b = lba * 512;
    uint64_t l = static_cast<uint64_t>(count) * 512;
    if (b + l > dev.SizeBytes()) {
        *err = ENOSPC;
        return false;
    }
    // With 4096-byte physical sectors, lba 7 and count 2 give bytes 3584 to 4608: first is 0,
    // offset 3584 and length 8192, two physical sectors.
    run->first = b / p * p;
    run->offset = b % p;
    run->length = (run->offset + l + p - 1) / p * p;
    return true;
}

// 0 when all bytes moved, else a positive errno; a short transfer counts as EIO.
int64_t Whole(int64_t got, uint64_t want)
{
    if (got < 0)
        return -got;
    return static_cast<uint64_t>(got) == want ? 0 : EIO;
}

}  // namespace

int CDrive::ReadSectors(uint64_t lba, uint32_t count, void* buf)
{
    Run run{};
    int err = 0;
    if (buf == nullptr)
        return Fail(EINVAL);
    if (!MakeRun(*m_dev, lba, count, &run, &err))
        return Fail(err);
    uint64_t l = static_cast<uint64_t>(count) * 512;
    if (run.offset == 0 && run.length == l) {
        int64_t e = Whole(m_dev->Read(run.first, buf, l), l);
        return e == 0 ? 0 : Fail(static_cast<int>(e));
    }
    // The caller's buffer is filled only after the whole run was read, so a failure on this path
    // leaves it unchanged.
    std::vector<uint8_t> tmp(run.length);
    int64_t e = Whole(m_dev->Read(run.first, tmp.data(), run.length), run.length);
    if (e != 0)
        return Fail(static_cast<int>(e));
    std::memcpy(buf, tmp.data() + run.offset, l);
    return 0;
}

int CDrive::WriteSectors(uint64_t lba, uint32_t count, const void* buf)
{
    Run run{};
    int err = 0;
    if (buf == nullptr)
        return Fail(EINVAL);
    if (!MakeRun(*m_dev, lba, count, &run, &err))
        return Fail(err);
    uint64_t l = static_cast<uint64_t>(count) * 512;
    if (run.offset == 0 && run.length == l) {
        int64_t e = Whole(m_dev->Write(run.first, buf, l), l);
        return e == 0 ? 0 : Fail(static_cast<int>(e));
    }
    // Only the physical sectors the transfer covers in part are read first.
    uint64_t p = m_dev->PhysicalSectorSize();
    std::vector<uint8_t> tmp(run.length);
    // The first physical sector holds foreign bytes when the transfer starts inside it or is
    // shorter than it; they must be read or the write back would destroy them.
    if (run.offset != 0 || l < p) {
        int64_t e = Whole(m_dev->Read(run.first, tmp.data(), p), p);
        if (e != 0)
            return Fail(static_cast<int>(e));
    }
    uint64_t tail = run.length - p;
    // A tail of 0 means the run is one physical sector, already read above. Otherwise the last one
    // is read only if the transfer ends inside it.
    if (tail > 0 && (run.offset + l) % p != 0) {
        int64_t e = Whole(m_dev->Read(run.first + tail, tmp.data() + tail, p), p);
        if (e != 0)
            return Fail(static_cast<int>(e));
    }
    std::memcpy(tmp.data() + run.offset, buf, l);
    int64_t e = Whole(m_dev->Write(run.first, tmp.data(), run.length), run.length);
    return e == 0 ? 0 : Fail(static_cast<int>(e));
}

int CDrive::Flush()
{
    int r = m_dev->Flush();
    return r == 0 ? 0 : Fail(-r);
}
