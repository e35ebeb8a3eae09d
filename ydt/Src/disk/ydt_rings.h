// The per-type rings of drivers: the head of each is the work driver of
// its type; the others follow by ascending start_time1.
#pragma once

#include <cstdint>

// Incremented at every rebuild of the rings; handles opened under an
// older stamp are invalid.
extern uint32_t g_ydt_change_stamp;

// Rebuilds the 7 rings and bumps the change stamp. 0, or 7 when no driver
// of type 0 is in its ring.
int ydt_fs_change(void);
