/*
 * Puts two checkable tab buttons over a page stack and lets a tab switch go through only when the
 * worker thread takes it. A click reaches onSetCurrentIndex, which sets the shared local mode,
 * posts a day selection to the worker and turns the page last. A busy worker or a refused command
 * leaves the page as it was and shows a tip. The other connections pass signals between the pages
 * and the users of the frame.
 */
#include "CTabFrame.h"

#include "CDirectoryManagePage.h"
#include "CDiskManagePage.h"
#include "CDiskRecordThread.h"
#include "CGlobalAppData.h"
#include "CTipDlg.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

CTabFrame::CTabFrame(QWidget* parent) : QFrame(parent)
{
    buttonGroup = new QButtonGroup(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    tabPanel = new QFrame(this);
    tabPanel->setObjectName("TabPanel");
    tabPanel->setFixedHeight(25);
    tabLayout = new QHBoxLayout(tabPanel);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    tabLayout->setSpacing(0);

    pages = new QStackedWidget(this);
    layout->addWidget(tabPanel);
    layout->addWidget(pages);

    diskPage = new CDiskManagePage(this);
    addTab(tr("Disks"), diskPage)->setObjectName("TabBtnDiskRecord");
    directoryPage = new CDirectoryManagePage(this);
    addTab(tr("Directory"), directoryPage)->setObjectName("TabBtnLocalRecord");
    // The first page added to the stack is already current, so this call only checks its button
    // and returns before it would ask the worker for anything.
    onSetCurrentIndex(0);

    connect(buttonGroup, SIGNAL(buttonClicked(int)), this, SLOT(onSetCurrentIndex(int)));
    connect(diskPage, SIGNAL(playInfo(QDate)), this, SIGNAL(playInfo(QDate)));
    connect(directoryPage, SIGNAL(playInfo(QDate)), this, SIGNAL(playInfo(QDate)));
    // The frame listens to its own signal: emitting updateDisk is enough to reach the disk page.
    connect(this, SIGNAL(updateDisk(int)), this, SLOT(onUpdateDisk(int)));
    connect(this, &CTabFrame::monthChanged, diskPage, &CDiskManagePage::onMonthChanged);
    connect(diskPage, SIGNAL(showPic(int, int, int)), this, SIGNAL(showPic(int, int, int)));
    connect(diskPage, &CDiskManagePage::noRecorderShown, this, &CTabFrame::noRecorderShown);
}

QToolButton* CTabFrame::addTab(const QString& text, QWidget* page)
{
    auto* button = new QToolButton(this);
    button->setCheckable(true);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    button->setText(text);
    tabLayout->addWidget(button);
    // The id is the page count before the page is added, so button id and page index match: 0 for
    // the first tab, 1 for the second. Swapping this line with the next would break that.
    buttonGroup->addButton(button, pages->count());
    pages->addWidget(page);
    return button;
}

void CTabFrame::onSetCurrentIndex(int index)
{
    QAbstractButton* button = buttonGroup->button(index);
    if (button == nullptr)
        return;
    button->setChecked(true);
    if (index == pages->currentIndex())
        return;
    CDiskRecordThread* worker = CDiskRecordThread::instance();
    if (worker->isBusy()) {
        CTipDlg* tip = CTipDlg::instance();
        tip->setTipText(worker->busyMessage());
        tip->showTip();
        return;
    }
    CGlobalAppData* state = CGlobalAppData::instance();
    QDate day;
    if (index == 0) {
        day = state->diskDate();
    } else if (index == 1) {
        day = state->localDate();
    }
    DISK_FILE_DATETIME at{};
    // Without a valid day the fields stay zero, and the command is posted all the same.
    if (day.isValid()) {
        at.year = static_cast<decltype(at.year)>(day.year());
        at.month = static_cast<decltype(at.month)>(day.month());
        at.day = static_cast<decltype(at.day)>(day.day());
    }
    // The worker reads the mode when it runs the command: set it first.
    const bool wasLocal = state->localMode.exchange(index == 1);
    // On a refusal the mode goes back to what exchange() returned, so it still fits the page on
    // show.
    if (!worker->postCommand(CmdSelectDay, &at, 1, QString())) {
        state->localMode = wasLocal;
        CTipDlg* tip = CTipDlg::instance();
        tip->setTipText(worker->busyMessage());
        tip->showTip();
        return;
    }
    pages->setCurrentIndex(index);
}

void CTabFrame::onUpdateDisk(int reason)
{
    diskPage->updateDisk(reason);
}

void CTabFrame::onExpandDiskDate(QDate date)
{
    diskPage->expandDate(date);
}
