/*
 * Shows the recorder disk as a tree of days, channels and files, and starts its playback, picture
 * display, export, repair and format. updateDisk() rescans the drives and chooses what the page
 * shows: the tree with its tools, the repair button or a notice. Days and files come from the
 * record worker in two rounds: a month scan fills the day rows, and opening a day posts a load
 * whose answer fills that one day. openDayItem names the day whose files are loaded, so it must be
 * reset whenever the tree is cleared. Scans and formats first ask a refusal check.
 */
#include "CDiskManagePage.h"

#include "AppConfig.h"
#include "CDiskRecordThread.h"
#include "CExportFileDlg.h"
#include "CGlobalAppData.h"
#include "CMessageBox.h"
#include "CQuorbinApi.h"
#include "CStyle.h"
#include "CTipDlg.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>

namespace {

// Returned by reference so that setDriveProber() can replace it. While it is empty, the callers
// use ProbeSystemDrives().
std::function<DriveProbe()>& driveProber()
{
    static std::function<DriveProbe()> prober;
    return prober;
}

// Starts from all zeros, so an invalid date leaves year, month and day at 0. Without a time the
// result is midnight: 5 March 2024 gives 2024, 3, 5, 0, 0, 0.
DISK_FILE_DATETIME dateTimeOf(const QDate& date, const QTime& time = QTime(0, 0))
{
    DISK_FILE_DATETIME t{};
    if (date.isValid()) {
        t.year = static_cast<decltype(t.year)>(date.year());
        t.month = static_cast<decltype(t.month)>(date.month());
        t.day = static_cast<decltype(t.day)>(date.day());
    }
    if (time.isValid()) {
        t.hour = static_cast<decltype(t.hour)>(time.hour());
        t.minute = static_cast<decltype(t.minute)>(time.minute());
        t.second = static_cast<decltype(t.second)>(time.second());
    }
    return t;
}

// The text doubles as the key of a day row: expandDate() and onUpdateDiskTreeFile() compare it,
// and ItemExpanded() cuts the date out of it by position. A change of format must be made there
// too.
QString dayText(const QDate& date)
{
    return QString::asprintf("%4d-%02d-%02d", date.year(), date.month(), date.day());
}

const QColor kItemColour(255, 180, 1);

QToolButton* toolButton(QWidget* parent, const QString& text, const QString& icon, int iconSize,
                        const char* name)
{
    auto* button = new QToolButton(parent);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    button->setIconSize(QSize(iconSize, iconSize));
    button->setText(text);
    button->setIcon(QIcon(CStyle::skinDir() + icon));
    button->setObjectName(name);
    return button;
}

// Counts in units of 1024 cubed, so a drive of 32,000,000,000 bytes reads "29.8 GiB".
QString sizeText(uint64_t bytes)
{
    const double gib = static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0);
    return QString::number(gib, 'f', 1) + " GiB";
}

} // namespace

