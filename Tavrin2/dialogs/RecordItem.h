// One row of the record list: a run of blocks from its first block, or from
// one of its event entries, that plays as one piece.
#pragma once

#include <QString>

#include <cstdint>

#include "CardIndex.h"

struct RecordItem {
    const CardBlock* first = nullptr;
    int entry = 0;      // 0: the block's start; i > 0: event entry i - 1
    int64_t start = 0;  // time values
    int64_t end = 0;
    QString type;       // English type text
    bool checked = true;  // every added row is marked for raw backups
};
