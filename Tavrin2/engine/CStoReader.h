#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "StoDrive.h"

// The reader's raw I/O handle: a card by drive number or a file, with a
// current position.
class CStoReader
{
public:
    // Any drive number the drive layer knows (more than one digit too).
    bool OpenDrive(int drive);
    // write: opens or creates for reading and writing; else an existing file.
    bool OpenFile(const std::string& path, bool write);
    void Close();
    bool IsOpen() const { return m_drive.IsOpen(); }
    CStoDrive& Drive() { return m_drive; }

    bool Seek(uint64_t pos);
    bool Read(void* buf, size_t n);
    bool Write(const void* buf, size_t n);
    uint64_t Position() const { return m_pos; }
    const std::string& ErrorText() const { return m_drive.ErrorText(); }

private:
    CStoDrive m_drive;
    uint64_t m_pos = 0;
};