// Builds all three views of the page at once, the tree with its tool row, the repair button and
// the notice; updateDisk() later only shows and hides them.
CDiskManagePage::CDiskManagePage(QWidget* parent) : QFrame(parent)
{
    setObjectName("DiskManagePage");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    tree = new QTreeWidget(this);
    tree->setIndentation(13);
    tree->setHeaderHidden(true);
    tree->setMinimumSize(0, 0);
    tree->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    tree->verticalScrollBar()->setStyleSheet("QScrollBar:vertical {background:rgb(56,56,56);}");
    layout->addWidget(tree, 0);

    noRecorder = new QLabel(this);
    noRecorder->setObjectName("DiskNoRecorder");
    noRecorder->setWordWrap(true);
    noRecorder->setMargin(8);
    noRecorder->setStyleSheet("QLabel{background:rgb(56,56,56); color:rgb(255,255,255)}");
    noRecorder->hide();
    layout->addWidget(noRecorder, 0);

    repairFrame = new QFrame(this);
    repairFrame->setStyleSheet("QFrame{background:rgb(56,56,56); color:rgb(255,255,255)}");
    auto* repairLayout = new QVBoxLayout(repairFrame);
    repairLayout->setContentsMargins(0, 0, 0, 0);
    repairLayout->setSpacing(0);
    repairButton = toolButton(repairFrame, tr("Repair"), "/icon/repair.png", 40,
                              "DiskToolBtnRepair");
    repairLayout->addWidget(repairButton, 0, Qt::AlignCenter);
    layout->addWidget(repairFrame, 0);

    toolFrame = new QFrame(this);
    toolFrame->setFixedHeight(32);
    toolFrame->setStyleSheet("color:rgb(255,255,255);");
    auto* toolLayout = new QHBoxLayout(toolFrame);
    toolLayout->setContentsMargins(0, 0, 0, 0);
    toolLayout->setSpacing(0);
    QToolButton* exportButton =
        toolButton(toolFrame, tr("Export"), "/icon/export.png", 25, "DiskToolBtnExport");
    exportButton->setFixedSize(70, 25);
    QToolButton* formatButton =
        toolButton(toolFrame, tr("Format"), "/icon/config.png", 25, "DiskToolBtnFormat");
    formatButton->setFixedSize(78, 25); // the row fills the 218-pixel page
    QToolButton* deleteButton =
        toolButton(toolFrame, tr("Delete"), "/icon/config.png", 25, "DiskToolBtnDelete");
    deleteButton->setFixedSize(70, 25);
    toolLayout->addWidget(exportButton);
    toolLayout->addWidget(formatButton);
    toolLayout->addWidget(deleteButton);
    layout->addWidget(toolFrame, 0);
    if (oemCustom == 1)
        deleteButton->hide();

    connect(tree, SIGNAL(itemDoubleClicked(QTreeWidgetItem*, int)), this,
            SLOT(onTreeDClicked(QTreeWidgetItem*)));
    connect(tree, SIGNAL(currentItemChanged(QTreeWidgetItem*, QTreeWidgetItem*)), this,
            SLOT(onItemChanged(QTreeWidgetItem*, QTreeWidgetItem*)));
    // Opening a day by hand is what triggers loading its files; programmatic expansion sends the
    // same signal.
    connect(tree, SIGNAL(itemExpanded(QTreeWidgetItem*)), this,
            SLOT(ItemExpanded(QTreeWidgetItem*)));
    connect(exportButton, SIGNAL(clicked()), this, SLOT(onExport()));
    connect(formatButton, SIGNAL(clicked()), this, SLOT(onFormat()));
    connect(deleteButton, SIGNAL(clicked()), this, SLOT(onFormatEx()));
    connect(repairButton, SIGNAL(clicked()), this, SLOT(onRepair()));
    CDiskRecordThread* worker = CDiskRecordThread::instance();
    // The default connection type queues a signal emitted in another thread, so these slots change
    // the tree in the page's own thread.
    connect(worker, SIGNAL(sigUpdateDiskTree(int)), this, SLOT(onUpdateDiskTree(int)));
    connect(worker, SIGNAL(sigUpdateDiskTreeFile(QDate)), this,
            SLOT(onUpdateDiskTreeFile(QDate)));

    fileIcon = QPixmap(CStyle::skinDir() + "/icon/video.PNG");
}

void CDiskManagePage::setDriveProber(std::function<DriveProbe()> prober)
{
    driveProber() = std::move(prober);
}

// Level 0 is the disk row, 1 a day and 2 everything below a day. Null or a row without the role
// also gives 0, so it is never taken for a day.
int CDiskManagePage::itemLevel(const QTreeWidgetItem* item)
{
    if (item == nullptr)
        return 0;
    const QVariant level = item->data(0, LevelRole);
    return level.isValid() ? level.toInt() : 0;
}

