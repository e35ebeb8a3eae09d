/*
 * Lets the user pick a source of recordings (a drive or a *.sd backup file), lists its records and
 * holds the panel with the backup settings. OpenSource and OpenBackupFile both stop playback,
 * settle units and time zone, point the controller at the source and end in BuildRecordList, which
 * fills blocks_, items_ and the tree and passes the items to the main dialog. A tree row is
 * therefore also the index into items_ and the main dialog's list. The main dialog calls back
 * through hooks and signals. Times are stored unshifted and get main_->zoneOffset only when shown,
 * so the zone must be set before rows are built.
 */
#include "CDiskDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "AppConfig.h"
#include "CLabel.h"
#include "CardBackup.h"
#include "CMainDlg.h"
#include "CardDisk.h"
#include "CardRecords.h"
#include "CardTime.h"
#include "CheckRawDataImage.h"
#include "DriveChoices.h"
#include "DriveMounts.h"
#include "DvxCtrl.h"
#include "InterfaceScale.h"
#include "ListColumns.h"
#include "PasswordGate.h"
#include "RecordList.h"
#include "StoDrive.h"
#include "TimeZoneTable.h"

namespace {

const char* kTimeFormat = "yyyy-MM-dd HH:mm:ss";

// The same card: the identity a format gives it (its format id, when it
// was formatted and its size).
bool SameCard(const CardDiskInfoRecord& a, const CardDiskInfoRecord& b)
{
    // All three must agree; formatting a card again changes its identity, and it then counts as
    // another card in knownCards_.
    return a.formatId == b.formatId && a.blockCount == b.blockCount &&
           std::memcmp(&a.formatted, &b.formatted, sizeof a.formatted) == 0;
}

// In seconds, 50400: the widest offset either side of zero that ZoneOf accepts from a card's own
// settings.
constexpr int64_t kMaxZoneOffset = 14 * 3600;
// Least widths of "ID", "RECORD TIME", "EVENT TYPE", "TIME END" and
// "Total Times"; wider where the text needs it.
const QVector<int> kColumnWidths = {35, 120, 120, 120, 70};

// Hours are not wrapped into days: 3725 seconds give "01:02:05" and 90000 give "25:00:00".
QString LengthText(int64_t seconds)
{
    return QString::asprintf("%02lld:%02d:%02d", static_cast<long long>(seconds / 3600), int(seconds / 60 % 60),
                             int(seconds % 60));
}

// A drive list refilled each time it drops down.
class CDriveList : public QComboBox {
public:
    CDriveList(QWidget* parent, std::function<void()> refill) : QComboBox(parent), refill_(std::move(refill)) {}

protected:
    void showPopup() override
    {
        // The refill has to come before the base call, or the popup would open with the old
        // drives. FillDriveLists empties both lists, so dropping down one also clears the choice
        // in the other.
        refill_();
        QComboBox::showPopup();
    }

private:
    std::function<void()> refill_;
};

}  // namespace

