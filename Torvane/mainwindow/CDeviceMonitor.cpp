/*
 * Turns udev's block device messages into Arrival and Removal signals. The constructor opens the
 * monitor and watches its descriptor from the Qt event loop; whichever step fails, it stops there
 * with no notifier, and isListening() stays false.
 */
#include "CDeviceMonitor.h"

#include <QSocketNotifier>

#include <libudev.h>

#include <cstring>

CUdevDeviceMonitor::CUdevDeviceMonitor(QObject* parent)
    : CDeviceMonitor(parent)
{
    m_udev = udev_new();
    if (m_udev == nullptr)
        return;
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (m_monitor == nullptr)
        return;
    if (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "block", nullptr) < 0
        || udev_monitor_enable_receiving(m_monitor) < 0)
        return;
    const int fd = udev_monitor_get_fd(m_monitor);
    if (fd < 0)
        return;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CUdevDeviceMonitor::onReadable);
}

CUdevDeviceMonitor::~CUdevDeviceMonitor()
{
    // The notifier watches a descriptor that the monitor owns, so it must go before the monitor is
    // released.
    delete m_notifier;
    if (m_monitor != nullptr)
        udev_monitor_unref(m_monitor);
    if (m_udev != nullptr)
        udev_unref(m_udev);
}

void CUdevDeviceMonitor::onReadable()
{
    udev_device* device = udev_monitor_receive_device(m_monitor);
    if (device == nullptr)
        return;
    const char* action = udev_device_get_action(device);
    if (action != nullptr) {
        if (std::strcmp(action, "add") == 0 || std::strcmp(action, "change") == 0)
            emit deviceEvent(Arrival);
        else if (std::strcmp(action, "remove") == 0)
            emit deviceEvent(Removal);
    }
    // The received device is a reference owned by this function and is released whatever the
    // action was, including none.
    udev_device_unref(device);
}
