// Small card images and backups for the card tests: a sparse file written
// record by record, made drive 0 through QUORBIN_DRIVES while it lives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CardRecords.h"
#include "Tavrin2/DrivesEnv.h"

class CardTestImage {
public:
    // A card of blocks data blocks (or a plain file of size bytes).
    explicit CardTestImage(uint32_t blocks);
    CardTestImage(const std::string& name, uint64_t size);
    ~CardTestImage();
    CardTestImage(const CardTestImage&) = delete;
    CardTestImage& operator=(const CardTestImage&) = delete;

    const std::string& Path() const { return m_path; }
    const std::string& Folder() const { return m_folder; }

    void WriteBytes(uint64_t at, const void* data, size_t n);
    std::string ReadBytes(uint64_t at, size_t n) const;
    // Host-order records, stored big-endian with their checksum.
    void WriteDiskInfo(uint64_t at, uint32_t formatId, uint16_t blockCount);
    void WriteBlock(uint64_t at, CardBlockRecord r);
    void WriteSettings(CardSettingsRecord r);
    // Chunk k of the data block at dataPos.
    void WriteChunk(uint64_t dataPos, uint32_t k, CardChunkRecord r);

    // Both disk-information copies and the format id used by the helpers.
    void Format(uint32_t formatId, uint16_t blockCount);
    uint32_t FormatId() const { return m_formatId; }

private:
    std::string m_folder;
    std::string m_path;
    std::optional<DrivesEnv> m_drives;
    uint32_t m_formatId = kFirstFormatId;
};

// A host-order block record of the given format id.
CardBlockRecord TestBlock(uint32_t sequence, uint32_t start, uint32_t end, uint32_t formatId, uint8_t state = 0);
// A host-order chunk record with time 2026-05-01 plus counter seconds.
CardChunkRecord TestChunk(uint32_t counter, uint32_t formatId);
CardTime TestTime(uint32_t seconds);