CDiskDlg::CDiskDlg(CMainDlg* main) : QDialog(main, Qt::Dialog), main_(main)
{
    setWindowTitle(TranslateText("Playback"));

    auto* removableRadio = new QRadioButton(TranslateText("Removable Storage"), this);
    auto* fileRadio = new QRadioButton(TranslateText("Backup File"), this);
    auto* localRadio = new QRadioButton(TranslateText("Local Disk"), this);
    sources_ = new QButtonGroup(this);
    // The button ids are the mode values themselves, so idClicked can feed SetMode directly.
    sources_->addButton(removableRadio, kRemovable);
    sources_->addButton(fileRadio, kBackupFile);
    sources_->addButton(localRadio, kLocalDisk);
    removable_ = new CDriveList(this, [this] { FillDriveLists(); });
    local_ = new CDriveList(this, [this] { FillDriveLists(); });
    backupFile_ = new QLineEdit(this);
    browse_ = new QPushButton(TranslateText("Browse"), this);
    removable_->setMinimumWidth(220);
    local_->setMinimumWidth(220);

    list_ = new QTreeWidget(this);
    list_->setColumnCount(5);
    list_->setHeaderLabels({TranslateText("ID"), TranslateText("RECORD TIME"), TranslateText("EVENT TYPE"),
                            TranslateText("TIME END"), TranslateText("Total Times")});
    FitListColumns(list_, kColumnWidths);
    list_->setRootIsDecorated(false);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    QPalette pal = list_->palette();
    pal.setColor(QPalette::Text, QColor(128, 0, 0));
    list_->setPalette(pal);
    list_->setMinimumSize(700, 300);

    auto* sourceBox = new QGridLayout;
    sourceBox->addWidget(removableRadio, 0, 0);
    sourceBox->addWidget(removable_, 0, 1, 1, 2);
    sourceBox->addWidget(localRadio, 1, 0);
    sourceBox->addWidget(local_, 1, 1, 1, 2);
    sourceBox->addWidget(fileRadio, 2, 0);
    sourceBox->addWidget(backupFile_, 2, 1);
    sourceBox->addWidget(browse_, 2, 2);
    auto* playback = new QVBoxLayout;
    playback->addLayout(sourceBox);
    playback->addWidget(list_, 1);

    backupPanel_ = new QWidget(this);
    setting_ = new CLabel(backupPanel_);
    setting_->SetText(TranslateText("Setting"));
    setting_->SetFontName("Arial").SetFontSize(13).SetTextColor(0xFFFFFF).SetTransparent(true).SetFontBold(true);
    setting_->setMinimumHeight(24);
    format_ = new QComboBox(backupPanel_);
    format_->addItem(TranslateText("RAW Backup File(*.sd)"));
    format_->addItem(TranslateText("AVI Backup File(*.avi)"));
    audio_ = new QCheckBox(TranslateText("Include Audio"), backupPanel_);
    audio_->setChecked(true);
    // The box is checked and locked at the start, and hidden unless "ShowIncludeAudio" is nonzero;
    // a hidden box still keeps its checked state.
    audio_->setEnabled(false);
    audio_->setVisible(ReadConfigInt("ShowIncludeAudio", 0) != 0);
    rangeStart_ = new QDateTimeEdit(backupPanel_);
    rangeEnd_ = new QDateTimeEdit(backupPanel_);
    for (QDateTimeEdit* e : {rangeStart_, rangeEnd_}) {
        e->setDisplayFormat(kTimeFormat);
        e->setTimeSpec(Qt::UTC);  // the shown card time, not this computer's
        e->setCalendarPopup(true);
    }
    backupPath_ = new QLineEdit(ReadConfigString("BackupPath", QDir::homePath() + "/RevovAvi"), backupPanel_);
    auto* pathBtn = new QPushButton(TranslateText("Backup Path"), backupPanel_);
    progress_ = new QProgressBar(backupPanel_);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    search_ = new QPushButton(TranslateText("Search"), backupPanel_);
    search_->setVisible(ReadConfigInt("ShowSearch", 0) != 0);
    backupBtn_ = new QPushButton(TranslateText("Backup"), backupPanel_);

    auto* backup = new QGridLayout(backupPanel_);
    backup->addWidget(setting_, 0, 0, 1, 2);
    backup->addWidget(new QLabel(TranslateText("Backup Format"), backupPanel_), 1, 0);
    backup->addWidget(format_, 1, 1);
    backup->addWidget(audio_, 2, 1);
    backup->addWidget(new QLabel(TranslateText("Record Start Time"), backupPanel_), 3, 0);
    backup->addWidget(rangeStart_, 3, 1);
    backup->addWidget(new QLabel(TranslateText("Record End Time"), backupPanel_), 4, 0);
    backup->addWidget(rangeEnd_, 4, 1);
    backup->addWidget(backupPath_, 5, 0, 1, 2);
    backup->addWidget(pathBtn, 6, 0);
    backup->addWidget(search_, 6, 1);
    backup->addWidget(progress_, 7, 0, 1, 2);
    backup->addWidget(backupBtn_, 8, 0, 1, 2);
    backup->setRowStretch(9, 1);
    backupPanel_->setStyleSheet("QWidget#backupPanel { background: rgb(40, 56, 80); }"
                                "QWidget#backupPanel QLabel, QCheckBox { color: white; }");
    // The style sheet selects the panel by this name, and a plain QWidget paints a style sheet
    // background only with the attribute set below.
    backupPanel_->setObjectName("backupPanel");
    backupPanel_->setAttribute(Qt::WA_StyledBackground);
    backupPanel_->hide();

    auto* all = new QHBoxLayout(this);
    all->addLayout(playback, 1);
    all->addWidget(backupPanel_);
    // The dialog takes its size from its contents, so it grows and shrinks by itself when ShowPage
    // shows or hides the backup panel.
    all->setSizeConstraint(QLayout::SetFixedSize);

    connect(sources_, &QButtonGroup::idClicked, this, &CDiskDlg::SetMode);
    // activated fires only for a choice the user makes. The setCurrentIndex calls in
    // FillDriveLists and in the openSource hook therefore do not open a source a second time.
    connect(removable_, qOverload<int>(&QComboBox::activated), this, [this] { OnDriveChosen(removable_); });
    connect(local_, qOverload<int>(&QComboBox::activated), this, [this] { OnDriveChosen(local_); });
    connect(browse_, &QPushButton::clicked, this, &CDiskDlg::Browse);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &CDiskDlg::OnSelectionChanged);
    connect(list_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* it) { OnDoubleClick(list_->indexOfTopLevelItem(it)); });
    connect(format_, qOverload<int>(&QComboBox::currentIndexChanged), this, &CDiskDlg::OnFormatChanged);
    connect(pathBtn, &QPushButton::clicked, this, &CDiskDlg::ChooseBackupFolder);
    connect(backupBtn_, &QPushButton::clicked, this, [this] { Backup(); });
    connect(search_, &QPushButton::clicked, this, &CDiskDlg::Search);
    connect(main_, &CMainDlg::messageHandled, this, &CDiskDlg::OnMessage);
    // Rows already listed follow a change of zone without the card being read again.
    connect(main_, &CMainDlg::zoneChanged, this, &CDiskDlg::ShowRecordTimes);
    // The main dialog reaches this one through its hooks; its AutoPlay tries
    // the removable list's cards in turn.
    main_->diskPage = [this](int page) {
        // A negative page only hides the dialog; page_ keeps its value, so it still tells which
        // page was shown last.
        if (page < 0)
            hide();
        else
            ShowPage(page);
    };
    main_->localDriveText = [this] { return local_->currentText(); };
    main_->removableSource = [this] { return mode_ == kRemovable; };
    main_->sourceClosed = [this] { ForgetSource(); };
    // Read from the edit at the moment of the call, so a path typed by hand counts without being
    // confirmed.
    main_->backupDestination = [this] { return backupPath_->text(); };
    // The rows returned are positions in the list just refilled. They are good for openSource only
    // until the next refill, which may order or count the drives differently.
    main_->removableDrives = [this] {
        FillDriveLists();
        QVector<int> rows;
        for (int i = 0; i < removable_->count(); ++i)
            rows << i;
        return rows;
    };
    main_->openSource = [this](int row) {
        removable_->setCurrentIndex(row);
        // Quiet, so that trying several cards in turn does not stop at a message for each one that
        // cannot be opened.
        return OpenSource(removable_->itemText(row), true);
    };

    localRadio->setChecked(true);
    // Checking the radio button from code does not emit idClicked, so the mode has to be set by an
    // explicit call.
    SetMode(kLocalDisk);
    FillDriveLists();
    FollowInterfaceScale(this);
}

