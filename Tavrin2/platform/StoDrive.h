// The player's drives: numbered over QUORBIN_DRIVES (paths separated by
// ':'), else over the whole block devices in name order. A drive or file is
// opened read-only unless it is opened for writing, and no write lands on a
// range that a mounted volume occupies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "DriveMounts.h"
#include "platform/DriveList.h"

// The path of drive n; empty when there is no such drive.
std::string DrivePath(int drive);
// The drive number of a device or image path; -1 when it is not a drive.
int DriveNumberOf(const std::string& path);

class CStoDrive {
public:
    CStoDrive() = default;
    ~CStoDrive();
    CStoDrive(const CStoDrive&) = delete;
    CStoDrive& operator=(const CStoDrive&) = delete;

    bool OpenDrive(int drive, bool writable);
    // create: a missing file is made (writable only).
    bool OpenFile(const std::string& path, bool writable, bool create = false);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    bool IsWritable() const { return m_writable; }
    int Handle() const { return m_fd; }
    const std::string& Path() const { return m_path; }
    uint64_t Size() const { return m_size; }

    // Exactly n bytes at byte offset off; false with Error() set otherwise.
    // The mounted volumes a write must not touch are those of the time the
    // drive was opened.
    bool Read(uint64_t off, void* buf, size_t n);
    bool Write(uint64_t off, const void* buf, size_t n);
    bool Flush();

    int Error() const { return m_error; }
    const std::string& ErrorText() const { return m_errorText; }

private:
    bool Fail(int err, const std::string& what);
    int m_fd = -1;
    bool m_writable = false;
    uint64_t m_size = 0;
    std::string m_path;
    int m_error = 0;
    std::string m_errorText;
    std::vector<MountEntry> m_mounts;
};
