// Trimming of the log folder at start-up.
#pragma once

#include <QDateTime>
#include <QString>

// Deletes the ".log" files whose names (14-digit start times) sort before
// the time seven days before now.
void cleanOldLogs(const QString& logDir, const QDateTime& now = QDateTime::currentDateTime());

// Keeps the newest maxFiles files of the folder (by modification time).
void keepNewestLogs(const QString& logDir, int maxFiles = 10);
