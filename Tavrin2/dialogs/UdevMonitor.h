// The system's block-device events (add, remove, change) from a libudev
// monitor, read on the user-interface thread through a QSocketNotifier and
// handed to a device-event sink (the debounced handler).
#pragma once

#include "DeviceEvents.h"

#include <QObject>

class QSocketNotifier;
struct udev;
struct udev_monitor;

class CUdevMonitor : public QObject {
    Q_OBJECT
public:
    CUdevMonitor(IDeviceEventSink& sink, QObject* parent = nullptr);
    ~CUdevMonitor() override;

    // false when no monitor can be opened (the program then runs without
    // device notifications).
    bool Start();
    void Stop();
    bool Running() const { return notifier_ != nullptr; }

private:
    void OnReadable();

    IDeviceEventSink& sink_;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
};
