/*
 * Builds the starting sectors of three disk layouts in a MemDevice: a bare one, an MBR and a GPT.
 * Each sector starts zeroed, so what is not set stays 0, and is then poked in whole.
 */
#include "DiskLayouts.h"

#include <cstring>
#include <vector>

namespace disklayouts {

const uint8_t kYdtType[16] = {'K', 'Z', 'Y', 'D', 'T', 0x01, 0x29, 0x01,
                              0x95, 0x30, 0x23, 0xb9, 0x8a, 0x3c, 0x0e, 0x35};
const uint8_t kLinuxDataType[16] = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                                    0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};
const uint8_t kBasicDataType[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                    0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};

namespace {
// Stores the low byte first, whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v)
{
    Put32(p, static_cast<uint32_t>(v));
    Put32(p + 4, static_cast<uint32_t>(v >> 32));
}
}  // namespace

void WriteBare(MemDevice& dev)
{
    uint8_t s[512] = {};
    // Seven bytes: the six characters and the closing NUL.
    std::memcpy(s, "YDT0.4", 7);
    s[510] = 'K';
    s[511] = 'Z';
    dev.Poke(0, s, sizeof s);
}

void WriteMbr(MemDevice& dev, uint8_t type1, uint32_t start, uint32_t count, uint8_t type2)
{
    uint8_t s[512] = {};
    s[450] = type1;
    Put32(s + 454, start);
    Put32(s + 458, count);
    s[466] = type2;
    // The second entry follows the first without a gap: start 2048 and count 1000 put it at 3048.
    Put32(s + 470, start + count);
    Put32(s + 474, 2048);
    s[510] = 0x55;
    s[511] = 0xAA;
    dev.Poke(0, s, sizeof s);
}

void WriteGpt(MemDevice& dev, const uint8_t* type0, uint64_t first, uint64_t last,
              const uint8_t* type1)
{
    uint32_t l = dev.LogicalSectorSize();
    uint8_t mbr[512] = {};
    // Type 0xEE marks a protective MBR, which tells readers to look for a GPT.
    mbr[450] = 0xEE;
    Put32(mbr + 454, 1);
    Put32(mbr + 458, 0xFFFFFFFF);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    dev.Poke(0, mbr, sizeof mbr);
    uint8_t hdr[512] = {};
    std::memcpy(hdr, "EFI PART", 8);
    // The entry table begins at sector 2, matching the Poke at 2 * l below.
    Put64(hdr + 72, 2);
    dev.Poke(l, hdr, sizeof hdr);
    uint8_t ent[512] = {};
    std::memcpy(ent, type0, 16);
    Put64(ent + 32, first);
    Put64(ent + 40, last);
    // Without type1 the second entry stays zeroed, which means unused. Otherwise it covers the 100
    // sectors after last.
    if (type1 != nullptr) {
        std::memcpy(ent + 128, type1, 16);
        Put64(ent + 128 + 32, last + 1);
        Put64(ent + 128 + 40, last + 100);
    }
    dev.Poke(2ull * l, ent, sizeof ent);
}

}  // namespace disklayouts
