/*
 * Drives an export of recorded files through a form that floats over a dark veil. Ok checks the
 * input, freezes span, channel mask, type and folder in members, and has the worker load the
 * span's days; onSpanLoaded then continues with the extraction, or with the channel query when a
 * date was changed. The job reports through CExportJobRelay and the progress signal to onProgress,
 * which closes the dialog on success or explains the failure. m_pending marks a load under way and
 * m_exporting a running job, and both hold off a second Ok. Folder listings taken before and after
 * the job tell which files it added.
 */
#include "CExportFileDlg.h"

#include "DimmingLayer.h"
#include "RoundedPanel.h"

#include "AppConfig.h"
#include "CCheckButton.h"
#include "CDiskRecordThread.h"
#include "CExportJobRelay.h"
#include "CGlobalAppData.h"
#include "CMessageBox.h"
#include "CQuorbinApi.h"
#include "CTipDlg.h"

#include <QBitmap>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QKeyEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpacerItem>

#include <algorithm>

namespace {

// Shared by all dialogs of the program; while it is empty, onBrowserPath uses Qt's own directory
// dialog.
CExportFileDlg::FolderPicker g_folderPicker;

// The longest span the worker loads in one command.
constexpr int kMaxSpanDays = 366;

// Writes just these six fields, so callers start from a zeroed struct.
void fillTime(DISK_FILE_DATETIME* out, const QDateTime& at)
{
    out->year = at.date().year();
    out->month = static_cast<uint16_t>(at.date().month());
    out->day = static_cast<uint16_t>(at.date().day());
    out->hour = static_cast<uint16_t>(at.time().hour());
    out->minute = static_cast<uint16_t>(at.time().minute());
    out->second = static_cast<uint16_t>(at.time().second());
}

// The library's tag of a record kind in a copied file's name.
const char* kindTag(int kind)
{
    // Index 0 is never read through the range check: kind 2 gives "M", kind 8 gives "N", and 0 or
    // 9 fall back to "R".
    static const char* const kTags[] = {"R", "A", "M", "C", "H", "I", "S", "F", "N"};
    return kind >= 1 && kind <= 8 ? kTags[kind] : "R";
}

// Splits a time packed as HHMMSS: 93015 gives 93015 / 10000 = 9, 930 % 100 = 30 and 93015 % 100 =
// 15, so 09:30:15.
QTime hmsTime(uint32_t hms)
{
    return QTime(int(hms / 10000), int(hms / 100 % 100), int(hms % 100));
}

QString hmsName(const QTime& at)
{
    return at.toString("HHmmss");
}

// Lists the first few lines and says how many more there are.
QString listed(const QStringList& lines, int most)
{
    // Every entry starts with a line break, so the result can be appended straight to a heading.
    // Ten lines with a limit of 8 give eight lines and "and 2 more".
    QString text;
    for (int i = 0; i < lines.size() && i < most; ++i)
        text += "\n" + lines.at(i);
    if (lines.size() > most)
        text += "\n" + CExportFileDlg::tr("and %1 more").arg(lines.size() - most);
    return text;
}

} // namespace

