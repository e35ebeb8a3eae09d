// Drive arrival and removal as the main dialog sees them: the raw events of
// the system's device monitor (or of a test) go into a debounced handler that
// reports a burst of them once, with the device-change code of the burst.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

// Device-change codes (the wParam of the main dialog's handler).
constexpr uint32_t kDeviceNodesChanged = 0x0007;
constexpr uint32_t kDeviceArrival = 0x8000;
constexpr uint32_t kDeviceRemoveComplete = 0x8004;

enum class DeviceEventKind { Arrival, Removal, Change };

// Where raw device events go: the debounced handler, and what tests drive.
class IDeviceEventSink {
public:
    virtual ~IDeviceEventSink() = default;
    virtual void OnDeviceEvent(DeviceEventKind kind, std::string_view node) = 0;
};

// The kind of a block-device uevent: "add" and "remove"; "change" with a
// media change is an arrival when the device now has a size, a removal when
// it has none; other "change" events are changes; other actions none.
std::optional<DeviceEventKind> DeviceEventFromUevent(std::string_view action, bool mediaChange, bool hasMedia);

// Collects events until none came for `quiet` (or the first of a burst is
// `maxDelay` old), then reports the burst once: an arrival if the burst holds
// one, else a removal if it holds one, else a change. Time is read from
// `now`, so that tests step it; the owner calls Fire when Deadline is due.
class CDeviceChangeDebouncer : public IDeviceEventSink {
public:
    using Clock = std::chrono::steady_clock;

    CDeviceChangeDebouncer(std::function<void(uint32_t code)> report, Clock::duration quiet,
                           Clock::duration maxDelay, std::function<Clock::time_point()> now = Clock::now);

    void OnDeviceEvent(DeviceEventKind kind, std::string_view node) override;

    // When the pending burst is due, or none when nothing is pending.
    std::optional<Clock::time_point> Deadline() const;
    // Reports the pending burst if it is due at `now`; answers whether it did.
    bool Fire(Clock::time_point now);
    bool Fire() { return Fire(now_()); }

private:
    std::function<void(uint32_t)> report_;
    Clock::duration quiet_;
    Clock::duration maxDelay_;
    std::function<Clock::time_point()> now_;
    bool pending_ = false;
    Clock::time_point first_{};
    Clock::time_point last_{};
    bool arrival_ = false;
    bool removal_ = false;
};
