/*
 * Keeps the bookkeeping around drive accesses: one callback table, an idle tick and limit for each
 * disk index, and the error masks. A caller registers its hooks first; where the idle hook is
 * absent, the port itself spins the disk down. The standby check compares the time since the last
 * tick with the limit, so accesses must refresh the tick through ydt_idle_touch. The error report
 * can mark the driver of partition 0 as failed.
 */
#include "disk/ydt_io_hooks.h"

#include <cinttypes>
#include <cstring>

#include "disk/ydt_driver.h"
#include "file/ydt_print.h"
#include "file/ydt_settings.h"
#include "file/ydt_sys.h"
#include "storage/IdePort.h"

uint32_t g_disk_write_err_mask;
uint32_t g_disk_read_err_mask;
uint32_t g_bad_disk_mask;
uint64_t g_disk_last_bad_sector[16];

namespace {

ydt_io_callbacks g_callbacks;
uint32_t g_last_tick[YDT_MAX_DRIVER];  // per disk index
uint32_t g_idle_limit[YDT_MAX_DRIVER];

uint32_t Now()
{
    return ydt_tick_ms();
}

}  // namespace

// The table is copied, so the caller's need not outlive the call. Null clears all hooks at once.
void ydt_register_io_callbacks(const ydt_io_callbacks* table)
{
    if (table == nullptr)
        std::memset(&g_callbacks, 0, sizeof g_callbacks);
    else
        g_callbacks = *table;
}

void ydt_report_error(int disk, int code)
{
    if (g_callbacks.error_report != nullptr)
        g_callbacks.error_report(disk, code);
}

void ydt_driver_idle(int disk)
{
    if (g_callbacks.idle != nullptr) {
        // The hook replaces the default completely: its result is ignored and the tick is not
        // refreshed here.
        g_callbacks.idle(disk, 0, 0);
        return;
    }
    ide_spin_down(disk);
    ydt_idle_touch(disk);
}

void ydt_standby_check(int disk)
{
    if (!ydt_valid_disk(disk))
        return;
    if (g_idle_limit[disk] == 0 && g_last_tick[disk] != 0)
        return;
    // Unsigned subtraction keeps the gap right when the 32-bit counter wraps.
    uint32_t elapsed = Now() - g_last_tick[disk];
    // Half the limit is enough: 10 minutes are stored as 600000 ms, so a gap above 300000 ms
    // triggers. Both hooks must be set.
    if (elapsed > g_idle_limit[disk] / 2 && g_callbacks.wake != nullptr &&
        g_callbacks.idle_report != nullptr) {
        g_callbacks.idle_report(elapsed, static_cast<int>(g_idle_limit[disk] & 1), g_last_tick);
        ide_spin_down(disk);
        g_callbacks.wake(disk);
    }
}

void ydt_idle_touch(int disk)
{
    if (ydt_valid_disk(disk))
        g_last_tick[disk] = Now();
}

void ydt_set_disk_standby(int disk, uint32_t minutes)
{
    if (!ydt_valid_disk(disk))
        return;
    g_idle_limit[disk] = minutes * 60000u;
    g_last_tick[disk] = 0;
}

void ydt_standby_reset(void)
{
    uint32_t now = Now();
    for (int i = 0; i < YDT_MAX_DRIVER; ++i) {
        g_last_tick[i] = now;
        g_idle_limit[i] = 0;
    }
}

void ydt_disk_io_error(int disk, uint64_t sector, int kind)
{
    ydt_event_log("StorageDeviceError", "%s, /dev/sd%d%c, %" PRIu64, kind == 1 ? "Write" : "Read",
                  disk, 'a', sector);
    if (!ydt_valid_disk(disk))
        return;
    ydt_driver* pdp = get_pdp(disk, 0);
    if (pdp == nullptr || pdp->err_code != 0)
        return;
    uint64_t data = pdp->start + pdp->data_offset;
    uint64_t end = data + static_cast<uint64_t>(pdp->total_cluster) * pdp->sec_per_clus;
    if (sector >= end) {
        FSWarn("disk access parameter error : disk %d, offset %" PRIu64 ",  error %d\n", disk,
               sector, kind);
        return;
    }
    FSWarn("disk access io error : disk %d, offset %" PRIu64 ",  error %d\n", disk, sector, kind);
    // With start 2048, data offset 4096, 128 sectors per cluster and 2 reserved clusters, sectors
    // below 6400 fail the partition; later ones are just logged.
    if (sector < data + static_cast<uint64_t>(pdp->rev_clus) * pdp->sec_per_clus) {
        if (kind == 1)
            g_disk_write_err_mask |= 1u << disk;
        else
            g_disk_read_err_mask |= 1u << disk;
        g_disk_last_bad_sector[disk] = sector;
        pdp->err_code = YDT_ERR_FAILED;
        g_bad_disk_mask |= 1u << disk;
    }
}
