// The write side of the file handles: create, write, cluster allocation,
// packing, saving, bad clusters and user data. Data reach the disk before
// any directory or index entry claims them; a cluster whose data write
// fails is marked bad and dropped from the file, whose end goes back to
// the last cluster written in full.
#pragma once

#include <cstdint>

#include "file/ydt_file.h"

struct ydt_driver;

// Creates a writing handle on the work driver of driver_type (with the
// mirror flag, the same file on driver type 3 first). 0; 1 no handle or
// no driver of the type.
int ydt_file_create(uint8_t channel, uint8_t av, uint8_t alarm, uint8_t stream_type, ydt_time t,
                    int mirror, int driver_type, uint8_t cmprType, uint8_t ext1, uint8_t ext2,
                    uint8_t ext3, FILEHANDLE* out);
// Writes whole sectors at the end of the file, taking clusters as needed.
// 0; 1 allocation failed; 4 a write failed; 11 not a writing handle.
int ydt_file_write(FILEHANDLE h, const void* buf, uint32_t sectors);
// Saves and frees a writing handle (and its mirror); 4 when the state
// could not be written.
int ydt_file_close_write(FILEHANDLE h);
// Closes every handle, then writes back the cache. 0, or 4.
int ydt_file_close_all(void);
int ydt_file_set_user_data(FILEHANDLE h, const uint8_t* ud);
int _set_file_ud(FILEHANDLE h, const uint8_t* ud);
int ydt_file_save_at(FILEHANDLE h, ydt_time t);
int ydt_file_restart(FILEHANDLE h);
int ydt_file_restart_at(FILEHANDLE h, ydt_time t);
// Flags a record kind on the file being written (stream type 3: once per
// kind, in the extended item's kind bits). A reading handle is released.
int ydt_file_set_alarm(FILEHANDLE h, uint8_t kind);
// Marks a cluster bad (index flag 3), written through. 0, or the index error.
int ydt_set_bad_clus(ydt_driver* pdp, uint32_t clus);
// Overwrites sectors at the handle's position, going on in the channel's
// next cluster of the file, without allocating. 0; 2 the file ends; 4 a
// write failed (the cluster is marked bad); 6 not positioned; 11.
int ydt_file_cover(FILEHANDLE h, const void* buf, uint32_t sectors);
