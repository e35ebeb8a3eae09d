// The main dialog's commands: transport, files, tools and snapshots.
#include "CMainDlg.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AppConfig.h"
#include "CChannelPanel.h"
#include "CPanelDlg.h"
#include "CVxSkinSldButton.h"
#include "CardRecords.h"
#include "DvxCtrl.h"
#include "MainDlgLayout.h"
#include "PasswordGate.h"

using namespace MainDlg;

// Plays a row of records_. lastItem_ and the list selection change only once the other overload
// has succeeded, so a failed start leaves both as they were.
bool CMainDlg::StartPlay(int item)
{
    if (item < 0 || item >= records_.size())
        return false;
    if (!StartPlay(records_[item].first, records_[item].entry))
        return false;
    lastItem_ = item;
    list_->setCurrentItem(list_->topLevelItem(item));
    return true;
}

// The common start of playback. The old G-sensor samples and map track are dropped before any
// test, so they are gone even when there is no block or the password is refused. playing_ is set
// only after the engine has accepted the block.
bool CMainDlg::StartPlay(const CardBlock* first, int entry)
{
    gsensor_.clear();
    if (resetMap)
        resetMap();
    if (!first)
        return false;
    // gatePassed is tested first, so the password is not asked again once it was given.
    // Configuration() shares the flag.
    if (!gatePassed && !PasswordGate(nullptr, nullptr))
        return false;
    gatePassed = true;
    DvxCtrl_SetTimeZone(ctrl_, int(zoneOffset));
    toldFailure_.clear();
    // Counted before the engine starts, so a start that fails uses up a number too.
    ++playSerial_;
    if (!DvxCtrl_Play(ctrl_, first, entry))
        return false;
    playing_ = true;
    paused_ = false;
    SetVolumePosition(volume_->GetPos());
    ShowPanels(true);
    return true;
}

// Does not test playing_, because Play() calls it to tidy up after a failed start and
// CloseSource() calls it whether or not a file plays.
void CMainDlg::StopPlay()
{
    paused_ = false;
    DvxCtrl_Stop(ctrl_);
    playing_ = false;
    playClock_ = 0;
    if (resetMap)
        resetMap();
    if (hideMap)
        hideMap();
    SetSpeedIndex(kNormalSpeedIndex);
    position_->setToolTip(TranslateText("Position"));
    ShowPanels(false);
}

void CMainDlg::ShowPanels(bool shown)
{
    for (CChannelPanel* p : panels_) {
        if (!shown) {
            // A floating or full-screen panel must come back into the dialog before it is hidden.
            // Dock() shows a visible panel again, so setVisible() has to come last.
            if (auto* d = qobject_cast<CPanelDlg*>(p))
                d->Dock();
            p->Clear();
        }
        p->setVisible(shown);
    }
}

// The row to play: the current one, else the last one played, kept within the list. With 3 records
// and lastItem_ 5 the result is 2; with no records it is 0, which StartPlay() rejects.
int CMainDlg::SourceItem() const
{
    const int i = FindCurrentItem();
    return i >= 0 ? i : std::clamp(lastItem_, 0, std::max(0, int(records_.size()) - 1));
}

void CMainDlg::Play()
{
    // Done before the state is looked at, so that Play during fast, slow or backward play returns
    // to normal speed without starting the file again.
    SetSpeedIndex(kNormalSpeedIndex);
    if (paused_) {
        Pause();
        return;
    }
    if (playing_)
        return;  // back to normal forward speed
    if (!StartPlay(SourceItem()))
        StopPlay();
}

// Toggles the pause. Resuming also sets normal speed, which replaces the speed a frame step has
// left in the engine.
void CMainDlg::Pause()
{
    if (!playing_)
        return;
    paused_ = !paused_;
    DvxCtrl_SetPause(ctrl_, paused_ ? 1 : 0);
    if (!paused_)
        SetSpeedIndex(kNormalSpeedIndex);
}

// The one place that moves the slider and the engine's speed together. An index beyond either end
// of kSpeedSteps is clamped to that end.
void CMainDlg::SetSpeedIndex(int index)
{
    index = std::clamp(index, 0, int(kSpeedSteps.size()) - 1);
    speedSlider_->SetPos(index);
    DvxCtrl_SetSpeed(ctrl_, kSpeedSteps[size_t(index)]);
}

void CMainDlg::CloseSource()
{
    // Playback ends before the engine's source is taken away; the list is emptied after that.
    StopPlay();
    DvxCtrl_Open(ctrl_, nullptr);
    sourcePath.clear();
    currentDrive = -1;
    SetRecordList({});
    if (sourceClosed)
        sourceClosed();
}

void CMainDlg::NextFile(int step)
{
    const int i = FindCurrentItem();
    // With no current row, Play() picks the row through SourceItem() and the step is not applied.
    if (i < 0) {
        StopPlay();
        Play();
        return;
    }
    const int next = i + step;
    // Tested before StopPlay(), so at either end of the list the current file plays on. From row 2
    // of 3, a step of 1 gives 3 and nothing happens.
    if (next < 0 || next >= records_.size())
        return;
    StopPlay();
    StartPlay(next);
}

