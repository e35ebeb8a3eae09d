#include "CMainDlg.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "AppConfig.h"
#include "CChannelPanel.h"
#include "CConfigDlg.h"
#include "CMapDlg.h"
#include "CPanelDlg.h"
#include "CDvxCtrl.h"
#include "CardGprmc.h"
#include "CardTime.h"
#include "CheckYDT.h"
#include "DeviceChangeHandler.h"
#include "DeviceSources.h"
#include "DvxCtrl.h"
#include "PasswordGate.h"

Q_DECLARE_METATYPE(DvxMessage)

namespace {

constexpr size_t kGQueue = 220;
constexpr int kMaxSamples = 50;  // three values each in the 150 of a chunk record

// The G-sensor curves and the speed, drawn from the dialog's queue.
class CCurves : public QWidget {
public:
    explicit CCurves(const CMainDlg* dlg, QWidget* parent) : QWidget(parent), dlg_(dlg)
    {
        setMinimumSize(220, 60);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(16, 24, 32));
        const auto& q = dlg_->GSensor();
        const QColor colours[3] = {Qt::red, Qt::green, QColor(80, 160, 255)};
        const int mid = height() / 2;
        for (int axis = 0; axis < 3; ++axis) {
            p.setPen(QPen(colours[axis], 1));
            QPointF last;
            for (size_t i = 0; i < q.size(); ++i) {
                const int16_t v = axis == 0 ? q[i].x : axis == 1 ? q[i].y : q[i].z;
                QPointF pt(double(i) * width() / double(kGQueue), mid - v * (height() / 2.0) / 2048.0);
                if (i)
                    p.drawLine(last, pt);
                last = pt;
            }
        }
    }

private:
    const CMainDlg* dlg_;
};

QString TimeText(int64_t t)
{
    return QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString("yyyy-MM-dd HH:mm:ss");
}

}  // namespace

CMainDlg::CMainDlg(QWidget* parent) : QDialog(parent)
{
    qRegisterMetaType<DvxMessage>();
    setWindowTitle("Tavrin2");
    zones_ = BuildTimeZoneTable(static_cast<int32_t>(LocalOffsetAt(QDateTime::currentSecsSinceEpoch())));
    zoneOffset = zones_.rows[0].offset;
    ctrl_ = DvxCtrl_Create();
    DvxCtrl_SetNotifyWindow(ctrl_, this, 0);

    auto* grid = new QGridLayout;
    for (int ch = 0; ch < 4; ++ch) {
        panels_[size_t(ch)] = new CPanelDlg(ch, this);
        grid->addWidget(panels_[size_t(ch)], ch / 2, ch % 2);
        DvxCtrl_SetVideoWindow(ctrl_, panels_[size_t(ch)], ch);
        const QString section = QString::asprintf("Channel-%.2d", ch + 1);
        DvxCtrl_EnableAudio(ctrl_, ReadConfigInt(section, "EnableAudio", ch == 0 ? 1 : 0), ch);
        DvxCtrl_EnableVideo(ctrl_, ReadConfigInt(section, "EnableVideo", 1), ch);
        DvxCtrl_EnableDxva2(ctrl_, ReadConfigInt(section, "EnableDXVA2", 0), ch);
    }

    list_ = new QTreeWidget(this);
    list_->setColumnCount(2);
    list_->setHeaderLabels({TranslateText("RECORD TIME"), TranslateText("EVENT TYPE")});
    list_->setRootIsDecorated(false);
    list_->setMinimumWidth(300);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* it) {
        StopPlay();
        StartPlay(list_->indexOfTopLevelItem(it));
    });

    auto* play = new QPushButton(TranslateText("Play"), this);
    auto* pause = new QPushButton(TranslateText("Pause"), this);
    auto* stop = new QPushButton(TranslateText("Stop"), this);
    connect(play, &QPushButton::clicked, this, &CMainDlg::Play);
    connect(pause, &QPushButton::clicked, this, &CMainDlg::Pause);
    connect(stop, &QPushButton::clicked, this, &CMainDlg::StopPlay);
    map_ = new CMapDlg(this);
    auto* config = new QPushButton(TranslateText("Configuration"), this);
    auto* map = new QPushButton(TranslateText("Map"), this);
    connect(config, &QPushButton::clicked, this, [this] { RunConfiguration(*this); });
    connect(map, &QPushButton::clicked, this, [this] { map_->setVisible(!map_->isVisible()); });

    position_ = new QSlider(Qt::Horizontal, this);
    connect(position_, &QSlider::sliderReleased, this, [this] {
        if (!playing_)
            return;
        if (paused_)
            Pause();
        DvxCtrl_SetSeekTime(ctrl_, position_->value());
    });
    volume_ = new QSlider(Qt::Horizontal, this);
    volume_->setRange(0, 27);
    volume_->setValue(27);
    connect(volume_, &QSlider::sliderReleased, this, [this] { SetVolumePosition(volume_->value()); });
    speed_ = new QLabel("0", this);
    speed_->setMinimumWidth(60);
    clock_ = new QLabel(this);
    curves_ = new CCurves(this, this);

    auto* transport = new QHBoxLayout;
    transport->addWidget(play);
    transport->addWidget(pause);
    transport->addWidget(stop);
    transport->addWidget(config);
    transport->addWidget(map);
    transport->addWidget(position_, 1);
    transport->addWidget(new QLabel(TranslateText("Volume"), this));
    transport->addWidget(volume_);
    auto* side = new QVBoxLayout;
    side->addWidget(list_, 1);
    side->addWidget(curves_);
    auto* digits = new QHBoxLayout;
    digits->addWidget(speed_);
    digits->addWidget(clock_, 1);
    side->addLayout(digits);
    auto* top = new QHBoxLayout;
    top->addLayout(grid, 3);
    top->addLayout(side, 1);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top, 1);
    all->addLayout(transport);

    handOver_ = new CHandOver(TheAppConfig().ProgramFolder(), this);
    handOver_->busy = [this] { return backupRunning; };
    deviceHandler_ = new CDeviceChangeHandler(this);
    connect(deviceHandler_, &CDeviceChangeHandler::deviceChange, handOver_, &CHandOver::OnDeviceChange);
    StartDeviceSource(*deviceHandler_, this);

    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &CMainDlg::OnTimer);
    timer_->start();
    SetGateDefaults(&settings_, this);
}

