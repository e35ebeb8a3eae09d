// A whole drive taken for a format, a restore or a repair: refused while a
// volume of it is mounted or another opener holds it; opened exclusively
// (O_EXCL on a block device, an exclusive flock on an image file). Writes
// stay inside the drive and every one is checked.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "StoDrive.h"

enum class ClaimError {
    None,
    NoDrive,     // no such drive
    Mounted,     // a volume of the drive is mounted
    InUse,       // another opener holds the drive
    OpenFailed,  // it could not be opened for writing
};

class CDriveClaim {
public:
    CDriveClaim() = default;
    ~CDriveClaim();
    CDriveClaim(const CDriveClaim&) = delete;
    CDriveClaim& operator=(const CDriveClaim&) = delete;

    bool Claim(int drive);
    void Release();
    ClaimError Why() const { return m_why; }

    CStoDrive& Drive() { return m_drive; }
    uint64_t Size() const { return m_drive.Size(); }

    // Exactly inside the drive; false with Error() set otherwise.
    bool Write(uint64_t off, const void* buf, size_t n);
    // Zeros over [off, off + n): holes punched in an image file, written
    // zeros on a device.
    bool Zero(uint64_t off, uint64_t n);
    bool Flush();
    // The kernel reads the partition table again (block devices; a busy
    // device keeps its old view until it is inserted again).
    void RereadPartitions();

    int Error() const { return m_error; }

private:
    bool Fail(int err);
    CStoDrive m_drive;
    int m_exclusive = -1;  // the O_EXCL handle of a block device
    bool m_device = false;
    int m_error = 0;
    ClaimError m_why = ClaimError::None;
};

// Unmounts every volume on the device; false when one stays mounted.
bool UnmountDrive(const std::string& device);
// Whether the volume holding path lies on the device.
bool DriveHoldsPath(const std::string& device, const std::string& path);

// Test hooks (an empty function restores the system's behaviour): the
// unmount of one mount point (0 or an errno), and a write fault that fails
// a claim's write or zeroing of [off, off + n) with EIO when it answers true.
void SetUnmountHook(std::function<int(const std::string& mountPoint)> hook);
void SetClaimWriteFault(std::function<bool(uint64_t off, uint64_t n)> fault);