CExportFileDlg::CExportFileDlg(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags | Qt::Window | Qt::FramelessWindowHint)
{
    // Opacity applies to a whole window. The form is therefore created below as a window of its
    // own, or it would be half transparent along with the veil.
    setWindowOpacity(0.5);
    setStyleSheet("CExportFileDlg{background:black;}");

    m_contentFrame = new QFrame(this, Qt::Window | Qt::FramelessWindowHint);
    m_contentFrame->setMinimumSize(400, 150);
    buildForm();

    m_baffle = new QFrame(m_contentFrame);
    m_baffle->setObjectName("baffle");
    m_baffle->setStyleSheet("#baffle{background:rgba(0,0,0,130)}");
    m_progressBar = new QProgressBar(m_baffle);
    m_progressBar->setRange(0, 100);
    m_progressBar->setAlignment(Qt::AlignCenter);
    m_btnCancelExport = new QPushButton(tr("cancel"), m_baffle);
    m_btnCancelExport->setObjectName("btnCancelExport");
    m_btnCancelExport->setFixedSize(80, 25);
    connect(m_btnCancelExport, &QPushButton::clicked, this, &CExportFileDlg::cancelExport);
    m_baffle->hide();
    // Installed once the baffle, bar and cancel button exist, because a resize seen by the filter
    // calls placeProgress, which uses all three.
    m_contentFrame->installEventFilter(this);
    new DimmingLayer(this, m_contentFrame, Qt::black);

    connect(m_buttonBox, SIGNAL(clicked(QAbstractButton*)), this,
            SLOT(_q_buttonClicked(QAbstractButton*)));
    connect(m_btnBrowser, SIGNAL(clicked()), this, SLOT(onBrowserPath()));
    // The relay's values enter through the dialog's own progress signal, so runExtraction and
    // cancelExport connect and disconnect the relay without touching this link.
    connect(this, SIGNAL(progress(int)), this, SLOT(onProgress(int)));

    // The dates are set before the signals below are connected, so filling the form starts no span
    // load.
    const QDate day = CGlobalAppData::instance()->playDate();
    m_dtStartTime->setDate(day);
    m_dtEndTime->setDate(day);
    m_dtEndTime->setTime(QTime(23, 59, 59));
    m_pictureMode = 0;

    // A new start date moves the end date along, and the end date's change then runs
    // onChangeChannelStatus. A span of several days is thus made by choosing the start first and
    // the end after it.
    connect(m_dtStartTime, SIGNAL(dateChanged(QDate)), m_dtEndTime, SLOT(setDate(QDate)));
    connect(m_cmbFileType, SIGNAL(currentIndexChanged(int)), this, SLOT(onFileTypeChanged(int)));
    connect(m_dtEndTime, SIGNAL(dateChanged(QDate)), this, SLOT(onChangeChannelStatus()));

    // The channels of the day shown, when the library holds its index
    // already: asked at once, without the worker, so the form takes its
    // first click as soon as it shows.
    CQuorbinApi* lib = CQuorbinApi::instance();
    DISK_FILE_DATE date{};
    date.year = day.year();
    date.month = static_cast<uint16_t>(day.month());
    date.day = static_cast<uint16_t>(day.day());
    if (day.isValid() && !CGlobalAppData::instance()->localMode.load() &&
        lib->isLoadDiskFileByDate(0, date))
        runChannelQuery();
}

CExportFileDlg::~CExportFileDlg() = default;

void CExportFileDlg::buildForm()
{
    QFrame* form = m_contentFrame;
    form->setObjectName("Export");
    form->resize(555, 321);
    auto* grid = new QGridLayout(form);
    grid->setObjectName("grid");
    grid->setContentsMargins(24, 24, 24, 20);

    m_lbStartTime = new QLabel(form);
    m_dtStartTime = new QDateTimeEdit(form);
    m_dtStartTime->setCalendarPopup(true);
    m_dtStartTime->setDisplayFormat("yyyy-MM-dd HH:mm:ss");
    grid->addWidget(m_lbStartTime, 0, 0);
    grid->addWidget(m_dtStartTime, 0, 1, 1, 2);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3, 1, 3);

    m_lbEndTime = new QLabel(form);
    m_dtEndTime = new QDateTimeEdit(form);
    m_dtEndTime->setCalendarPopup(true);
    m_dtEndTime->setDisplayFormat("yyyy-MM-dd HH:mm:ss");
    grid->addWidget(m_lbEndTime, 1, 0);
    grid->addWidget(m_dtEndTime, 1, 1, 1, 2);

    m_lbChannel = new QLabel(form);
    grid->addWidget(m_lbChannel, 2, 0);
    auto* channels = new QHBoxLayout();
    channels->setSpacing(0);
    // Position n in m_channelButtons is bit n of the channel masks and carries the label n + 1;
    // the mask code relies on this order.
    for (int i = 0; i < 16; ++i) {
        auto* button = new CCheckButton(form);
        button->setObjectName(QString("btnCh%1").arg(i + 1));
        button->setText(QString::number(i + 1));
        button->setFixedSize(22, 22);
        button->setCheckable(true);
        button->setChecked(false);
        channels->addWidget(button);
        m_channelButtons.append(button);
    }
    channels->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    grid->addLayout(channels, 2, 1, 1, 4);
    m_btnChAll = new QCheckBox(form);
    grid->addWidget(m_btnChAll, 2, 5);

    m_lbFileType = new QLabel(form);
    m_cmbFileType = new QComboBox(form);
    m_cmbFileType->addItem(tr("Video"));
    m_cmbFileType->addItem(tr("PIC"));
    m_checkBoxConvertToAVI = new QCheckBox(form);
    m_checkBoxConvertToAVI->setMinimumWidth(180);
    m_checkBoxConvertToAVI->setChecked(true);
    grid->addWidget(m_lbFileType, 3, 0);
    grid->addWidget(m_cmbFileType, 3, 1);
    grid->addWidget(m_checkBoxConvertToAVI, 3, 2);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 3, 3, 1, 3);

    m_lbPath = new QLabel(form);
    m_lePath = new QLineEdit(form);
    // Not open to typing; the user fills it through onBrowserPath.
    m_lePath->setEnabled(false);
    m_btnBrowser = new QPushButton(form);
    grid->addWidget(m_lbPath, 4, 0);
    grid->addWidget(m_lePath, 4, 1, 1, 4);
    grid->addWidget(m_btnBrowser, 4, 5);

    auto* line = new QFrame(form);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    grid->addWidget(line, 5, 0, 1, 6);

    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, form);
    grid->addWidget(m_buttonBox, 6, 0, 1, 6);

    m_lbStartTime->setText(tr("StartTime:"));
    m_lbEndTime->setText(tr("EndTime:"));
    m_lbChannel->setText(tr("Channels:"));
    m_lbFileType->setText(tr("FileType:"));
    m_lbPath->setText(tr("SavePath:"));
    m_checkBoxConvertToAVI->setText(tr("ConvertToAVI"));
    m_buttonBox->button(QDialogButtonBox::Ok)->setText(tr("ok"));
    m_buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("cancel"));
    m_btnChAll->setText(tr("All"));
    m_btnBrowser->setText(tr("Browser"));

    // This variant shows channels 1 to 6. The other ten buttons stay in the list, so loops over 16
    // channels remain valid.
    if (oemCustom == 1) {
        for (int i = 6; i < 16; ++i)
            m_channelButtons[i]->hide();
    }
    m_btnChAll->hide();
}

