// Repair of a partition that was not closed cleanly: the file chains near
// the write position are closed, the write position and the older run are
// set again and the cluster index is rebuilt.
#pragma once

#include <cstdint>

struct ydt_driver;

#define YDT_INTERVAL_RECORD 256
#define YDT_INTERVAL_PIC 64
// Clusters examined beyond the write position.
#define YDT_RESTORE_SPAN 520

// Clusters kept between the write head and the older run.
uint32_t ydt_interval_clus(const ydt_driver* pdp);

// 0, or the error of the first directory or index access that failed.
int restore_fs41(ydt_driver* pdp);
