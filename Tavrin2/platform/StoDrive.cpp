#include "StoDrive.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "DriveMounts.h"

namespace {

std::string ErrnoText(int err)
{
    char buf[128];
    return strerror_r(err, buf, sizeof buf);
}

}  // namespace

std::string DrivePath(int drive)
{
    std::vector<std::string> paths = ListDrivePaths();
    if (drive < 0 || static_cast<size_t>(drive) >= paths.size())
        return {};
    return paths[static_cast<size_t>(drive)];
}

int DriveNumberOf(const std::string& path)
{
    std::vector<std::string> paths = ListDrivePaths();
    for (size_t i = 0; i < paths.size(); ++i)
        if (SameDevice(paths[i], path))
            return static_cast<int>(i);
    return -1;
}

CStoDrive::~CStoDrive()
{
    Close();
}

bool CStoDrive::Fail(int err, const std::string& what)
{
    m_error = err != 0 ? err : EIO;
    m_errorText = m_path + ": " + what;
    if (m_error == EACCES || m_error == EPERM)
        m_errorText += ": permission denied; this needs read" + std::string(m_writable ? " and write" : "") +
                       " access to the device (run as root or as a member of the disk group)";
    else
        m_errorText += ": " + ErrnoText(m_error);
    errno = m_error;
    return false;
}

bool CStoDrive::OpenDrive(int drive, bool writable)
{
    Close();
    std::string path = DrivePath(drive);
    if (path.empty()) {
        m_path = "drive " + std::to_string(drive);
        return Fail(ENODEV, "no such drive");
    }
    return OpenFile(path, writable, false);
}

bool CStoDrive::OpenFile(const std::string& path, bool writable, bool create)
{
    Close();
    m_path = path;
    m_writable = writable;
    m_error = 0;
    m_errorText.clear();
    int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    if (writable && create)
        flags |= O_CREAT;
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        return Fail(errno, writable ? "cannot open for writing" : "cannot open");
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return Fail(err, "cannot query");
    }
    uint64_t size = 0;
    if (S_ISBLK(st.st_mode)) {
        if (ioctl(fd, BLKGETSIZE64, &size) != 0) {
            int err = errno;
            ::close(fd);
            return Fail(err, "cannot read the device size");
        }
    } else if (S_ISREG(st.st_mode)) {
        // Readers share the image; a format or repair holds it alone.
        if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            return Fail(EBUSY, "in use by a format or repair");
        }
        size = static_cast<uint64_t>(st.st_size);
    } else {
        ::close(fd);
        return Fail(ENODEV, "not a block device or file");
    }
    m_fd = fd;
    m_size = size;
    if (writable)
        m_mounts = MountsOver(path, 0, UINT64_MAX);
    return true;
}

void CStoDrive::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
    m_writable = false;
    m_mounts.clear();
}

bool CStoDrive::Read(uint64_t off, void* buf, size_t n)
{
    if (m_fd < 0)
        return Fail(EBADF, "not open");
    if (off > static_cast<uint64_t>(INT64_MAX) - n)
        return Fail(EINVAL, "read beyond the end");
    auto* p = static_cast<uint8_t*>(buf);
    size_t done = 0;
    while (done < n) {
        ssize_t got = pread(m_fd, p + done, n - done, static_cast<off_t>(off + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Fail(errno, "read failed");
        if (got == 0)
            return Fail(EIO, "read beyond the end");
        done += static_cast<size_t>(got);
    }
    return true;
}

bool CStoDrive::Write(uint64_t off, const void* buf, size_t n)
{
    if (m_fd < 0)
        return Fail(EBADF, "not open");
    if (!m_writable)
        return Fail(EBADF, "opened read-only");
    if (off > static_cast<uint64_t>(INT64_MAX) - n)
        return Fail(EINVAL, "write beyond the end");
    for (const MountEntry& m : m_mounts)
        if (off < m.end && m.begin < off + n)
            return Fail(EBUSY, "write refused: the range is in use by the volume mounted at " + m.mountPoint);
    const auto* p = static_cast<const uint8_t*>(buf);
    size_t done = 0;
    while (done < n) {
        ssize_t put = pwrite(m_fd, p + done, n - done, static_cast<off_t>(off + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return Fail(put < 0 ? errno : EIO, "write failed");
        done += static_cast<size_t>(put);
    }
    if (off + n > m_size)
        m_size = off + n;
    return true;
}

bool CStoDrive::Flush()
{
    if (m_fd < 0)
        return Fail(EBADF, "not open");
    if (fsync(m_fd) != 0 && errno != EINVAL)
        return Fail(errno, "flush failed");
    return true;
}