void CExportFileDlg::setFolderPicker(FolderPicker picker)
{
    g_folderPicker = std::move(picker);
}

bool CExportFileDlg::isExportRunning()
{
    return CExportJobRelay::isRunning();
}

CDiskRecordThread* CExportFileDlg::worker() const
{
    return m_worker != nullptr ? m_worker : CDiskRecordThread::instance();
}

void CExportFileDlg::warn(const QString& text)
{
    CMessageBox::warning(this, QString(), text, tr("OK"));
}

// Cancel and a finished export end with the button's value as the dialog's result, so Cancel here
// differs from QDialog::Rejected, which reject() yields.
void CExportFileDlg::finish(int code)
{
    // The form goes after its modal veil (hideEvent): the veil's hide
    // looks for the window under the pointer, which must not be a frame
    // going away.
    done(code);
}

// Reads the form's dates and times. An end equal to the start is refused too, and on refusal the
// user is told and the outputs stay untouched.
bool CExportFileDlg::readSpan(DISK_FILE_TIMESPAN* span, QDate* first, QDate* last)
{
    const QDateTime start = m_dtStartTime->dateTime();
    const QDateTime end = m_dtEndTime->dateTime();
    if (end <= start) {
        warn(tr("Start time must be before end time!"));
        return false;
    }
    *span = DISK_FILE_TIMESPAN{};
    fillTime(&span->start, start);
    fillTime(&span->end, end);
    *first = start.date();
    *last = end.date();
    return true;
}

// Asks the worker to load the days and notes in m_pending what onSpanLoaded is to do next. Returns
// false when the span is too long or the post is refused; m_pending is then left as it was, so the
// user can try again.
bool CExportFileDlg::loadSpan(Pending next, const QDate& first, const QDate& last)
{
    // daysTo leaves out the first day, so 365 is the largest value let through, which is 366 days
    // with both ends. 2024-01-01 to 2024-12-31 passes; one day more is refused.
    if (first.daysTo(last) >= kMaxSpanDays) {
        warn(tr("The time span must not be longer than one year!"));
        return false;
    }
    CDiskRecordThread* thread = worker();
    // loadSpan runs many times on the same worker; without UniqueConnection each run would add
    // another call of the slot per answer.
    connect(thread, SIGNAL(sigSpanLoaded(QDate, QDate, bool)), this,
            SLOT(onSpanLoaded(QDate, QDate, bool)), Qt::UniqueConnection);
    DISK_FILE_DATETIME at{};
    fillTime(&at, QDateTime(first, QTime(0, 0)));
    // A refused post shows the worker's busy text.
    if (!thread->postCommand(CmdLoadSpan, &at, static_cast<int>(first.daysTo(last)),
                             QString()))
        return false;
    m_pending = next;
    m_spanFirst = first;
    m_spanLast = last;
    return true;
}