void CMainDlg::OnCommand(int id)
{
    switch (id) {
    case kPlay:
        Play();
        break;
    case kPause:
        Pause();
        break;
    case kStop:
        StopPlay();
        break;
    case kBackWardPlay:
        // Backward play goes around SetSpeedIndex(): the engine gets -1 while the slider rests at
        // its normal position.
        paused_ = false;
        DvxCtrl_SetPause(ctrl_, 0);
        DvxCtrl_SetSpeed(ctrl_, -1);
        speedSlider_->SetPos(kNormalSpeedIndex);
        break;
    case kNextFrame:
    case kPrevFrame:
        // paused_ is set although the engine is told not to pause. While a file plays, the next
        // Play or Pause therefore takes the resume path and brings back normal speed.
        paused_ = true;
        DvxCtrl_SetPause(ctrl_, 0);
        DvxCtrl_SetSpeed(ctrl_, id == kNextFrame ? 11 : -11);
        break;
    case kSpeedDown:
        if (speedSlider_->GetPos() > speedSlider_->GetRangeMin())
            SetSpeedIndex(speedSlider_->GetPos() - 1);
        break;
    case kSpeedUp:
        if (speedSlider_->GetPos() < speedSlider_->GetRangeMax())
            SetSpeedIndex(speedSlider_->GetPos() + 1);
        break;
    case kNextFile:
        NextFile(1);
        break;
    case kPrevFile:
        NextFile(-1);
        break;
    case kPlayback:
    case kBackup:
        if (diskPage)
            diskPage(id == kPlayback ? 0 : 1);
        break;
    case kMap:
        if (toggleMap)
            toggleMap();
        break;
    case kConfiguration:
        Configuration();
        break;
    case kFormat: {
        // CloseSource() clears sourcePath, so the copy must be taken first for runFormat.
        const QString source = sourcePath;
        CloseSource();
        if (diskPage)
            diskPage(-1);
        if (hideMap)
            hideMap();
        if (runFormat)
            runFormat(source);
        break;
    }
    case kSnapShot:
        SnapShot();
        break;
    case kMini:
        showMinimized();
        break;
    case kClose:
        reject();
        break;
    default:
        break;
    }
    // Sent after the command has run, and for unknown numbers too.
    emit commandDone(id);
}

void CMainDlg::Configuration()
{
    if (currentDrive < 0) {
        // No card: the defaults, keeping the zone and the speed unit.
        const uint32_t zone = settings_.zoneIndex, unit = settings_.speedUnit;
        InitSettingsRecord(&settings_, 0);
        settings_.zoneIndex = zone;
        settings_.speedUnit = unit;
        if (settings_.digits[0] == 0)
            std::memcpy(settings_.digits, "1000", 4);
        // The field is unsigned, so the offset is stored 43200 higher, twelve hours in seconds:
        // -18000 becomes 25200 and 0 becomes 43200.
        settings_.zoneOffset = static_cast<uint32_t>(zoneOffset + 43200);
    }
    if (!gatePassed) {
        if (!PasswordGate(nullptr, nullptr))
            return;
        gatePassed = true;
    }
    if (diskPage)
        diskPage(-1);
    if (hideMap)
        hideMap();
    // Units are applied and saved only when the configuration reports success; otherwise the
    // stored choices stay as they are.
    if (!runConfiguration || !runConfiguration())
        return;
    ApplyUnits();
    WriteConfigInt("SetEDR_Speed", int(settings_.speedUnit));
    WriteConfigInt("SetEDR_Temperature", temperatureUnit);
    update();
    for (CChannelPanel* p : panels_)
        p->update();
}

// Saves the picture and returns the folder it went to, or an empty string when nothing was taken.
// The first panel's visibility stands for playback, since ShowPanels() hides the panels on stop.
QString CMainDlg::SnapShot()
{
    if (!panels_[0]->isVisible())
        return {};
    const QString folder = TheAppConfig().SnapshotFolder();
    if (!QDir().mkpath(folder))
        return {};
    // The quotes keep the letters of "img-" from being read as date fields; without them the m
    // would become the minute.
    const QString name =
        folder + QDateTime::currentDateTime().toString("'img-'yyyy-MM-dd-HH-mm-ss");
    const QByteArray base = name.toUtf8();
    int taken = 0;
    // A latitude of exactly zero counts as no position, and the picture is then saved without
    // texts. The sign becomes a letter: -33.5 is written as 33.500000 S.
    if (latitude_ != 0) {
        const QByteArray lat = QString::asprintf("%12f %c", std::fabs(latitude_), latitude_ >= 0 ? 'N' : 'S').toLatin1();
        const QByteArray lon =
            QString::asprintf("%12f %c", std::fabs(longitude_), longitude_ >= 0 ? 'E' : 'W').toLatin1();
        const QByteArray spd = QString::asprintf("%6.1f Km/h", speedKmh_).toLatin1();
        taken = DvxCtrl_SnapshotWithText(ctrl_, 0, 0, 255, base.constData(), lat.constData(), lon.constData(),
                                         spd.constData());
    } else {
        taken = DvxCtrl_Snapshot(ctrl_, 0, 0, 255, base.constData());
    }
    if (!taken)
        return {};
    if (openFolder)
        openFolder(folder);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    return folder;
}
