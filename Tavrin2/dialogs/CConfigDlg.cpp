/*
 * Shows the recorder settings of an opened card, writes them back, and copies the program onto the
 * card. The constructor settles cardOpen_ and root_, Build creates the widgets, and Init fills
 * them from the main dialog's settings record and the car_set files. SaveCardConfig takes the
 * reverse path: widgets to record, then files, then the record to the drive. An empty root_ with a
 * card open means that files cannot be reached, so just the record is read and written. The ask,
 * report, openFolder and copyFile hooks, when set, replace the message boxes, the folder view and
 * the copying.
 */
#include "CConfigDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QButtonGroup>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <QAbstractItemView>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <ctime>

#include "AppConfig.h"
#include "CDvxCtrl.h"
#include "CLabel.h"
#include "InterfaceScale.h"
#include "CMapDlg.h"
#include "CMainDlg.h"
#include "CarSetFiles.h"
#include "CardDisk.h"
#include "CardTime.h"
#include "DriveMounts.h"
#include "DvxCtrl.h"
#include "PasswordGate.h"
#include "TimeZoneTable.h"

namespace {

constexpr int kUserChars = 15;

// For quality, format and park the place in the list is the value stored in the record, so
// reordering entries changes what existing cards mean. The texts also serve as translation keys.
const char* const kQualities[] = {"High", "Normal", "Low"};
const char* const kFormats[] = {"D1", "CIF"};
const char* const kParks[] = {"Off", "5 Minutes", "10 Minutes", "15 Minutes", "20 Minutes"};
const char* const kGSensorLevels[] = {"Off", "Light", "Low", "Normal", "High", "Heavy"};
const char* const kCameraLevelNames[] = {"Light", "Low", "Normal", "High", "Heavy"};

QComboBox* List(QWidget* parent, std::initializer_list<const char*> entries)
{
    auto* box = new QComboBox(parent);
    for (const char* e : entries)
        box->addItem(TranslateText(e));
    return box;
}

template <size_t N>
QComboBox* List(QWidget* parent, const char* const (&entries)[N])
{
    auto* box = new QComboBox(parent);
    for (const char* e : entries)
        box->addItem(TranslateText(e));
    return box;
}

// An index into a list of n entries, or -1.
int Bounded(uint32_t v, int n)
{
    // Compared unsigned, so a large value cannot turn into a negative index: 5 in a list of 3
    // gives -1, which selects nothing in a combo box.
    return v < uint32_t(n) ? int(v) : -1;
}

std::string Ascii(const QLineEdit* edit)
{
    return edit->text().toLatin1().toStdString();
}

}  // namespace

QString CardRootFolder(const QString& sourcePath)
{
    if (sourcePath.isEmpty() || !QFileInfo(sourcePath).isDir())
        return {};
    QString path = QDir::cleanPath(sourcePath);
    MountEntry m;
    if (!VolumeOfPath(path.toStdString(), &m))
        return {};
    // The path has to be the mount point itself: with a volume at /media/card, that path passes
    // and /media/card/video gives an empty result.
    if (QDir::cleanPath(QString::fromStdString(m.mountPoint)) != path)
        return {};
    return path.endsWith('/') ? path : path + '/';
}

CConfigDlg::CConfigDlg(CMainDlg* main, int temperatureUnit, QWidget* parent)
    : QDialog(parent), main_(main), temperatureUnit_(temperatureUnit)
{
    programFolder = TheAppConfig().ProgramFolder();
    // Settled before Build and Init: the Save button's text and the choice of what is read depend
    // on them.
    cardOpen_ = main_->currentDrive >= 0;
    root_ = cardOpen_ ? CardRootFolder(main_->sourcePath) : QString();
    Build();
    Init();
    FollowInterfaceScale(this);
}

