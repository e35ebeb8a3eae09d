/*
 * Backs a block device with an ordinary file. Create opens and sizes the file, and the object then
 * owns the descriptor until its destructor. Read and Write take sector-aligned requests and pass
 * them to ReadAt and WriteAt, which loop until the whole length is done. Transfers carry their own
 * offset, so no file position is shared between calls.
 */
#include "ImageDevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Compares the buffer with itself shifted by one byte: if the first byte is 0 and each byte equals
// the next, all are 0. A length of 1 compares nothing further.
bool AllZero(const void* buf, size_t len)
{
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    return len == 0 || (p[0] == 0 && std::memcmp(p, p + 1, len - 1) == 0);
}

}  // namespace

std::shared_ptr<CImageDevice> CImageDevice::Create(const std::string& path, uint64_t sizeBytes,
                                                   uint32_t sectorSize, std::string* error)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "cannot create " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (::ftruncate(fd, static_cast<off_t>(sizeBytes)) != 0) {
        *error = "cannot size " + path + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    // The constructor is private, so make_shared could not reach it. From here the destructor
    // closes fd.
    std::shared_ptr<CImageDevice> dev(new CImageDevice());
    dev->m_path = path;
    dev->m_fd = fd;
    dev->m_sector = sectorSize;
    dev->m_size = sizeBytes;
    return dev;
}

CImageDevice::~CImageDevice()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int64_t CImageDevice::Read(uint64_t offset, void* buf, size_t len)
{
    // Testing offset first keeps m_size - offset from wrapping. With 4096 bytes and 512-byte
    // sectors, offset 3584 and len 1024 fail, as only 512 bytes remain.
    if (offset % m_sector != 0 || len % m_sector != 0 || offset > m_size || len > m_size - offset)
        return -EINVAL;
    return ReadAt(offset, buf, len) ? static_cast<int64_t>(len) : -EIO;
}

int64_t CImageDevice::Write(uint64_t offset, const void* buf, size_t len)
{
    if (offset % m_sector != 0 || len % m_sector != 0 || offset > m_size || len > m_size - offset)
        return -EINVAL;
    return WriteAt(offset, buf, len) ? static_cast<int64_t>(len) : -EIO;
}

int CImageDevice::Flush()
{
    return ::fdatasync(m_fd) == 0 ? 0 : -errno;
}

bool CImageDevice::ReadAt(uint64_t offset, void* buf, size_t len)
{
    uint8_t* p = static_cast<uint8_t*>(buf);
    while (len > 0) {
        ssize_t n = ::pread(m_fd, p, len, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // 0 means end of file, so a partly filled buffer counts as failure.
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool CImageDevice::WriteAt(uint64_t offset, const void* buf, size_t len)
{
    // Without this bound pwrite would grow the file past m_size.
    if (offset > m_size || len > m_size - offset)
        return false;
    // Zeros become a hole (the file is sparse from its creation).
    if (len >= 4096 && AllZero(buf, len) &&
        ::fallocate(m_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                    static_cast<off_t>(len)) == 0)
        return true;
    // Zeros also come here when they are shorter than 4096 bytes or the hole could not be punched.
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    while (len > 0) {
        ssize_t n = ::pwrite(m_fd, p, len, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}