void CDiskDlg::Report(const QString& key)
{
    ShowText(TranslateText(key));
}

// Takes text that is ready to show, while Report takes a key and translates it first. A report
// hook, when set, replaces the message box, which would otherwise block until it is closed.
void CDiskDlg::ShowText(const QString& text)
{
    if (report)
        report(text);
    else
        QMessageBox::information(this, QString(), text);
}

void CDiskDlg::ShowPage(int page)
{
    // Asking for the page already on screen closes it, so one button can open and close the
    // dialog. Asking for the other page keeps the dialog open and only switches the panel.
    if (page == page_ && isVisible()) {
        hide();
        return;
    }
    setWindowTitle(TranslateText(page == kBackup ? "Backup" : "Playback"));
    backupPanel_->setVisible(page == kBackup);
    page_ = page;
    show();
    // Brings the main dialog's current record into view. Selecting it also runs
    // OnSelectionChanged, which moves the backup range to that record; with no current record (a
    // negative index) selection and range stay as they were.
    const int current = main_->FindCurrentItem();
    if (current >= 0 && current < list_->topLevelItemCount()) {
        list_->setFocus();
        list_->setCurrentItem(list_->topLevelItem(current));
        list_->scrollToItem(list_->topLevelItem(current));
    }
}

// Switches which source controls can be used; it neither opens nor closes a source. The button is
// checked here too, for calls that do not come from a click.
void CDiskDlg::SetMode(int mode)
{
    mode_ = mode;
    if (QAbstractButton* b = sources_->button(mode))
        b->setChecked(true);
    removable_->setEnabled(mode == kRemovable);
    backupFile_->setEnabled(mode == kBackupFile);
    browse_->setEnabled(mode == kBackupFile);
    local_->setEnabled(mode == kLocalDisk);
}

