// The writes of the format dialog on a claimed drive: preparing a card
// (front, record area, settings, disk information), writing the boot image
// over a damaged front, and restoring a card to an ordinary disk. Every
// write is checked; a false result leaves the failure in the claim's Error().
#pragma once

#include <cstdint>
#include <functional>

#include "CardRecords.h"
#include "DriveClaim.h"

// Byte ranges of a format.
constexpr uint64_t kFormatZeroStart = 0x6100000;
constexpr uint32_t kFormatZeroMiB = 303;
constexpr uint64_t kRestoreZeroStart = 0x6000000;
constexpr uint32_t kRestoreZeroMiB = 304;
constexpr uint32_t kRestoreFrontSectors = 64;
// Blank cards of this many blocks or fewer are refused.
constexpr uint16_t kBlankCardMinBlocks = 128;

using ProgressFn = std::function<void(int percent)>;

// What a format writes, read from the card before anything is written.
struct FormatPlan {
    uint32_t formatId = kFirstFormatId;
    uint16_t blocks = 0;
    bool hadDiskInfo = false;  // a valid disk-information copy was found
    CardSettingsRecord settings{};
};

// The format id (the highest valid copy's id + 5, 10000 when neither copy
// is valid), the block count of the drive's size and the settings record.
// False when the card is too small: no block past the reserve, or a blank
// card of 128 blocks or fewer.
bool PlanFormat(CStoDrive& drive, FormatPlan* plan);

// The front from the boot image, when front is set; the record area
// zeroed (progress 20..99); the settings record with the new id; both
// disk-information copies last.
bool WriteFormat(CDriveClaim& claim, const FormatPlan& plan, bool front, const ProgressFn& progress);

// The boot image at offset 0, in up to three attempts (later attempts clear
// the first 64 sectors first).
bool WriteBootImage(CDriveClaim& claim);

// Whether the drive can hold an ordinary FAT32 disk.
bool RestoreFits(uint64_t size);
// Zeros the first 64 sectors and the recorder's areas (progress 0..100);
// with fileSystem, then one FAT32 partition over the whole drive.
bool WriteRestore(CDriveClaim& claim, bool fileSystem, const ProgressFn& progress);
