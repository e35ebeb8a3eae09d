// The disk-information and settings records of a card, read and written on
// a drive by number (or an open drive). Readers that fail still fill the
// record with a fresh one and answer false.
#pragma once

#include <cstdint>

#include "CardRecords.h"
#include "StoDrive.h"

// Block count for a drive of size bytes (size 0: unknown, 127). A drive
// with no block past the reserve gives 0: too small to format.
uint16_t CardBlockCount(uint64_t size);

void BuildDiskInfoRecord(CStoDrive& drive, CardDiskInfoRecord* r, uint32_t formatId);
bool MakeDiskInfoRecord(int drive, CardDiskInfoRecord* r, uint32_t formatId);
bool WriteDiskInfoRecord(int drive, const CardDiskInfoRecord& r, uint64_t offset);
// The bytes WriteDiskInfoRecord writes (stored byte order, sealed).
CardDiskInfoRecord StoredDiskInfoRecord(const CardDiskInfoRecord& r);
bool ReadDiskInfoRecord(CStoDrive& drive, CardDiskInfoRecord* r, uint64_t offset);
// Both copies; false when either fails or their format ids differ. The
// format id given is the larger one.
bool ReadDiskInfoPair(int drive, CardDiskInfoRecord* r);
bool ReadDiskInfoPair(CStoDrive& drive, CardDiskInfoRecord* r);
// The format id the next format gives: the highest id of a valid copy + 5,
// 10000 when neither copy is valid.
uint32_t NextFormatId(int drive);

bool WriteSettingsRecord(int drive, const CardSettingsRecord& r);
// The bytes WriteSettingsRecord writes (mark, sub-block checksum, sealed).
CardSettingsRecord StoredSettingsRecord(const CardSettingsRecord& r);
bool ReadSettingsRecord(int drive, CardSettingsRecord* r);
bool ReadSettingsRecord(CStoDrive& drive, CardSettingsRecord* r);
