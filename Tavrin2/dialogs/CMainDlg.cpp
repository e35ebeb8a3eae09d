/*
 * Builds the player's main window around one engine controller and keeps its controls in step with
 * what the engine reports. Engine threads hand their messages to Post, which queues them to the
 * dialog's own thread; there OnMessage sends them on to the chunk, backup-end or read-failure
 * handling. A one-second timer moves the position slider and the list row to the play position,
 * while slider events go the other way and become seeks, volume and speed. List rows share their
 * index with records_, and times stay in recorder seconds, with zoneOffset applied where they are
 * turned into text. The controller must exist before anything else is built, since the layout
 * already passes the panels to it.
 */
#include "CMainDlg.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QMetaObject>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>

#include "AppConfig.h"
#include "CChannelPanel.h"
#include "CConfigDlg.h"
#include "CDiskDlg.h"
#include "CFormatDlg.h"
#include "CMapDlg.h"
#include "CPanelDlg.h"
#include "CDigiStatic.h"
#include "CDvxCtrl.h"
#include "CVxSkinSldButton.h"
#include "CWndMessage.h"
#include "CardGprmc.h"
#include "CardTime.h"
#include "CheckYDT.h"
#include "DeviceChangeHandler.h"
#include "DeviceSources.h"
#include "DvxCtrl.h"
#include "InterfaceScale.h"
#include "ListColumns.h"
#include "MainDlgLayout.h"
#include "PasswordGate.h"
#include "RecordList.h"
#include "SkinBitmap.h"

Q_DECLARE_METATYPE(DvxMessage)

using namespace MainDlg;

namespace {

constexpr size_t kGQueue = 220;
constexpr int kMaxSamples = 50;  // three values each in the 150 of a chunk record
// Chunks that arrive sooner than this after the last repaint still update the values but ask for
// no new painting.
constexpr qint64 kPanelPaintMs = 150;
// Least widths of "RECORD TIME" and "EVENT TYPE" at full size; wider where
// the text needs it.
const QVector<int> kListColumnWidths = {115, 110};

}  // namespace

// When no controller can be made the constructor stops early: the widget pointers stay null,
// Initialised() gives false and the destructor returns on the same test.
CMainDlg::CMainDlg(QWidget* parent) : CVxSkinDialog(149, parent)
{
    qRegisterMetaType<DvxMessage>();
    // The table is built with this computer's offset at the present moment, and row 0 serves as
    // the zone until SetZoneOffset gives another.
    zones_ = BuildTimeZoneTable(static_cast<int32_t>(LocalOffsetAt(QDateTime::currentSecsSinceEpoch())));
    zoneOffset = zones_.rows[0].offset;

    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->size() : QSize(1440, 900);
    scale_ = MainDlg::Scale(MainDlg::SmallInterface(ReadConfigInt("UIMode", 0), screenSize));

    ctrl_ = makeController();
    if (ctrl_ == nullptr)
        return;
    if (ReadConfigInt("ShowOSDTime", 0) != 0)
        DvxCtrl_SetOsdTime(ctrl_, 1, 255);
    if (ReadConfigInt("ShowEDR", 1) != 0)
        DvxCtrl_SetEdrFont(ctrl_, ReadConfigInt("ShowEDR_Left", -190), ReadConfigInt("ShowEDR_Top", 10),
                           ReadConfigInt("ShowEDR_Color", 255), ReadConfigInt("ShowEDR_FontSize", 14),
                           ReadConfigString("ShowEDR_FontName", "Arial").toUtf8().constData());
    settings_.speedUnit = static_cast<uint32_t>(ReadConfigInt("SetEDR_Speed", 0));
    temperatureUnit = ReadConfigInt("SetEDR_Temperature", 0);
    DvxCtrl_SetTimeZone(ctrl_, int(zoneOffset));
    DvxCtrl_SetNotifyWindow(ctrl_, this, 0);

    Layout();

    handOver_ = new CHandOver(TheAppConfig().ProgramFolder(), this);
    // Read at the moment it is asked, so the hand-over sees a backup that began after this line
    // ran.
    handOver_->busy = [this] { return backupRunning; };
    deviceHandler_ = new CDeviceChangeHandler(this);
    // Qt calls the slots in the order they were connected, so the hand-over check runs before
    // AutoPlay; swapping the two lines would reverse that.
    connect(deviceHandler_, &CDeviceChangeHandler::deviceChange, handOver_, &CHandOver::OnDeviceChange);
    connect(deviceHandler_, &CDeviceChangeHandler::deviceChange, this, &CMainDlg::AutoPlay);
    // Started after both connections, so that no device change is reported before someone listens.
    StartDeviceSource(*deviceHandler_, this);

    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &CMainDlg::OnTimer);
    timer_->start();
    // The gate gets the address of settings_ and of this dialog; the destructor takes both back
    // before they go.
    SetGateDefaults(&settings_, this);
    lastPanelPaint_.start();
    diskDlg_ = new CDiskDlg(this);
    map_ = new CMapDlg(this);
    // Comes after map_ is made, because ApplyUnits passes over a null map and the map would miss
    // the configured speed unit.
    ApplyUnits();
    toggleMap = [this] { map_->setVisible(!map_->isVisible()); };
    hideMap = [this] { map_->hide(); };
    resetMap = [this] { map_->ResetMap(); };
    mapPosition = [this](const char* nmea) { map_->UpdateGps(nmea); };
    // The temperature unit is taken over on OK alone; a cancelled dialog leaves it as it was and
    // gives false.
    runConfiguration = [this] {
        CConfigDlg dlg(this, temperatureUnit, this);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        temperatureUnit = dlg.TemperatureUnit();
        return true;
    };
    runFormat = [this](const QString& source) {
        CFormatDlg dlg(this, this, source);
        dlg.exec();
    };
}

