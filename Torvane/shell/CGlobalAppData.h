// The application-wide state: output folders and decoding choices from
// config.ini, and the browsing state shared by the main window and the
// record worker thread. Every member that the worker thread touches is
// reached through a locked accessor.
#pragma once

#include <QDate>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

class CGlobalAppData : public QObject {
    Q_OBJECT
public:
    static CGlobalAppData* instance();
    // Saves the two output folders and deletes the object.
    static void release();

    void loadConfig();
    void saveConfig();

    void emitUpdateStopStatus() { emit updateStopStatus(); }
    void emitRefreshPlay() { emit refreshPlay(); }

    // The disk-record library was initialised (once per process).
    std::atomic<bool> inited{false};
    // The local backup page is shown / the running play is from a folder.
    std::atomic<bool> localMode{false};
    std::atomic<bool> localPlaying{false};
    std::atomic<bool> hardwareDecoding{false};
    std::atomic<int> renderType{0};
    // The tree item last activated.
    std::atomic<int> diskIndex{0};
    std::atomic<int> diskChannel{0};
    std::atomic<int> filePartition{0};

    // Days of the current disk with records.
    QMap<QDate, bool> recordDays() const;
    void setRecordDay(const QDate& day, bool hasRecords = true);
    void clearRecordDays();
    bool isRecordDay(const QDate& day) const;

    // Days of the local backup folder with records.
    QMap<QDate, bool> localRecordDays() const;
    void setLocalRecordDay(const QDate& day, bool hasRecords = true);
    void clearLocalRecordDays();

    // Handle from Quorbin_AddLocalDir -> folder.
    QMap<qint64, QString> localDirs() const;
    void addLocalDir(qint64 handle, const QString& folder);
    void clearLocalDirs();

    QDate playDate() const;
    void setPlayDate(const QDate& day);
    QDate localDate() const;
    void setLocalDate(const QDate& day);
    QDate diskDate() const;
    void setDiskDate(const QDate& day);

    QString capturePath() const;
    void setCapturePath(const QString& path);
    QString recordPath() const;
    void setRecordPath(const QString& path);

signals:
    void updateStopStatus();
    void refreshPlay();

private:
    CGlobalAppData();
    ~CGlobalAppData() override = default;

    mutable QMutex m_mutex;
    QMap<QDate, bool> m_recordDays;
    QMap<QDate, bool> m_localRecordDays;
    QMap<qint64, QString> m_localDirs;
    QString m_capturePath;
    QString m_recordPath;
    QDate m_playDate;
    QDate m_localDate;
    QDate m_diskDate;
};
