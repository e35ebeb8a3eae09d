// The disk dialog's Backup page: the range, raw and AVI backups through the
// controller, their progress, and the search over ".sd" files.
#include "CDiskDlg.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <vector>

#include "AppConfig.h"
#include "CMainDlg.h"
#include "CardTime.h"
#include "DvxCtrl.h"
#include "RecordList.h"

// Both times already have the zone offset in them, so ShownTime gets an offset of 0; passing
// main_->zoneOffset here would add it twice.
void CDiskDlg::SetRange(int64_t start, int64_t end)
{
    rangeStart_->setDateTime(ShownTime(start, 0));
    rangeEnd_->setDateTime(ShownTime(end, 0));
}

// The result is in shown time, like the pickers. Backup, RawBackup and Search pass it through
// CardTimeOfShown before they compare it with record times.
int64_t CDiskDlg::RangeStart() const
{
    return rangeStart_->dateTime().toSecsSinceEpoch();
}

int64_t CDiskDlg::RangeEnd() const
{
    return rangeEnd_->dateTime().toSecsSinceEpoch();
}

void CDiskDlg::SetBackupFormat(int format)
{
    format_->setCurrentIndex(format);
}

void CDiskDlg::SetBackupFolder(const QString& folder)
{
    backupPath_->setText(folder);
}

void CDiskDlg::OnFormatChanged(int format)
{
    if (format != kRawFormat) {
        audio_->setEnabled(true);
    } else {
        // Backup reads the check mark even while the box is disabled, so a raw backup asks for
        // audio. The mark also stays set when the user goes back to AVI.
        audio_->setChecked(true);
        audio_->setEnabled(false);
    }
}

void CDiskDlg::ChooseBackupFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, TranslateText("Selete a folder..."),
                                                             backupPath_->text());
    // Cancelling gives an empty string; the folder in use and the stored setting then stay as they
    // were.
    if (folder.isEmpty())
        return;
    backupPath_->setText(folder);
    WriteConfigString("Config", "BackupPath", folder);
}

QString CDiskDlg::Backup()
{
    const QString folder = backupPath_->text();
    const int format = format_->currentIndex();
    if (folder.isEmpty() || format < 0)
        return {};
    // The zone and the audio choice are handed to the controller before either kind of export
    // starts.
    DvxCtrl_SetTimeZone(main_->Ctrl(), int(main_->zoneOffset));
    DvxCtrl_SetExportAudio(main_->Ctrl(), 0, 1, audio_->isChecked() ? 1 : 0);
    const QString path = QDir(folder).filePath(QDateTime::currentDateTime().toString("yyyy-MM-dd-HH-mm-ss") +
                                               (format == kAviFormat ? ".avi" : ".sd"));
    QString started;
    if (format == kAviFormat) {
        const QList<QTreeWidgetItem*> sel = list_->selectedItems();
        // AVI export works on one record: the first selected row, whose position in the list is
        // also its index in items_. With no row selected nothing starts and the returned path
        // stays empty.
        const int row = sel.isEmpty() ? -1 : list_->indexOfTopLevelItem(sel.front());
        if (row >= 0 && row < items_.size()) {
            const RecordItem& it = items_[row];
            const int64_t start = CardTimeOfShown(RangeStart(), main_->zoneOffset);
            const int64_t end = CardTimeOfShown(RangeEnd(), main_->zoneOffset);
            // The range may touch the record's ends but not pass them: for a record from 1000 to
            // 1600, 1000 to 1600 is accepted, while 990 to 1200 or 1500 to 1601 is refused.
            if (start < it.start || end > it.end) {
                Report("Backup cannot across one-record-item");
            } else if (OutputFolderReady(path)) {
                // Playback stops only after the range and the folder have passed, so a refusal up
                // to here leaves it running.
                main_->StopPlay();
                if (DvxCtrl_ExportRange(main_->Ctrl(), path.toUtf8().constData(), it.first, it.entry, start, end)) {
                    SetBackupRunning(true);
                    started = path;
                } else {
                    Report("Please select valid time");
                }
            }
        }
    } else if (RawBackup(path)) {
        started = path;
    }
    progress_->setValue(0);
    return started;
}

bool CDiskDlg::OutputFolderReady(const QString& path)
{
    // The path names the file to be written, so its parent folder is what gets made and tested.
    // mkpath also succeeds when the folder already exists.
    const QString folder = QFileInfo(path).absolutePath();
    if (QDir().mkpath(folder) && QFileInfo(folder).isWritable())
        return true;
    ShowText(TranslateText("Backup") + " \"" + path + "\" " + TranslateText("Failed!"));
    return false;
}