void CMainDlg::Layout()
{
    const double s = scale_;
    // The skin is loaded first because the window's fixed size is read from its bitmap.
    SetBitmap(SmallInterface() ? 168 : 134);
    setFixedSize(bitmapWidth(), bitmapHeight());
    setWindowTitle(TranslateText("TAVRIN PLAYER"));

    for (int ch = 0; ch < 4; ++ch) {
        auto* panel = new CPanelDlg(ch, this);
        panels_[size_t(ch)] = panel;
        // Qt holds setGeometry to a widget's minimum size, so the minimum is cleared to let the
        // panel shrink to the scaled rectangle.
        panel->setMinimumSize(0, 0);
        panel->setGeometry(ScaleRect(PanelRect(ch), s));
        panel->hide();
        DvxCtrl_SetVideoWindow(ctrl_, panel, ch);
        // The sections count from one with two digits: channel 0 reads "Channel-01", channel 3
        // "Channel-04". Without an entry, sound is on for the first channel and off for the
        // others, while video is on for all four.
        const QString section = QString::asprintf("Channel-%.2d", ch + 1);
        DvxCtrl_EnableAudio(ctrl_, ReadConfigInt(section, "EnableAudio", ch == 0 ? 1 : 0), ch);
        DvxCtrl_EnableVideo(ctrl_, ReadConfigInt(section, "EnableVideo", 1), ch);
        DvxCtrl_EnableDxva2(ctrl_, ReadConfigInt(section, "EnableDXVA2", 0), ch);
        DvxCtrl_SetCrop(ctrl_, ch, ReadConfigInt(section, "Cut_Left", 0), ReadConfigInt(section, "Cut_Top", 0),
                        ReadConfigInt(section, "Cut_Right", 0), ReadConfigInt(section, "Cut_Bottom", 0));
    }

    list_ = new QTreeWidget(this);
    SetDlgCtrlID(list_, kRecordList);
    list_->setGeometry(ScaleRect(QRect(8, 12, 252, 410), s));
    list_->setColumnCount(2);
    list_->setHeaderLabels({TranslateText("RECORD TIME"), TranslateText("EVENT TYPE")});
    ScaleWidgets(list_, s);
    FitRecordColumns();
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setStyleSheet("QTreeWidget { background: #14171c; color: #d8dde4; border: 1px solid #303640; }"
                         "QHeaderView::section { background: #24303e; color: #d8dde4; border: 0; padding: 2px; }"
                         "QTreeWidget::item:selected { background: #1e6ebe; }");
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* it) {
        // The row number is the index into records_, as FillRecordListCtrl adds the rows in that
        // order.
        const int row = list_->indexOfTopLevelItem(it);
        if (row < 0)
            return;
        StopPlay();
        StartPlay(row);
    });

    speed_ = new CDigiStatic(this);
    SetDlgCtrlID(speed_, kSpeedDisplay);
    speed_->SetColor(RGB(0x18, 0x10, 0x10), RGB(0, 0xFF, 0));
    speed_->SetText("000");
    speed_->SetTransparent(true);
    speed_->ModifyDigiStyle(0, 6);
    speed_->setGeometry(ScaleRect(QRect(10, 371, 160, 50), s));
    speed_->hide();  // under the record list until the list is folded away

    for (const SkinItem& item : SkinItems()) {
        const PlacedItem placed = Place(item, SmallInterface());
        CVxSkinButton* b = nullptr;
        // A slider that is neither volume nor speed is taken as the position slider, so a further
        // slider in the table needs its own branch here. Sliders are not connected to OnCommand;
        // their moves arrive through event().
        if (item.slider) {
            auto* sld = new CVxSkinSldButton(this);
            if (item.id == kVolumeSlider)
                volume_ = sld;
            else if (item.id == kSpeedSlider)
                speedSlider_ = sld;
            else
                position_ = sld;
            b = sld;
        } else {
            b = new CVxSkinButton(this);
            connect(b, &QAbstractButton::clicked, this, [this, id = item.id] { OnCommand(id); });
        }
        SetDlgCtrlID(b, item.id);
        b->setGeometry(placed.rect);
        b->SetBitmap(placed.bitmap);
        b->setToolTip(TranslateText(QString::fromLatin1(item.tip)));
    }
    volume_->SetThumbBitmap(185);
    volume_->SetNotifyId(kNotifyVolume);
    volume_->SetRange(0, kVolumeMax);
    volume_->SetPos(kVolumeMax);
    speedSlider_->SetThumbBitmap(219);
    speedSlider_->SetNotifyId(kNotifySpeed);
    // The slider counts indexes into kSpeedSteps, not speeds, hence the last index as its upper
    // end.
    speedSlider_->SetRange(0, int(kSpeedSteps.size()) - 1);
    position_->SetThumbBitmap(183);
    position_->SetNotifyId(kNotifyPosition);
    SetSpeedIndex(kNormalSpeedIndex);
}

