/*
 * Attaches memory-backed disks to the disk core and puts the core's global tables, masks and
 * callbacks back to a starting state, so one test's leftovers do not reach the next. AttachBare
 * goes through AttachAll, which ends with ResetCore. EventRecorder collects the core's events
 * while it lives.
 */
#include "YdtFixture.h"

#include <cstring>

#include "DiskLayouts.h"
#include "disk/ydt_buffer.h"
#include "disk/ydt_driver.h"
#include "disk/ydt_io_hooks.h"
#include "disk/ydt_layout.h"
#include "file/ydt_settings.h"
#include "storage/IdePort.h"

namespace ydtfixture {

void ResetCore()
{
    ydt_buffer_init();
    ydt_driver_table_reset();
    std::memset(g_disk_hw, 0, sizeof g_disk_hw);
    std::memset(g_part_key_param, 0, sizeof g_part_key_param);
    std::memset(g_disk_cap_override, 0, sizeof g_disk_cap_override);
    ydt_redund_reset_all();
    ydt_register_io_callbacks(nullptr);
    ydt_standby_reset();
    g_disk_write_err_mask = g_disk_read_err_mask = g_bad_disk_mask = 0;
}

std::shared_ptr<MemDevice> AttachBare(uint64_t sizeBytes, uint32_t logical, uint32_t physical)
{
    auto dev = MemDevice::Make(sizeBytes, logical, physical);
    AttachAll({dev});
    return dev;
}

void AttachAll(const std::vector<std::shared_ptr<MemDevice>>& devs)
{
    std::vector<std::shared_ptr<CBlockDevice>> list;
    for (const auto& d : devs) {
        // Only a disk whose first 512 bytes are zero gets the mark; one with content there keeps
        // it.
        if (d->IsZero(0, 512))
            d->Poke(0, "YDT", 3);
        list.push_back(d);
    }
    ide_init_devices(list, true);
    // Cleared after the attach, so a test's counts start from zero.
    for (const auto& d : devs)
        d->ResetCounts();
    ResetCore();
}

namespace {
// The sink carries no user pointer, so events go to one static list that all recorders share.
void Sink(const char* tag, const char* text)
{
    EventRecorder::Events().emplace_back(tag, text);
}
}  // namespace

EventRecorder::EventRecorder()
{
    Events().clear();
    ydt_set_event_sink(&Sink);
}

EventRecorder::~EventRecorder()
{
    ydt_set_event_sink(nullptr);
}

std::vector<std::pair<std::string, std::string>>& EventRecorder::Events()
{
    static std::vector<std::pair<std::string, std::string>> events;
    return events;
}

bool EventRecorder::Has(const std::string& tag, const std::string& part) const
{
    // The tag must match exactly, while part may stand anywhere in the text.
    for (const auto& [t, x] : Events())
        if (t == tag && x.find(part) != std::string::npos)
            return true;
    return false;
}

}  // namespace ydtfixture
