// The disk dialog: chooses the source the player plays (a removable card, a
// local drive or a ".sd" backup), fills the record list it shares with the
// main dialog, and backs a time range up as a ".sd" file or as AVI files.
// A modeless pop-up of the main dialog with two pages: Playback and Backup.
#pragma once

#include <QDialog>
#include <QVector>

#include <cstdint>
#include <functional>
#include <vector>

#include "CardRecords.h"
#include "RecordItem.h"

class CLabel;
class CMainDlg;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QWidget;

class CDiskDlg : public QDialog {
    Q_OBJECT
public:
    enum Page { kPlayback = 0, kBackup = 1 };
    enum Mode { kRemovable = 0, kBackupFile = 1, kLocalDisk = 2 };
    enum Format { kRawFormat = 0, kAviFormat = 1 };

    explicit CDiskDlg(CMainDlg* main);

    void ShowPage(int page);
    int CurrentPage() const { return page_; }
    void FillDriveLists();
    void SetMode(int mode);
    int SourceMode() const { return mode_; }
    // Opens a drive (a removable card by its mount point, or a drive path);
    // false with empty lists when it is not a drive or the gate refuses.
    // A drive without a card layout is reported unless quiet (AutoPlay).
    bool OpenSource(const QString& path, bool quiet = false);
    // Opens a ".sd" backup as the Browse button does.
    bool OpenBackupFile(const QString& path);
    void BuildRecordList();
    const QVector<RecordItem>& Items() const { return items_; }
    // The backup range, as shown (zone offset added).
    void SetRange(int64_t start, int64_t end);
    int64_t RangeStart() const;
    int64_t RangeEnd() const;
    void SetBackupFormat(int format);
    void SetBackupFolder(const QString& folder);
    // The Backup button; the path written (empty when none started).
    QString Backup();
    bool RawBackup(const QString& path);
    void UpdateBackupProgress(int64_t t);
    void Search();

    // Its drive number; -1 when the path is neither a drive nor a mounted
    // volume of one.
    static int SourceDriveNumber(const QString& path);

    QTreeWidget* RecordListCtrl() const { return list_; }
    QComboBox* RemovableList() const { return removable_; }
    QComboBox* LocalList() const { return local_; }
    QLineEdit* BackupFileField() const { return backupFile_; }
    QProgressBar* Progress() const { return progress_; }
    QPushButton* BackupButton() const { return backupBtn_; }
    QCheckBox* IncludeAudio() const { return audio_; }

    // Tests see what a message box would show.
    std::function<void(const QString&)> report;

private:
    void Report(const QString& key);
    void ShowText(const QString& text);
    void ReportNoCard(const QString& path);
    // The zone a card's settings give (settings: they read whole).
    int64_t ZoneOf(const CardSettingsRecord& s, bool settings) const;
    // The zone of a backup without settings: that of the card it was made
    // from when this session opened that card (its identity record in the
    // backup names it), else the default zone.
    int64_t ZoneOfCard(const CardDiskInfoRecord* identity);
    // Why a drive gave no records: no identity records, one of them damaged,
    // or two that disagree, and what mends it.
    void ReportUnreadableCard(const QString& path, int drive);
    // Says where the data of a cut source ends.
    void ReportDataEnd(const QString& path);
    // The backup's folder exists or was made, and takes files; else the
    // failure is shown.
    bool OutputFolderReady(const QString& path);
    void CloseSource();
    // What the dialog showed of a source the main dialog closed.
    void ForgetSource();
    // The Backup button and the source choice are disabled while a backup runs.
    void SetBackupRunning(bool running);
    void AddRow(int n, const RecordItem& it);
    // The rows' and the pickers' times again, in the zone now in force.
    void ShowRecordTimes();
    void OnSelectionChanged();
    void OnDoubleClick(int row);
    void OnMessage(int id);
    void OnDriveChosen(QComboBox* list);
    void OnFormatChanged(int format);
    void ChooseBackupFolder();
    void Browse();

    CMainDlg* main_;
    QComboBox* removable_ = nullptr;
    QComboBox* local_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QLineEdit* backupFile_ = nullptr;
    QPushButton* browse_ = nullptr;
    QButtonGroup* sources_ = nullptr;
    QPushButton* backupBtn_ = nullptr;
    CLabel* setting_ = nullptr;
    QComboBox* format_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QDateTimeEdit* rangeStart_ = nullptr;
    QDateTimeEdit* rangeEnd_ = nullptr;
    QLineEdit* backupPath_ = nullptr;
    QCheckBox* audio_ = nullptr;
    QPushButton* search_ = nullptr;
    QWidget* backupPanel_ = nullptr;
    int page_ = kPlayback;
    int mode_ = kLocalDisk;
    uint32_t rawStart_ = 0;
    uint32_t rawEnd_ = 0;
    std::vector<const CardBlock*> blocks_;
    QVector<RecordItem> items_;
    // The cards opened in this session and their zones; the open card's
    // entry follows the zone in force when a backup is opened.
    struct KnownCard {
        CardDiskInfoRecord identity;
        int64_t zone;
    };
    std::vector<KnownCard> knownCards_;
    int openCard_ = -1;  // index in knownCards_ of the card open, or -1
};
