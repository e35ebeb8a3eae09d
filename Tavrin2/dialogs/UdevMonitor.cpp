/*
 * Listens for block-device events that udev has already processed and passes the relevant ones to
 * the sink. Start creates the context, the monitor and the notifier in turn, and Stop takes them
 * down in reverse. The notifier exists only while events are being received, so it doubles as the
 * running flag.
 */
#include "UdevMonitor.h"

#include <QSocketNotifier>

#include <cstring>
#include <libudev.h>

CUdevMonitor::CUdevMonitor(IDeviceEventSink& sink, QObject* parent) : QObject(parent), sink_(sink) {}

CUdevMonitor::~CUdevMonitor()
{
    Stop();
}

bool CUdevMonitor::Start()
{
    if (notifier_)
        return true;
    udev_ = udev_new();
    if (udev_)
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    // libudev wants the filter in place before receiving is enabled. A failure at any step goes to
    // Stop, which copes with a half-built set.
    if (!monitor_ || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "block", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0 || udev_monitor_get_fd(monitor_) < 0) {
        Stop();
        return false;
    }
    notifier_ = new QSocketNotifier(udev_monitor_get_fd(monitor_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &CUdevMonitor::OnReadable);
    return true;
}

void CUdevMonitor::Stop()
{
    // The notifier watches the monitor's descriptor, so it must go before the monitor is released.
    delete notifier_;
    notifier_ = nullptr;
    if (monitor_)
        udev_monitor_unref(monitor_);
    monitor_ = nullptr;
    if (udev_)
        udev_unref(udev_);
    udev_ = nullptr;
}

void CUdevMonitor::OnReadable()
{
    // The monitor's socket does not block: take every queued event.
    while (udev_device* dev = udev_monitor_receive_device(monitor_)) {
        const char* action = udev_device_get_action(dev);
        const char* node = udev_device_get_devnode(dev);
        const char* media = udev_device_get_property_value(dev, "DISK_MEDIA_CHANGE");
        const char* size = udev_device_get_sysattr_value(dev, "size");
        bool mediaChange = media && std::strcmp(media, "1") == 0;
        // A missing size attribute counts as no medium, like a size of "0".
        bool hasMedia = size && std::strcmp(size, "0") != 0;
        std::optional<DeviceEventKind> kind = DeviceEventFromUevent(action ? action : "", mediaChange, hasMedia);
        // The strings belong to dev, so the node name is copied before the unref.
        std::string nodeName = node ? node : "";
        udev_device_unref(dev);
        if (kind)
            sink_.OnDeviceEvent(*kind, nodeName);
    }
}
