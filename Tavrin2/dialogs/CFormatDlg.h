// The format dialog: prepares a card for the recorder (front from the boot
// image, a new format id, disk information and settings, the record area
// cleared) or restores it to an ordinary empty disk; also the language
// choice and the program's version.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <string>

class CMainDlg;
class QCheckBox;
class QComboBox;
class QProgressBar;
class QPushButton;
class QRadioButton;

// The message boxes of the format dialog and of CheckRawDataImage; tests put
// their own in place (an empty function restores the message box).
struct FormatUi {
    // A Yes/No question, No the default; true on Yes.
    std::function<bool(QWidget* parent, const QString& text)> ask;
    std::function<void(QWidget* parent, const QString& text)> tell;
};
void SetFormatUi(const FormatUi& ui);
bool FormatAsk(QWidget* parent, const QString& text);
void FormatTell(QWidget* parent, const QString& text);
// "Write Disk Error: 0x..., Please re-insert Disk!" with the error code.
QString WriteErrorText(int err);
// Whether the drive holds the player's folder or the running system.
bool DriveHoldsPlayer(const std::string& device);

class CFormatDlg : public QDialog {
    Q_OBJECT
public:
    // source: the disk dialog's source as it was before the Format command
    // closed it (a backup file gives the title asking for a disk).
    explicit CFormatDlg(CMainDlg* mainDlg, QWidget* parent = nullptr, const QString& source = QString());

    // The chosen drive after the question naming it was answered Yes; -1
    // when nothing is chosen, the choice names no drive, the drive holds
    // the player or the running system, or the answer was No.
    int ConfirmDrive(const QString& question, QString* path);
    void FormatDisk();
    void RestoreDisk();
    void SetProgress(int percent);
    void FillDriveLists();

    QComboBox* LocalList() const { return local_; }
    QComboBox* RemovableList() const { return removable_; }
    QComboBox* LanguageList() const { return language_; }
    QProgressBar* Progress() const { return progress_; }
    QCheckBox* Fat32Box() const { return fat32_; }
    QRadioButton* RemovableRadio() const { return removableRadio_; }
    QRadioButton* LocalRadio() const { return localRadio_; }
    QPushButton* FormatButton() const { return format_; }
    QPushButton* RestoreButton() const { return restore_; }

private:
    void OnSelection();
    void OnLanguage(int index);
    void OnSource();
    void Finish(const QString& text);
    // Unmounts a card chosen by its mount point and takes the drive.
    bool TakeDrive(class CDriveClaim& claim, int drive);

    CMainDlg* mainDlg_;
    QProgressBar* progress_;
    QComboBox* local_;      // 1011
    QComboBox* removable_;  // 1013
    QComboBox* language_;   // 1010
    QRadioButton* removableRadio_;
    QRadioButton* localRadio_;
    QCheckBox* fat32_;
    QPushButton* format_;
    QPushButton* restore_;
    // The drive of the last ConfirmDrive.
    std::string device_;
    bool mountPoint_ = false;
};
