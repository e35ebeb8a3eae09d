/*
 * Shows one local backup folder as a tree and starts playback from it. Both user actions, adding a
 * folder and double-clicking a file, only post a command to the record worker; if it is busy or
 * refuses, a tip says so. The worker reports an added folder through sigAddLocalDircotry, and
 * onAddDirectory() then rebuilds the tree from the worker's file lists. The file rows carry their
 * start time in DateTimeRole, which is what a double click later posts.
 */
#include "CDirectoryManagePage.h"

#include "CDiskRecordThread.h"
#include "CGlobalAppData.h"
#include "CMessageBox.h"
#include "CStyle.h"
#include "CTipDlg.h"

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// One picker is shared by all pages. It is returned by reference so that setFolderPicker() can
// replace it; while it is empty, onAdd() opens Qt's own folder dialog.
CDirectoryManagePage::FolderPicker& folderPicker()
{
    static CDirectoryManagePage::FolderPicker picker;
    return picker;
}

const QColor kItemColour(255, 180, 1);

// Constructing the item with a parent appends it as the last child and hands it over to that
// parent, so rows appear in the order they are made.
QTreeWidgetItem* newItem(QTreeWidgetItem* parent, const QString& text, const QIcon& icon)
{
    auto* item = new QTreeWidgetItem(parent);
    item->setText(0, text);
    item->setIcon(0, icon);
    item->setForeground(0, kItemColour);
    return item;
}

} // namespace

CDirectoryManagePage::CDirectoryManagePage(QWidget* parent) : QFrame(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    tree = new QTreeWidget(this);
    tree->setHeaderHidden(true);
    tree->setMinimumSize(0, 0);
    tree->setIndentation(13);
    tree->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    tree->setStyleSheet("QTreeWidget{background:rgb(56,56,56); color:rgb(255,255,255)}");
    tree->verticalScrollBar()->setStyleSheet("QScrollBar:vertical {background:rgb(56,56,56);}");
    layout->addWidget(tree, 0);

    auto* buttonFrame = new QFrame(this);
    buttonFrame->setFixedHeight(32);
    auto* buttonLayout = new QHBoxLayout(buttonFrame);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setSpacing(0);
    buttonLayout->setAlignment(Qt::AlignCenter);
    auto* addButton = new QToolButton(buttonFrame);
    addButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    addButton->setIconSize(QSize(25, 25));
    addButton->setIcon(QIcon(CStyle::skinDir() + "/icon/adddir.png"));
    addButton->setObjectName("DiskToolBtn");
    buttonLayout->addWidget(addButton);
    layout->addWidget(buttonFrame, 0);

    setStyleSheet("CDirectoryManagePage{background:rgb(100,100,100);}"
                  "QToolButton{color:white;border:0px;background:transparent;}");
    connect(addButton, SIGNAL(clicked()), this, SLOT(onAdd()));
    connect(tree, SIGNAL(itemDoubleClicked(QTreeWidgetItem*, int)), this,
            SLOT(onTreeDClicked(QTreeWidgetItem*)));
    // The worker is a single shared object, so this page hears the result of whichever add command
    // it ran, not just its own.
    connect(CDiskRecordThread::instance(), SIGNAL(sigAddLocalDircotry(bool)), this,
            SLOT(onAddDirectory(bool)));
}

void CDirectoryManagePage::setFolderPicker(FolderPicker picker)
{
    folderPicker() = std::move(picker);
}

// The text is asked for at the moment of the refusal, so it describes the job running then.
void CDirectoryManagePage::showBusyTip()
{
    CTipDlg* tip = CTipDlg::instance();
    tip->setTipText(CDiskRecordThread::instance()->busyMessage());
    tip->showTip();
}

// Only posts the request. The tree changes later, when the worker's answer reaches
// onAddDirectory().
void CDirectoryManagePage::onAdd()
{
    const QString caption = tr("Select the path of backup file");
    const QString folder =
        folderPicker() ? folderPicker()(this, caption)
                       : QFileDialog::getExistingDirectory(this, caption, QString(),
                                                           QFileDialog::ShowDirsOnly);
    // A cancelled dialog gives an empty path and posts nothing.
    if (folder.isEmpty())
        return;
    CDiskRecordThread* worker = CDiskRecordThread::instance();
    const DISK_FILE_DATETIME zero{};
    // The post can still be refused after isBusy() said no, so both outcomes lead to the same tip.
    if (worker->isBusy() || !worker->postCommand(CmdAddLocalDir, &zero, 0, folder))
        showBusyTip();
}