void CExportFileDlg::onSpanLoaded(QDate first, QDate last, bool ok)
{
    // An answer counts only when this dialog waits for one and its dates are those it asked for,
    // since the signal also tells of other loads of the worker.
    if (m_pending == Pending::None || first != m_spanFirst || last != m_spanLast)
        return;
    // Cleared before going on, because onChangeChannelStatus starts no load while something is
    // pending.
    const Pending next = m_pending;
    m_pending = Pending::None;
    if (!ok)
        CQuorbinApi::instance()->writeLog("CExportFileDlg::onSpanLoaded",
                                          "a day of the span did not load", QUORBIN_LOG_WARNING);
    // A failed day is logged and does not stop the work. The extraction uses the values frozen at
    // Ok, so dates edited meanwhile do not affect it, whereas the channel query reads the form
    // again and needs the check below.
    if (next == Pending::Extract) {
        runExtraction();
        return;
    }
    // The dates may have moved while the days loaded.
    if (m_dtStartTime->date() != first || m_dtEndTime->date() != last) {
        onChangeChannelStatus();
        return;
    }
    runChannelQuery();
}

// Checks run from the cheap ones to those with effects: playing is stopped only after span, folder
// and channels have passed. Nothing is extracted here; the last step posts the load that leads to
// runExtraction.
void CExportFileDlg::_q_buttonClicked(QAbstractButton* button)
{
    const QDialogButtonBox::StandardButton which = m_buttonBox->standardButton(button);
    if (which != QDialogButtonBox::Ok) {
        finish(which);
        return;
    }
    if (m_exporting)
        return;
    if (m_pending != Pending::None) {
        // The span's days are still loading.
        CTipDlg* tip = CTipDlg::instance();
        tip->setTipText(worker()->busyMessage());
        tip->showTip();
        return;
    }
    DISK_FILE_TIMESPAN span{};
    QDate first, last;
    if (!readSpan(&span, &first, &last))
        return;
    if (m_lePath->text().isEmpty()) {
        warn(tr("Export path can't be empty!"));
        return;
    }
    // A hidden button (the six-channel variant) never counts.
    uint32_t mask = 0;
    // Goes from channel 16 down so that button 0 ends in bit 0: with channels 1 and 3 checked the
    // mask grows 1, 2, 5. isHidden is true just for buttons hidden explicitly, not for those whose
    // window is not on screen.
    for (int n = 15; n >= 0; --n)
        mask = mask * 2 +
               (m_channelButtons[n]->isChecked() && !m_channelButtons[n]->isHidden() ? 1 : 0);
    if (mask == 0) {
        warn(tr("You must select one channel at least!"));
        return;
    }
    CQuorbinApi* lib = CQuorbinApi::instance();
    const int status = lib->getPlayStatus();
    // Status 0 and 3 go on without a question. For any other the user is asked first, and answer 1
    // leaves playback and form as they are.
    if (status != 0 && status != 3) {
        const int answer = CMessageBox::warning(this, QString(),
                                                tr("You must stop playing before export files!"),
                                                tr("OK"), tr("Cancel"));
        if (answer == 1)
            return;
        lib->stopPlay();
        CGlobalAppData* state = CGlobalAppData::instance();
        state->emitUpdateStopStatus();
        state->emitRefreshPlay();
    }
    // Type 1 converts to AVI, 0 keeps the stream files and 3 takes pictures. The picture choice
    // comes last because the hidden convert box keeps its check mark.
    uint32_t type = m_checkBoxConvertToAVI->isChecked() ? 1 : 0;
    if (m_cmbFileType->currentIndex() == 1)
        type = 3;
    // Tested here to spare the load, and again by beginJob in runExtraction, since another job may
    // start while the days are loading.
    if (CExportJobRelay::isRunning()) {
        warn(tr("An export is still running, please try again later!"));
        return;
    }
    // Frozen for the whole job: spanFolder, keptFiles and lostReport read these members after it
    // ends, and must name the folder it wrote to even if the form has changed.
    m_span = span;
    m_mask = mask;
    m_type = type;
    m_folder = m_lePath->text().toLocal8Bit();
    loadSpan(Pending::Extract, first, last);
}

