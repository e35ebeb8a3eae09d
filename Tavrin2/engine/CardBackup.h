// Writes a ".sd" raw backup: data block n of the backup is the n-th block
// exported; at the end the exported records go, in the same order, to the
// index from byte 0 and the card's disk-information record to its last
// slot. A backup holds at most kSdMaxBlocks blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CardRecords.h"
#include "StoDrive.h"

// The settings record a backup carries (host order); false, r untouched,
// when it carries none that reads whole.
bool ReadBackupSettings(CStoDrive& file, CardSettingsRecord* r);

class CCardBackupWriter {
public:
    // Creates or empties the file.
    bool Open(const std::string& path);
    // The next block in export order; false when the backup is full.
    bool AddBlock(const CardBlockRecord& rec, uint32_t* number);
    // One 16-KiB chunk of block number (stream data and stored chunk record).
    bool WriteChunk(uint32_t number, uint32_t chunk, const void* data);
    // Takes back the last block added (not copied whole): no index entry.
    void DropLast();
    // Writes the index (info: a card's disk-information record, or none;
    // settings: its settings record in host order, or none) and closes the
    // file.
    bool Finish(const CardDiskInfoRecord* info, const CardSettingsRecord* settings = nullptr);
    void Close();

    uint32_t BlockCount() const { return static_cast<uint32_t>(m_records.size()); }
    const std::string& ErrorText() const { return m_error; }

private:
    bool Fail(const std::string& text);
    CStoDrive m_file;
    std::vector<CardBlockRecord> m_records;
    std::string m_error;
};
