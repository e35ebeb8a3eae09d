// The debounced device-change handler on the user-interface thread: raw
// device events (from the udev monitor, or injected by tests) are gathered
// and one deviceChange signal per burst carries the burst's code
// (kDeviceArrival, kDeviceRemoveComplete or kDeviceNodesChanged).
#pragma once

#include "DeviceEvents.h"

#include <QObject>
#include <QTimer>

#include <chrono>

class CDeviceChangeHandler : public QObject, public IDeviceEventSink {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kQuiet{400};
    static constexpr std::chrono::milliseconds kMaxDelay{3000};

    explicit CDeviceChangeHandler(QObject* parent = nullptr, std::chrono::milliseconds quiet = kQuiet,
                                  std::chrono::milliseconds maxDelay = kMaxDelay);

    void OnDeviceEvent(DeviceEventKind kind, std::string_view node) override;

signals:
    void deviceChange(quint32 code);

private:
    void Arm();
    void OnTimeout();

    CDeviceChangeDebouncer debouncer_;
    QTimer timer_;
};