void CExportFileDlg::runExtraction()
{
    CExportJobRelay* relay = CExportJobRelay::instance();
    if (!relay->beginJob()) {
        warn(tr("An export is still running, please try again later!"));
        return;
    }
    // Both lists must be made before extractFile starts writing, or files of this job would count
    // as already there.
    m_filesBefore = filesUnder(spanFolder());
    listExpectedCopies();
    // Connected before the job starts so that its first values are not missed. Queued, so the
    // slots run from the dialog's event loop and not inside the library's callback.
    connect(relay, &CExportJobRelay::progress, this, &CExportFileDlg::progress,
            Qt::QueuedConnection);
    const int ret = CQuorbinApi::instance()->extractFile(
        0, m_mask, m_type, &m_span, m_folder.constData(), &CExportJobRelay::exportProgressCallback,
        relay);
    CQuorbinApi::instance()->writeLog(
        "CExportFileDlg::_q_buttonClicked",
        QString("Quorbin_ExtractFile over nRet:%1").arg(ret).toLocal8Bit().constData(),
        QUORBIN_LOG_NORMAL);
    // A positive result means the job has started and onProgress will see its end. The baffle is
    // raised over the form so that its fields cannot be clicked meanwhile.
    if (ret > 0) {
        m_exporting = true;
        m_progressBar->setValue(0);
        m_progressBar->show();
        m_btnCancelExport->show();
        m_baffle->show();
        m_baffle->raise();
        return;
    }
    // Nothing was started, so the connection and beginJob are both undone before the modal
    // message; the form stays open for another try.
    disconnect(relay, &CExportJobRelay::progress, this, &CExportFileDlg::progress);
    relay->endJob();
    switch (ret) {
    case -1:
        warn(tr("Failed to obtain export file size"));
        break;
    case -2:
        warn(tr("Failed to obtain the current export path disk size"));
        break;
    case -3:
        warn(tr("Insufficient disk space and memory"));
        break;
    case 0:
        warn(tr("An export is still running or could not be started, please try again later!"));
        break;
    default:
        warn(tr("Export failed!"));
        break;
    }
}

void CExportFileDlg::onBrowserPath()
{
    const QString caption = tr("Select the path of export");
    const QString start = CGlobalAppData::instance()->capturePath();
    // Owned by the form, a window of its own: owned by the veil, the picker
    // lets a window manager stack the form under the veil.
    const QString folder =
        g_folderPicker ? g_folderPicker(m_contentFrame, caption, start)
                       : QFileDialog::getExistingDirectory(m_contentFrame, caption, start,
                                                           QFileDialog::ShowDirsOnly);
    // A cancelled choice returns an empty string and keeps the folder picked before.
    if (!folder.isEmpty())
        m_lePath->setText(folder);
}

void CExportFileDlg::onFileTypeChanged(int index)
{
    if (index != 0) {
        m_checkBoxConvertToAVI->hide();
        // The picture mode picks the wording in onProgress; the job's type is taken from the combo
        // box at Ok.
        m_pictureMode = 1;
    } else {
        m_checkBoxConvertToAVI->show();
        m_pictureMode = 0;
    }
}

void CExportFileDlg::onChangeChannelStatus()
{
    DISK_FILE_TIMESPAN span{};
    QDate first, last;
    // readSpan is used here for its check and warning; the filled span is dropped, because
    // runChannelQuery reads the form again once the days are loaded.
    if (!readSpan(&span, &first, &last))
        return;
    if (m_pending != Pending::None)
        return; // the answer of the running load checks the dates again
    loadSpan(Pending::Query, first, last);
}

void CExportFileDlg::runChannelQuery()
{
    const QDateTime start = m_dtStartTime->dateTime();
    const QDateTime end = m_dtEndTime->dateTime();
    if (end <= start)
        return;
    DISK_FILE_TIMESPAN span{};
    fillTime(&span.start, start);
    fillTime(&span.end, end);
    // 65535 has the 16 channel bits set, so all channels are asked about at once.
    const uint32_t result = CQuorbinApi::instance()->queryChannelFileSize(0, 65535, &span);
    // Read as signed to tell failure from a mask: -1 has all 32 bits set and must not be taken for
    // channels.
    const int value = static_cast<int>(result);
    if (value > 0) {
        for (int n = 0; n < 16; ++n) {
            CCheckButton* button = m_channelButtons[n];
            // A set bit greys its channel out: a result of 5 disables channels 1 and 3. The check
            // mark must go as well, because the mask built at Ok looks at isChecked and not at
            // isEnabled.
            if (result & (1u << n)) {
                button->setEnabled(false);
                button->setStyleSheet("QToolButton:disabled { color: gray; }");
                button->setChecked(false);
            } else {
                button->setEnabled(true);
                button->setStyleSheet(QString());
            }
        }
    } else if (value == -1) {
        warn(tr("Failed to search for the video file"));
    } else {
        for (CCheckButton* button : m_channelButtons) {
            button->setEnabled(true);
            button->setStyleSheet(QString());
        }
    }
}

