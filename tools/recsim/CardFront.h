// The first mebibyte of a player card: an MBR with one FAT32 partition
// (type 0x0B, sector 62, 166,346 sectors) and an empty FAT32 volume in it.
#pragma once

#include <cstdint>
#include <vector>

// bad: no partition table and no boot signature (a damaged front).
void BuildCardFront(bool bad, std::vector<uint8_t>* front);
