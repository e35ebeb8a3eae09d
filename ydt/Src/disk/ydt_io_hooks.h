// What the core calls around every drive access: the caller's callback
// table, the idle/standby bookkeeping and the report of I/O errors.
#pragma once

#include <cstdint>

struct ydt_io_callbacks {
    // Called when a driver goes idle; without it the port spins down.
    int (*idle)(int disk, int a, int b);
    // Called after a long idle gap, before an access.
    int (*wake)(int disk);
    // Called with the wake hook.
    int (*idle_report)(uint32_t elapsed_ms, int flag, const uint32_t* ticks);
    int (*unused)(void);
    // Error report: code is part x 100 + kind (5 parameter read, 6 parameter
    // write, 7 directory), or the kind alone for a disk-level failure.
    int (*error_report)(int disk, int code);
};

void ydt_register_io_callbacks(const ydt_io_callbacks* table);
void ydt_report_error(int disk, int code);

// A driver of the disk goes idle: the idle hook, or else the port's
// spin-down and a fresh idle tick.
void ydt_driver_idle(int disk);

// Standby bookkeeping of a disk, before and after a successful access.
void ydt_standby_check(int disk);
void ydt_idle_touch(int disk);
// Idle limit of a disk in minutes (0: never idle).
void ydt_set_disk_standby(int disk, uint32_t minutes);
void ydt_standby_reset(void);

// A read (kind 2) or write (kind 1) error at an area sector of a disk.
void ydt_disk_io_error(int disk, uint64_t sector, int kind);
// Per-disk error bookkeeping of ydt_disk_io_error.
extern uint32_t g_disk_write_err_mask;
extern uint32_t g_disk_read_err_mask;
extern uint32_t g_bad_disk_mask;
extern uint64_t g_disk_last_bad_sector[16];