void CExportFileDlg::onProgress(int value)
{
    // 0 to 100 is a percentage and leaves the job running; any other value ends it.
    if (value >= 0 && value <= 100) {
        qDebug() << "onProgress nProgress:" << value;
        m_progressBar->setValue(value);
        m_progressBar->repaint();
        return;
    }
    // The job's end value.
    disconnect(CExportJobRelay::instance(), &CExportJobRelay::progress, this,
               &CExportFileDlg::progress);
    // Cleared before the message boxes below, so a close of the dialog from here on no longer asks
    // the main window.
    m_exporting = false;
    if (value == 10000) {
        m_progressBar->setValue(100);
        m_progressBar->hide();
        m_btnCancelExport->hide();
        CMessageBox::question(this, QString(), tr("Export success"), tr("OK"));
        m_baffle->hide();
        finish(QDialogButtonBox::Ok);
        return;
    }
    // The order matters, from the most exact reason to the least: no files in the span, then
    // nothing written and no folder made, then the list of missing records, and the plain text
    // when lostReport has nothing to tell.
    if (value == -88)
        warn(m_pictureMode == 1 ? tr("Picture file not exist in this timespan!")
                                : tr("Video file not exist in this timespan!"));
    else if (value == -1 && keptFiles().isEmpty() && !QDir(spanFolder()).exists())
        warn(tr("No file could be written to the export folder!"));
    else if (const QString lost = lostReport(); !lost.isEmpty())
        warn(lost);
    else
        warn(tr("Export failed!"));
    m_baffle->hide();
}

void CExportFileDlg::listExpectedCopies()
{
    // The job's own walk: each file of a channel's day that overlaps the
    // span, named for the part of the span it covers; pictures by their
    // time, every one of each day.
    m_expected.clear();
    CQuorbinApi* lib = CQuorbinApi::instance();
    const bool pictures = m_type == 3;
    const QDate first(m_span.start.year, m_span.start.month, m_span.start.day);
    const QDate last(m_span.end.year, m_span.end.month, m_span.end.day);
    // Times packed as HHMMSS compare in time order, so overlap and clipping need no conversion.
    const uint32_t startHms = m_span.start.hour * 10000u + m_span.start.minute * 100u +
                              m_span.start.second;
    const uint32_t endHms =
        m_span.end.hour * 10000u + m_span.end.minute * 100u + m_span.end.second;
    for (int channel = 0; channel < 16; ++channel) {
        if (!(m_mask & (1u << channel)))
            continue;
        for (QDate day = first; day.isValid() && day <= last; day = day.addDays(1)) {
            // The first day begins at the start time and the last ends at the end time; days
            // between count in full. From the 1st 22:00:00 to the 3rd 06:00:00 the limits are
            // 220000-235959, 0-235959 and 0-60000.
            const uint32_t from = day == first ? startHms : 0;
            const uint32_t to = day == last ? endHms : 235959;
            const DISK_FILE_DATE date{day.year(), static_cast<uint16_t>(day.month()),
                                      static_cast<uint16_t>(day.day())};
            void* finder = lib->createFileFinder(0, channel, date, pictures ? 0 : 1);
            if (finder == nullptr)
                continue;
            // Channel 0 on 2024-03-05 gives "2024_03_05/01/", relative to the span's folder.
            const QString folder =
                day.toString("yyyy_MM_dd") + QString("/%1/").arg(channel + 1, 2, 10, QChar('0'));
            DISK_FILE_INFO info{};
            for (bool more = lib->getFirstFile(finder, 0, channel, date, &info); more;
                 more = lib->getNextFile(finder, 0, channel, date, &info)) {
                const uint32_t fs =
                    info.startHour * 10000u + info.startMinute * 100u + info.startSecond;
                const uint32_t fe = info.endHour * 10000u + info.endMinute * 100u + info.endSecond;
                ExpectedCopy copy;
                copy.channel = channel;
                copy.day = day;
                if (pictures) {
                    copy.from = copy.to = hmsTime(fs);
                    copy.file = folder + hmsName(copy.from) + ".jpg";
                } else {
                    // Touching is not overlapping: a record that ends exactly at the start or
                    // begins exactly at the end is left out, as is one without a positive length.
                    // The continue still fetches the next record through the loop's step.
                    if (fs >= fe || fs >= to || fe <= from)
                        continue;
                    // Clipped to the span: a record 09:30:00-10:15:00 with a span
                    // 09:45:00-10:00:00 is expected as "094500_100000".
                    copy.from = hmsTime(std::max(fs, from));
                    copy.to = hmsTime(std::min(fe, to));
                    const QString stem = folder + hmsName(copy.from) + "_" + hmsName(copy.to);
                    copy.file = m_type == 1 ? stem + ".avi"
                                            : stem + QString("[%1].h264").arg(kindTag(info.kind));
                }
                m_expected.append(copy);
            }
        }
    }
}

