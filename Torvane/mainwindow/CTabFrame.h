// The upper part of the left panel: the "Disks" and "Directory" tabs over
// the disk page and the folder page. A tab switch moves the program between
// disk and local mode; the frame relays the pages' signals and the main
// window's disk notifications and day requests.
#pragma once

#include <QDate>
#include <QFrame>

class CDiskManagePage;
class CDirectoryManagePage;
class QButtonGroup;
class QHBoxLayout;
class QStackedWidget;
class QToolButton;

class CTabFrame : public QFrame {
    Q_OBJECT
public:
    explicit CTabFrame(QWidget* parent = nullptr);

    CDiskManagePage* diskManagePage() const { return diskPage; }
    CDirectoryManagePage* directoryManagePage() const { return directoryPage; }
    QStackedWidget* stack() const { return pages; }
    QButtonGroup* tabButtons() const { return buttonGroup; }

signals:
    void playInfo(QDate day);
    void monthChanged(QDate date);
    void updateDisk(int reason);
    void showPic(int channel, int fileId, int sizeKB);
    void noRecorderShown();

public slots:
    void onSetCurrentIndex(int index);
    void onUpdateDisk(int reason);
    void onExpandDiskDate(QDate date);

private:
    QToolButton* addTab(const QString& text, QWidget* page);

    CDiskManagePage* diskPage = nullptr;
    CDirectoryManagePage* directoryPage = nullptr;
    QButtonGroup* buttonGroup = nullptr;
    QHBoxLayout* tabLayout = nullptr;
    QFrame* tabPanel = nullptr;
    QStackedWidget* pages = nullptr;
};
