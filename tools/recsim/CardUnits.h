// The stream units of a card chunk and the chunk's picture mode (the
// payload that Tavrin2/FORMAT.md describes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Scenario.h"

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

// The 28-character OBD record of a second of a recording that began at runStart.
std::string CardObdRecord(const CScenario& s, int channel, uint32_t stamp, uint32_t runStart);