CMainDlg::~CMainDlg()
{
    timer_->stop();
    SetGateDefaults(nullptr, nullptr);
    DvxCtrl_Destroy(ctrl_);  // stops the threads before the panels go
    ctrl_ = nullptr;
}

void CMainDlg::Post(const DvxMessage& message)
{
    QMetaObject::invokeMethod(this, [this, message] { OnMessage(message); }, Qt::QueuedConnection);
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
        break;
    default:
        break;
    }
    emit messageHandled(m.id);
}

void CMainDlg::OnChunk(const CardChunkRecord& c)
{
    const int n = std::min<int>(c.sampleCount, kMaxSamples);
    for (int i = 0; i < n; ++i) {
        gsensor_.push_back({c.samples[3 * i], c.samples[3 * i + 1], c.samples[3 * i + 2]});
        if (gsensor_.size() > kGQueue)
            gsensor_.pop_front();
    }
    double lat = 0, lon = 0, speed = 0, course = 0;
    if (ParseGprmc(std::string_view(c.nmea, strnlen(c.nmea, sizeof c.nmea)), &lat, &lon, &speed, &course)) {
        lastSpeed_ = static_cast<int>(speed + 0.5);
        speed_->setText(QString::number(lastSpeed_));
    }
    map_->UpdateGps(ChunkNmea(c));
    clock_->setText(TimeText(CardTimeToTime(c.time) + zoneOffset));
    curves_->update();
}

void CMainDlg::OnFinished(const DvxMessage& m)
{
    backupRunning = false;
    QString source = sourcePath.isEmpty() ? QString::fromStdString(DvxCtrl_GetSourcePath(ctrl_)) : sourcePath;
    if (m.status == 0)
        Report(TranslateText("Backup") + " \"" + source + "\" " + TranslateText("Completed!"));
    else
        Report(TranslateText("Backup") + " \"" + source + "\" " + TranslateText("Failed!") + " " +
               QString::fromStdString(m.text));
    handOver_->Idle();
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
    list_->clear();
    for (const RecordItem& r : records_)
        list_->addTopLevelItem(new QTreeWidgetItem({TimeText(r.start + zoneOffset), TranslateText(r.type)}));
}

bool CMainDlg::StartPlay(int item)
{
    if (item < 0 || item >= records_.size())
        return false;
    if (!gatePassed && !PasswordGate(nullptr, nullptr))
        return false;
    gatePassed = true;
    map_->ResetMap();
    if (!DvxCtrl_Play(ctrl_, records_[item].first, records_[item].entry))
        return false;
    playing_ = true;
    paused_ = false;
    SetVolumePosition(volume_->value());
    list_->setCurrentItem(list_->topLevelItem(item));
    return true;
}

void CMainDlg::StopPlay()
{
    DvxCtrl_Stop(ctrl_);
    playing_ = false;
    paused_ = false;
    map_->ResetMap();
    map_->hide();
    for (CChannelPanel* p : panels_) {
        if (auto* d = qobject_cast<CPanelDlg*>(p))
            d->Dock();
        p->Clear();
    }
}

void CMainDlg::Play()
{
    if (paused_) {
        Pause();
        return;
    }
    if (!playing_ && !StartPlay(std::max(0, FindCurrentItem())))
        StopPlay();
}

void CMainDlg::Pause()
{
    if (!playing_)
        return;
    paused_ = !paused_;
    DvxCtrl_SetPause(ctrl_, paused_ ? 1 : 0);
}

int CMainDlg::FindCurrentItem() const
{
    if (!playing_)
        return -1;
    const int64_t t = DvxCtrl_GetPlayTime(ctrl_, 0);
    if (t == 0)
        return -1;
    for (int i = int(records_.size()) - 1; i >= 0; --i)
        if (records_[i].start <= t)
            return i;
    return -1;
}

void CMainDlg::OnTimer()
{
    if (position_->isSliderDown())
        return;
    DvxCtrl_UpdateStats(ctrl_, 1);
    const int i = FindCurrentItem();
    if (i < 0)
        return;
    const int64_t t = DvxCtrl_GetPlayTime(ctrl_, 0);
    position_->setRange(int(records_[i].start), int(records_[i].end));
    position_->setValue(int(t));
    position_->setToolTip(TimeText(t + zoneOffset));
    list_->setCurrentItem(list_->topLevelItem(i));
}

int CMainDlg::VolumeFromPosition(int position)
{
    return std::clamp(position, 0, 27) * -100;
}

void CMainDlg::SetVolumePosition(int position)
{
    for (int ch = 0; ch < 4; ++ch)
        DvxCtrl_SetVolume(ctrl_, VolumeFromPosition(position), ch);
}
