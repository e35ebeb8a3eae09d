// The recorder's settings of the open card: the settings record the main
// dialog holds and the card's car_set files, edited and saved; and the
// player copied onto the card.
#pragma once

#include <QDialog>

#include <array>
#include <functional>

#include "CardRecords.h"

class CLabel;
class CMainDlg;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The card's root folder, ending in '/', when the source path is the mount
// point of a mounted volume (the drive-letter form); empty for a device or
// image path (the physical-drive form).
QString CardRootFolder(const QString& sourcePath);

class CConfigDlg : public QDialog {
    Q_OBJECT
public:
    // temperatureUnit: the main dialog's (0 Celsius, 1 Fahrenheit).
    CConfigDlg(CMainDlg* main, int temperatureUnit, QWidget* parent = nullptr);

    // Button 1079: false when the dialog stays open.
    bool SaveCardConfig();
    // Button 1102: false when the copy failed (a message said why).
    bool CopyPlayerToCard();
    // A valid card opened by its mount point, not the program's volume.
    bool CopyAllowed() const;

    bool CardOpen() const { return cardOpen_; }
    // The card's root folder, empty when its car_set files are out of reach.
    const QString& CardFolder() const { return root_; }
    int TemperatureUnit() const { return temperatureUnit_; }

    // The folder the player is copied from (the program's folder).
    QString programFolder;
    // Tests see what the dialog would ask, show or open.
    std::function<bool(const QString&)> ask;
    std::function<void(const QString&)> report;
    std::function<void(const QString&)> openFolder;
    // Copies one file; tests inject failures.
    std::function<bool(const QString& from, const QString& to)> copyFile;

    // The controls, by their place in the dialog.
    QComboBox* quality = nullptr;     // 1077
    QComboBox* format = nullptr;      // 1090
    QComboBox* frameRate = nullptr;   // 1089
    QComboBox* park = nullptr;        // 1096
    QComboBox* gsensor = nullptr;     // 1095
    QComboBox* sensor = nullptr;      // 1169
    QComboBox* zone = nullptr;        // 1093
    std::array<QComboBox*, 4> playbackDigits{};  // 1172-1175
    QRadioButton* audioOff = nullptr;  // 1122
    QRadioButton* audioOn = nullptr;   // 1123
    std::array<QRadioButton*, 3> speedUnit{};  // 1124-1126
    QRadioButton* celsius = nullptr;     // 1165
    QRadioButton* fahrenheit = nullptr;  // 1166
    QCheckBox* timeSetting = nullptr;    // 1015
    QCheckBox* playbackPassword = nullptr;  // 1176
    QCheckBox* disableRear = nullptr;       // 1182
    QCheckBox* usingPassword = nullptr;     // 1127
    QLineEdit* carInfo = nullptr;   // 1120
    QLineEdit* user1 = nullptr;     // 1092
    QLineEdit* password1 = nullptr; // 1094
    QLineEdit* user2 = nullptr;     // 1099
    QLineEdit* password2 = nullptr; // 1101
    QDateTimeEdit* clock = nullptr; // 1146
    QPushButton* copy = nullptr;    // 1102
    QPushButton* save = nullptr;    // 1079
    QPushButton* cancel = nullptr;  // 2

private:
    void Build();
    void Init();
    void FillFrameRates(int formatIndex);
    void OnCarInfoEdited(const QString& text);
    bool Ask(const QString& text);
    void Report(const QString& text);
    void OpenFolder(const QString& folder);
    bool CopyFile(const QString& from, const QString& to);
    // Copies the files of from into to, each through a temporary name that
    // then replaces the old copy; names of the files that failed.
    QStringList CopyFolderFiles(const QString& from, const QString& to, bool skipUninstaller);

    CMainDlg* main_;
    bool cardOpen_ = false;
    QString root_;
    int temperatureUnit_ = 0;
    QList<CLabel*> captions_;
};