void CDiskDlg::FillDriveLists()
{
    removable_->clear();
    local_->clear();
    const DriveChoices choices = ListDriveChoices();
    for (const std::string& s : choices.removable)
        removable_->addItem(QString::fromStdString(s));
    for (const std::string& s : choices.local)
        local_->addItem(QString::fromStdString(s));
    // A combo box selects the first item added to it when empty. Resetting to -1 makes currentText
    // empty, which OnDriveChosen takes as no device chosen, so no drive looks picked before the
    // user picks one.
    removable_->setCurrentIndex(-1);
    local_->setCurrentIndex(-1);
}

// Tries the path as a drive name first, then as a place on a mounted volume, whose device gives
// the number. An empty path, or one that fits neither, gives -1.
int CDiskDlg::SourceDriveNumber(const QString& path)
{
    const std::string p = path.toStdString();
    if (p.empty())
        return -1;
    const int n = DriveNumberOf(p);
    if (n >= 0)
        return n;
    MountEntry e;
    return VolumeOfPath(p, &e) ? DriveNumberOf(e.device) : -1;
}

void CDiskDlg::OnDriveChosen(QComboBox* list)
{
    const QString text = list->currentText();
    if (text.isEmpty()) {
        Report("Please Select a Device");
        return;
    }
    OpenSource(text);
}

void CDiskDlg::ReportNoCard(const QString& path)
{
    ShowText("\"" + path + "\" " + TranslateText("holds no card layout"));
}

// Silent unless the controller found the data cut short. The end time is added only when there is
// one that converts; otherwise t is -1 and the message names the byte offset alone.
void CDiskDlg::ReportDataEnd(const QString& path)
{
    const CardDataEnd end = DvxCtrl_GetDataEnd(main_->Ctrl());
    if (!end.cut)
        return;
    QString text = "\"" + path + "\" " + TranslateText("is cut at byte") + " " + QString::number(end.offset);
    const int64_t t = end.hasTime ? RecordTime(end.time) : -1;
    if (t >= 0)
        text += ": " + TranslateText("its data ends at") + " " + ShownTimeText(t, main_->zoneOffset);
    ShowText(text);
}