CDvxCtrl* (*CMainDlg::makeController)() = DvxCtrl_Create;

// The panels are child widgets, which Qt deletes in the base destructor after this body, so they
// still exist while the controller shuts down.
CMainDlg::~CMainDlg()
{
    if (ctrl_ == nullptr)
        return;
    timer_->stop();
    SetGateDefaults(nullptr, nullptr);
    DvxCtrl_Destroy(ctrl_);  // stops the threads before the panels go
    ctrl_ = nullptr;
}

// Sliders are found too, since they derive from the skinned button. The search takes direct
// children alone, so an equal identifier inside a panel is not matched.
CVxSkinButton* CMainDlg::Button(int id) const
{
    for (CVxSkinButton* b : findChildren<CVxSkinButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (GetDlgCtrlID(b) == id)
            return b;
    return nullptr;
}

void CMainDlg::Post(const DvxMessage& message)
{
    // An end mark of a play that another play has since replaced is not told.
    const unsigned serial = playSerial_.load();
    // The message is copied into the call, so the engine's own copy may go at once. With the
    // dialog as context, Qt drops calls still queued when the dialog is destroyed.
    QMetaObject::invokeMethod(
        this,
        [this, message, serial] {
            // The serial taken at posting is compared with the one in force when the call runs: an
            // end mark posted during play 5 and delivered during play 6 is dropped, though
            // messageHandled is still emitted. An lParam of -1 marks the end of a backup, which no
            // newer play makes stale.
            if (message.id == kDvxEnd && message.lParam != -1 && serial != playSerial_.load())
                emit messageHandled(message.id);
            else
                OnMessage(message);
        },
        Qt::QueuedConnection);
}

void CMainDlg::OnMessage(const DvxMessage& m)
{
    switch (m.id) {
    case kDvxChunk:
        OnChunk(m.chunk);
        break;
    case kDvxEnd:
        if (m.lParam == -1)
            OnFinished(m);
        else if (m.status != 0)
            OnReadFailure(m);
        break;
    default:
        break;
    }
    emit messageHandled(m.id);
}

void CMainDlg::OnChunk(const CardChunkRecord& c)
{
    // The count is a byte of the record: never past the samples it holds.
    const int n = std::min<int>(c.sampleCount, kMaxSamples);
    const size_t bound = size_t(double(kGQueue) * scale_);
    for (int i = 0; i < n; ++i) {
        // The axes lie interleaved: sample 2 is at 6, 7 and 8, and the last allowed one, 49, ends
        // at 149, inside the 150 values.
        gsensor_.push_back({c.samples[3 * i], c.samples[3 * i + 1], c.samples[3 * i + 2]});
        while (gsensor_.size() > bound)
            gsensor_.pop_front();
    }
    // The text may fill its field without a closing zero, so its length is bounded by the field.
    // The copy made for mapPosition below supplies the zero that a C string needs.
    const std::string_view nmea(c.nmea, strnlen(c.nmea, sizeof c.nmea));
    double lat = 0, lon = 0, speed = 0, course = 0;
    // A sentence that does not parse leaves the last position, speed and course standing.
    if (ParseGprmc(nmea, &lat, &lon, &speed, &course)) {
        latitude_ = lat;
        longitude_ = lon;
        speedKmh_ = speed;
        course_ = course;
        // Rounds to the nearest whole km/h: 59.4 gives 59, 59.6 gives 60.
        lastSpeed_ = static_cast<int>(speed + 0.5);
    }
    if (mapPosition) {
        const std::string text(nmea);
        mapPosition(text.c_str());
    }
    if (lastPanelPaint_.elapsed() > kPanelPaintMs) {
        // The curves and the speed panel, not the column's other controls;
        // nothing of them while the record list lies over them.
        QRegion gauges = QRegion(GSensorPanelRect(scale_)) | QRegion(SpeedPanelRect(scale_));
        if (list_->isVisible())
            gauges -= list_->geometry();
        if (!gauges.isEmpty())
            update(gauges);
        lastPanelPaint_.restart();
    }
    if (backupRunning && backupProgress)
        backupProgress(RecordTime(c.time));
}

void CMainDlg::OnFinished(const DvxMessage& m)
{
    // Cleared before anything else, because the hand-over's busy test reads it and must no longer
    // see a backup when Idle is called below.
    backupRunning = false;
    const QString source =
        sourcePath.isEmpty() ? QString::fromStdString(DvxCtrl_GetSourcePath(ctrl_)) : sourcePath;
    // Asked for before backupEnded tells the disk dialog that the backup is over.
    const QString dest = backupDestination ? backupDestination() : QString();
    if (backupEnded)
        backupEnded();
    QString text = TranslateText("Backup") + " \"" + source + "\"";
    if (!dest.isEmpty())
        text += " to \"" + dest + "\"";
    if (m.status == 0)
        text += " " + TranslateText("Completed!");
    else
        text += " " + TranslateText("Failed!") + " " + QString::fromStdString(m.text);
    Report(text);
    // Comes after Report, whose message box blocks until it is closed, so the hand-over is told
    // once the user has seen the result.
    handOver_->Idle();
}

void CMainDlg::OnReadFailure(const DvxMessage& m)
{
    const QString source =
        sourcePath.isEmpty() ? QString::fromStdString(DvxCtrl_GetSourcePath(ctrl_)) : sourcePath;
    QString text = "\"" + source + "\" ";
    // A negative time or record means that it is not known, and that part of the sentence is left
    // out or worded without it.
    if (m.time >= 0)
        text += TranslateText("cannot be read past") + " " + ShownTimeText(m.time, zoneOffset);
    else
        text += TranslateText("cannot be read");
    if (m.record >= 0)
        text += " (" + TranslateText("record of") + " " + ShownTimeText(m.record, zoneOffset) + ")";
    if (!m.text.empty())
        text += ": " + QString::fromStdString(m.text);
    text += "; " + TranslateText("other records can still be played");
    // every channel's end mark tells the same failure
    if (text == toldFailure_)
        return;
    // Stored before Report: the message box runs an event loop in which the next channel's end
    // mark can arrive, and it must already find the text here.
    toldFailure_ = text;
    Report(text);
}

void CMainDlg::Report(const QString& text)
{
    if (report)
        report(text);
    else
        QMessageBox::information(this, QString(), text);
}

void CMainDlg::SetRecordList(QVector<RecordItem> items)
{
    records_ = std::move(items);
    // The old index belonged to the replaced list.
    lastItem_ = 0;
    FillRecordListCtrl();
    // A new list (another source, or none): the position of the last one's
    // play means nothing here, so the thumb goes back to the left.
    if (position_) {
        position_->SetRange(0, 0);
        position_->SetPos(0);
    }
}

void CMainDlg::FillRecordListCtrl()
{
    // clear() deletes the items, so the current row is remembered by number and chosen again if
    // the new list is long enough. This keeps the selection when only the zone changes.
    const int current = list_->indexOfTopLevelItem(list_->currentItem());
    list_->clear();
    for (const RecordItem& r : records_)
        list_->addTopLevelItem(new QTreeWidgetItem({ShownTimeText(r.start, zoneOffset), TranslateText(r.type)}));
    if (current >= 0 && current < list_->topLevelItemCount())
        list_->setCurrentItem(list_->topLevelItem(current));
    FitRecordColumns();
}

void CMainDlg::FitRecordColumns()
{
    QVector<int> least;
    // Fractions are cut off: at 0.75 the widths 115 and 110 become 86 and 82.
    for (int w : kListColumnWidths)
        least << int(w * scale_);
    FitListColumnsInWidth(list_, least);
}

// The times in records_ are left alone; only the shown text and the controller's offset change, so
// comparing them with the play position stays valid.
void CMainDlg::SetZoneOffset(int64_t offset)
{
    zoneOffset = offset;
    DvxCtrl_SetTimeZone(ctrl_, int(zoneOffset));
    FillRecordListCtrl();
    emit zoneChanged();
}

void CMainDlg::SettleUnits(bool cardUnit)
{
    // The card's unit stands when it is wanted and lies in 0 to 2. A card value of 7 falls back to
    // the configured one, and a configured 5 is held to 2.
    if (!cardUnit || settings_.speedUnit > 2)
        settings_.speedUnit = static_cast<uint32_t>(std::clamp(ReadConfigInt("SetEDR_Speed", 0), 0, 2));
    ApplyUnits();
    update();
}

void CMainDlg::ApplyUnits()
{
    // The overlay, the subtitles and the map speak one unit.
    DvxCtrl_SetEdrUnits(ctrl_, int(settings_.speedUnit), temperatureUnit);
    // Null while the constructor has not yet made the map.
    if (map_ != nullptr)
        map_->SetSpeedUnit(int(std::min<uint32_t>(settings_.speedUnit, 2)));
}

int CMainDlg::FindCurrentItem() const
{
    if (!playing_)
        return -1;
    // Both sides are times: the play position against each item's start.
    const int64_t t = PlayPosition();
    if (t == 0)
        return -1;
    // Searching from the end gives the latest item that has begun, which relies on the list being
    // in ascending order of start. With starts 100, 200 and 300, position 250 gives item 1 and
    // position 90 gives -1. The item's end is not looked at, so a position in a gap belongs to the
    // item before it.
    for (int i = int(records_.size()) - 1; i >= 0; --i)
        if (records_[i].start <= t)
            return i;
    return -1;
}

int64_t CMainDlg::PlayPosition() const
{
    // the first channel that shows pictures, else the play clock
    for (int ch = 0; ch < 4; ++ch)
        if (const int t = DvxCtrl_GetPlayTime(ctrl_, ch); t != 0)
            return t;
    return playClock_;
}

void CMainDlg::OnTimer()
{
    // While the thumb is held, the play position must not pull it away from the mouse.
    if (dragging_)
        return;
    // Refreshed before FindCurrentItem, because PlayPosition falls back on this clock when no
    // channel gives a time.
    playClock_ = DvxCtrl_UpdateStats(ctrl_, 1);
    const int i = FindCurrentItem();
    if (i < 0) {
        position_->SetPos(position_->GetPos());
        return;
    }
    const int64_t t = PlayPosition();
    // The slider spans the current item alone and its positions are recorder seconds, which is why
    // OnSlider can pass a released position straight on as the seek time.
    position_->SetRange(int(records_[i].start), int(records_[i].end));
    position_->SetPos(int(t));
    position_->setToolTip(ShownTimeText(t, zoneOffset));
    // A different row selected during play is set back to the playing one at the next tick.
    if (list_->indexOfTopLevelItem(list_->currentItem()) != i)
        list_->setCurrentItem(list_->topLevelItem(i));
}

bool CMainDlg::event(QEvent* e)
{
    if (e->type() == CWndMessage::eventType()) {
        auto* m = static_cast<CWndMessage*>(e);
        switch (m->message()) {
        case WM_SLIDER_PRESSED:
        case WM_SLIDER_RELEASED:
        case WM_SLIDER_DRAGGING:
            // wParam carries the slider's notify identifier and lParam its position.
            OnSlider(m->message(), int(m->wParam()), int(m->lParam()));
            return true;
        default:
            break;
        }
    }
    return CVxSkinDialog::event(e);
}

// Volume follows the thumb while it is dragged; position and speed take effect on release. During
// a drag of the position slider only its tooltip changes, and OnTimer rests until dragging_ is
// cleared.
void CMainDlg::OnSlider(unsigned message, int notifyId, int pos)
{
    switch (message) {
    case WM_SLIDER_PRESSED:
        if (notifyId == kNotifyPosition)
            dragging_ = true;
        break;
    case WM_SLIDER_DRAGGING:
        if (notifyId == kNotifyPosition && FindCurrentItem() >= 0)
            position_->setToolTip(ShownTimeText(pos, zoneOffset));
        else if (notifyId == kNotifyVolume)
            SetVolumePosition(pos);
        break;
    case WM_SLIDER_RELEASED:
        if (notifyId == kNotifyPosition) {
            dragging_ = false;
            if (paused_)
                Pause();
            // A seek needs a running play, so the item from SourceItem is started first when
            // nothing plays; if that is refused, the seek is skipped.
            if (!playing_ && !StartPlay(SourceItem())) {
                StopPlay();
                break;
            }
            DvxCtrl_SetSeekTime(ctrl_, pos);
        } else if (notifyId == kNotifyVolume) {
            SetVolumePosition(pos);
        } else if (notifyId == kNotifySpeed) {
            SetSpeedIndex(std::clamp(pos, 0, int(kSpeedSteps.size()) - 1));
        }
        break;
    default:
        break;
    }
}

void CMainDlg::mousePressEvent(QMouseEvent* e)
{
    const double s = scale_;
    // The strip just above the record list folds it away and back: 261 by 12 pixels at full size,
    // 198 by 9 at 0.75.
    const QRect fold(0, 0, int(252 * s) + 9, int(12 * s));
    if (e->button() == Qt::LeftButton && fold.contains(e->pos())) {
        // Read before the list is switched, as the speed digits take the opposite state and show
        // in the space the list leaves.
        const bool listShown = list_->isVisible();
        list_->setVisible(!listShown);
        speed_->setVisible(listShown);
    }
    CVxSkinDialog::mousePressEvent(e);
}

int CMainDlg::VolumeFromPosition(int position)
{
    // The right end (a full bar) is full level, each step left one decibel
    // less; the left end is silent.
    position = std::clamp(position, 0, kVolumeMax);
    // The unit is a hundredth of a decibel, so three steps left of the right end give -300, which
    // is 3 dB down. Position 0 jumps to kSilent instead of continuing the steps.
    return position == 0 ? kSilent : (position - kVolumeMax) * 100;
}

// One level goes to all four channels. VolumeFromPosition clamps for itself, so the raw position
// may be passed; the update is needed because the dialog paints the volume bar.
void CMainDlg::SetVolumePosition(int position)
{
    volume_->SetPos(std::clamp(position, 0, kVolumeMax));
    for (int ch = 0; ch < 4; ++ch)
        DvxCtrl_SetVolume(ctrl_, VolumeFromPosition(position), ch);
    update();
}