void CDirectoryManagePage::onDelete()
{
}

// Plays from the start time of the row. A file starting at 08:15:30 posts that day with hour 8,
// minute 15 and second 30.
void CDirectoryManagePage::onTreeDClicked(QTreeWidgetItem* item)
{
    if (item == nullptr)
        return;
    // Folder, day and channel rows hold no time, so they read as invalid here and a double click
    // on them posts nothing.
    const QDateTime at = item->data(0, DateTimeRole).toDateTime();
    if (!at.isValid())
        return;
    CDiskRecordThread* worker = CDiskRecordThread::instance();
    DISK_FILE_DATETIME when{};
    when.year = static_cast<decltype(when.year)>(at.date().year());
    when.month = static_cast<decltype(when.month)>(at.date().month());
    when.day = static_cast<decltype(when.day)>(at.date().day());
    when.hour = static_cast<decltype(when.hour)>(at.time().hour());
    when.minute = static_cast<decltype(when.minute)>(at.time().minute());
    when.second = static_cast<decltype(when.second)>(at.time().second());
    if (worker->isBusy() || !worker->postCommand(CmdPlayLocal, &when, 1, QString()))
        showBusyTip();
}

// Replaces the whole tree with the folder just added, so one folder is shown at a time. On
// failure, or when the worker has no days to show, the earlier tree stays as it was.
void CDirectoryManagePage::onAddDirectory(bool ok)
{
    if (!ok) {
        CMessageBox::warning(QApplication::activeWindow(), QString(),
                             tr("Selected directory is not a backup-dir!"), tr("OK"));
        return;
    }
    fileIcon = QPixmap(CStyle::skinDir() + "/icon/video.PNG");
    CDiskRecordThread* worker = CDiskRecordThread::instance();
    const LocalFileTree days = worker->localFileTree();
    if (days.isEmpty())
        return;
    // Deletes the old rows as well, so no pointer to one of them may be kept across this call.
    tree->clear();
    // The folder the worker added: a command posted since has its own text.
    const QMap<qint64, QString> added = CGlobalAppData::instance()->localDirs();
    // first() takes the entry with the smallest key; the command text serves only when no folder
    // is registered.
    const QString path = added.isEmpty() ? worker->commandText() : added.first();
    // The name is what follows the last backslash: D:\backup\car1 shows as car1. A path without
    // one is shown whole, and the tooltip has the full path in either case.
    const int slash = path.lastIndexOf('\\');
    auto* folderItem = new QTreeWidgetItem(tree);
    folderItem->setText(0, slash < 0 ? path : path.mid(slash + 1));
    folderItem->setToolTip(0, path);
    folderItem->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    folderItem->setForeground(0, kItemColour);
    const QIcon dirIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon icon(fileIcon);
    for (auto day = days.cbegin(); day != days.cend(); ++day) {
        const QDate date = day.key();
        QTreeWidgetItem* dayItem = newItem(
            folderItem, QString::asprintf("%4d-%02d-%02d", date.year(), date.month(), date.day()),
            openIcon);
        for (auto channel = day->cbegin(); channel != day->cend(); ++channel) {
            // Channel keys count from 0 and are shown from 01, so key 3 appears as "04".
            QTreeWidgetItem* channelItem =
                newItem(dayItem, QString::asprintf("%02d", channel.key() + 1), dirIcon);
            for (const RecordFileItem& f : channel.value()) {
                QTreeWidgetItem* item = newItem(
                    channelItem,
                    QString::asprintf("%02d:%02d:%02d-%02d:%02d:%02d", f.startHour, f.startMinute,
                                      f.startSecond, f.endHour, f.endMinute, f.endSecond),
                    icon);
                // This start time marks the row as playable; onTreeDClicked() reads nothing else
                // from it.
                item->setData(0, DateTimeRole,
                              QDateTime(date, QTime(f.startHour, f.startMinute, f.startSecond)));
            }
            channelItem->setExpanded(true);
        }
        dayItem->setExpanded(true);
    }
    folderItem->setExpanded(true);
}