// Returns true once the card has passed its gate and was handed to the controller, even if its
// list turns out empty. With quiet set, the messages about a missing path, an unreadable card or
// cut data are left out.
bool CDiskDlg::OpenSource(const QString& path, bool quiet)
{
    // A running backup reads the source: it is not cut short.
    if (main_->backupRunning)
        return false;
    main_->StopPlay();
    items_.clear();
    blocks_.clear();
    list_->clear();
    main_->SetRecordList({});
    main_->sourcePath = path;
    // Stays -1 until the gate is passed, so after any failed return below no drive counts as open,
    // although sourcePath already names the path that was tried.
    main_->currentDrive = -1;
    // A listed image file (or device) that is not there: nothing to read.
    if (!path.isEmpty() && DriveNumberOf(path.toStdString()) >= 0 && !QFileInfo::exists(path)) {
        if (!quiet)
            ShowText("\"" + path + "\" " +
                     TranslateText("does not exist: it cannot be opened; check the file's name and folder"));
        return false;
    }
    const int drive = SourceDriveNumber(path);
    if (drive < 0)
        return false;
    CardSettingsRecord& s = main_->CardSettings();
    bool settings = false;
    // The gate fills the main dialog's own settings record and reports separately whether settings
    // were found. A card can pass without any; the magic is then cleared so the record does not
    // pass for one that was read.
    const bool passed = GateCard(drive, &s, this, &settings);
    if (!settings)
        s.magic = 0;
    if (!passed) {
        main_->gatePassed = false;
        main_->SettleUnits(false);  // a refused card sets nothing
        return false;
    }
    main_->gatePassed = true;
    main_->currentDrive = drive;
    main_->SettleUnits(settings);
    // Must come before BuildRecordList, because AddRow formats its times with the main dialog's
    // offset.
    main_->SetZoneOffset(ZoneOf(s, settings));
    openCard_ = -1;
    CardDiskInfoRecord identity{};
    // Remembers the zone under the card's identity, so that a backup without settings of its own
    // can later be shown in the zone of the card it came from (see ZoneOfCard). A card opened
    // again updates its entry instead of adding one.
    if (ReadDiskInfoPair(drive, &identity)) {
        const int64_t zone = main_->zoneOffset;
        auto same = std::find_if(knownCards_.begin(), knownCards_.end(),
                                 [&](const KnownCard& k) { return SameCard(k.identity, identity); });
        if (same == knownCards_.end())
            same = knownCards_.insert(knownCards_.end(), KnownCard{identity, zone});
        same->zone = zone;
        // Kept as an index, since an iterator would no longer be valid once the vector grows.
        openCard_ = int(same - knownCards_.begin());
    }
    char url[32];
    std::snprintf(url, sizeof url, "tvn2://%d", drive);
    DvxCtrl_Open(main_->Ctrl(), url);
    if (DvxCtrl_LoadRecordList(main_->Ctrl()) != nullptr && ReadFrontSound(drive) == false) {
        // A front read as unsound (an unreadable one is left alone): a repair
        // takes the drive for itself, so the controller lets go of it while
        // the question is asked, then reads the card again.
        DvxCtrl_Open(main_->Ctrl(), nullptr);
        CheckRawDataImage(this, path, drive, true);
        DvxCtrl_Open(main_->Ctrl(), url);
        DvxCtrl_LoadRecordList(main_->Ctrl());
    }
    BuildRecordList();
    CardDiskInfoRecord info{};
    // An empty list alone is no error, as a card may hold no recordings. Only when the two
    // identity records cannot be read as a matching pair either is the card reported as
    // unreadable.
    if (!quiet && items_.isEmpty() && !ReadDiskInfoPair(drive, &info))
        ReportUnreadableCard(path, drive);
    else if (!quiet)
        ReportDataEnd(path);
    return true;
}

// Gives the zone remembered for this card, or the default zone when there is no identity or the
// card was not opened earlier.
int64_t CDiskDlg::ZoneOfCard(const CardDiskInfoRecord* identity)
{
    if (identity != nullptr)
        for (const KnownCard& k : knownCards_)
            if (SameCard(k.identity, *identity))
                return k.zone;
    return main_->DefaultZoneOffset();
}

