// What the simulated recorder records when: one entry per record file or
// picture file, in the order the recorder starts them.
#pragma once

#include <cstdint>
#include <vector>

#include "Scenario.h"

#define RECSIM_KIND_LETTERS "RAMCHISFNKG"

struct CRecordJob {
    int channel;
    int kind;             // index into RECSIM_KIND_LETTERS
    bool picture;
    uint32_t start;       // time stamp of the first second
    int seconds;          // record files: length in seconds
    int partition;        // 0 or 1
    bool afterCollision;  // the first slot after the clock went back
    int slot;             // file slot, counted over the whole run
};

// The jobs in start order (slot by slot, channel by channel; pictures after
// the record files of the slot they fall into).
std::vector<CRecordJob> BuildSchedule(const CScenario& s);

// The kind number of a letter of RECSIM_KIND_LETTERS (0 for another letter).
int KindOfLetter(char c);
