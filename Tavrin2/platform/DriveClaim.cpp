/*
 * Takes a whole drive for exclusive writing and keeps writes within its size. Claim checks for
 * mounts, opens the drive and locks it; Write, Zero and Flush then work through m_drive, and
 * Release or the destructor gives up the handles. Their failures pass through Fail, which sets
 * both m_error and errno. Claim does not unmount anything, so UnmountDrive has to come first for a
 * mounted drive. The test hooks are globals guarded by one mutex.
 */
#include "DriveClaim.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "DriveMounts.h"

namespace {

std::mutex g_hookLock;
std::function<int(const std::string&)> g_unmount;
std::function<bool(uint64_t, uint64_t)> g_fault;

bool Faulted(uint64_t off, uint64_t n)
{
    // The hook runs with the lock held, so it must not set a hook itself: the mutex is not
    // recursive.
    std::lock_guard<std::mutex> hold(g_hookLock);
    return g_fault && g_fault(off, n);
}

int UnmountPoint(const std::string& point)
{
    {
        std::lock_guard<std::mutex> hold(g_hookLock);
        if (g_unmount)
            return g_unmount(point);
    }
    // Without flags this neither forces nor detaches lazily, so a busy volume stays mounted.
    return umount2(point.c_str(), 0) == 0 ? 0 : errno;
}

constexpr size_t kZeroPiece = 0x100000;

}  // namespace

void SetUnmountHook(std::function<int(const std::string&)> hook)
{
    std::lock_guard<std::mutex> hold(g_hookLock);
    g_unmount = std::move(hook);
}

void SetClaimWriteFault(std::function<bool(uint64_t, uint64_t)> fault)
{
    std::lock_guard<std::mutex> hold(g_hookLock);
    g_fault = std::move(fault);
}

bool UnmountDrive(const std::string& device)
{
    // Single failures are not collected; the second look at the mount table decides the result.
    for (const MountEntry& m : MountsOver(device, 0, UINT64_MAX))
        UnmountPoint(m.mountPoint);
    return MountsOver(device, 0, UINT64_MAX).empty();
}

bool DriveHoldsPath(const std::string& device, const std::string& path)
{
    MountEntry v;
    return VolumeOfPath(path, &v) && SameDevice(v.device, device);
}

CDriveClaim::~CDriveClaim()
{
    Release();
}

void CDriveClaim::Release()
{
    m_drive.Close();  // drops the flock with its handle
    if (m_exclusive >= 0)
        ::close(m_exclusive);
    m_exclusive = -1;
    m_device = false;
}

bool CDriveClaim::Fail(int err)
{
    // A missing error code becomes EIO, so Error() is nonzero after a failure.
    m_error = err != 0 ? err : EIO;
    errno = m_error;
    return false;
}

bool CDriveClaim::Claim(int drive)
{
    Release();
    m_error = 0;
    m_why = ClaimError::None;
    std::string path = DrivePath(drive);
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0) {
        m_why = ClaimError::NoDrive;
        return Fail(ENODEV);
    }
    if (!MountsOver(path, 0, UINT64_MAX).empty()) {
        m_why = ClaimError::Mounted;
        return Fail(EBUSY);
    }
    m_device = S_ISBLK(st.st_mode);
    if (m_device) {
        // Fails with EBUSY while a partition is mounted or held by another
        // exclusive opener (a mapper, a RAID member, another format).
        m_exclusive = ::open(path.c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
        if (m_exclusive < 0) {
            int err = errno;
            m_why = err == EBUSY ? ClaimError::InUse : ClaimError::OpenFailed;
            return Fail(err);
        }
    }
    // On a block device this is a second handle: m_exclusive only holds the claim, while the data
    // goes through m_drive.
    if (!m_drive.OpenFile(path, true)) {
        // Read before Release, which closes m_drive.
        int err = m_drive.Error();
        Release();
        m_why = err == EBUSY ? ClaimError::InUse : ClaimError::OpenFailed;
        return Fail(err);
    }
    // For an image file flock does the work of O_EXCL. It is advisory, so it keeps out only
    // openers that also take the lock, and LOCK_NB makes a held lock fail at once instead of
    // waiting.
    if (!m_device && flock(m_drive.Handle(), LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        Release();
        m_why = err == EWOULDBLOCK ? ClaimError::InUse : ClaimError::OpenFailed;
        return Fail(err);
    }
    return true;
}

bool CDriveClaim::Write(uint64_t off, const void* buf, size_t n)
{
    if (!m_drive.IsOpen())
        return Fail(EBADF);
    // Subtracting avoids a wrap of off + n. With a size of 1000 and off 900, n may be at most 100.
    if (off > m_drive.Size() || n > m_drive.Size() - off)
        return Fail(ENOSPC);  // an image file never grows
    if (Faulted(off, n))
        return Fail(EIO);
    if (!m_drive.Write(off, buf, n))
        return Fail(m_drive.Error());
    return true;
}

bool CDriveClaim::Zero(uint64_t off, uint64_t n)
{
    if (!m_drive.IsOpen())
        return Fail(EBADF);
    if (off > m_drive.Size() || n > m_drive.Size() - off)
        return Fail(ENOSPC);
    if (Faulted(off, n))
        return Fail(EIO);
    // A punched range reads as zeros and KEEP_SIZE preserves the file's length. If the file system
    // cannot punch holes, the loop below writes the zeros.
    if (!m_device &&
        fallocate(m_drive.Handle(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(off),
                  static_cast<off_t>(n)) == 0)
        return true;
    static const std::vector<uint8_t> zeros(kZeroPiece, 0);
    while (n > 0) {
        // 2.5 MiB goes out as two pieces of 1 MiB and one of 512 KiB. After a failure the earlier
        // pieces stay zeroed.
        size_t piece = n < kZeroPiece ? static_cast<size_t>(n) : kZeroPiece;
        if (!m_drive.Write(off, zeros.data(), piece))
            return Fail(m_drive.Error());
        off += piece;
        n -= piece;
    }
    return true;
}

bool CDriveClaim::Flush()
{
    if (!m_drive.Flush())
        return Fail(m_drive.Error());
    return true;
}

void CDriveClaim::RereadPartitions()
{
    // Has an effect only while the claim is held, since Release clears both members.
    if (m_device && m_exclusive >= 0)
        ioctl(m_exclusive, BLKRRPART);
}
