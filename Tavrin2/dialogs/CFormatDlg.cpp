/*
 * Erases a drive picked from one of two lists, either to lay it out for recording or to give its
 * space back, and lets the user pick the program's language. Both erasing buttons take the same
 * path: ConfirmDrive, the gate, TakeDrive, the write with its progress callback, then release and
 * Finish. ConfirmDrive must come first, because it sets device_ and mountPoint_, which the later
 * steps read. Questions and messages go through FormatAsk and FormatTell, so SetFormatUi can
 * replace the message boxes.
 */
#include "CFormatDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "AppConfig.h"
#include "CMainDlg.h"
#include "CardDisk.h"
#include "CardFormat.h"
#include "DriveChoices.h"
#include "DriveClaim.h"
#include "DriveEject.h"
#include "InterfaceScale.h"
#include "LanguageTable.h"
#include "PasswordGate.h"
#include "StoDrive.h"

namespace {

FormatUi g_ui;

// A drop-down list that is refilled when it drops down.
class DriveCombo : public QComboBox {
public:
    explicit DriveCombo(QWidget* parent) : QComboBox(parent) {}
    std::function<void()> beforePopup;
    void showPopup() override
    {
        // The refill has to come before the base call, so that the popup opens with the new
        // entries.
        if (beforePopup)
            beforePopup();
        QComboBox::showPopup();
    }
};

QLabel* Caption(const char* text, const char* id, QWidget* parent)
{
    auto* l = new QLabel(TranslateText(text), parent);
    l->setObjectName(id);
    return l;
}

}  // namespace

void SetFormatUi(const FormatUi& ui)
{
    g_ui = ui;
}

