/*
 * Builds a raw backup file in which blocks are numbered in the order they are added. Open empties
 * the file, AddBlock keeps a record in memory and hands out the number, WriteChunk puts data
 * straight into that block's place, and Finish writes the index and closes the file. Because the
 * records reach the file only in Finish, a backup abandoned before it has no index.
 */
#include "CardBackup.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CardDisk.h"

bool CCardBackupWriter::Fail(const std::string& text)
{
    m_error = text;
    return false;
}

bool CCardBackupWriter::Open(const std::string& path)
{
    m_records.clear();
    m_error.clear();
    if (!m_file.OpenFile(path, true, true))
        return Fail(m_file.ErrorText());
    if (ftruncate(m_file.Handle(), 0) != 0) {
        m_file.Close();
        return Fail(path + ": cannot empty the file: " + std::strerror(errno));
    }
    return true;
}

bool CCardBackupWriter::AddBlock(const CardBlockRecord& rec, uint32_t* number)
{
    if (!m_file.IsOpen())
        return Fail("no backup file open");
    if (m_records.size() >= kSdMaxBlocks)
        return Fail("a backup holds at most " + std::to_string(kSdMaxBlocks) + " blocks");
    *number = static_cast<uint32_t>(m_records.size());
    m_records.push_back(rec);
    return true;
}

bool CCardBackupWriter::WriteChunk(uint32_t number, uint32_t chunk, const void* data)
{
    if (!m_file.IsOpen())
        return Fail("no backup file open");
    if (number >= m_records.size() || chunk >= kCardChunksPerBlock)
        return Fail("chunk outside the backup's blocks");
    // Chunks are placed by position, so they may arrive in any order and a repeated one overwrites
    // the first.
    uint64_t at = kSdData + number * kCardBlockSize + static_cast<uint64_t>(chunk) * kCardChunkSize;
    if (!m_file.Write(at, data, kCardChunkSize))
        return Fail(m_file.ErrorText());
    return true;
}

bool ReadBackupSettings(CStoDrive& file, CardSettingsRecord* r)
{
    // Works on a local copy so that r stays untouched on failure. Both checksums are tested on the
    // stored byte order, so the swap has to follow them.
    CardSettingsRecord stored{};
    if (!file.Read(kSdSettings, &stored, sizeof stored) || !ChecksumRight(&stored))
        return false;
    // a damaged sub-block reads as zero, as on the card
    if (XorChecksum(&stored.mark, 100) != stored.subChecksum)
        std::memset(&stored.mark, 0, 100);
    SwapSettingsRecord(&stored);
    if (stored.magic != kSettingsMagic)
        return false;
    *r = stored;
    return true;
}

bool CCardBackupWriter::Finish(const CardDiskInfoRecord* info, const CardSettingsRecord* settings)
{
    if (!m_file.IsOpen())
        return Fail("no backup file open");
    std::vector<uint8_t> index(kSdSlots * 512, 0);
    for (size_t n = 0; n < m_records.size(); ++n) {
        CardBlockRecord stored = m_records[n];
        SwapBlockRecord(&stored);
        // Sealing follows the swap because the checksum is taken over the bytes as stored.
        SealRecord(&stored);
        std::memcpy(index.data() + n * 512, &stored, 512);
    }
    if (info != nullptr) {
        CardDiskInfoRecord stored = *info;
        SwapDiskInfoRecord(&stored);
        SealRecord(&stored);
        std::memcpy(index.data() + kSdDiskInfo, &stored, 512);
    }
    if (settings != nullptr) {
        const CardSettingsRecord stored = StoredSettingsRecord(*settings);
        std::memcpy(index.data() + kSdSettings, &stored, 512);
    }
    bool ok = m_file.Write(0, index.data(), index.size()) && m_file.Flush();
    if (!ok)
        m_error = m_file.ErrorText();
    // Closes after a failed write too; the records stay, so BlockCount still answers.
    m_file.Close();
    return ok;
}

// The number becomes free again: after blocks 0 and 1, dropping one makes the next AddBlock give
// 1, and its chunks overwrite the old data.
void CCardBackupWriter::DropLast()
{
    if (!m_records.empty())
        m_records.pop_back();
}

void CCardBackupWriter::Close()
{
    m_file.Close();
    m_records.clear();
}