QStringList CExportFileDlg::keptFiles() const
{
    // The files there now minus those there before. A file that already existed under the same
    // name is therefore not listed, even if the job wrote it again.
    QStringList kept = filesUnder(spanFolder());
    for (const QString& name : m_filesBefore)
        kept.removeOne(name);
    return kept;
}

QString CExportFileDlg::lostReport() const
{
    const QString folder = spanFolder();
    const QDir top(folder);
    // Per channel, the spans of the records whose file is missing, those
    // that meet joined.
    QMap<int, QList<ExpectedCopy>> lost;
    for (const ExpectedCopy& copy : m_expected) {
        if (QFileInfo::exists(top.filePath(copy.file)))
            continue;
        QList<ExpectedCopy>& spans = lost[copy.channel];
        // Joins neighbours up to one second apart: 10:00:00-10:14:59 and 10:15:00-10:30:00 become
        // 10:00:00-10:30:00. Only the last span is compared, so this relies on m_expected holding
        // a channel's records by day and in time order. For overlapping records secsTo is
        // negative, and max keeps the later end.
        if (!spans.isEmpty() && spans.last().day == copy.day &&
            spans.last().to.secsTo(copy.from) <= 1)
            spans.last().to = std::max(spans.last().to, copy.to);
        else
            spans.append(copy);
    }
    if (lost.isEmpty())
        return QString();
    QString text = tr("Export failed. These records could not be copied:");
    for (auto it = lost.constBegin(); it != lost.constEnd(); ++it) {
        QStringList spans;
        for (const ExpectedCopy& span : it.value()) {
            const QString day = span.day.toString("yyyy-MM-dd");
            // A picture has equal ends and is shown as a single time.
            spans.append(span.from == span.to
                             ? QString("%1 %2").arg(day, span.from.toString("HH:mm:ss"))
                             : QString("%1 %2-%3").arg(day, span.from.toString("HH:mm:ss"),
                                                       span.to.toString("HH:mm:ss")));
        }
        // Keeps the message box short: six lost spans show four and "and 2 more".
        constexpr int kSpans = 4;
        QString line = tr("Channel %1: ").arg(it.key() + 1) + spans.mid(0, kSpans).join(", ");
        if (spans.size() > kSpans)
            line += " " + tr("and %1 more").arg(spans.size() - kSpans);
        text += "\n" + line;
    }
    const QStringList kept = keptFiles();
    if (kept.isEmpty())
        text += "\n" + tr("No file was kept.");
    else
        text += "\n" + tr("%1 whole file(s) kept in %2:")
                           .arg(kept.size())
                           .arg(QDir::toNativeSeparators(folder)) +
                listed(kept, 8);
    return text;
}

void CExportFileDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    showPanelWindow(m_contentFrame);
}

void CExportFileDlg::hideEvent(QHideEvent* event)
{
    // The form is a window of its own: it goes with the veil.
    m_contentFrame->hide();
    QDialog::hideEvent(event);
}

void CExportFileDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const QRect frame = m_contentFrame->geometry();
    // The form is a top-level window, so its position is in screen coordinates and the veil's own
    // x and y must be added. With the veil at x 100 and 1200 wide, a form 555 wide lands at 100 +
    // 322 = 422.
    m_contentFrame->move(x() + (width() - frame.width()) / 2, y() + (height() - frame.height()) / 2);
    placeProgress(m_contentFrame->size());
}

