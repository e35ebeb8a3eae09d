/*
 * Puts a current position on top of the drive layer's positioned reads and writes, so that callers
 * can work through a card or file in order.
 */
#include "CStoReader.h"

bool CStoReader::OpenDrive(int drive)
{
    Close();
    return drive >= 0 && m_drive.OpenDrive(drive, false);
}

bool CStoReader::OpenFile(const std::string& path, bool write)
{
    Close();
    return m_drive.OpenFile(path, write, write);
}

void CStoReader::Close()
{
    m_drive.Close();
    m_pos = 0;
}

bool CStoReader::Seek(uint64_t pos)
{
    if (!m_drive.IsOpen())
        return false;
    m_pos = pos;
    return true;
}

bool CStoReader::Read(void* buf, size_t n)
{
    // A failed read leaves the position where it was, so the same place can be tried again.
    if (!m_drive.Read(m_pos, buf, n))
        return false;
    m_pos += n;
    return true;
}

bool CStoReader::Write(const void* buf, size_t n)
{
    if (!m_drive.Write(m_pos, buf, n))
        return false;
    m_pos += n;
    return true;
}
