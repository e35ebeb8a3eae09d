// The player's main window, drawn on its skin: four channel panels, the
// record list, the transport, the position, speed and volume sliders, the
// speed needle and digits, the G-sensor curves and the volume bar. It owns
// the player controller; the engine's messages arrive as queued events.
// The disk, format and configuration dialogs, the map and the floating
// panels are reached through the hooks below.
#pragma once

#include <atomic>

#include <QElapsedTimer>
#include <QImage>
#include <QVector>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "CVxSkinDialog.h"
#include "CardIndex.h"
#include "DvxNotify.h"
#include "RecordItem.h"
#include "TimeZoneTable.h"

class CChannelPanel;
class CDigiStatic;
class CDiskDlg;
class CMapDlg;
class CDvxCtrl;
class CDeviceChangeHandler;
class CHandOver;
class CVxSkinButton;
class CVxSkinSldButton;
class CWndMessage;
class QTimer;
class QTreeWidget;

// A G-sensor sample (three axes).
struct GSample {
    int16_t x, y, z;
};

class CMainDlg : public CVxSkinDialog, public IDvxNotify {
    Q_OBJECT
public:
    explicit CMainDlg(QWidget* parent = nullptr);
    ~CMainDlg() override;

    // Engine threads: queued to the dialog.
    void Post(const DvxMessage& message) override;

    // False when the player controller could not be made: nothing else of
    // the dialog exists and it must not be shown.
    bool Initialised() const { return ctrl_ != nullptr; }
    // Makes the controller (tests put their own).
    static CDvxCtrl* (*makeController)();

    CDvxCtrl* Ctrl() const { return ctrl_; }
    CChannelPanel* Panel(int ch) const { return panels_[size_t(ch)]; }
    QTreeWidget* RecordListCtrl() const { return list_; }
    CVxSkinSldButton* PositionSlider() const { return position_; }
    CVxSkinSldButton* VolumeSlider() const { return volume_; }
    CVxSkinSldButton* SpeedSlider() const { return speedSlider_; }
    CDigiStatic* SpeedDigits() const { return speed_; }
    // The skinned button or slider with the identifier; null when none.
    CVxSkinButton* Button(int id) const;
    CHandOver* HandOver() const { return handOver_; }
    CDeviceChangeHandler* DeviceHandler() const { return deviceHandler_; }
    // The disk dialog (hidden until a page is shown).
    CDiskDlg* DiskDlg() const { return diskDlg_; }
    // The map window (hidden until shown).
    CMapDlg* MapDlg() const { return map_; }
    // 0.75 when the interface is drawn small, else 1.
    double Scale() const { return scale_; }
    bool SmallInterface() const { return scale_ < 1.0; }

    // The card now open in the controller; the record list the opener built.
    CardSettingsRecord& CardSettings() { return settings_; }
    const TimeZoneTable& TimeZones() const { return zones_; }
    int currentDrive = -1;
    QString sourcePath;
    int64_t zoneOffset = 0;
    bool gatePassed = false;
    bool backupRunning = false;
    int temperatureUnit = 0;
    // The zone of a source without settings: this computer's own.
    int64_t DefaultZoneOffset() const { return zones_.rows[0].offset; }
    // The speed unit in force, for the display, the video text and the
    // export alike: the card's once its gate is passed (cardUnit), else
    // "SetEDR_Speed".
    void SettleUnits(bool cardUnit);
    // Hands the speed and temperature units to the controller and the map.
    void ApplyUnits();
    // The zone offset changed: every shown time follows.
    void SetZoneOffset(int64_t offset);
    void SetRecordList(QVector<RecordItem> items);
    const QVector<RecordItem>& Records() const { return records_; }

    // Plays record item `item` (false when out of range, refused by the
    // password gate or not playable).
    bool StartPlay(int item);
    bool StartPlay(const CardBlock* first, int entry);
    void StopPlay();
    void Play();
    void Pause();
    bool Paused() const { return paused_; }
    bool Playing() const { return playing_; }
    // Stops, closes the controller's source and forgets the card.
    void CloseSource();
    // A command of a button (its identifier).
    void OnCommand(int id);
    void SetSpeedIndex(int index);
    // The item whose time range holds the play position; -1 when none.
    int FindCurrentItem() const;
    void OnTimer();
    // The volume slider's position as the sound output's attenuation in
    // hundredths of a decibel: 0 at the right end, kSilent at the left.
    static constexpr int kSilent = -10000;
    static int VolumeFromPosition(int position);
    void SetVolumePosition(int position);
    const std::deque<GSample>& GSensor() const { return gsensor_; }
    int LastSpeed() const { return lastSpeed_; }
    // Last position, speed (km/h) and course parsed from the card's NMEA.
    double Latitude() const { return latitude_; }
    double Longitude() const { return longitude_; }
    double Course() const { return course_; }

