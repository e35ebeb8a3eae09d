// Moving a reading handle to another file: the next file of its channel,
// the next one started in the same second, another channel at the same
// moment, or a channel's file at a time. Files come from the search's merge
// over the drivers of the type mask; a file older than the search age limit
// is not taken. A move that finds nothing leaves the handle where it was.
#pragma once

#include <cstdint>

#include "file/ydt_file.h"

// 0; 6 no such file; 11 invalid or not a reading handle; 1 no scratch
// handle; the seek's error.
int ydt_file_next(FILEHANDLE h, uint32_t kind_mask, uint32_t type_mask);
int ydt_file_next_repeat(FILEHANDLE h, uint32_t kind_mask, uint32_t type_mask);
int ydt_file_switch_channel(FILEHANDLE h, uint8_t ch, uint32_t kind_mask, uint32_t type_mask);
// The channel's file that covers t (placed at t), or else the first one
// after t (placed at its start).
int ydt_file_at_time(FILEHANDLE h, uint8_t ch, ydt_time t, uint32_t kind_mask, uint32_t type_mask);