int64_t CDiskDlg::ZoneOf(const CardSettingsRecord& s, bool settings) const
{
    // The card's own offset when it is set and lies within a day's zones,
    // else its zone group's (none for a group past the table); a card
    // without settings takes the default zone.
    const int64_t own = static_cast<int64_t>(s.zoneOffset) - 43200;
    if (!settings)
        return main_->DefaultZoneOffset();
    // The stored value is biased by 43200 seconds: 72000 means 28800, eight hours, and 43200 means
    // zero. It counts only if the first digit field is nonzero; a result beyond 50400 either way
    // falls through to the zone group.
    if (s.digits[0] != 0 && own >= -kMaxZoneOffset && own <= kMaxZoneOffset)
        return own;
    return ZoneGroupOffset(main_->TimeZones(), s.zoneIndex);
}

// To be called only after ReadDiskInfoPair has failed: two records that read well one by one are
// then known to disagree, which is what the first message says. Reading them separately tells that
// case from one damaged record and from none at all.
void CDiskDlg::ReportUnreadableCard(const QString& path, int drive)
{
    // The record index and the settings count only under the format id both
    // identity records carry: without it nothing of the card can be read.
    const QString nothing = TranslateText("neither its record list nor its settings can be read");
    CStoDrive d;
    CardDiskInfoRecord first{}, second{};
    const bool open = d.OpenDrive(drive, false);
    const bool ok1 = open && ReadDiskInfoRecord(d, &first, kCardDiskInfo1);
    const bool ok2 = open && ReadDiskInfoRecord(d, &second, kCardDiskInfo2);
    const QString mend = TranslateText("formatting it again mends that, and clears its recordings");
    QString text = "\"" + path + "\" ";
    if (ok1 && ok2)
        text += TranslateText("is a card whose two identity records disagree") +
                QString(" (%1, %2): ").arg(first.formatId).arg(second.formatId) + nothing + "; " + mend;
    else if (ok1 || ok2)
        text += TranslateText("is a card with one of its two identity records damaged") + ": " + nothing + "; " + mend;
    else
        text += TranslateText("holds no card layout") + ": " + TranslateText("it has not been formatted as a card") +
                "; " + TranslateText("formatting it makes it one");
    ShowText(text);
}

// Unlike OpenSource, returns true only if the file yielded at least one record.
bool CDiskDlg::OpenBackupFile(const QString& path)
{
    if (path.isEmpty() || main_->backupRunning)
        return false;
    main_->StopPlay();
    // the zone the open card has now (it may have been set meanwhile)
    if (openCard_ >= 0 && main_->currentDrive >= 0)
        knownCards_[size_t(openCard_)].zone = main_->zoneOffset;
    openCard_ = -1;
    main_->currentDrive = -1;
    CardSettingsRecord& s = main_->CardSettings();
    // The zone group and the speed unit are carried across the reset of the settings record, so
    // opening a file does not lose them.
    const uint32_t zone = s.zoneIndex, unit = s.speedUnit;
    InitSettingsRecord(&s, 0);
    s.zoneIndex = zone;
    s.speedUnit = unit;
    // A backup keeps the zone of the card it was made from, in the card's
    // settings it carries; without them (older backups) that card's when
    // known, else the default zone. The units are "SetEDR_Speed"'s.
    CardSettingsRecord card{};
    CardDiskInfoRecord identity{};
    CStoDrive file;
    const bool open = file.OpenFile(path.toStdString(), false);
    const bool settings = open && ReadBackupSettings(file, &card);
    // The identity is read only when the file carries no settings, as it serves just to look up
    // the zone of a known card.
    const bool named = open && !settings && ReadDiskInfoRecord(file, &identity, kSdDiskInfo);
    // This handle is closed before the controller opens the same path.
    file.Close();
    main_->SettleUnits(false);
    // Settings in the file win, then the remembered zone of the card it names, then the default
    // zone, which ZoneOfCard returns for a null identity.
    main_->SetZoneOffset(settings ? ZoneOf(card, true) : ZoneOfCard(named ? &identity : nullptr));
    main_->sourcePath = path;
    DvxCtrl_Open(main_->Ctrl(), path.toUtf8().constData());
    backupFile_->setText(path);
    BuildRecordList();
    if (items_.isEmpty())
        ReportNoCard(path);  // a backup always holds a block
    else
        ReportDataEnd(path);
    return !items_.isEmpty();
}

