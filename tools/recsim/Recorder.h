// Runs a scenario: encodes every record and picture file, records them on a
// disk image, copies the record files into a backup folder and writes the
// manifest of what it wrote.
#pragma once

#include <string>

#include "Scenario.h"

struct CRecorderOutput {
    std::string image;     // paths of what was written (empty when not asked for)
    std::string manifest;
    std::string backup;
    std::string card;      // the card image and its .sd backup
    std::string cardSd;
};

// Writes <dir>/<name>.img, <dir>/<name>.json and <dir>/<name>_backup/, and
// with a [card] section <dir>/<name>_card.img and <dir>/<name>_card.sd.
// False with a message; nothing of a failed run is left behind.
bool RunRecorder(const CScenario& s, const std::string& dir, CRecorderOutput* out,
                 std::string* error);
