// Device events for a drive list given by QUORBIN_DRIVES (paths separated by
// ':'): a listed image or device that appears is an arrival, one that goes
// away a removal. Nothing else is reported while the list is set.
#pragma once

#include "DeviceEvents.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QVector>

class CListedImageWatcher : public QObject {
    Q_OBJECT
public:
    CListedImageWatcher(const QStringList& paths, IDeviceEventSink& sink, QObject* parent = nullptr);

    // The paths of QUORBIN_DRIVES; empty when it is not set.
    static QStringList ListedDrives();

private:
    void Rescan();

    IDeviceEventSink& sink_;
    QStringList paths_;
    QVector<bool> present_;
    QFileSystemWatcher watcher_;
};
