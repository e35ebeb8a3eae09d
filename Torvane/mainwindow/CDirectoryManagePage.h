// The left panel's folder page: a local backup folder (one with index.dat)
// as a tree of days, channels and files; a double click plays the folder
// from a file's start. The record worker adds the folder and reads it.
#pragma once

#include <QDate>
#include <QFrame>
#include <QPixmap>

#include <functional>

class QTreeWidget;
class QTreeWidgetItem;

class CDirectoryManagePage : public QFrame {
    Q_OBJECT
public:
    enum ItemRole { DateTimeRole = Qt::UserRole };
    // (parent, caption) -> the folder picked, empty when cancelled.
    using FolderPicker = std::function<QString(QWidget*, const QString&)>;

    explicit CDirectoryManagePage(QWidget* parent = nullptr);

    // The folder dialog in use (empty: the platform's).
    static void setFolderPicker(FolderPicker picker);
    QTreeWidget* treeWidget() const { return tree; }

signals:
    void playInfo(QDate day);

public slots:
    void onAdd();
    void onDelete();
    void onTreeDClicked(QTreeWidgetItem* item);
    void onAddDirectory(bool ok);

private:
    void showBusyTip();

    QTreeWidget* tree = nullptr;
    QPixmap fileIcon;
};