// Takes errno values. An empty result means there is no text for the code, and updateDisk() then
// logs it instead of opening a box.
QString CDiskManagePage::lastErrorText(int code)
{
    switch (code) {
    case ENOENT:
        return tr("The system can not find file.");
    case ENODEV:
    case ENXIO:
        return tr("System can not find the route.");
    case EACCES:
    case EPERM:
        return tr("Unable to read disk, disk access denied.");
    default:
        return QString();
    }
}

// Returns the reason why the drives can not be scanned now, or an empty string when they can. The
// worker is asked first, so its message wins when an export runs as well.
QString CDiskManagePage::refreshRefusal() const
{
    CDiskRecordThread* worker = CDiskRecordThread::instance();
    if (worker->isBusy())
        return worker->busyMessage();
    if (CExportFileDlg::isExportRunning())
        return tr("An export is running. Please wait until it ends.");
    return QString();
}

// Adds playback to the reasons that stop a scan: a play status other than 0 or -100 refuses.
// formatDisk() asks this twice, before and after its question.
QString CDiskManagePage::formatRefusal() const
{
    const QString refusal = refreshRefusal();
    if (!refusal.isEmpty())
        return refusal;
    const int status = CQuorbinApi::instance()->getPlayStatus();
    if (status != 0 && status != -100)
        return tr("Stop play first.");
    return QString();
}

// The tip is one shared object, so a new text replaces the one before it.
void CDiskManagePage::showTip(const QString& text)
{
    CTipDlg* tip = CTipDlg::instance();
    tip->setTipText(text);
    tip->showTip();
}

void CDiskManagePage::showBusyTip()
{
    showTip(CDiskRecordThread::instance()->busyMessage());
}

// A null parent makes a top-level row. The new item belongs to the tree or to its parent row and
// is deleted with it. The level must be set, since ItemExpanded() loads files only for rows of
// level 1.
QTreeWidgetItem* CDiskManagePage::newItem(QTreeWidgetItem* parent, const QString& text,
                                          const QIcon& icon, int level)
{
    auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setText(0, text);
    item->setIcon(0, icon);
    item->setForeground(0, kItemColour);
    item->setData(0, LevelRole, level);
    return item;
}

// The first scan waits until the page is first shown; later shows do not scan again.
void CDiskManagePage::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    if (!firstShown) {
        // Set before the scan, because updateDisk() can open message boxes that run their own
        // event loop, and another show event there would start a second scan.
        firstShown = true;
        updateDisk(1);
    }
}

// The empty handler leaves the event accepted, so a right click does not travel on to the parent
// widget.
void CDiskManagePage::contextMenuEvent(QContextMenuEvent*)
{
}

