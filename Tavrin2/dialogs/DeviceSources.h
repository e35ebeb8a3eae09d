// The source of raw device events for the debounced handler: the listed
// images when QUORBIN_DRIVES is set, else the system's udev monitor.
#pragma once

#include "DeviceEvents.h"

class QObject;

// The source, owned by `parent`; null when none can be opened (the program
// then runs without device notifications).
QObject* StartDeviceSource(IDeviceEventSink& sink, QObject* parent);