// Only a clear Yes lets the erasing go on. No is the default button, so pressing Enter at once
// refuses.
bool FormatAsk(QWidget* parent, const QString& text)
{
    if (g_ui.ask)
        return g_ui.ask(parent, text);
    return QMessageBox::warning(parent, QString(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

void FormatTell(QWidget* parent, const QString& text)
{
    if (g_ui.tell)
        g_ui.tell(parent, text);
    else
        QMessageBox::information(parent, QString(), text);
}

QString WriteErrorText(int err)
{
    // The cast shows a negative code as its 32-bit pattern: -1 reads 0xffffffff, and 5 reads
    // 0x00000005.
    return QString::asprintf("Write Disk Error: 0x%08x, Please re-insert Disk!", static_cast<unsigned>(err));
}

// Covers the drive with the program's folder and the one with the root file system; ConfirmDrive
// refuses both before it asks anything.
bool DriveHoldsPlayer(const std::string& device)
{
    return DriveHoldsPath(device, TheAppConfig().ProgramFolder().toStdString()) || DriveHoldsPath(device, "/");
}

// Either pointer may be null: the main dialog stands in for a missing parent, and its icon and
// repaints are skipped without it. The source affects the window title alone.
CFormatDlg::CFormatDlg(CMainDlg* mainDlg, QWidget* parent, const QString& source)
    : QDialog(parent ? parent : mainDlg),
      mainDlg_(mainDlg),
      progress_(new QProgressBar(this)),
      local_(new DriveCombo(this)),
      removable_(new DriveCombo(this)),
      language_(new QComboBox(this)),
      removableRadio_(new QRadioButton(TranslateText("Removable Storage"), this)),
      localRadio_(new QRadioButton(TranslateText("Local Disk"), this)),
      fat32_(new QCheckBox(TranslateText("Format FAT32 Data"), this)),
      format_(new QPushButton(TranslateText("Format"), this)),
      restore_(new QPushButton(TranslateText("Restore"), this))
{
    if (mainDlg)
        setWindowIcon(mainDlg->windowIcon());
    const bool backupSource = source.endsWith(".sd", Qt::CaseInsensitive);
    setWindowTitle(TranslateText(backupSource ? "Please selected valid Disk" : "Format Tool Dialog"));
    progress_->setObjectName("1111");
    local_->setObjectName("1011");
    removable_->setObjectName("1013");
    language_->setObjectName("1010");
    removableRadio_->setObjectName("1050");
    localRadio_->setObjectName("1052");
    fat32_->setObjectName("1014");
    format_->setObjectName("1");
    restore_->setObjectName("1105");
    local_->setMinimumWidth(260);
    removable_->setMinimumWidth(260);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Caption("Format And Clean Record Data", "1137", this), 0, 0, 1, 3);
    grid->addWidget(removableRadio_, 1, 0);
    grid->addWidget(removable_, 1, 1, 1, 2);
    grid->addWidget(localRadio_, 2, 0);
    grid->addWidget(local_, 2, 1, 1, 2);
    grid->addWidget(fat32_, 3, 0, 1, 2);
    grid->addWidget(format_, 3, 2);
    grid->addWidget(Caption("Restore Full Disk Space", "1138", this), 4, 0, 1, 2);
    grid->addWidget(restore_, 4, 2);
    grid->addWidget(progress_, 5, 0, 1, 3);
    grid->addWidget(Caption("Language Setting", "1141", this), 6, 0);
    grid->addWidget(language_, 6, 1, 1, 2);
    grid->addWidget(Caption("Current Version", "1142", this), 7, 0);
    grid->addWidget(Caption("2011-12-28 V2.0.6.6", "1162", this), 7, 1, 1, 2);

    // The box is checked even when hidden: the boot image is written.
    fat32_->setChecked(true);
    fat32_->setVisible(ReadConfigInt("ShowFormatFAT32", 0) != 0);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    auto* sources = new QButtonGroup(this);
    sources->addButton(removableRadio_);
    sources->addButton(localRadio_);
    localRadio_->setChecked(true);
    OnSource();
    // The two buttons exclude each other, so this one toggles whichever is clicked and a single
    // connection is enough. The initial state was set before connecting, hence the direct call to
    // OnSource.
    connect(removableRadio_, &QRadioButton::toggled, this, [this] { OnSource(); });

    AppConfig& config = TheAppConfig();
    // Row 0 is offered even when its language is not present. Absent rows are skipped, so the
    // table row is stored as item data: with rows 0 and 3 offered, index 1 holds 3.
    for (int row = 0; row < kLanguageCount; ++row)
        if (row == 0 || config.LanguagePresent(row))
            language_->addItem(TranslateText(QString::fromUtf16(kLanguageTable[row].display)), row);
    language_->setCurrentIndex(language_->findData(config.ChosenLanguage()));
    // The activated signal comes from a choice by the user and not from setCurrentIndex, so
    // showing the stored language does not bring up the restart notice.
    connect(language_, QOverload<int>::of(&QComboBox::activated), this, &CFormatDlg::OnLanguage);

    for (auto* list : {static_cast<DriveCombo*>(local_), static_cast<DriveCombo*>(removable_)}) {
        list->beforePopup = [this] { FillDriveLists(); };
        connect(list, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CFormatDlg::OnSelection);
    }
    connect(format_, &QPushButton::clicked, this, &CFormatDlg::FormatDisk);
    connect(restore_, &QPushButton::clicked, this, &CFormatDlg::RestoreDisk);
    FillDriveLists();
    FollowInterfaceScale(this);
}

void CFormatDlg::OnSource()
{
    const bool removable = removableRadio_->isChecked();
    removable_->setEnabled(removable);
    local_->setEnabled(!removable);
}

// Runs at the start and whenever either list drops down, so opening one list clears the choice in
// both. Signals are blocked meanwhile, which is why the buttons are disabled by hand.
void CFormatDlg::FillDriveLists()
{
    format_->setEnabled(false);
    restore_->setEnabled(false);
    const QSignalBlocker holdLocal(local_), holdRemovable(removable_);
    local_->clear();
    removable_->clear();
    DriveChoices choices = ListDriveChoices();
    for (const std::string& s : choices.local)
        local_->addItem(QString::fromStdString(s));
    for (const std::string& s : choices.removable)
        removable_->addItem(QString::fromStdString(s));
    // An empty combo box selects the first item added to it. Going back to -1 makes the user name
    // the drive to erase.
    local_->setCurrentIndex(-1);
    removable_->setCurrentIndex(-1);
}

void CFormatDlg::OnSelection()
{
    // Relies on sender(), so it works only as a slot called by one of the lists; a direct call
    // would disable both buttons.
    auto* list = qobject_cast<QComboBox*>(sender());
    const bool chosen = list && !list->currentText().isEmpty();
    format_->setEnabled(chosen);
    restore_->setEnabled(chosen);
}

void CFormatDlg::OnLanguage(int index)
{
    TheAppConfig().SetChosenLanguage(language_->itemData(index).toInt());
    FormatTell(this, TranslateText("After change language settings please restart program"));
}

void CFormatDlg::SetProgress(int percent)
{
    progress_->setValue(percent);
    // Paints at once, because the write holds up the event loop until it returns.
    progress_->repaint();
    if (mainDlg_)
        mainDlg_->repaint();
}

// Returns the drive number, or -1 after a refusal. On success device_ and mountPoint_ describe the
// same drive and the question stays as the window title until Finish resets it.
int CFormatDlg::ConfirmDrive(const QString& question, QString* path)
{
    *path = localRadio_->isChecked() ? local_->currentText() : removable_->currentText();
    // The buttons may have been enabled by a choice in the other list before the source was
    // switched, so the list now in force can still be empty.
    if (path->isEmpty()) {
        FormatTell(this, TranslateText("Please Select a Device"));
        return -1;
    }
    int drive = ResolveDriveChoice(path->toStdString(), &device_, &mountPoint_);
    if (drive < 0) {
        FormatTell(this, TranslateText("Please Select a Device"));
        return -1;
    }
    if (DriveHoldsPlayer(device_)) {
        FormatTell(this, TranslateText("Error, Player's path is the same as this format disk"));
        return -1;
    }
    QString named = *path;
    if (mountPoint_)
        named += " [" + QString::fromStdString(device_) + "]";
    CStoDrive d;
    // The size helps to tell drives apart and is left out when the drive does not open. It is
    // rounded down: 32000000000 bytes show as 30517 MB.
    if (d.OpenDrive(drive, false))
        named += QString(" (%1 MB)").arg(static_cast<qulonglong>(d.Size() / 1024 / 1024));
    const QString text = TranslateText(question) + " - " + named + "?";
    if (!FormatAsk(this, text))
        return -1;
    setWindowTitle(text);
    return drive;
}

bool CFormatDlg::TakeDrive(CDriveClaim& claim, int drive)
{
    // The order matters: a mounted volume is unmounted before the claim, and a failed unmount
    // means no claim is tried. A choice that is not a mount point goes straight to the claim.
    if ((mountPoint_ && !UnmountDrive(device_)) || !claim.Claim(drive)) {
        FormatTell(this, TranslateText("Please close all file in this disk, and retry"));
        return false;
    }
    return true;
}

void CFormatDlg::Finish(const QString& text)
{
    FormatTell(this, text);
    // With signals blocked, clearing the lists does not reach OnSelection, so the buttons are
    // disabled here. The next run needs a new choice.
    const QSignalBlocker holdLocal(local_), holdRemovable(removable_);
    local_->clear();
    removable_->clear();
    format_->setEnabled(false);
    restore_->setEnabled(false);
    setWindowTitle(TranslateText("Format Tool Dialog"));
}

void CFormatDlg::FormatDisk()
{
    QString path;
    const int drive = ConfirmDrive("Format this disk", &path);
    if (drive < 0)
        return;
    // A card too small for the recorder or refused by the gate is left as
    // it was: both come before it is unmounted.
    FormatPlan plan;
    {
        CStoDrive d;
        // A drive that does not open here skips this size test; the plan made after the claim
        // tests it again.
        if (d.OpenDrive(drive, false) && !PlanFormat(d, &plan)) {
            FormatTell(this, TranslateText("Sorry, this disk is too low space"));
            return;
        }
        if (!GateCard(d, &plan.settings, this))
            return;
    }
    // The block above has ended, so the CStoDrive used for the first look is gone before the drive
    // is claimed.
    CDriveClaim claim;
    if (!TakeDrive(claim, drive))
        return;
    // Planned again on the claimed drive, so the layout written comes from the drive actually
    // held.
    if (!PlanFormat(claim.Drive(), &plan)) {
        FormatTell(this, TranslateText("Sorry, this disk is too low space"));
        return;
    }
    // False only for a card chosen by its mount point with the box unchecked; a choice made as a
    // drive gives true whatever the box says.
    const bool front = fat32_->isChecked() || !mountPoint_;
    if (!WriteFormat(claim, plan, front, [this](int p) { SetProgress(p); })) {
        FormatTell(this, WriteErrorText(claim.Error()));
        return;
    }
    // The claim is given up before EjectDrive is asked to eject the same device.
    claim.Release();
    QString text = TranslateText("Format Finished, Please re-Insert This Disk");
    // A card chosen by its mount point is ejected, as the text asks.
    if (mountPoint_ && EjectDrive(device_) == EjectResult::Failed)
        text += "\n" + TranslateText("This disk could not be ejected, please remove it by hand");
    Finish(text);
}

void CFormatDlg::RestoreDisk()
{
    QString path;
    const int drive = ConfirmDrive("Restore this disk", &path);
    if (drive < 0)
        return;
    // Filled by the gate and not used afterwards; unlike a format, a restore carries no settings
    // over.
    CardSettingsRecord settings{};
    if (!GateCard(drive, &settings, this))
        return;
    CDriveClaim claim;
    if (!TakeDrive(claim, drive))
        return;
    // A card chosen by its mount point gets an ordinary FAT32 disk; one
    // chosen as a drive is left zeroed.
    const bool fileSystem = mountPoint_;
    // Only the file system needs a minimum size, so a drive that is just zeroed skips the test.
    // The size comes from the claim, so by now the card is already unmounted.
    if (fileSystem && !RestoreFits(claim.Size())) {
        FormatTell(this, TranslateText("Sorry, this disk is too low space"));
        return;
    }
    if (!WriteRestore(claim, fileSystem, [this](int p) { SetProgress(p); })) {
        FormatTell(this, WriteErrorText(claim.Error()));
        return;
    }
    claim.Release();
    Finish(TranslateText("Restore Disk Completed, Please re-Insert This Disk"));
}