void CExportFileDlg::placeProgress(const QSize& frame)
{
    // The baffle has no layout, so this must run on each size change of the form. For 555 x 321
    // the bar is 535 wide at y 148, and the button sits at x 237, y 185.
    m_baffle->resize(frame);
    m_progressBar->resize(frame.width() - 20, 25);
    m_progressBar->move(10, (frame.height() - 25) / 2);
    m_btnCancelExport->move((frame.width() - m_btnCancelExport->width()) / 2,
                            m_progressBar->y() + 25 + 12);
}

bool CExportFileDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_contentFrame) {
        if (event->type() == QEvent::Paint) {
            // Draws the background and lets the event go on, so the frame's own painting follows
            // on top.
            QPainter painter(m_contentFrame);
            painter.setBrush(QColor(244, 244, 244));
            painter.drawRoundedRect(QRectF(m_contentFrame->rect().adjusted(0, 0, -1, -1)), 5.0,
                                    5.0);
        } else if (event->type() == QEvent::Resize) {
            const QSize size = m_contentFrame->size();
            placeProgress(size);
            QBitmap mask(size);
            mask.fill(Qt::color0);
            QPainter painter(&mask);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(Qt::color1);
            painter.setPen(Qt::color1);
            QPainterPath path;
            path.addRoundedRect(QRectF(0, 0, size.width(), size.height()), 6, 6);
            painter.drawPath(path);
            // The painter must release the bitmap before setMask reads it.
            painter.end();
            m_contentFrame->setMask(mask);
        } else if (event->type() == QEvent::KeyPress &&
                   static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // The form is a window of its own: Escape would stop at it.
            reject();
            return true;
        } else if (event->type() == QEvent::Close) {
            // A close of the form is one of the dialog.
            reject();
            // Still visible means the user chose to stay with the export. The close is then
            // swallowed, or the form would vanish and leave the bare veil.
            if (isVisible()) {
                event->ignore();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Times of day are not part of the name, as in "/2024_03_05_2024_03_06", so two exports of the
// same days into one folder share it; this is why m_filesBefore is needed.
QString CExportFileDlg::spanFolder() const
{
    // The library's name for the span's folder.
    const DISK_FILE_DATETIME& s = m_span.start;
    const DISK_FILE_DATETIME& e = m_span.end;
    return QString::fromLocal8Bit(m_folder) +
           QString::asprintf("/%04d_%02d_%02d_%04d_%02d_%02d", int(s.year), int(s.month),
                             int(s.day), int(e.year), int(e.month), int(e.day));
}

QStringList CExportFileDlg::filesUnder(const QString& folder) const
{
    // Paths are relative to the folder, so lists taken at different moments can be compared by
    // name. A folder that does not exist gives an empty list, and index.dat is left out so it
    // never counts as a kept record.
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName() != QLatin1String("index.dat"))
            files.append(QDir(folder).relativeFilePath(path));
    }
    files.sort();
    return files;
}

void CExportFileDlg::cancelExport()
{
    if (!m_exporting)
        return;
    CExportJobRelay* relay = CExportJobRelay::instance();
    // Cut off before the job is stopped, so values sent while it ends do not reach onProgress,
    // which would report a failure besides the message below.
    disconnect(relay, &CExportJobRelay::progress, this, &CExportFileDlg::progress);
    m_exporting = false;
    CQuorbinApi::instance()->writeLog("CExportFileDlg::cancelExport", "export cancelled",
                                      QUORBIN_LOG_WARNING);
    const bool restarted = relay->cancelJob();
    m_baffle->hide();
    const QString folder = spanFolder();
    // Listed after cancelJob, when the job's last changes to the folder are done.
    const QStringList kept = keptFiles();
    QString text;
    if (kept.isEmpty()) {
        text = tr("Export cancelled. No file was kept.");
    } else {
        text = tr("Export cancelled. %1 whole file(s) kept in %2:")
                   .arg(kept.size())
                   .arg(QDir::toNativeSeparators(folder)) +
               listed(kept, 8);
    }
    if (!restarted)
        text += "\n" + tr("The disk could not be opened again: restart the program.");
    warn(text);
}

void CExportFileDlg::reject()
{
    QWidget* main = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    // Closing the main window hands it the decision. If it is still visible afterwards, the user
    // stayed, so the dialog and its job go on; with no export running the dialog simply closes.
    if (m_exporting && main != nullptr && main != this && main->isVisible()) {
        // The main window asks whether to leave while the export runs.
        main->close();
        if (main->isVisible())
            return;
    }
    // Closed with the program, the job stops as the library shuts down.
    QDialog::reject();
}
