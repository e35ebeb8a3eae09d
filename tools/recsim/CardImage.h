// The player card a simulated recorder fills: the FAT32 front, the two
// disk-information records, the two block indexes, the settings record and
// data blocks of 16-KiB chunks, each channel's H.264, PCM, pts and OBD
// units cut into chunks in time order; and the .sd backup the player's
// export makes of it. Written from the card tables (CardTables.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Scenario.h"

struct CCardOutput {
    std::string image;  // <dir>/<name>_card.img
    std::string sd;     // <dir>/<name>_card.sd
    nlohmann::json manifest;
};

// Writes the card image and its .sd backup; the manifest is the "card" part
// of <name>.json. False with a message (a scenario the card cannot hold);
// nothing of a failed run is left.
bool WriteCard(const CScenario& s, const std::string& dir, CCardOutput* out, std::string* error);

// The picture mode written for a picture size (the lowest mode that maps to
// its size index), -1 for a size the table lacks.
int CardPictureMode(int width, int height);

// One channel's stream units of one second cut from a packet: Annex B NAL
// units of an encoder packet as card video units (four-byte start code,
// reference NALs with nal_ref_idc 3, SEI dropped, zero padding to four bytes).
void AppendCardVideoUnits(const std::vector<uint8_t>& packet, std::vector<uint8_t>* out);
// A pts unit: 16 digits 0x30 | nibble, most significant first.
void AppendCardPtsUnit(uint64_t pts, std::vector<uint8_t>* out);
// A PCM unit of little-endian samples; a sample of 0 is written as 1.
void AppendCardPcmUnit(const std::vector<int16_t>& samples, std::vector<uint8_t>* out);
// An OBD unit of the 28-character record text.
void AppendCardObdUnit(const std::string& record, std::vector<uint8_t>* out);