void CDiskDlg::Browse()
{
    const QString path = QFileDialog::getOpenFileName(this, QString(), backupFile_->text(),
                                                      TranslateText("RAW Backup File(*.sd)") + " (*.sd)");
    // A cancelled file dialog gives an empty path and leaves the present source open.
    if (!path.isEmpty())
        OpenBackupFile(path);
}

void CDiskDlg::BuildRecordList()
{
    list_->clear();
    items_.clear();
    blocks_.clear();
    // The controller hands out the blocks as a chain: the first from the load, each next one by
    // passing in the one before, until null.
    for (const CardBlock* b = DvxCtrl_LoadRecordList(main_->Ctrl()); b; b = DvxCtrl_FindRecord(main_->Ctrl(), b))
        blocks_.push_back(b);
    items_ = BuildRecordItems(blocks_);
    for (int n = 0; n < items_.size(); ++n)
        AddRow(n, items_[n]);
    // Tree and main dialog get the same items in the same order, which OnDoubleClick and ShowPage
    // rely on when they use a row as a record index.
    main_->SetRecordList(items_);
    FitListColumns(list_, kColumnWidths);
    // Selecting the first row runs OnSelectionChanged, which reads items_, so items_ must be
    // filled by now. With an empty list the range keeps its old values.
    if (list_->topLevelItemCount() > 0)
        list_->setCurrentItem(list_->topLevelItem(0));
    progress_->setValue(0);
}

// Shows the record number counted from 1, so n = 0 is listed as "1". The length is a difference of
// two stored times and needs no zone.
void CDiskDlg::AddRow(int n, const RecordItem& it)
{
    const int64_t zone = main_->zoneOffset;
    auto* row = new QTreeWidgetItem({QString::number(n + 1), ShownTimeText(it.start, zone), TranslateText(it.type),
                                     ShownTimeText(it.end, zone), LengthText(it.end - it.start)});
    list_->addTopLevelItem(row);
}

void CDiskDlg::ShowRecordTimes()
{
    const int64_t zone = main_->zoneOffset;
    // Only columns 1 and 3 depend on the zone. The double bound keeps to rows that have both an
    // item and a tree row.
    for (int n = 0; n < items_.size() && n < list_->topLevelItemCount(); ++n) {
        QTreeWidgetItem* row = list_->topLevelItem(n);
        row->setText(1, ShownTimeText(items_[n].start, zone));
        row->setText(3, ShownTimeText(items_[n].end, zone));
    }
    FitListColumns(list_, kColumnWidths);
    // The selection itself has not changed, so no signal comes; the call shifts the backup range
    // to the new zone, replacing any range set by hand.
    OnSelectionChanged();
}

void CDiskDlg::OnSelectionChanged()
{
    const QList<QTreeWidgetItem*> sel = list_->selectedItems();
    // Clearing the list ends here, so the last range stays in the edits.
    if (sel.isEmpty())
        return;
    const int row = list_->indexOfTopLevelItem(sel.front());
    if (row < 0 || row >= items_.size())
        return;
    SetRange(ShownTimeOf(items_[row].start, main_->zoneOffset), ShownTimeOf(items_[row].end, main_->zoneOffset));
}

void CDiskDlg::OnDoubleClick(int row)
{
    if (main_->backupRunning)
        return;
    main_->StopPlay();
    hide();
    // The dialog is out of the way before playback starts. If the start fails it comes back, and
    // the second StopPlay ends whatever had been set going.
    if (!main_->StartPlay(row)) {
        show();
        main_->StopPlay();
    }
}

void CDiskDlg::CloseSource()
{
    main_->CloseSource();  // comes back to ForgetSource
}

// Clears only what this dialog shows of the source. The source mode, the backup range and
// knownCards_ stay, so a later backup file can still find its card's zone.
void CDiskDlg::ForgetSource()
{
    items_.clear();
    blocks_.clear();
    list_->clear();
    removable_->setCurrentIndex(-1);
    local_->setCurrentIndex(-1);
    backupFile_->clear();
}

