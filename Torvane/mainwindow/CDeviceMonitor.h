// Disk arrival and removal notices. The main window debounces them; tests
// emit deviceEvent on a plain monitor in place of the udev one.
#pragma once

#include <QObject>

class QSocketNotifier;
struct udev;
struct udev_monitor;

class CDeviceMonitor : public QObject {
    Q_OBJECT
public:
    enum Event { Arrival = 1, Removal = 2 };
    using QObject::QObject;

signals:
    void deviceEvent(int event);
};

// Block devices from the udev daemon's netlink group: add and change (a card
// put into a reader) arrive, remove removes. Without a daemon nothing comes.
class CUdevDeviceMonitor : public CDeviceMonitor {
    Q_OBJECT
public:
    explicit CUdevDeviceMonitor(QObject* parent = nullptr);
    ~CUdevDeviceMonitor() override;

    bool isListening() const { return m_notifier != nullptr; }

private slots:
    void onReadable();

private:
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    QSocketNotifier* m_notifier = nullptr;
};