// Rescans the drives and switches the page to match. reason is 1 for the first show, 3 for a
// refresh or repair and 4 after a format; besides the log it matters only at the end, where just
// the first show reports the library's last error.
void CDiskManagePage::updateDisk(int reason)
{
    CQuorbinApi* lib = CQuorbinApi::instance();
    lib->writeLog("CDiskManagePage::updateDisk",
                  QString("_________________updateDisk__________________  number:%1")
                      .arg(reason)
                      .toUtf8()
                      .constData(),
                  0);
    // The library answers false while a job runs: that is no missing disk.
    const QString refusal = refreshRefusal();
    if (!refusal.isEmpty()) {
        // onRepair() may have set the wait cursor, so each way out of the scan has to restore it.
        // repairPending is left as it is, so a refused repair is carried out by the next call.
        unsetCursor();
        showTip(refusal);
        return;
    }
    bool ok;
    // A requested repair scans with refresh(false), a normal update with refresh(true).
    if (repairPending) {
        ok = lib->refresh(false);
        // After a repair scan the disk count decides, not the result. With no disk the request
        // stays pending and the button stays visible, so the next update tries the repair scan
        // again.
        if (lib->getDiskNum() == 0) {
            CMessageBox::warning(QApplication::activeWindow(), QString(),
                                 tr("Insert a disk please!"), tr("OK"));
            unsetCursor();
            repairFrame->show();
            return;
        }
        repairPending = false;
        // Remembers which kind of scan produced the disk list, since formatDisk() passes this on
        // when it looks for the matching drive.
        repairScanned = true;
    } else {
        ok = lib->refresh(true);
        // A failed normal scan leaves the flag alone; only a successful one marks the list as
        // coming from a normal scan.
        if (ok)
            repairScanned = false;
    }
    int found = 0;
    if (ok) {
        unsetCursor();
        noRecorder->hide();
        repairFrame->hide();
        toolFrame->show();
        tree->show();
        const int n = lib->getDiskNum();
        found = n;
        lib->writeLog("CDiskManagePage::updateDisk",
                      QString("_________________updateDisk__________________ %1 ______")
                          .arg(n)
                          .toUtf8()
                          .constData(),
                      0);
        tree->clear();
        // clear() has just deleted the row this pointed to.
        openDayItem = nullptr;
        // The marks belong to the disks of the previous scan and are dropped before the new month
        // scan is posted.
        CGlobalAppData::instance()->clearRecordDays();
        // With more than one disk the tree stays empty and no month scan is posted.
        if (n > 1) {
            CMessageBox::warning(QApplication::activeWindow(), QString(),
                                 tr("The tool only supports reading from one drive!"), tr("OK"));
            return;
        }
        CDiskRecordThread* worker = CDiskRecordThread::instance();
        if (worker->isBusy()) {
            showBusyTip();
        } else {
            // No month is known yet, so a date of zeros is posted; onMonthChanged() posts a real
            // one.
            const DISK_FILE_DATETIME zero{};
            worker->postCommand(CmdMonthScan, &zero, n, QString());
        }
    } else {
        // Nothing usable was found. If the library still counts a disk, a repair is offered;
        // otherwise the notice names the drives that are present.
        unsetCursor();
        toolFrame->hide();
        tree->hide();
        if (lib->getDiskNum() != 0)
            repairFrame->show();
        else
            showNoRecorder();
    }
    // The error box is for the first show without a disk. Later refreshes, and a first show that
    // found one, end here.
    if (reason != 1 || found > 0)
        return;
    const int code = lib->getLastError();
    if (code == 0)
        return;
    const QString text = lastErrorText(code);
    if (text.isEmpty()) {
        qDebug() << "GetLastError() Error Code : " << code;
        return;
    }
    QMessageBox::information(this, tr("Error"), text, tr("OK"));
}

// Names the drives present when none holds a recorder file system. The repair button appears if at
// least one is within 1 to 60 GiB, both ends included: 64,000,000,000 bytes are 59.6 GiB and
// qualify, 128,000,000,000 bytes do not. With no drives at all the notice is hidden and no signal
// is sent.
void CDiskManagePage::showNoRecorder()
{
    const std::function<DriveProbe()>& prober = driveProber();
    const DriveProbe probe = prober ? prober() : ProbeSystemDrives();
    QStringList names;
    bool repairable = false;
    for (const DriveInfo& drive : probe.drives) {
        names << QString::fromStdString(drive.path);
        // The repair scan takes every drive of 1 to 60 GiB.
        repairable = repairable || (drive.sizeBytes >= (1ull << 30) && drive.sizeBytes <= (60ull << 30));
    }
    if (names.isEmpty()) {
        noRecorder->hide();
        return;
    }
    noRecorder->setText(names.size() == 1
                            ? tr("The drive %1 holds no recorder file system.").arg(names.first())
                            : tr("The drives %1 hold no recorder file system.")
                                  .arg(names.join(QStringLiteral(", "))));
    noRecorder->show();
    repairFrame->setVisible(repairable);
    emit noRecorderShown();
}

