/*
 * Picks the event source by the environment variable alone: even an empty QUORBIN_DRIVES selects
 * the listed images, and udev is then not tried.
 */
#include "DeviceSources.h"

#include "ListedImageWatcher.h"
#include "UdevMonitor.h"

QObject* StartDeviceSource(IDeviceEventSink& sink, QObject* parent)
{
    if (qEnvironmentVariableIsSet("QUORBIN_DRIVES"))
        return new CListedImageWatcher(CListedImageWatcher::ListedDrives(), sink, parent);
    auto* monitor = new CUdevMonitor(sink, parent);
    if (!monitor->Start()) {
        delete monitor;
        return nullptr;
    }
    return monitor;
}
