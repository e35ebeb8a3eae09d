// The main window: a frameless dialog that builds and wires every panel,
// owns the picture buffer, the record worker's run and the library's
// lifetime, and turns tool-bar commands, the worker's day lists, the
// library's play information and disk notices into calls and signals.
#pragma once

#include "GpsBlock.h"
#include "Quorbin.h"

#include <QDate>
#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>
#include <stdexcept>

class CCalendar;
class CCarStatusShow;
class CDeviceMonitor;
class CDisplayBox;
class CMainTop;
class CMapView;
class CTabFrame;
class CTimeBar;
class CToolBar;
class QFrame;
class QLabel;
class QProgressBar;
class QTimer;

// The picture buffer could not be allocated; the operator was told.
class PictureBufferError : public std::runtime_error {
public:
    PictureBufferError() : std::runtime_error("picture buffer allocation failed") {}
};

class Torvane : public QDialog {
    Q_OBJECT
public:
    // Throws PictureBufferError after a warning box when the picture buffer
    // cannot be allocated.
    explicit Torvane(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    // Clears the info callback, stops play, waits for an export job (or,
    // after a second exit request, lets the shutdown cancel it), then stops
    // the worker and shuts the library down.
    ~Torvane() override;

    static constexpr int kPictureBufferBytes = 0xA00000;
    // Tests put an allocator that fails in place of new[].
    using BufferAllocator = std::function<char*(size_t)>;
    static void setPictureBufferAllocator(BufferAllocator allocator);

    char* pictureBuffer() const { return m_pictureBuffer.get(); }
    CDisplayBox* displayBox() const { return m_displayBox; }
    CMainTop* mainTop() const { return m_mainTop; }
    CToolBar* toolBar() const { return m_toolBar; }
    CTimeBar* timeBar() const { return m_timeBar; }
    CCalendar* calendar() const { return m_calendar; }
    CMapView* mapView() const { return m_mapView; }
    CTabFrame* tabFrame() const { return m_tabFrame; }
    CCarStatusShow* carStatus() const { return m_carStatus; }
    int activeChannel() const { return m_activeChannel; }
    int playMode() const { return m_playMode; }

    // Disk notices: the udev monitor unless replaced; the count of disks
    // a new scan would find (Quorbin_GetNewDiskNum unless replaced).
    CDeviceMonitor* deviceMonitor() const { return m_deviceMonitor; }
    void setDeviceMonitor(CDeviceMonitor* monitor);
    void setNewDiskCount(std::function<int()> count) { m_newDiskCount = std::move(count); }
    // A disk notice waits for the worker or an export job to end.
    bool isDiskRefreshPending() const { return m_pendingDiskReason != 0; }
    static constexpr int kDeviceSettleMs = 400;

    // The library's DiskInfoCallback; user is the window.
    static int onLibraryInfo(int channel, const DISK_PLAY_INFO* info, void* user);

    // The exit question (also with an export running); true when the
    // operator said yes. With an export running the window stays up with a
    // note and the job's progress until the job ends; asked again, the job
    // is cancelled and the windows close at once.
    bool askExit();
    bool isWaitingForExport() const { return m_exitState == ExitState::WaitingForExport; }
    // A play is followed: its stop without a stop of ours gives a message.
    bool followsPlay() const { return m_playFollowed || m_followTimer.isActive(); }
    bool isExportCancelled() const { return m_cancelExport; }
    QFrame* exitNote() const { return m_exitNote; }
    QProgressBar* exitProgress() const { return m_exitProgress; }

signals:
    void gpsInfo(QString szId, GpsBlock gps);
    void carInfo(const QString& text, int status, double speed);
    void gsensorInfo(const QDate& date, int second, float x, float y, float z);
    void datetimepos(const QDate& date, int second);
    void updateDisk(int reason);
    void expandDate(QDate date);

public slots:
    void onHanderMove(int dx, int dy);
    void onUpdateRecord(QDate date);
    void onUpdateTimeItems(QDate date);
    void onDisplayCommand(int nType, int nParam);
    void onPlayInfo(QDate date);
    void onPosTheTime(int second);
    void onShowTypeChange(int type);
    bool onToggleMap();
    void onToggleSound();
    void onVolumeChange(int volume);
    void onUpdateStopPlayStatus();
    void onActiveChannel(int channel);
    void onRefreshPlay();
    void onShowPic(int pane, int pictureId, int sizeKB);
    void onSetPlayMode(int mode);
    void onDeviceEvent(int event);
    // A play the worker could not start.
    void onPlayFailed(int command, QDate day);
    // A play the worker started, from that second of the day; serial
    // numbers it among the worker's plays.
    void onPlayStarted(QDate day, int second, quint64 serial);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Escape: the exit question.
    void reject() override;

private slots:
    void onDeviceSettled();
    void onExitExportProgress(int value);
    // Each play report: a play that stopped by itself, its channels ended on
    // a file that could not be read, is stopped and named.
    void onFollowPlay();

private:
    void fitToScreen();
    void showBusyTip();
    void postPlayCommand(int command);
    void closeForExit();
    void showExitNote();
    // The disk file play stopped on: of the files each channel plays from
    // the time shown on, the earliest that cannot be read whole, as text
    // ("" when every one reads).
    QString fileFailedText() const;
    // No longer follows any play the worker has started so far.
    void endFollowing();

    CDisplayBox* m_displayBox = nullptr;
    CMainTop* m_mainTop = nullptr;
    CToolBar* m_toolBar = nullptr;
    CTimeBar* m_timeBar = nullptr;
    CCalendar* m_calendar = nullptr;
    CMapView* m_mapView = nullptr;
    QFrame* m_leftPanel = nullptr;
    CTabFrame* m_tabFrame = nullptr;
    CCarStatusShow* m_carStatus = nullptr;
    bool m_mapShown = false;
    int m_activeChannel = 0;
    int m_playMode = 0;
    std::unique_ptr<char[]> m_pictureBuffer;
    bool m_libraryStarted = false;
    enum class ExitState { Running, WaitingForExport, Closing };
    ExitState m_exitState = ExitState::Running;
    bool m_cancelExport = false;
    // The play reports say the library plays (cleared by every stop or start
    // the window asks for).
    bool m_playFollowed = false;
    // Where the play followed started, and its serial.
    QDate m_playDay;
    int m_playSecond = -1;
    quint64 m_playSerial = 0;
    // Plays up to this serial are over (stopped, replaced or failed): their
    // late "started" answers are not followed.
    quint64 m_playsEnded = 0;
    // The message of a play that stopped by itself is open.
    bool m_stopMessageOpen = false;
    // Follows a started play while no report comes: a play whose every
    // channel fails before its first picture sends none.
    QTimer m_followTimer;
    QFrame* m_exitNote = nullptr;
    QLabel* m_exitText = nullptr;
    QProgressBar* m_exitProgress = nullptr;

    CDeviceMonitor* m_deviceMonitor = nullptr;
    std::function<int()> m_newDiskCount;
    QTimer* m_deviceTimer = nullptr;
    int m_deviceEvent = 0;
    int m_pendingDiskReason = 0;
};
