/*
 * Thins out a log folder in two independent ways, by the time in the file name or by count.
 */
#include "LogTrim.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

void cleanOldLogs(const QString& logDir, const QDateTime& now)
{
    const QString cutoff = QString("%1.log").arg(now.addDays(-7).toString("yyyyMMddhhmmss"));
    qDebug() << "LogPath" << logDir << "LastFileName " << cutoff;
    const QDir dir(logDir);
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Unsorted);
    // Text order equals time order only because the digits have fixed width, largest unit first.
    for (const QString& name : names)
        if (name.contains(".log") && name < cutoff)
            QFile::remove(dir.filePath(name));
}

void keepNewestLogs(const QString& logDir, int maxFiles)
{
    // Sorted newest first, so the last entry is the oldest. The entry is dropped even if removal
    // fails, which guarantees the loop ends.
    QFileInfoList files = QDir(logDir).entryInfoList(QDir::Files, QDir::Time);
    while (files.size() > maxFiles) {
        QFile::remove(files.last().absoluteFilePath());
        files.removeLast();
    }
}
