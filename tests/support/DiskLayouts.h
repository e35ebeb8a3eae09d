// Partitionings written straight onto a test device (in its logical
// sectors): a bare YDT disk, an MBR disk and a GPT disk.
#pragma once

#include <cstdint>

#include "MemDevice.h"

namespace disklayouts {

extern const uint8_t kYdtType[16];
extern const uint8_t kLinuxDataType[16];
extern const uint8_t kBasicDataType[16];

// Sector 0 begins "YDT" and has no boot signature.
void WriteBare(MemDevice& dev);
// MBR: entry 0 of the given type at start/count, entry 1 of type2 right after it.
void WriteMbr(MemDevice& dev, uint8_t type1, uint32_t start, uint32_t count, uint8_t type2);
// Protective MBR, a GPT header at LBA 1 and entries at LBA 2: entry 0 of
// type0 over [first, last], entry 1 of type1 after it.
void WriteGpt(MemDevice& dev, const uint8_t* type0, uint64_t first, uint64_t last,
              const uint8_t* type1);

}  // namespace disklayouts