    // A device change as the debounced handler reports it (the start-up
    // runs one as for an arrival): the hand-over check, then AutoPlay.
    void DeviceChanged(quint32 code);
    // AutoPlay on an arrival: the first removable drive that opens with a
    // record list is played. Not re-entered while it runs (the password
    // prompt's loop may deliver device events).
    void AutoPlay(quint32 code);

    // The captioned snapshot of the four channels; the folder it went to,
    // empty when nothing was taken.
    QString SnapShot();

    // The G-sensor and speed panel, the volume bar and the unit image as
    // painted over the background (for the client's size).
    QImage GaugesImage();

    // Tests see what a message box would show.
    std::function<void(const QString&)> report;

    // Hooks to the dialogs built beside this one; the stand-ins here do
    // little or nothing.
    // The disk dialog: shows page 0 (playback) or 1 (backup), or hides it
    // when that page is already shown; -1 hides it.
    std::function<void(int page)> diskPage;
    // The disk dialog's local-drive text (AutoPlay waits while one is
    // chosen) and whether its source is "Removable Storage".
    std::function<QString()> localDriveText;
    std::function<bool()> removableSource;
    // The disk dialog's backup-path text and the re-enabled Backup button,
    // and the backup's progress (card time in seconds).
    std::function<QString()> backupDestination;
    // The disk dialog forgets a closed source: its list, its drive choice
    // and its backup-file field.
    std::function<void()> sourceClosed;
    std::function<void()> backupEnded;
    std::function<void(int64_t time)> backupProgress;
    // AutoPlay's drives and their opening, both the disk dialog's: the rows
    // of its removable list, each opened as a choice there. Without the
    // first, the removable drives (every listed one when QUORBIN_DRIVES is
    // set) by number.
    std::function<QVector<int>()> removableDrives;
    std::function<bool(int drive)> openSource;
    // The map window: shown or hidden, hidden, reset, and each chunk's NMEA.
    std::function<void()> toggleMap;
    std::function<void()> hideMap;
    std::function<void()> resetMap;
    std::function<void(const char* nmea)> mapPosition;
    // The configuration and format dialogs, run modally; the first gives
    // true on OK.
    std::function<bool()> runConfiguration;
    // The source the Format command closed.
    std::function<void(const QString& source)> runFormat;
    // Opens the snapshot folder on the desktop (tests put their own).
    std::function<void(const QString& folder)> openFolder;

signals:
    void messageHandled(int id);
    void zoneChanged();
    void commandDone(int id);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void Layout();
    void FillRecordListCtrl();
    void FitRecordColumns();
    void OnMessage(const DvxMessage& m);
    void OnChunk(const CardChunkRecord& c);
    void OnFinished(const DvxMessage& m);
    // A channel's end mark after a chunk that could not be read: told once.
    void OnReadFailure(const DvxMessage& m);
    void OnSlider(unsigned message, int notifyId, int pos);
    void Configuration();
    void NextFile(int step);
    void Report(const QString& text);
    void PaintGauges(QPainter& p);
    void ShowPanels(bool shown);
    // The item to play from when nothing is current: the one last played.
    int SourceItem() const;

    CDvxCtrl* ctrl_ = nullptr;
    CardSettingsRecord settings_{};
    TimeZoneTable zones_{};
    double scale_ = 1.0;
    std::array<CChannelPanel*, 4> panels_{};
    QTreeWidget* list_ = nullptr;
    CVxSkinSldButton* position_ = nullptr;
    CVxSkinSldButton* volume_ = nullptr;
    CVxSkinSldButton* speedSlider_ = nullptr;
    CDigiStatic* speed_ = nullptr;
    QTimer* timer_ = nullptr;
    CHandOver* handOver_ = nullptr;
    CDeviceChangeHandler* deviceHandler_ = nullptr;
    CDiskDlg* diskDlg_ = nullptr;
    CMapDlg* map_ = nullptr;
    QVector<RecordItem> records_;
    std::deque<GSample> gsensor_;
    QElapsedTimer lastPanelPaint_;
    int lastSpeed_ = 0;
    double speedKmh_ = 0;
    double latitude_ = 0;
    double longitude_ = 0;
    double course_ = 0;
    int lastItem_ = 0;
    QString toldFailure_;  // the read failure already told for this play
    std::atomic<unsigned> playSerial_{0};  // counts the plays started
    bool paused_ = false;
    bool playing_ = false;
    int64_t playClock_ = 0;  // the engine's play clock at the last timer tick
    // The play position (seconds, recorder clock); 0 when unknown.
    int64_t PlayPosition() const;
    bool dragging_ = false;
    bool autoPlaying_ = false;
};
