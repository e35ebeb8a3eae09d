/*
 * Serves a block device or a regular image file as a device of whole physical sectors. Open finds
 * the sizes and holds a read-only descriptor; the first write that passes its checks swaps it for
 * a writable one, which later reads and flushes use too. Open reports failure through the OS error
 * and null, while transfers answer a negative errno.
 */
#include "platform/FileBlockDevice.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "api/LibraryState.h"
#include "platform/Clock.h"

namespace {

// Repeats pread until len bytes are in or the file ends, so a result below len means the end was
// reached. An error answers -errno even when some bytes had already arrived.
int64_t FullPread(int fd, void* buf, size_t len, uint64_t off)
{
    size_t done = 0;
    while (done < len) {
        ssize_t n = pread(fd, static_cast<char*>(buf) + done, len - done,
                          static_cast<off_t>(off + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

// Continues after partial writes and interruptions. After an error, part of the data may already
// be written, though the answer is only -errno.
int64_t FullPwrite(int fd, const void* buf, size_t len, uint64_t off)
{
    size_t done = 0;
    while (done < len) {
        ssize_t n = pwrite(fd, static_cast<const char*>(buf) + done, len - done,
                           static_cast<off_t>(off + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

// An image file has no sector size of its own: one whose GPT header lies
// at byte 4096 (and not at 512) was made for 4096-byte sectors, and so was
// an MBR image whose first entry's start finds the YDT header only when
// counted in 4096-byte sectors.
uint32_t ImageSectorSize(int fd)
{
    char sig[8];
    // Position 512 is tested first, so an image with the signature at both places counts as 512.
    if (FullPread(fd, sig, 8, 512) == 8 && std::memcmp(sig, "EFI PART", 8) == 0)
        return 512;
    if (FullPread(fd, sig, 8, 4096) == 8 && std::memcmp(sig, "EFI PART", 8) == 0)
        return 4096;
    uint8_t mbr[512];
    if (FullPread(fd, mbr, 512, 0) == 512 && mbr[510] == 0x55 && mbr[511] == 0xAA) {
        // Start sector of the first partition entry, 32 bits little-endian. Bytes 00 08 00 00 give
        // 2048, so the header is looked for at byte 1048576, then at 8388608.
        const uint64_t start = static_cast<uint64_t>(mbr[454]) | mbr[455] << 8 |
                               mbr[456] << 16 | static_cast<uint64_t>(mbr[457]) << 24;
        char head[3];
        if (start != 0 && FullPread(fd, head, 3, start * 512) == 3 &&
            std::memcmp(head, "YDT", 3) == 0)
            return 512;
        if (start != 0 && FullPread(fd, head, 3, start * 4096) == 3 &&
            std::memcmp(head, "YDT", 3) == 0)
            return 4096;
    }
    // Also the answer for an image that is too short, unreadable or without a known header.
    return 512;
}

}  // namespace

std::shared_ptr<CFileBlockDevice> CFileBlockDevice::Open(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetOsError(errno);
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        // Stored before close, which may change errno.
        SetOsError(errno);
        close(fd);
        return nullptr;
    }
    std::shared_ptr<CFileBlockDevice> dev(new CFileBlockDevice());
    dev->m_path = path;
    // From here the object owns the descriptor, and its destructor closes it on the early returns
    // below.
    dev->m_fd = fd;
    if (S_ISBLK(st.st_mode)) {
        int logical = 0;
        unsigned int physical = 0;
        uint64_t size = 0;
        if (ioctl(fd, BLKSSZGET, &logical) != 0 || ioctl(fd, BLKPBSZGET, &physical) != 0 ||
            ioctl(fd, BLKGETSIZE64, &size) != 0) {
            SetOsError(errno);
            return nullptr;
        }
        dev->m_block = true;
        dev->m_rdev = st.st_rdev;
        dev->m_logical = logical > 0 ? static_cast<uint32_t>(logical) : 512;
        // Transfers are never smaller than a logical sector, even if the device reports a smaller
        // physical size.
        dev->m_physical = std::max<uint32_t>(physical, dev->m_logical);
        dev->m_size = size;
    } else if (S_ISREG(st.st_mode)) {
        dev->m_size = static_cast<uint64_t>(st.st_size);
        dev->m_logical = ImageSectorSize(fd);
        dev->m_physical = dev->m_logical;
    } else {
        SetOsError(ENODEV);
        return nullptr;
    }
    // CDrive counts in 512-byte units, so a device with 520-byte sectors, for example, is refused.
    if (dev->m_physical % 512 != 0 || dev->m_logical % 512 != 0) {
        SetOsError(ENODEV);
        return nullptr;
    }
    return dev;
}

CFileBlockDevice::~CFileBlockDevice()
{
    if (m_fd >= 0)
        close(m_fd);
}

int64_t CFileBlockDevice::Read(uint64_t offset, void* buf, size_t len)
{
    if (offset % m_physical != 0 || len % m_physical != 0)
        return -EINVAL;
    return FullPread(m_fd, buf, len, offset);
}

// Answers 0 or a positive errno, which Write negates.
int CFileBlockDevice::OpenForWriting()
{
    if (m_writable)
        return 0;
    // The path is opened a second time, and the old descriptor is closed only after all checks, so
    // a failure here leaves reading as it was.
    int fd = open(m_path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st {};
    if (fstat(fd, &st) != 0 || (m_block && st.st_rdev != m_rdev)) {
        close(fd);
        return ENODEV;  // another device took the name
    }
    close(m_fd);
    m_fd = fd;
    m_writable = true;
    return 0;
}

int64_t CFileBlockDevice::Write(uint64_t offset, const void* buf, size_t len)
{
    if (offset % m_physical != 0 || len % m_physical != 0)
        return -EINVAL;
    if (m_block) {
        uint64_t now = MonotonicMs();
        // The mounted ranges are read again once they are 1000 ms old: a list read at 5000 serves
        // writes until 5999. As 0 stands for no list yet, a clock value of 0 is stored as 1.
        if (m_mountedAt == 0 || now - m_mountedAt >= 1000) {
            m_mounted = MountedRangesOf(m_rdev);
            m_mountedAt = now != 0 ? now : 1;
        }
        // Tested before the descriptor is swapped, so a refused write does not make the device
        // writable.
        if (Overlaps(m_mounted, offset, offset + len))
            return -EBUSY;
    }
    int err = OpenForWriting();
    if (err != 0)
        return -err;
    return FullPwrite(m_fd, buf, len, offset);
}

int CFileBlockDevice::Flush()
{
    if (!m_writable)
        return 0;  // nothing written
    // Needed because a finished pwrite may still sit in the system's cache.
    return fsync(m_fd) == 0 ? 0 : -errno;
}