void CDiskManagePage::onRefesh()
{
    updateDisk(3);
}

// The flag must be set before the refresh, because updateDisk() reads it during this very call.
// The wait cursor set here is taken back there.
void CDiskManagePage::onRepair()
{
    setCursor(Qt::WaitCursor);
    repairPending = true;
    CQuorbinApi::instance()->writeLog("CDiskManagePage::onRepair", "Repair Disk go", 0);
    onRefesh();
}

// Asks the worker for the days of another month; the tree changes only when onUpdateDiskTree()
// gets the answer. An invalid date stands for the current month.
void CDiskManagePage::onMonthChanged(QDate date)
{
    CDiskRecordThread* worker = CDiskRecordThread::instance();
    if (worker->isBusy()) {
        showBusyTip();
        return;
    }
    const int n = CQuorbinApi::instance()->getDiskNum();
    if (!date.isValid())
        date = QDate::currentDate();
    const DISK_FILE_DATETIME at = dateTimeOf(date);
    worker->postCommand(CmdMonthScan, &at, n, QString());
}

// Rebuilds the tree with one row for the disk and one for each recorded day, then opens the last
// day listed. For 3, 5 and 9 March it opens the 9th, which in turn posts the load of that day's
// files.
void CDiskManagePage::onUpdateDiskTree(int disk)
{
    tree->clear();
    openDayItem = nullptr;
    QTreeWidgetItem* diskItem =
        newItem(nullptr, tr("Disk%1").arg(disk + 1), style()->standardIcon(QStyle::SP_DriveHDIcon), 0);
    CDiskRecordThread* worker = CDiskRecordThread::instance();
    DISK_FILE_DATETIME posted{};
    worker->commandDateTime(&posted);
    // A month scan posted with zeros gives an invalid date here. It matters only when there are no
    // days, and expandDate() then does nothing.
    QDate last(posted.year, posted.month, posted.day);
    const QIcon dirIcon = style()->standardIcon(QStyle::SP_DirIcon);
    for (const QDate& day : worker->recordDays(disk)) {
        QTreeWidgetItem* dayItem = newItem(diskItem, dayText(day), dirIcon, 1);
        // The row has no children until its files are loaded; without this policy it would show no
        // arrow and could not be opened by hand.
        dayItem->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        last = day;
    }
    diskItem->setExpanded(true);
    expandDate(last);
}

// Opens the row of date, if there is one, by the same route as a click on its arrow.
void CDiskManagePage::expandDate(QDate date)
{
    if (!date.isValid())
        return;
    const QString text = dayText(date);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = tree->topLevelItem(i);
        for (int j = 0; j < top->childCount(); ++j) {
            QTreeWidgetItem* child = top->child(j);
            if (child->text(0) != text)
                continue;
            // Called before expanding, so that the load is posted first. The row is expanded only
            // if it became openDayItem; the signal this sends comes back to ItemExpanded(), which
            // returns at once for the open day.
            ItemExpanded(child);
            if (!child->isExpanded() && child == openDayItem)
                child->setExpanded(true);
            // Leaves the day rows of this disk only; the outer loop goes on.
            break;
        }
    }
}

// Folds a day and drops its file rows, so that the next opening loads them afresh. The arrow is
// kept because the row is now empty.
void CDiskManagePage::closeDay(QTreeWidgetItem* item)
{
    qDeleteAll(item->takeChildren());
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    // Keeps the tree from reporting this fold as a change made by the user, then restores the
    // earlier blocking state instead of simply switching it off.
    const bool blocked = tree->blockSignals(true);
    item->setExpanded(false);
    tree->blockSignals(blocked);
}

