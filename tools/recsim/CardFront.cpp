#include "CardFront.h"

#include "CardTables.h"

namespace ct = cardtables;

// The first mebibyte: an MBR with one FAT32 partition and an empty FAT32
// volume in it (no partition table and no signature when bad).
void BuildCardFront(bool bad, std::vector<uint8_t>* front)
{
    namespace fr = ct::front;
    front->assign(fr::kBytes, 0);
    uint8_t* m = front->data();
    if (!bad) {
        uint8_t* e = m + fr::kPartitionEntry;
        e[0] = 0x00;
        e[1] = 0;  // CHS of sector 62: head 0, sector 63, cylinder 0
        e[2] = 63;
        e[3] = 0;
        e[4] = fr::kType;
        e[5] = 91;  // CHS of the last sector 166407: head 91, sector 25, cylinder 10
        e[6] = 25;
        e[7] = 10;
        ct::PutLe32(e, 8, fr::kFirstSector);
        ct::PutLe32(e, 12, fr::kSectors);
        m[510] = 0x55;
        m[511] = 0xAA;
    }
    auto sector = [&](uint32_t n) { return m + 512 * (fr::kFirstSector + n); };
    uint8_t* b = sector(0);
    const uint8_t jump[3] = {0xEB, 0x58, 0x90};
    std::memcpy(b, jump, 3);
    std::memcpy(b + 3, "MSDOS5.0", 8);
    b[11] = 0x00;  // 512 bytes per sector
    b[12] = 0x02;
    b[13] = 2;
    b[14] = static_cast<uint8_t>(fr::kReserved);
    b[16] = 2;
    b[21] = 0xF8;
    b[24] = 63;
    b[26] = 255;
    ct::PutLe32(b, 28, fr::kFirstSector);
    ct::PutLe32(b, 32, fr::kSectors);
    ct::PutLe32(b, 36, fr::kFatSectors);
    ct::PutLe32(b, 44, 2);  // root directory cluster
    b[48] = 1;              // FSInfo sector
    b[50] = 6;              // backup boot sector
    b[64] = 0x80;
    b[66] = 0x29;
    std::memcpy(b + 71, "NO NAME    ", 11);
    std::memcpy(b + 82, "FAT32   ", 8);
    b[510] = 0x55;
    b[511] = 0xAA;
    uint32_t clusters = (fr::kSectors - fr::kReserved - 2 * fr::kFatSectors) / 2;
    uint8_t* info = sector(1);
    ct::PutLe32(info, 0, 0x41615252);
    ct::PutLe32(info, 484, 0x61417272);
    ct::PutLe32(info, 488, clusters - 1);
    ct::PutLe32(info, 492, 3);
    ct::PutLe32(info, 508, 0xAA550000);
    std::memcpy(sector(6), sector(0), 512);
    std::memcpy(sector(7), sector(1), 512);
    for (uint32_t f = 0; f < 2; ++f) {
        uint8_t* fat = sector(fr::kReserved + f * fr::kFatSectors);
        ct::PutLe32(fat, 0, 0x0FFFFFF8);
        ct::PutLe32(fat, 4, 0x0FFFFFFF);
        ct::PutLe32(fat, 8, 0x0FFFFFFF);
    }
}

