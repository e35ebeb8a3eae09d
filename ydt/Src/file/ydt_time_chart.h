// The time chart of a driver: its ring of clusters cut into segments
// inside which the start times of files rise (one cut at each clock
// collision, one at the write position).
#pragma once

#include <cstdint>

struct ydt_driver;

#define YDT_NO_WORK_SEGMENT 65535u

// Rebuilds the driver's segments; 0, or 1 without a driver.
int ydt_build_time_chart(ydt_driver* pdp);
// Refreshes the segment that holds the driver's write position.
void ydt_update_work_segment(ydt_driver* pdp);
// The index of the work segment of the last chart built (65535 for none).
uint32_t ydt_work_segment(const ydt_driver* pdp);
// The number of collisions the chart uses: the leading run of the list
// that lies inside the data clusters in ascending order.
uint32_t ydt_chart_collisions(const ydt_driver* pdp);