// Opens a day by posting the load of its files; the rows arrive later in onUpdateDiskTreeFile().
// At most one day is open at a time.
void CDiskManagePage::ItemExpanded(QTreeWidgetItem* item)
{
    if (itemLevel(item) != 1)
        return;
    // Folding and unfolding the open day keeps its rows and posts no second load.
    if (openDayItem == item)
        return;
    CDiskRecordThread* worker = CDiskRecordThread::instance();
    // A refused post leaves the day closed and not open, so that it opens
    // again on the next try.
    if (worker->isBusy()) {
        showBusyTip();
        closeDay(item);
        return;
    }
    const QString text = item->text(0);
    // Reads the fixed positions of dayText(): "2024-03-05" gives 2024 from position 0, 03 from
    // position 5 and 05 from position 8.
    const QDate day(text.mid(0, 4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt());
    const DISK_FILE_DATETIME at = dateTimeOf(day);
    if (!worker->postCommand(CmdLoadDay, &at, 1, QString())) {
        showBusyTip();
        closeDay(item);
        return;
    }
    // The old day is closed only after the worker has accepted the new one, so a refusal leaves
    // its files on screen.
    if (openDayItem != nullptr && itemLevel(openDayItem) == 1) {
        CQuorbinApi::instance()->writeLog("CDiskManagePage::ItemExpanded", "setexpanded false", 0);
        closeDay(openDayItem);
    }
    qDeleteAll(item->takeChildren());
    // Set last, because the answer is matched against this row and the code above still needs the
    // previous one.
    openDayItem = item;
}

// Fills the open day with its channels, each holding a Video and a Picture group, even if one of
// them is empty. The worker's lists carry no date here, so the date in the signal is what ties
// them to the row.
void CDiskManagePage::onUpdateDiskTreeFile(QDate date)
{
    // A late answer for a day closed since fills nothing.
    if (openDayItem == nullptr || openDayItem->text(0) != dayText(date))
        return;
    CDiskRecordThread* worker = CDiskRecordThread::instance();
    const RecordFileLists videos = worker->videoFileLists();
    const RecordFileLists pictures = worker->pictureFileLists();
    // A second answer for the same day replaces the rows instead of doubling them.
    qDeleteAll(openDayItem->takeChildren());
    // Every channel with files of either kind, so that a channel holding
    // only pictures can be reached too.
    QList<int> channels = videos.keys();
    for (int channel : pictures.keys())
        if (!channels.contains(channel))
            channels.append(channel);
    // Picture-only channels were appended at the end. With videos on 0 and 2 and pictures on 1 and
    // 2 the list is 0, 2, 1 and becomes 0, 1, 2, shown as 01, 02 and 03.
    std::sort(channels.begin(), channels.end());
    const QIcon dirIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon icon(fileIcon);
    for (int channel : channels) {
        QTreeWidgetItem* channelItem =
            newItem(openDayItem, QString::asprintf("%02d", channel + 1), dirIcon, 2);
        QTreeWidgetItem* videoItem = newItem(channelItem, tr("Video"), dirIcon, 2);
        QTreeWidgetItem* pictureItem = newItem(channelItem, tr("Picture"), dirIcon, 2);
        for (const RecordFileItem& f : videos.value(channel)) {
            QTreeWidgetItem* item = newItem(
                videoItem,
                QString::asprintf("%02d:%02d:%02d-%02d:%02d:%02d", f.startHour, f.startMinute,
                                  f.startSecond, f.endHour, f.endMinute, f.endSecond),
                icon, 2);
            item->setData(0, DateTimeRole,
                          QDateTime(date, QTime(f.startHour, f.startMinute, f.startSecond)));
            item->setData(0, DiskRole, 0);
            item->setData(0, PartitionRole, f.partition);
            // Video rows get no channel, file id or size; those roles then read as 0, which
            // onItemChanged() relies on to pass them over.
            item->setData(0, IsPictureRole, 0);
        }
        for (const RecordFileItem& f : pictures.value(channel)) {
            QTreeWidgetItem* item = newItem(
                pictureItem,
                QString::asprintf("%02d:%02d:%02d.jpg", f.startHour, f.startMinute, f.startSecond),
                icon, 2);
            item->setData(0, DateTimeRole,
                          QDateTime(date, QTime(f.startHour, f.startMinute, f.startSecond)));
            item->setData(0, DiskRole, 0);
            item->setData(0, PartitionRole, f.partition);
            item->setData(0, IsPictureRole, 1);
            item->setData(0, ChannelRole, channel);
            item->setData(0, FileIdRole, f.fileId);
            item->setData(0, SizeRole, f.lengthKB);
        }
    }
}

// A picture is announced directly through showPic(), while a video has to go through the worker
// and is refused while that is busy. Disk, day, channel and group rows have no time and do
// nothing.
void CDiskManagePage::onTreeDClicked(QTreeWidgetItem* item)
{
    if (item == nullptr)
        return;
    CGlobalAppData* state = CGlobalAppData::instance();
    const QDateTime at = item->data(0, DateTimeRole).toDateTime();
    // A row without this role reads as 0 and so takes the video path, where the missing time ends
    // it.
    if (item->data(0, IsPictureRole).toInt() != 0) {
        // Disk and partition are stored before the signal, because showPic() carries only channel,
        // file id and size.
        state->diskIndex = item->data(0, DiskRole).toInt();
        state->filePartition = item->data(0, PartitionRole).toInt();
        if (at.isValid())
            emit showPic(item->data(0, ChannelRole).toInt(), item->data(0, FileIdRole).toInt(),
                         item->data(0, SizeRole).toInt());
        return;
    }
    if (!at.isValid())
        return;
    CDiskRecordThread* worker = CDiskRecordThread::instance();
    if (worker->isBusy()) {
        showBusyTip();
        return;
    }
    // formatDisk() uses the same index later to choose its disk.
    state->diskIndex = item->data(0, DiskRole).toInt();
    const DISK_FILE_DATETIME when = dateTimeOf(at.date(), at.time());
    if (!worker->postCommand(CmdPlayDiskDay, &when, 1, QString()))
        showBusyTip();
}

// Shows pictures as the selection moves from row to row, without a double click. A first
// selection, with no previous row, shows nothing, and neither does the loss of the current row
// when the tree is emptied.
void CDiskManagePage::onItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    if (current == nullptr || previous == nullptr)
        return;
    // Pictures follow the selection only at play status 0 or 3; at others the move has no effect.
    const int status = CQuorbinApi::instance()->getPlayStatus();
    if (status != 0 && status != 3)
        return;
    // Missing data reads as an invalid time or as 0, so these checks let through picture rows with
    // a file id and size of at least 1 and turn away the rest.
    if (!current->data(0, DateTimeRole).toDateTime().isValid() ||
        current->data(0, FileIdRole).toInt() < 1 || current->data(0, SizeRole).toInt() < 1 ||
        current->data(0, IsPictureRole).toInt() == 0)
        return;
    CGlobalAppData* state = CGlobalAppData::instance();
    state->diskIndex = current->data(0, DiskRole).toInt();
    state->filePartition = current->data(0, PartitionRole).toInt();
    emit showPic(current->data(0, ChannelRole).toInt(), current->data(0, FileIdRole).toInt(),
                 current->data(0, SizeRole).toInt());
}

