// Moving to the same moment of another channel.
#pragma once

#include <cstdint>

#include "file/ydt_file.h"

// The moment a positioned handle stands at: its cluster's start plus the
// cluster's share of time up to its offset.
ydt_time ydt_file_moment(FILEHANDLE h);
// Puts target on channel ch at the moment the source stands at. 0 (also
// when the source is on ch already); 6 the channel has no cluster near;
// 11 an invalid handle; the seek's error.
int ydt_file_sync(FILEHANDLE src, uint8_t ch, FILEHANDLE target);
// The same into a new handle. 0 (*out null when the source is on ch); 1 no
// free handle; the errors of ydt_file_sync (the new handle then closed).
int fs_file_open_near(FILEHANDLE src, uint8_t ch, FILEHANDLE* out);
