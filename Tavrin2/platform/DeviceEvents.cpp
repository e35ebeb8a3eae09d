/*
 * Sorts block-device events into kinds and merges a burst of them into one report. OnDeviceEvent
 * notes times and kinds, Deadline derives from them when the burst is due, and Fire reports and
 * clears it from then on. No timer or lock is involved, so the owner has to call Fire and keep the
 * calls from overlapping.
 */
#include "DeviceEvents.h"

#include <algorithm>

std::optional<DeviceEventKind> DeviceEventFromUevent(std::string_view action, bool mediaChange, bool hasMedia)
{
    if (action == "add")
        return DeviceEventKind::Arrival;
    if (action == "remove")
        return DeviceEventKind::Removal;
    if (action == "change") {
        if (mediaChange)
            return hasMedia ? DeviceEventKind::Arrival : DeviceEventKind::Removal;
        return DeviceEventKind::Change;
    }
    return std::nullopt;
}

// maxDelay_ is raised to at least quiet, so the cap cannot cut short the quiet time after a single
// event.
CDeviceChangeDebouncer::CDeviceChangeDebouncer(std::function<void(uint32_t)> report, Clock::duration quiet,
                                               Clock::duration maxDelay, std::function<Clock::time_point()> now)
    : report_(std::move(report)), quiet_(quiet), maxDelay_(std::max(maxDelay, quiet)), now_(std::move(now))
{
}

void CDeviceChangeDebouncer::OnDeviceEvent(DeviceEventKind kind, std::string_view)
{
    Clock::time_point t = now_();
    if (!pending_) {
        pending_ = true;
        first_ = t;
    }
    last_ = t;
    // The flags only accumulate during a burst. A Change sets neither, which Fire reports as
    // kDeviceNodesChanged.
    arrival_ = arrival_ || kind == DeviceEventKind::Arrival;
    removal_ = removal_ || kind == DeviceEventKind::Removal;
}

std::optional<CDeviceChangeDebouncer::Clock::time_point> CDeviceChangeDebouncer::Deadline() const
{
    if (!pending_)
        return std::nullopt;
    // With quiet 500 ms and maxDelay 2 s, events at 0 and 400 ms are due at 900 ms, and an
    // unbroken stream from 0 at 2 s.
    return std::min(last_ + quiet_, first_ + maxDelay_);
}

bool CDeviceChangeDebouncer::Fire(Clock::time_point now)
{
    std::optional<Clock::time_point> due = Deadline();
    if (!due || now < *due)
        return false;
    uint32_t code = arrival_ ? kDeviceArrival : removal_ ? kDeviceRemoveComplete : kDeviceNodesChanged;
    pending_ = false;
    arrival_ = removal_ = false;
    // The handler may feed new events (it scans the drives): the state is
    // clear before it runs.
    if (report_)
        report_(code);
    return true;
}