void CConfigDlg::Build()
{
    setWindowIcon(main_->windowIcon());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(44, 52, 66));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    auto caption = [this](const char* text) {
        auto* l = new CLabel(this);
        l->SetText(TranslateText(text));
        // Collected so that Init can give all captions one font and size them.
        captions_ << l;
        return l;
    };
    auto radio = [this](const char* text) { return new QRadioButton(TranslateText(text), this); };

    quality = List(this, kQualities);
    format = List(this, kFormats);
    frameRate = new QComboBox(this);
    park = List(this, kParks);
    gsensor = List(this, kGSensorLevels);
    sensor = List(this, kCameraLevelNames);
    zone = new QComboBox(this);
    for (int i = 0; i < 4; ++i) {
        playbackDigits[size_t(i)] = List(this, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"});
        playbackDigits[size_t(i)]->hide();
    }
    audioOff = radio("Off");
    audioOn = radio("On");
    // Radio buttons with one parent exclude each other, so without separate groups choosing a
    // speed unit would clear the audio choice.
    auto* audioGroup = new QButtonGroup(this);
    audioGroup->addButton(audioOff);
    audioGroup->addButton(audioOn);
    speedUnit = {radio("Km/h"), radio("Mile/h"), radio("Knot")};
    auto* speedGroup = new QButtonGroup(this);
    for (QRadioButton* b : speedUnit)
        speedGroup->addButton(b);
    celsius = radio("Celsius");
    fahrenheit = radio("Fahenheit");
    auto* tempGroup = new QButtonGroup(this);
    tempGroup->addButton(celsius);
    tempGroup->addButton(fahrenheit);
    timeSetting = new QCheckBox(TranslateText("Time Setting"), this);
    playbackPassword = new QCheckBox(this);
    disableRear = new QCheckBox(TranslateText("Disable Rear Camera"), this);
    usingPassword = new QCheckBox(TranslateText("Using Password"), this);
    carInfo = new QLineEdit(this);
    carInfo->setMaxLength(int(kCarInfoChars));
    user1 = new QLineEdit(this);
    password1 = new QLineEdit(this);
    user2 = new QLineEdit(this);
    password2 = new QLineEdit(this);
    for (QLineEdit* e : {user1, password1, user2, password2})
        e->setMaxLength(kUserChars);
    clock = new QDateTimeEdit(this);
    clock->setDisplayFormat("yyyy-MM-dd HH:mm:ss");
    // The card's own local time (a card time shown under its zone), held
    // as UTC so that this computer's zone never enters.
    clock->setTimeSpec(Qt::UTC);
    copy = new QPushButton(TranslateText("Copy"), this);
    save = new QPushButton(TranslateText(cardOpen_ ? "Save" : "OK"), this);
    cancel = new QPushButton(TranslateText("Cancel"), this);

    auto* g = new QGridLayout;
    int row = 0;
    g->addWidget(caption("Video Quality"), row, 0);
    g->addWidget(quality, row, 1);
    g->addWidget(caption("Video Format"), row, 2);
    g->addWidget(format, row++, 3);
    g->addWidget(caption("Video Frame Rate"), row, 0);
    g->addWidget(frameRate, row, 1);
    g->addWidget(caption("Audio Recording"), row, 2);
    auto* audioRow = new QHBoxLayout;
    audioRow->addWidget(audioOff);
    audioRow->addWidget(audioOn);
    g->addLayout(audioRow, row++, 3);
    g->addWidget(caption("Time Zone"), row, 0);
    g->addWidget(zone, row++, 1, 1, 3);
    g->addWidget(caption("Unit Of Speed"), row, 0);
    auto* speedRow = new QHBoxLayout;
    for (QRadioButton* b : speedUnit)
        speedRow->addWidget(b);
    g->addLayout(speedRow, row++, 1, 1, 3);
    g->addWidget(caption("Car Information"), row, 0);
    g->addWidget(carInfo, row++, 1, 1, 3);
    g->addWidget(timeSetting, row, 0);
    g->addWidget(clock, row++, 1, 1, 2);
    g->addWidget(caption("User1"), row, 0);
    g->addWidget(caption("UserName"), row, 1);
    g->addWidget(user1, row, 2);
    g->addWidget(caption("Password"), row, 3);
    g->addWidget(password1, row++, 4);
    g->addWidget(caption("User2"), row, 0);
    g->addWidget(caption("UserName"), row, 1);
    g->addWidget(user2, row, 2);
    g->addWidget(caption("Password"), row, 3);
    g->addWidget(password2, row++, 4);
    g->addWidget(caption("Copy Me To Storage Card"), row, 0, 1, 3);
    g->addWidget(copy, row++, 3);

    // Kept from the card and saved back, never shown.
    for (QWidget* w : std::initializer_list<QWidget*>{park, gsensor, sensor, celsius, fahrenheit, playbackPassword,
                                                      disableRear, usingPassword})
        w->hide();
    for (const char* hiddenCaption : {"Record After Park", "G-sensor Sensitivity", "Sensor Sensitivity",
                                      "Unit of Temperature", "Playback Password", "Front", "Rear"})
        caption(hiddenCaption)->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    auto* all = new QVBoxLayout(this);
    all->addLayout(g);
    all->addLayout(buttons);

    // A change of format refills the rates and takes the highest: 15 for D1, 30 for CIF.
    connect(format, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        FillFrameRates(i);
        frameRate->setCurrentIndex(frameRate->count() - 1);
    });
    connect(timeSetting, &QCheckBox::toggled, clock, &QWidget::setEnabled);
    connect(carInfo, &QLineEdit::textEdited, this, &CConfigDlg::OnCarInfoEdited);
    connect(save, &QPushButton::clicked, this, [this] { SaveCardConfig(); });
    connect(copy, &QPushButton::clicked, this, [this] { CopyPlayerToCard(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CConfigDlg::FillFrameRates(int formatIndex)
{
    // Emptying and refilling the list would otherwise send index changes.
    QSignalBlocker hold(frameRate);
    frameRate->clear();
    const int n = formatIndex == 0 ? 3 : 6;  // "D1" offers 5, 10 and 15 only
    for (int i = 1; i <= n; ++i)
        frameRate->addItem(QString::number(5 * i));
}

void CConfigDlg::Init()
{
    const CardSettingsRecord& r = main_->CardSettings();
    QString title = TranslateText("Configuration");
    if (cardOpen_) {
        title += " - [" + main_->sourcePath + "]";
        // A wrong magic number adds a warning and no more; the values are still shown, so the
        // indices below are bounded.
        if (r.magic != kSettingsMagic)
            title += " " + TranslateText("Warning: last config is damaged");
    }
    setWindowTitle(title);

    quality->setCurrentIndex(Bounded(r.quality, 3));
    {
        // Blocked so that the handler in Build does not pick the highest rate over the stored one.
        QSignalBlocker hold(format);
        format->setCurrentIndex(Bounded(r.videoFormat, 2));
    }
    // Has to come before the rate is selected, as the rows must exist. A stored 15 selects row 2;
    // 30 under D1 works out as row 5, beyond the three there, and selects none.
    FillFrameRates(format->currentIndex());
    // A stored rate the list lacks selects nothing.
    frameRate->setCurrentIndex(r.frameRate >= 5 && r.frameRate / 5 - 1 < uint32_t(frameRate->count())
                                   ? int(r.frameRate / 5 - 1)
                                   : -1);
    park->setCurrentIndex(Bounded(r.values[12], 5));

    const std::string car = root_.toStdString() + "car_set/";
    const bool files = cardOpen_ && !root_.isEmpty();
    gsensor->setCurrentIndex(files ? ReadSensorConfig(car + "sensor.gse2") : kDefaultSensorLevel);
    sensor->setCurrentIndex(files ? ReadCameraConfig(car + "camera.cfg2") : kDefaultCameraLevel);
    const int audio = files ? ReadAudioConfig(car + "recaudio.acf") : 1;
    (audio ? audioOn : audioOff)->setChecked(true);

    const TimeZoneTable& zones = main_->TimeZones();
    // The popup is widened to its longest label plus frame and scroll bar, so that zone names are
    // not cut off when the closed box is narrower.
    int widest = 0;
    const QFontMetrics fm(zone->font());
    for (const TimeZoneRow& row : zones.rows) {
        const QString label = TranslateText(row.label);
        zone->addItem(label);
        widest = std::max(widest, fm.horizontalAdvance(label));
    }
    zone->view()->setMinimumWidth(widest + 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth) +
                                  style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 3);
    int zoneRow = 0;
    // digits[0] tells which field holds the zone: set, it is the offset; zero, it is the group, of
    // which the first row is taken. With neither usable, row 0 stays.
    if (r.digits[0] != 0) {
        zoneRow = FindTimeZoneIndex(zones, r.zoneOffset);
    } else if (r.zoneIndex < uint32_t(kTimeZoneGroups) && zones.groupFirstRow[r.zoneIndex] >= 0) {
        // The group read from the card is bounded before it is used.
        zoneRow = zones.groupFirstRow[r.zoneIndex];
    }
    zone->setCurrentIndex(zoneRow);
    // The recorder's clock runs on card time: now, shown under the card's zone.
    clock->setDateTime(
        QDateTime::fromSecsSinceEpoch(ShownTimeOf(QDateTime::currentSecsSinceEpoch(), main_->zoneOffset), Qt::UTC));

    // The tick is not stored by itself; it follows from any channel byte being set.
    playbackPassword->setChecked(r.channels[0] != 0 || r.channels[1] != 0 || r.channels[2] != 0 ||
                                 r.channels[3] != 0);
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = r.channels[i];
        // The bytes are characters: '7' selects row 7, and anything but a digit selects nothing,
        // which saving turns into 0.
        playbackDigits[size_t(i)]->setCurrentIndex(c >= '0' && c <= '9' ? c - '0' : -1);
    }

    // When blank is not a space the text starts in that byte and runs on into carInfo, so one more
    // character is read and the result cut to the limit. This relies on carInfo lying directly
    // behind blank.
    const char* carText = r.blank == ' ' ? r.carInfo : reinterpret_cast<const char*>(&r.blank);
    carInfo->setText(QString::fromLatin1(CardText(carText, r.blank == ' ' ? kCarInfoChars : kCarInfoChars + 1)
                                             .substr(0, kCarInfoChars)
                                             .c_str()));
    // setText does not emit textEdited, so the filter is run by hand on the card's text.
    OnCarInfoEdited(carInfo->text());
    user1->setText(QString::fromLatin1(CardText(r.user1, kUserChars).c_str()));
    user2->setText(QString::fromLatin1(CardText(r.user2, kUserChars).c_str()));
    password1->setText(QString::fromLatin1(CardText(r.password1, kUserChars).c_str()));
    password2->setText(QString::fromLatin1(CardText(r.password2, kUserChars).c_str()));

    // With no card open, the speed unit is the one visible setting left to change.
    for (QWidget* w : std::initializer_list<QWidget*>{
             quality, format, frameRate, park, gsensor, sensor, zone, audioOff, audioOn, timeSetting, disableRear,
             carInfo, user1, password1, user2, password2, playbackPassword, playbackDigits[0], playbackDigits[1],
             playbackDigits[2], playbackDigits[3]})
        w->setEnabled(cardOpen_);
    clock->setEnabled(false);
    copy->setEnabled(CopyAllowed());

    // A unit beyond the list falls on its last entry: 7 becomes 2, Knot.
    speedUnit[size_t(std::min<uint32_t>(r.speedUnit, 2))]->setChecked(true);
    (temperatureUnit_ == 0 ? celsius : fahrenheit)->setChecked(true);

    for (CLabel* l : captions_) {
        l->SetFontName("Arial");
        l->SetFontSize(13);
        l->SetTextColor(0xFFFFFF);
        l->SetTransparent(true);
        l->SetFontBold(true);
        l->setMinimumSize(QFontMetrics(l->labelFont()).size(Qt::TextSingleLine, l->GetWindowText()) + QSize(6, 4));
    }
}

void CConfigDlg::OnCarInfoEdited(const QString& text)
{
    // Keeps the text up to the first character outside codes 31 to 127: AB, a tab and C leave AB.
    // The setText below emits no textEdited, so the handler does not call itself.
    int cut = 0;
    while (cut < text.size() && text[cut].unicode() >= 31 && text[cut].unicode() <= 127)
        ++cut;
    if (cut < text.size())
        carInfo->setText(text.left(cut));
}

bool CConfigDlg::Ask(const QString& text)
{
    if (ask)
        return ask(text);
    return QMessageBox::warning(this, QString(), text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void CConfigDlg::Report(const QString& text)
{
    if (report)
        report(text);
    else
        QMessageBox::information(this, QString(), text);
}

void CConfigDlg::OpenFolder(const QString& folder)
{
    if (openFolder)
        openFolder(folder);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

bool CConfigDlg::SaveCardConfig()
{
    // Asked before anything is changed, so that No leaves both the record and the dialog as they
    // were.
    if ((!password1->text().isEmpty() || !password2->text().isEmpty()) && !playbackPassword->isChecked() &&
        !Ask(TranslateText("Warning: Not Select Playback Password Before Saving ?")))
        return false;

    // This is the main dialog's own record, not a copy: the changes below stay in memory even when
    // writing to the card fails.
    CardSettingsRecord& r = main_->CardSettings();
    for (int i = 0; i < 4; ++i) {
        const int sel = playbackDigits[size_t(i)]->currentIndex();
        r.channels[i] = sel >= 0 ? uint8_t('0' + sel) : 0;
    }
    // Marks the zone offset as valid, as Init reads zoneOffset only when digits[0] is set.
    if (r.digits[0] == 0)
        std::memcpy(r.digits, "1000", 4);
    const TimeZoneTable& zones = main_->TimeZones();
    const TimeZoneRow& zr = zones.rows[size_t(std::clamp(zone->currentIndex(), 0, kTimeZoneRows - 1))];
    r.zoneIndex = uint32_t(zr.group);
    // The shift by 11 stores a group of -11 hours as 0 and one of +8 as 19.
    r.values[14] = uint32_t(zones.groupHours[size_t(zr.group)] + 11);
    // The shift keeps the unsigned field from wrapping for offsets down to -43200: -18000 is
    // stored as 25200.
    r.zoneOffset = uint32_t(zr.offset + 43200);
    // Handed over before the clock is converted below, because that conversion uses the main
    // dialog's zoneOffset.
    main_->SetZoneOffset(zr.offset);
    // With no rate selected the stored one stays.
    if (frameRate->currentIndex() >= 0)
        r.frameRate = frameRate->currentText().toUInt();
    if (format->currentIndex() >= 0)
        r.videoFormat = uint32_t(format->currentIndex());
    if (quality->currentIndex() >= 0)
        r.quality = uint32_t(quality->currentIndex());
    for (int i = 0; i < 12; ++i)
        r.values[i] = 10;
    if (park->currentIndex() >= 0)
        r.values[12] = uint32_t(park->currentIndex());
    r.values[13] = 1;
    // Restores the form in which the car text starts at carInfo, the one Init tests for.
    r.blank = ' ';
    SetSettingsCarInfo(&r, Ascii(carInfo));
    SetCardText(r.user1, sizeof r.user1, Ascii(user1).substr(0, kUserChars));
    SetCardText(r.user2, sizeof r.user2, Ascii(user2).substr(0, kUserChars));
    SetCardText(r.password1, sizeof r.password1, Ascii(password1).substr(0, kUserChars));
    SetCardText(r.password2, sizeof r.password2, Ascii(password2).substr(0, kUserChars));
    r.speedUnit = speedUnit[1]->isChecked() ? 1 : speedUnit[2]->isChecked() ? 2 : 0;
    temperatureUnit_ = celsius->isChecked() ? 0 : 1;

    if (cardOpen_) {
        QStringList failed;
        if (!root_.isEmpty()) {
            const QString folder = root_ + "car_set/";
            // A folder that cannot be made is noted as failed, and saving goes on with the
            // settings record.
            if (!QDir().mkpath(folder)) {
                failed << folder;
            } else {
                const std::string f = folder.toStdString();
                // Writes the content under two names, such as sensor.gse and sensor.gse2, and
                // notes each one that fails without stopping at it. Init reads the sensor and
                // camera levels from the names ending in 2.
                auto both = [&](const char* name, const std::function<bool(const std::string&)>& write) {
                    for (const std::string& n : {std::string(name), std::string(name) + "2"})
                        if (!write(f + n))
                            failed << folder + QString::fromStdString(n);
                };
                if (timeSetting->isChecked()) {
                    // Goes from shown time back to card time, the reverse of ShownTimeOf in Init.
                    const time_t t =
                        time_t(CardTimeOfShown(clock->dateTime().toSecsSinceEpoch(), main_->zoneOffset));
                    std::tm fields{};
                    gmtime_r(&t, &fields);
                    both("cartime.cts", [&](const std::string& p) { return WriteCarTime(p, fields); });
                }
                // With no level selected the file on the card is left as it is.
                if (gsensor->currentIndex() >= 0)
                    both("sensor.gse", [&](const std::string& p) { return WriteSensorConfig(p, gsensor->currentIndex()); });
                if (sensor->currentIndex() >= 0)
                    both("camera.cfg", [&](const std::string& p) { return WriteCameraConfig(p, sensor->currentIndex()); });
                const int on = audioOn->isChecked() ? 1 : 0;
                both("recaudio.acf", [&](const std::string& p) { return WriteAudioConfig(p, on); });
            }
        }
        // Written even when files failed, and named first in the list if it fails too.
        if (!WriteSettingsRecord(main_->currentDrive, r))
            failed.prepend(main_->sourcePath);
        if (!failed.isEmpty())
            Report(TranslateText("Save Disck Configuration Failed") + "\n" + failed.join('\n'));
    }
    // Closes after a failure as well: the result tells that the dialog was accepted, not that
    // every write succeeded.
    accept();
    return true;
}

bool CConfigDlg::CopyFile(const QString& from, const QString& to)
{
    if (copyFile)
        return copyFile(from, to);
    // QFile::copy refuses an existing target, so an old one is removed first.
    QFile::remove(to);
    return QFile::copy(from, to);
}

QStringList CConfigDlg::CopyFolderFiles(const QString& from, const QString& to, bool skipUninstaller)
{
    QStringList failed;
    // Subfolders are not entered, which is why the Language folder is copied by a call of its own.
    const QFileInfoList entries = QDir(from).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& e : entries) {
        // Matches by the name without its last suffix, so unins000.exe and unins000.dat are both
        // left out.
        if (skipUninstaller && e.completeBaseName() == "unins000")
            continue;
        // The card's old copy is replaced only once the new one is whole.
        const QString target = to + e.fileName();
        const QString part = target + ".part";
        // Tried in order, stopping at the first failure. The C rename replaces an existing target,
        // which QFile::rename refuses to do.
        if (!CopyFile(e.absoluteFilePath(), part) || !QFile::setPermissions(part, e.permissions()) ||
            ::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
            QFile::remove(part);
            failed << target;
        }
    }
    return failed;
}

bool CConfigDlg::CopyAllowed() const
{
    // Copy reaches the card only through its mount point, and never onto
    // the volume the program runs from.
    if (!cardOpen_ || main_->CardSettings().magic != kSettingsMagic || root_.isEmpty())
        return false;
    // Both sides end in a slash, so /media/card2/ is not taken for a folder inside /media/card/.
    if ((QDir::cleanPath(programFolder) + '/').startsWith(root_))
        return false;
    // Paths that differ can still share a volume, so the mount points are compared as well,
    // provided both are found.
    MountEntry card, program;
    return !(VolumeOfPath(root_.toStdString(), &card) && VolumeOfPath(programFolder.toStdString(), &program) &&
             card.mountPoint == program.mountPoint);
}

bool CConfigDlg::CopyPlayerToCard()
{
    // Tested again here, since the button was set once in Init and things may have changed.
    if (!CopyAllowed())
        return false;
    const QString folder = root_ + "Sarnvel/";
    if (!QDir().mkpath(folder)) {
        Report(TranslateText("Cannot Create Directory: ") + folder);
        return false;
    }
    QString program = programFolder;
    if (!program.endsWith('/'))
        program += '/';
    // Failures are gathered rather than ending the copy, so the report can list them together.
    QStringList failed = CopyFolderFiles(program, folder, true);
    if (!QDir().mkpath(folder + "Language/")) {
        Report(TranslateText("Cannot Create Directory: ") + folder + "Language/");
        OpenFolder(folder);
        return false;
    }
    failed << CopyFolderFiles(program + "Language/", folder + "Language/", false);
    if (!failed.isEmpty())
        Report(TranslateText("Copy") + " " + TranslateText("Failed!") + "\n" + failed.join('\n'));
    OpenFolder(folder);
    return failed.isEmpty();
}
