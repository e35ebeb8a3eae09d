// The recording ring's bookkeeping driven by the writing path: the work
// cluster advance, clock collisions and the change to the next driver
// when the write head reaches the end of the data clusters.
#pragma once

#include <cstdint>

#include "file/ydt_time.h"

struct ydt_driver;

// A write at time t: a time more than 10 seconds before the driver's last
// time records a collision; the last time becomes t.
void ydt_driver_clock_check(ydt_driver* pdp, ydt_time t);
// Records a clock collision at the write position (the clock now reads t).
// 0; 1 when the list already holds the most the collision sector keeps
// (the collision is then logged and not recorded).
int ydt_set_collision(ydt_driver* pdp, ydt_time t);
// The write head moves to the new cluster c. 0, or the error of the
// parameter block save.
int ydt_work_advance(ydt_driver* pdp, uint32_t c);
// The write head has reached the end of the data clusters: the next
// driver of the ring becomes the work driver (a single driver wraps onto
// itself). 0; or the error of a save or a directory read.
int ydt_driver_change(ydt_driver* pdp);
