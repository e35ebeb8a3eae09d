// Start-up of the file system: every disk of the port is checked, its
// partitions mounted into the driver table and the rings built.
#pragma once

#include <cstdint>

#include "file/ydt_time.h"

// The start-up time handed to the last start-up.
extern ydt_time g_ydt_start_time;
// Disks whose "YDT0.3" header the last start-up converted.
extern uint32_t g_ydt_converted_mask;

// out = drivers of type 0 without error. 0, or 7 when no driver of type 0
// exists.
int ydt_file_sys_init(int* out, ydt_time start_time);
// Resets the tables for a format; mounts nothing. 0.
int ydt_file_sys_init_new(ydt_time start_time);
// Standby request of every drive (minutes).
int ydt_set_standby(int minutes);
// Spin-down and a fresh idle tick for the disk of each ring head.
void ydt_reset_idle_ticks(void);
