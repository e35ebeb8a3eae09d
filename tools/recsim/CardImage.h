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
