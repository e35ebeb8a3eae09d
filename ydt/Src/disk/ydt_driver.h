// The driver table: one entry per mounted partition (32 entries, type 255
// free). An entry holds the partition parameter block fields in their
// on-disk order, followed by what the core keeps beside them.
#pragma once

#include <cstdint>

#include "disk/ydt_layout.h"
#include "file/ydt_time.h"

#define YDT_DRIVER_FREE 255
#define YDT_DRIVER_TYPES 7
#define YDT_TIME_SECTIONS 130

struct ydt_driver;

// One segment of a driver's time chart.
struct ydt_time_section {
    ydt_driver* driver;
    ydt_time_section* next;
    ydt_time start_time;
    ydt_time end_time;
    uint32_t first_cluster;
    uint32_t last_cluster;
    uint32_t cursor;
    int32_t state;  // -1 exhausted, 0 not started, 1 positioned, 2 candidate
    ydt_time cand_time;
};

struct ydt_driver : ydt_pdp_block {
    ydt_driver* prev;  // ring of its type
    ydt_driver* next;
    uint32_t* collision;  // the collision sector, YDT_COLLISION_MAX clusters
    ydt_time_section* time_sections;  // YDT_TIME_SECTIONS entries
    uint64_t start;       // partition start sector (from the table)
    ydt_dazarad* dazarad;  // the DAZARAD copy (zero when absent)
};

extern ydt_driver g_driver[YDT_MAX_DRIVER];
// Ring head (work driver) and driver count of each type.
extern ydt_driver* g_work_driver[YDT_DRIVER_TYPES];
extern uint32_t g_driver_count[YDT_DRIVER_TYPES];

// Frees every entry (type 255) and binds each to its slot's buffers.
void ydt_driver_table_reset(void);
// The used entry of (disk, part), or null.
ydt_driver* get_pdp(int disk, int part);
// The first free slot, or -1 (FSError).
int get_empty_driver(void);
// Frees the entry of (disk, part) and zeroes its key block in memory;
// 0, or -1 when there is none.
int ydt_free_driver(int disk, int part);
// Writes the driver's parameter block (both copies) and, when marked, its
// collision sector; 0, or 4 when a sector cannot be read or written.
int save_pdp(ydt_driver* pdp);
// Sets the driver type (0-6) of a mounted partition and saves it: 0, or 1
// for no such partition, a type out of range, the same type, or a failed save.
int ydt_set_driver_type(int disk, int part, uint32_t type);

// The driver tables on the debug print.
void ydt_print_drivers(void);
