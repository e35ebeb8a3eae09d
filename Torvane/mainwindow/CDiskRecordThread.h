// The record worker thread: month scans, day loads, local folders and play
// starts run here, off the GUI thread. The GUI posts one command at a time;
// a post while one is pending is refused with the busy text. Results are
// handed over as values; answers are queued signals sent once the command
// has ended.
#pragma once

#include "CDiskRecordThreadQueue.h"

#include <QDate>
#include <QMap>
#include <QString>
#include <QThread>
#include <QVector>

#include <atomic>

class CQuorbinApi;

// The files of one day, by channel.
using RecordFileLists = QMap<int, QVector<RecordFileItem>>;
// The files of a local folder, by day and channel.
using LocalFileTree = QMap<QDate, RecordFileLists>;

enum DiskRecordCommand {
    CmdPlayDiskDay = 0,
    CmdPlayLocal = 1,
    CmdPlayPosition = 2,
    CmdPlay = 3,
    CmdStop = 4,
    CmdMonthScan = 5,
    CmdAddLocalDir = 6,
    CmdSelectDay = 7,
    CmdLoadDay = 8,
    // Loads every day of a span into the library's index and leaves the
    // worker's lists alone: the date-time is the first day, the argument
    // the number of days after it.
    CmdLoadSpan = 9,
};

class CDiskRecordThread : public QThread {
    Q_OBJECT
public:
    static CDiskRecordThread* instance();
    static void release();

    // The library the worker calls: CQuorbinApi::instance() unless set.
    // Set while no command is pending.
    void setLibrary(CQuorbinApi* api) { m_api.store(api, std::memory_order_release); }
    // The day the month scans take as today (invalid: the clock's).
    void setToday(const QDate& day);

    void startWork();
    void stopWork();

    // GUI thread. Refused (false) while a command is pending, after stopWork
    // and for a command number above 9; a refused post shows busyMessage()
    // in the toast when there is one.
    bool postCommand(int command, const DISK_FILE_DATETIME* dateTime, int argument,
                     const QString& text);
    bool isBusy() const { return m_queue.isBusy(); }
    QString busyMessage() const;
    // Plays the worker has started or stopped so far: a started play's
    // serial is the count once it had started.
    quint64 playChanges() const { return m_playChanges.load(std::memory_order_acquire); }
    // Commands whose answers have all been sent.
    quint64 answeredCommands() const { return m_answered.load(std::memory_order_acquire); }

    // The last command accepted.
    QString commandText() const;
    void commandDateTime(DISK_FILE_DATETIME* out) const;

    QVector<QDate> recordDays(int disk) const;
    RecordFileLists videoFileLists() const { return m_videoFiles.get(); }
    RecordFileLists pictureFileLists() const { return m_pictureFiles.get(); }
    LocalFileTree localFileTree() const { return m_localFiles.get(); }
    // What the time line shows: the local day's files in local mode, else
    // the disk day's video files.
    RecordFileLists fileLists() const;

signals:
    void playInfo(QDate day);
    void sigUpdateTimeItems(QDate day);
    void sigUpdateDiskTree(int disk);
    void sigAddLocalDircotry(bool ok);
    void sigUpdateDiskTreeFile(QDate day);
    // A play start failed; command is the one that asked for it.
    void sigPlayFailed(int command, QDate day);
    // A play start succeeded, from that second of the day; serial is the
    // play's number (playChanges() once it had started).
    void sigPlayStarted(QDate day, int second, quint64 serial);
    // The days first .. last were asked of the library's index; ok when
    // every load succeeded.
    void sigSpanLoaded(QDate first, QDate last, bool ok);

protected:
    void run() override;

private:
    CDiskRecordThread();
    ~CDiskRecordThread() override;

    void runCommand(const DiskRecordRequest& request, DiskRecordAnswers& answers);
    void monthScan(const DiskRecordRequest& request, DiskRecordAnswers& answers);
    void loadDay(const QDate& day);
    // After a day change (from before to the day now loaded) during disk
    // play: plays the new day from its first record.
    void playNewDay(const QDate& before, DiskRecordAnswers& answers);
    bool loadSpan(const QDate& first, int days);
    bool addLocalDir(const QString& folder);
    bool startDiskPlay(const DISK_FILE_DATETIME& at);
    bool startLocalPlay(const DISK_FILE_DATETIME& at);
    // Stops what plays, counted as a change of play.
    void stopPlay();
    void reportPlayFailure(int command, const QDate& day, DiskRecordAnswers& answers);
    // Numbers the play just started and answers that it started.
    void reportPlayStarted(const QDate& day, int second, DiskRecordAnswers& answers);
    QDate today() const;
    CQuorbinApi* api() const;

    CDiskRecordThreadQueue m_queue;
    std::atomic<CQuorbinApi*> m_api{nullptr};
    std::atomic<quint64> m_answered{0};
    std::atomic<quint64> m_playChanges{0};

    mutable std::mutex m_commandMutex;
    DiskRecordRequest m_lastRequest;
    QDate m_today;

    CDiskRecordHandover<QMap<int, QVector<QDate>>> m_dayLists;
    CDiskRecordHandover<RecordFileLists> m_videoFiles;
    CDiskRecordHandover<RecordFileLists> m_pictureFiles;
    CDiskRecordHandover<LocalFileTree> m_localFiles;
};