// Collects the blocks of the range across records, then exports them in one call. It also sets
// rawStart_ and rawEnd_, which UpdateBackupProgress needs to place the current block.
bool CDiskDlg::RawBackup(const QString& path)
{
    std::vector<const CardBlock*> taken;
    const int64_t start = CardTimeOfShown(RangeStart(), main_->zoneOffset);
    const int64_t end = CardTimeOfShown(RangeEnd(), main_->zoneOffset);
    // A ".sd" holds kSdMaxBlocks blocks: a range of more is refused whole.
    if (!GatherRawBlocks(items_, blocks_, start, end, kSdMaxBlocks, &taken, &rawStart_, &rawEnd_) ||
        taken.empty()) {
        Report("Please select valid time, and check some items");
        return false;
    }
    if (!OutputFolderReady(path))
        return false;
    main_->StopPlay();
    if (!DvxCtrl_ExportRecords(main_->Ctrl(), path.toUtf8().constData(), taken.data(), int(taken.size()))) {
        Report("Please select valid time, and check some items");
        return false;
    }
    SetBackupRunning(true);
    return true;
}

// A raw backup is measured by the block counter of the source and ignores t; an AVI backup is
// measured by t against the pickers.
void CDiskDlg::UpdateBackupProgress(int64_t t)
{
    if (format_->currentIndex() == kRawFormat) {
        // Both ends at zero mean there is no block range to measure against, so the bar is left
        // alone.
        if (rawStart_ == 0 && rawEnd_ == 0)
            return;
        CardChunkRecord info{};
        DvxCtrl_GetSourceInfo(main_->Ctrl(), &info);
        progress_->setValue(RangePercent(info.counter, rawStart_, rawEnd_));
        return;
    }
    // t is card time and the pickers hold shown time, so it is converted first. A time outside the
    // range does not move the bar: with 1000 to 1200, 990 is ignored.
    const int64_t e = ShownTimeOf(t, main_->zoneOffset);
    if (RangeStart() <= e && e <= RangeEnd())
        progress_->setValue(RangePercent(e, RangeStart(), RangeEnd()));
}

void CDiskDlg::OnMessage(int id)
{
    if (id == kDvxChunk && page_ == kBackup && main_->backupRunning) {
        CardChunkRecord info{};
        // This end message counts only once main_->backupRunning is already false. The button
        // still being disabled tells that a backup was what ended, and not ordinary playback.
        if (DvxCtrl_GetSourceInfo(main_->Ctrl(), &info))
            UpdateBackupProgress(RecordTime(info.time));
    } else if (id == kDvxEnd && !main_->backupRunning && !backupBtn_->isEnabled()) {
        SetBackupRunning(false);
    }
}

void CDiskDlg::SetBackupRunning(bool running)
{
    main_->backupRunning = running;
    backupBtn_->setEnabled(!running);
    // The casts give the braced list one element type, which the loop needs to deduce it.
    for (QWidget* w : {static_cast<QWidget*>(removable_), static_cast<QWidget*>(local_),
                       static_cast<QWidget*>(backupFile_), static_cast<QWidget*>(browse_),
                       static_cast<QWidget*>(search_)})
        w->setEnabled(!running);
    for (QAbstractButton* b : sources_->buttons())
        b->setEnabled(!running);
    // The loops above enabled every source control alike, so the current mode is applied again
    // afterwards.
    if (!running)
        SetMode(mode_);
}

void CDiskDlg::Search()
{
    if (main_->backupRunning)
        return;
    CloseSource();
    // Kept so that the pickers can be set back to the searched range after each file that does not
    // match.
    const int64_t shownStart = RangeStart(), shownEnd = RangeEnd();
    const int64_t start = CardTimeOfShown(shownStart, main_->zoneOffset);
    const QDir dir(backupPath_->text());
    // Backup names its files yyyy-MM-dd-HH-mm-ss, so name order is also the order they were made
    // in; the first match ends the search.
    for (const QString& name : dir.entryList({"*.sd"}, QDir::Files, QDir::Name)) {
        const QString file = dir.filePath(name);
        DvxCtrl_Open(main_->Ctrl(), file.toUtf8().constData());
        if (DvxCtrl_LoadRecordList(main_->Ctrl()) != nullptr) {
            BuildRecordList();
            // The test spans from the first record's start to the last one's end, gaps included:
            // records 1000 to 1100 and 1900 to 2000 match a start of 1500. The end of the range is
            // not compared.
            if (!items_.isEmpty() && items_.front().start <= start && items_.back().end >= start) {
                main_->sourcePath = file;
                backupFile_->setText(file);
                SetMode(kBackupFile);
                return;
            }
        }
        CloseSource();
        SetRange(shownStart, shownEnd);
    }
}