void CDiskManagePage::onExport()
{
    if (CQuorbinApi::instance()->getDiskNum() == 0) {
        CMessageBox::warning(QApplication::activeWindow(), QString(), tr("Insert a disk please!"),
                             tr("OK"));
        return;
    }
    CExportFileDlg dialog(this, Qt::Window);
    // The page's own window: the active one may be none (a box just closed,
    // no window manager) and its geometry then lies off the screen.
    dialog.setGeometry(window()->geometry());
    // exec() runs its own event loop, so this page still receives signals while the dialog is
    // open; refreshRefusal() therefore asks whether an export is running.
    dialog.exec();
}

void CDiskManagePage::onFormat()
{
    formatDisk(false);
}

void CDiskManagePage::onFormatEx()
{
    formatDisk(true);
}

// Formats the current disk, or removes its partition information if wipe is set. The checks run in
// order: a disk is present, no job or playback is in the way, the drive behind it is identified
// and may be formatted, and the user agrees. A failed check ends the call before the disk is
// touched.
void CDiskManagePage::formatDisk(bool wipe)
{
    CQuorbinApi* lib = CQuorbinApi::instance();
    QWidget* active = QApplication::activeWindow();
    if (lib->getDiskNum() == 0) {
        CMessageBox::warning(active, QString(), tr("Insert a disk please!"), tr("OK"));
        return;
    }
    const QString refusal = formatRefusal();
    if (!refusal.isEmpty()) {
        CMessageBox::warning(active, QString(), refusal, tr("OK"));
        return;
    }
    // The library knows the disk by an index, not by a device path, so the drive has to be found
    // before it can be named in the question.
    const int disk = CGlobalAppData::instance()->diskIndex;
    const std::function<DriveProbe()>& prober = driveProber();
    const DriveProbe probe = prober ? prober() : ProbeSystemDrives();
    // The match uses the index, the kind of scan that made the list and the capacity the library
    // reports for the disk.
    const FormatTarget target = FindFormatTarget(probe, disk, repairScanned, lib->getDiskCap(disk));
    const QString device = QString::fromStdString(target.drive.path);
    // Only Found goes on. A drive that can not be identified, holds the running system or is
    // mounted gets its own message and stays untouched.
    switch (target.state) {
    case FormatTarget::NotFound:
        CMessageBox::warning(active, QString(),
                             tr("The drive of this disk can not be identified; it is not formatted."),
                             tr("OK"));
        return;
    case FormatTarget::SystemDisk:
        CMessageBox::warning(active, QString(),
                             tr("%1 holds the running system; it is not formatted.").arg(device),
                             tr("OK"));
        return;
    case FormatTarget::Mounted:
        CMessageBox::warning(active, QString(),
                             tr("%1 holds a file system mounted on %2; it is not formatted.")
                                 .arg(device, QString::fromStdString(target.mountPoint)),
                             tr("OK"));
        return;
    case FormatTarget::Found:
        break;
    }
    const QString model = target.drive.model.empty() ? tr("unknown model")
                                                     : QString::fromStdString(target.drive.model);
    // The three values are filled in by one arg() call, so a percent sign in the model name is not
    // taken for a place to fill. The line reads like "unknown model, 29.8 GiB, /dev/sdb".
    const QString drive = QString("%1, %2, %3").arg(model, sizeText(target.drive.sizeBytes), device);
    const QString question =
        wipe ? tr("Are you sure you want to delete the partition information of this hard drive?")
             : tr("Are you sure you want to format the disk?");
    // Only answer 0, the OK button, goes on.
    if (CMessageBox::question(active, QString(), question + "\n" + drive, tr("OK"), tr("NO")) != 0)
        return;
    // The question may have let another job start.
    const QString late = formatRefusal();
    if (!late.isEmpty()) {
        CMessageBox::warning(active, QString(), late, tr("OK"));
        return;
    }
    setCursor(Qt::WaitCursor);
    // The call returns when the library is done, so the page does not respond meanwhile and the
    // wait cursor covers exactly this time.
    const bool ok = lib->format(disk, wipe);
    unsetCursor();
    if (ok) {
        CMessageBox::question(active, QString(), wipe ? tr("Delete success!") : tr("Format success!"),
                              tr("OK"));
        // The tree still shows the files from before the format, so the drives are scanned again.
        // After a failure the page is left as it is.
        updateDisk(4);
    } else {
        CMessageBox::question(active, QString(), wipe ? tr("Delete error!") : tr("Format error!"),
                              tr("OK"));
    }
}
