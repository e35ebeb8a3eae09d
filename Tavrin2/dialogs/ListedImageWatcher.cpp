/*
 * Watches the folders of the listed paths and reports to sink_ which paths appeared or went away.
 * A folder change does not say which file it concerns, so Rescan compares every path with
 * present_, which runs parallel to paths_.
 */
#include "ListedImageWatcher.h"

#include <QFileInfo>

CListedImageWatcher::CListedImageWatcher(const QStringList& paths, IDeviceEventSink& sink, QObject* parent)
    : QObject(parent), sink_(sink), paths_(paths)
{
    QStringList folders;
    for (const QString& path : paths_) {
        QFileInfo info(path);
        present_.append(info.exists());
        QString folder = info.absolutePath();
        // The folder is watched, not the file, since a missing file cannot be watched.
        if (!folders.contains(folder) && QFileInfo(folder).isDir())
            folders.append(folder);
    }
    if (!folders.isEmpty())
        watcher_.addPaths(folders);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &CListedImageWatcher::Rescan);
}

QStringList CListedImageWatcher::ListedDrives()
{
    QByteArray list = qgetenv("QUORBIN_DRIVES");
    if (list.isNull())
        return {};
    return QString::fromUtf8(list).split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

void CListedImageWatcher::Rescan()
{
    for (int i = 0; i < paths_.size(); ++i) {
        bool now = QFileInfo::exists(paths_[i]);
        if (now == present_[i])
            continue;
        present_[i] = now;
        // The node text is a temporary: a sink must copy it to keep it.
        sink_.OnDeviceEvent(now ? DeviceEventKind::Arrival : DeviceEventKind::Removal, paths_[i].toStdString());
    }
}
