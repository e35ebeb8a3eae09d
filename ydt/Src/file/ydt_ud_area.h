// Initialisation of a partition's user-data area at format.
#pragma once

struct ydt_driver;

// Zeroes the whole user-data area of the driver's partition. 0, or 1 when
// the area does not fit the partition or a write fails.
int init_ud_area(const ydt_driver* pdp);
