// Seeking inside a record file: by sector offset from the file start and
// by time (the clusters' start times, then linear inside the cluster,
// rounded down to 16 sectors). A failed seek leaves the handle where it was.
#pragma once

#include <cstdint>

#include "file/ydt_file.h"

// 0; 2 beyond the file or the chain ends early; 6 not positioned; 11.
int ydt_file_moveto_len(FILEHANDLE h, uint32_t sectors);
// The same target, walking from the current cluster.
int ydt_file_moveto_len_rel(FILEHANDLE h, uint32_t sectors);
int ydt_file_moveto_time(FILEHANDLE h, ydt_time t);
int ydt_file_move_second(FILEHANDLE h, int backward, uint32_t seconds);
int ydt_file_move_size(FILEHANDLE h, int backward, uint32_t sectors);
