// The player's main window: four channel panels, the record list, the
// transport, the position, speed and volume sliders, the digits and the
// G-sensor curves. It owns the player controller; the engine's messages
// arrive as queued events.
#pragma once

#include <QDialog>
#include <QVector>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "CardIndex.h"
#include "DvxNotify.h"
#include "TimeZoneTable.h"

class CChannelPanel;
class CMapDlg;
class CDvxCtrl;
class CDeviceChangeHandler;
class CHandOver;
class QLabel;
class QSlider;
class QTimer;
class QTreeWidget;

// One entry of the record list: a run of blocks from its first block.
struct RecordItem {
    const CardBlock* first = nullptr;
    int entry = 0;
    int64_t start = 0;  // time values
    int64_t end = 0;
    QString type;
};

// A G-sensor sample (three axes).
struct GSample {
    int16_t x, y, z;
};

class CMainDlg : public QDialog, public IDvxNotify {
    Q_OBJECT
public:
    explicit CMainDlg(QWidget* parent = nullptr);
    ~CMainDlg() override;

    // Engine threads: queued to the dialog.
    void Post(const DvxMessage& message) override;

    CDvxCtrl* Ctrl() const { return ctrl_; }
    CChannelPanel* Panel(int ch) const { return panels_[size_t(ch)]; }
    QTreeWidget* RecordListCtrl() const { return list_; }
    QSlider* PositionSlider() const { return position_; }
    QSlider* VolumeSlider() const { return volume_; }
    QLabel* SpeedDigits() const { return speed_; }
    CHandOver* HandOver() const { return handOver_; }
    CDeviceChangeHandler* DeviceHandler() const { return deviceHandler_; }
    CMapDlg* MapDlg() const { return map_; }

    // The card now open in the controller; the record list the opener built.
    CardSettingsRecord& CardSettings() { return settings_; }
    const TimeZoneTable& TimeZones() const { return zones_; }
    int currentDrive = -1;
    QString sourcePath;
    int64_t zoneOffset = 0;
    bool gatePassed = false;
    bool backupRunning = false;
    void SetRecordList(QVector<RecordItem> items);
    const QVector<RecordItem>& Records() const { return records_; }

    bool StartPlay(int item);
    void StopPlay();
    void Play();
    void Pause();
    // The item whose time range holds the play position; -1 when none.
    int FindCurrentItem() const;
    void OnTimer();
    // The volume slider's position as the sound output's attenuation
    // (never positive).
    static int VolumeFromPosition(int position);
    void SetVolumePosition(int position);
    const std::deque<GSample>& GSensor() const { return gsensor_; }
    int LastSpeed() const { return lastSpeed_; }

    // Tests see what a message box would show.
    std::function<void(const QString&)> report;

signals:
    void messageHandled(int id);

private:
    void OnMessage(const DvxMessage& m);
    void OnChunk(const CardChunkRecord& c);
    void OnFinished(const DvxMessage& m);
    void Report(const QString& text);

    CDvxCtrl* ctrl_ = nullptr;
    CardSettingsRecord settings_{};
    TimeZoneTable zones_{};
    std::array<CChannelPanel*, 4> panels_{};
    QTreeWidget* list_ = nullptr;
    QSlider* position_ = nullptr;
    QSlider* volume_ = nullptr;
    QLabel* speed_ = nullptr;
    QLabel* clock_ = nullptr;
    QWidget* curves_ = nullptr;
    QTimer* timer_ = nullptr;
    CHandOver* handOver_ = nullptr;
    CDeviceChangeHandler* deviceHandler_ = nullptr;
    CMapDlg* map_ = nullptr;
    QVector<RecordItem> records_;
    std::deque<GSample> gsensor_;
    int lastSpeed_ = 0;
    bool paused_ = false;
    bool playing_ = false;
};
