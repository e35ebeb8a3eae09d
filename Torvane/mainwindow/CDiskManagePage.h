// The left panel's disk page: the recorder disk as a tree of days, channels,
// video and picture files, and the disk tools (Repair, Export, Format,
// Delete). Drive scans and formats are library calls on the GUI thread;
// everything that walks the record index is a command of the record worker.
#pragma once

#include "DriveTarget.h"

#include <QDate>
#include <QFrame>
#include <QPixmap>

#include <functional>

class QLabel;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class CDiskManagePage : public QFrame {
    Q_OBJECT
public:
    enum ItemRole {
        DateTimeRole = Qt::UserRole,
        DiskRole,
        PartitionRole,
        IsPictureRole,
        ChannelRole,
        FileIdRole,
        SizeRole,
        // The item's level: 0 the disk, 1 a day, 2 anything below.
        LevelRole = Qt::UserRole + 16,
    };

    explicit CDiskManagePage(QWidget* parent = nullptr);

    // Where the drives and mounts come from (default: this machine's).
    static void setDriveProber(std::function<DriveProbe()> prober);
    // Why Format or Delete must not run now; empty when they may.
    QString formatRefusal() const;
    // Why a refresh must not run now; empty when it may.
    QString refreshRefusal() const;
    // The box text of a last-error code after a refresh found no disk
    // (empty: only the debug line).
    static QString lastErrorText(int code);

    QTreeWidget* treeWidget() const { return tree; }
    QFrame* repairPanel() const { return repairFrame; }
    QFrame* toolPanel() const { return toolFrame; }
    // Names the drives that hold no recorder file system; hidden otherwise.
    QLabel* noRecorderLabel() const { return noRecorder; }
    QTreeWidgetItem* openDay() const { return openDayItem; }
    bool isRepairPending() const { return repairPending; }
    static int itemLevel(const QTreeWidgetItem* item);

signals:
    void playInfo(QDate day);
    void showPic(int channel, int fileId, int sizeKB);
    // The page names drives that hold no recorder file system.
    void noRecorderShown();

public slots:
    void onTreeDClicked(QTreeWidgetItem* item);
    void onItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void onRefesh();
    void onExport();
    void onFormat();
    void onFormatEx();
    void onRepair();
    void onUpdateDiskTree(int disk);
    void ItemExpanded(QTreeWidgetItem* item);
    void onUpdateDiskTreeFile(QDate date);
    void onMonthChanged(QDate date);
    void updateDisk(int reason);
    void expandDate(QDate date);

protected:
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void formatDisk(bool wipe);
    // After a refresh that found no recorder drive: names the drives found
    // and offers Repair only when its scan could take one of them.
    void showNoRecorder();
    void showBusyTip();
    void showTip(const QString& text);
    void closeDay(QTreeWidgetItem* item);
    QTreeWidgetItem* newItem(QTreeWidgetItem* parent, const QString& text, const QIcon& icon,
                             int level);

    QTreeWidget* tree = nullptr;
    bool firstShown = false;
    QFrame* repairFrame = nullptr;
    QFrame* toolFrame = nullptr;
    bool repairPending = false;
    QToolButton* repairButton = nullptr;
    QLabel* noRecorder = nullptr;
    QTreeWidgetItem* openDayItem = nullptr;
    QPixmap fileIcon;
    // The drives found by the last refresh that found one were the repair
    // scan's (every drive of 1 to 60 GiB), not recorder drives.
    bool repairScanned = false;
};
