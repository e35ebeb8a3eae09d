/*
 * Builds the main window and carries commands between its widgets, the playback library and the
 * worker thread. Day loads, new plays and the Stop button are posted to the worker, whose signals
 * refill the time bar and calendar; pause, speed, sound and single frames go straight to the
 * library. Play reports enter through onLibraryInfo, guarded by infoMutex, and leave it as
 * signals. A play is followed by serial number from onPlayStarted until endFollowing, which lets
 * onFollowPlay tell a failed read from a stop. Exit may wait for an export before it closes.
 */
#include "Torvane.h"

#include "AppConfig.h"
#include "CCalendar.h"
#include "CCalendarWidget.h"
#include "CCarStatusShow.h"
#include "CDeviceMonitor.h"
#include "CDiskRecordThread.h"
#include "CDisplayBox.h"
#include "CExportFileDlg.h"
#include "CExportJobRelay.h"
#include "CGlobalAppData.h"
#include "CHandle.h"
#include "CMainTop.h"
#include "CMapView.h"
#include "CMessageBox.h"
#include "CQuorbinApi.h"
#include "CTabFrame.h"
#include "CTimeBar.h"
#include "CTipDlg.h"
#include "CToolBar.h"
#include "DiskDateTime.h"
#include "PlayInfo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// The window the info callback may emit from; cleared under the lock before
// the window goes, so no callback runs on a dead window.
std::mutex infoMutex;
Torvane* infoTarget = nullptr;

// The allocator is a function-local static, built on first use, so it can be set before any window
// exists.
Torvane::BufferAllocator& bufferAllocator()
{
    static Torvane::BufferAllocator allocator;
    return allocator;
}

char* allocatePictureBuffer()
{
    // An allocator that was set takes the place of new and must return memory that
    // m_pictureBuffer's deleter can free. Both ways report failure as null, which the constructor
    // checks.
    if (bufferAllocator())
        return bufferAllocator()(Torvane::kPictureBufferBytes);
    // The nothrow form returns null instead of throwing, and the trailing parentheses zero the
    // bytes.
    return new (std::nothrow) char[Torvane::kPictureBufferBytes]();
}

CQuorbinApi* lib()
{
    return CQuorbinApi::instance();
}

// The UTF-8 bytes live in a temporary that is gone when the call returns, so the text pointer is
// good only for the length of writeLog.
void log(const char* source, const QString& text, int level)
{
    lib()->writeLog(source, text.toUtf8().constData(), level);
}

QFrame* panel(QWidget* parent, const char* name)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    return frame;
}

// The constructor uses direction 0 for the left handle, 1 for the right and 3 for the bottom.
CHandle* handle(QWidget* parent, int direction)
{
    auto* bar = new CHandle(parent);
    bar->setDirection(direction);
    return bar;
}

} // namespace

// Takes effect for windows built afterwards, since the constructor allocates its buffer first. An
// empty allocator brings back the plain new.
void Torvane::setPictureBufferAllocator(BufferAllocator allocator)
{
    bufferAllocator() = std::move(allocator);
}

Torvane::Torvane(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags | Qt::FramelessWindowHint | Qt::WindowMinMaxButtonsHint)
{
    // Before anything is built: a window without its buffer never shows.
    m_pictureBuffer.reset(allocatePictureBuffer());
    // The throw comes before the worker, the library or any child widget is started. The
    // destructor does not run for a constructor that throws, so nothing that needs its shutdown
    // may be moved above this check.
    if (!m_pictureBuffer) {
        // This window is not built yet, so the message takes the active window as its parent.
        CMessageBox::warning(QApplication::activeWindow(), QString(), tr("No Memery!"), tr("OK"));
        throw PictureBufferError();
    }

    setObjectName("TorvaneMainWnd");
    // The program file's base name.
    QString name = QCoreApplication::applicationFilePath();
    // Both separators are cut, so "C:/Apps/Torvane.exe" gives "Torvane.exe" here and "Torvane"
    // after the suffix is dropped. A name without ".exe" stays as it is, because lastIndexOf then
    // answers -1.
    name = name.section('/', -1).section('\\', -1);
    if (const int exe = name.lastIndexOf(".exe"); exe >= 0)
        name.truncate(exe);
    setWindowTitle(name);

    m_mainTop = new CMainTop(this);
    m_mainTop->setFixedHeight(45);

    m_leftPanel = panel(this, "LeftPanel");
    m_leftPanel->setFixedWidth(230);
    auto* leftLayout = new QVBoxLayout(m_leftPanel);
    leftLayout->setContentsMargins(6, 5, 6, 5);
    leftLayout->setSpacing(3);
    m_tabFrame = new CTabFrame(this);
    m_tabFrame->setObjectName("TabFrame");
    leftLayout->addWidget(m_tabFrame);
    m_calendar = new CCalendar(this);
    m_calendar->setFixedHeight(180);
    leftLayout->addWidget(m_calendar);

    CHandle* leftHandle = handle(this, 0);
    leftHandle->setFixedWidth(7);
    m_displayBox = new CDisplayBox(this);
    CHandle* rightHandle = handle(this, 1);
    rightHandle->setFixedWidth(7);

    QFrame* rightPanel = panel(this, "RightPanel");
    rightPanel->setFixedWidth(220);
    auto* rightLayout = new QVBoxLayout(rightPanel);
    rightLayout->setContentsMargins(1, 0, 0, 0);
    rightLayout->setSpacing(0);
    m_mapView = new CMapView(this);
    rightLayout->addWidget(m_mapView);
    m_carStatus = new CCarStatusShow(this);
    rightLayout->addWidget(m_carStatus);

    CHandle* bottomHandle = handle(this, 3);
    bottomHandle->setFixedHeight(7);
    QFrame* bottomPanel = panel(this, "BottomPanel");
    bottomPanel->setMinimumHeight(160);
    auto* bottomLayout = new QVBoxLayout(bottomPanel);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setSpacing(0);
    m_timeBar = new CTimeBar(this);
    m_timeBar->setObjectName("TimePanel");
    bottomLayout->addWidget(m_timeBar);
    m_timeBar->setItemCount(4);
    // Paired by index with the types below: the loop runs over the size of types, so the two
    // arrays must keep the same length. Type 0 stands twice with the same colour, which makes its
    // second registration harmless.
    const QColor typeColours[] = {QColor(30, 210, 168),  QColor(30, 210, 168), QColor(255, 182, 193),
                                  QColor(255, 33, 33),   QColor(255, 165, 0),  QColor(255, 255, 0),
                                  QColor(0, 255, 0),     QColor(0, 175, 255),  QColor(0, 0, 255),
                                  QColor(139, 0, 255)};
    const int types[] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    for (int channel = 0; channel < kRecordChannels; ++channel)
        for (size_t i = 0; i < std::size(types); ++i)
            m_timeBar->setTypeColor(channel, types[i], typeColours[i]);

    m_toolBar = new CToolBar(this);

    auto* windowLayout = new QVBoxLayout(this);
    windowLayout->setContentsMargins(1, 1, 1, 1);
    windowLayout->setSpacing(0);
    windowLayout->addWidget(m_mainTop);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    windowLayout->addLayout(row);
    row->addWidget(m_leftPanel);
    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // The grid has the only stretch in this row, so width freed by hiding the left panel goes to
    // it.
    row->addLayout(grid, 1);
    grid->addWidget(leftHandle, 0, 0, 2, 1);
    grid->addWidget(m_displayBox, 0, 1);
    grid->addWidget(rightHandle, 0, 3, 2, 1);
    grid->addWidget(rightPanel, 0, 4, 2, 1);
    grid->addWidget(bottomHandle, 1, 0, 1, 3);
    grid->addWidget(bottomPanel, 2, 0, 1, 5);
    // Only the row of the video panes stretches: when the bottom handle hides its panel, the panes
    // gain that height.
    grid->setRowStretch(0, 1);
    // The tool bar's fixed-size controls need about 1250 pixels: it runs
    // under the whole window, so that it fits a 1280-pixel screen.
    windowLayout->addWidget(m_toolBar);

    fitToScreen();
    if (oemCustom == 1)
        m_carStatus->hide();

    CDiskRecordThread* worker = CDiskRecordThread::instance();
    worker->startWork();
    // The tip is made here with this window as its argument; showBusyTip later asks for it with
    // none.
    CTipDlg::instance(this);

    m_deviceTimer = new QTimer(this);
    // Single shot with a settling delay: each start pushes the timeout back, so a burst of device
    // notices ends in one call of onDeviceSettled.
    m_deviceTimer->setSingleShot(true);
    m_deviceTimer->setInterval(kDeviceSettleMs);
    connect(m_deviceTimer, &QTimer::timeout, this, &Torvane::onDeviceSettled);
    // Held as a replaceable function; onDeviceSettled takes an empty one to mean that the count
    // has not changed.
    m_newDiskCount = [] { return Quorbin_GetNewDiskNum(); };
    setDeviceMonitor(new CUdevDeviceMonitor(this));

    // The library callback may emit gpsInfo away from the window's thread. Qt then queues the
    // signal and can copy a GpsBlock only if the type is registered under the name used in the
    // signal.
    qRegisterMetaType<GpsBlock>("GpsBlock");
    // Each handle's checked state is passed straight to setHidden: checked hides its panel,
    // unchecked shows it again.
    connect(bottomHandle, SIGNAL(clicked(bool)), bottomPanel, SLOT(setHidden(bool)));
    connect(leftHandle, SIGNAL(clicked(bool)), m_leftPanel, SLOT(setHidden(bool)));
    connect(rightHandle, SIGNAL(clicked(bool)), rightPanel, SLOT(setHidden(bool)));
    connect(m_mainTop, SIGNAL(toMove(int,int)), this, SLOT(onHanderMove(int,int)));
    connect(m_calendar, &CCalendar::monthChanged, m_tabFrame, &CTabFrame::monthChanged);
    connect(m_calendar, SIGNAL(clicked(QDate)), this, SLOT(onUpdateRecord(QDate)));
    connect(this, SIGNAL(updateDisk(int)), m_tabFrame, SIGNAL(updateDisk(int)));
    // The tree and the worker both lead to onPlayInfo, so the calendar and the map are reset in
    // the same way whichever of them announces a play.
    connect(m_tabFrame, SIGNAL(playInfo(QDate)), this, SLOT(onPlayInfo(QDate)));
    connect(worker, SIGNAL(playInfo(QDate)), this, SLOT(onPlayInfo(QDate)));
    connect(m_tabFrame, SIGNAL(showPic(int,int,int)), this, SLOT(onShowPic(int,int,int)));
    // A drive without records never picks a day: the calendar shows this month.
    connect(m_tabFrame, &CTabFrame::noRecorderShown, this, [this] {
        if (!m_calendar->calendarWidget()->dateWidget()->shownDate().isValid())
            m_calendar->setSelectedDate(QDate::currentDate());
    });
    connect(this, SIGNAL(expandDate(QDate)), m_tabFrame, SLOT(onExpandDiskDate(QDate)));
    connect(worker, SIGNAL(sigUpdateTimeItems(QDate)), this, SLOT(onUpdateTimeItems(QDate)));
    connect(worker, SIGNAL(sigPlayFailed(int,QDate)), this, SLOT(onPlayFailed(int,QDate)));
    connect(worker, &CDiskRecordThread::sigPlayStarted, this, &Torvane::onPlayStarted);
    connect(m_toolBar, SIGNAL(changeScreenCount(int)), m_displayBox, SLOT(onScreenCount(int)));
    connect(m_toolBar, SIGNAL(fullScreen(bool)), m_displayBox, SLOT(onFullScreen(bool)));
    connect(m_displayBox, SIGNAL(fullScreen(bool)), m_toolBar, SLOT(setFullScreenButton(bool)));
    connect(m_toolBar, SIGNAL(typechange(int)), this, SLOT(onShowTypeChange(int)));
    connect(m_toolBar, SIGNAL(toggleSound()), this, SLOT(onToggleSound()));
    connect(m_toolBar, SIGNAL(changeVolume(int)), this, SLOT(onVolumeChange(int)));
    // Recording, capture and colours go through the panes' own buttons; the
    // tool bar never sends toggleRecord, capture or colorSet.
    connect(m_toolBar, SIGNAL(changePlayMode(int)), this, SLOT(onSetPlayMode(int)));
    connect(m_displayBox, SIGNAL(activeWndNo(int)), this, SLOT(onActiveChannel(int)));
    connect(this, SIGNAL(gpsInfo(QString,GpsBlock)), m_mapView, SLOT(setGpsLocation(QString,GpsBlock)));
    connect(this, SIGNAL(carInfo(QString,int,double)), m_carStatus,
            SLOT(updateStatus(QString,int,double)));
    connect(m_timeBar, SIGNAL(posTheTime(int)), this, SLOT(onPosTheTime(int)));
    connect(this, SIGNAL(datetimepos(QDate,int)), m_timeBar, SLOT(onSetCurrentTimePos(QDate,int)));
    // After the time bar, so that the time shown is the report's.
    connect(this, &Torvane::datetimepos, this, &Torvane::onFollowPlay);
    // The timer asks for the play status twice a second, because a play whose channels have all
    // ended may send no further report to trigger onFollowPlay.
    m_followTimer.setInterval(500);
    connect(&m_followTimer, &QTimer::timeout, this, &Torvane::onFollowPlay);
    connect(this, SIGNAL(gsensorInfo(QDate,int,float,float,float)), m_timeBar,
            SLOT(onAddPlotPoint(QDate,int,float,float,float)));
    connect(m_toolBar, SIGNAL(changeScreenCount(int)), m_timeBar, SLOT(setItemCount(int)));
    connect(m_toolBar, SIGNAL(commanded(int,int)), this, SLOT(onDisplayCommand(int,int)));
    connect(m_toolBar, SIGNAL(timeZoom(int)), m_timeBar, SLOT(setZoom(int)));
    connect(m_timeBar, SIGNAL(zoomChanged(int)), m_toolBar, SLOT(onTimeZoom(int)));
    // The close button asks through the window, as Escape and the window
    // manager's close do.
    disconnect(m_mainTop->closeButton, nullptr, m_mainTop, nullptr);
    connect(m_mainTop->closeButton, &QToolButton::clicked, this, [this] { askExit(); });

    const int streamType = openConfig()->value("Stream/StreamType", 0).toInt();
    CGlobalAppData* state = CGlobalAppData::instance();
    // The window that finds inited false starts the library and takes the callback. One built
    // while it is still true skips the whole block, and its destructor then leaves the callback
    // alone.
    if (!state->inited) {
        // On failure the window stays built, but the constructor returns before the callback, the
        // export relay and the two connections at the end are set up. m_libraryStarted is not set
        // either, so the destructor does not stop play or wait for an export.
        if (!Quorbin_Init(0, streamType)) {
            log("Torvane::Torvane", "Quorbin_Init failed", QUORBIN_LOG_ERROR);
            QMessageBox::warning(this, "error", "Quorbin_Init failed!", QMessageBox::Ok);
            return;
        }
        m_libraryStarted = true;
        {
            // Set before the callback is registered, because onLibraryInfo drops reports whose
            // user is not infoTarget. The lock ends with this block, as the callback takes the
            // same mutex.
            std::lock_guard<std::mutex> lock(infoMutex);
            infoTarget = this;
        }
        lib()->setInfoCallBack(&Torvane::onLibraryInfo, this);
        state->inited = true;
        // The relay gets the same two start values as Quorbin_Init above, so that a restart after
        // a cancelled export runs with the same stream type.
        CExportJobRelay::instance()->setLibraryStart(0, streamType);
        // A cancelled export restarts the library: give it back the play
        // information callback and the day in view.
        connect(CExportJobRelay::instance(), &CExportJobRelay::libraryRestarted, this, [this] {
            lib()->setInfoCallBack(&Torvane::onLibraryInfo, this);
            CGlobalAppData* app = CGlobalAppData::instance();
            CDiskRecordThread* worker = CDiskRecordThread::instance();
            const QDate day = app->playDate();
            // The day is reloaded only if one was in view, outside folder mode, and while the
            // worker is idle; a busy worker is left to finish its own command.
            if (day.isValid() && !app->localMode.load() && !worker->isBusy()) {
                const DISK_FILE_DATETIME at = dateTimeOf(day, 0);
                worker->postCommand(CmdLoadDay, &at, 1, QString());
            }
        });
    }
    m_mapShown = false;
    connect(state, SIGNAL(updateStopStatus()), this, SLOT(onUpdateStopPlayStatus()));
    connect(state, SIGNAL(refreshPlay()), this, SLOT(onRefreshPlay()));
}

Torvane::~Torvane()
{
    // No play information reaches a window that is going.
    {
        // Waits for a report that is being emitted, since onLibraryInfo holds this lock
        // throughout. Later reports find no target and return 0. The comparison keeps a window
        // that never took the callback from clearing another one's.
        std::lock_guard<std::mutex> lock(infoMutex);
        if (infoTarget == this)
            infoTarget = nullptr;
    }
    m_deviceTimer->stop();
    if (m_libraryStarted) {
        lib()->setInfoCallBack(nullptr, nullptr);
        lib()->stopPlay();
        // An export job writes through the library until it ends, unless
        // the operator asked to cancel it: the shutdown below stops it and
        // removes the file it was writing.
        while (!m_cancelExport && CExportJobRelay::isRunning())
            QThread::msleep(20);
    }
    // The worker is stopped and released before Quorbin_Unit, so that no command of its own is
    // still running when the library shuts down.
    CDiskRecordThread::instance()->stopWork();
    CDiskRecordThread::release();
    Quorbin_Unit();
    // A cancelled job sends no end value.
    if (m_cancelExport && CExportJobRelay::isRunning())
        CExportJobRelay::instance()->endJob();
    CGlobalAppData::release();
    m_pictureBuffer.reset();
    CTipDlg::release();
    // The monitor is also a child of this window in the default setup. Deleting it here takes it
    // off the child list, so QObject's destructor does not delete it a second time.
    delete m_deviceMonitor;
    m_deviceMonitor = nullptr;
}

// Sizes the window to the primary screen at a ratio of 14 to 9, at most 900 high. With 1920 by
// 1040 pixels available, the height is min(1020, 900) = 900, the width 900 * 14 / 9 = 1400, and x
// is (1920 - 1400) / 2 = 260. With 1280 by 720 it comes to 1088 by 700.
void Torvane::fitToScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    const int h = std::min(area.height() - 20, 900);
    const int w = std::min(static_cast<int>(static_cast<float>(h) * 14.0f / 9.0f), area.width());
    // Set as the minimum, not just the current size: the operator can enlarge the window but not
    // shrink it below this.
    setMinimumSize(w, h);
    const int x = std::max((area.width() - w) / 2, area.left());
    const int y = std::max(10, area.top());
    move(x, y);
}

void Torvane::showEvent(QShowEvent* event)
{
    setAttribute(Qt::WA_Mapped);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->geometry();
        // Centres on the full screen geometry, which replaces the position fitToScreen chose. This
        // runs on each show event, so a window that was dragged away returns to the centre when it
        // is shown again.
        move((desktop.width() - width()) / 2, (desktop.height() - height()) / 2);
    }
    QDialog::showEvent(event);
}

void Torvane::changeEvent(QEvent* event)
{
    // Leaving the minimised state counts here as well as maximising; only a change that ends
    // minimised leaves the attribute untouched.
    if (event->type() == QEvent::WindowStateChange && !isMinimized())
        setAttribute(Qt::WA_Mapped);
    QDialog::changeEvent(event);
}

// Answers whether the exit was agreed, not whether it has happened: true may also mean that the
// window is still waiting for an export. The close button, closeEvent and reject all come through
// here.
bool Torvane::askExit()
{
    if (m_exitState == ExitState::Closing)
        return true;
    if (m_exitState == ExitState::WaitingForExport) {
        // Asked again while the export finishes: the shutdown cancels it.
        log("Torvane::askExit", "export cancelled by exit", QUORBIN_LOG_WARNING);
        // Must be set before closing, because the destructor reads it to decide whether to wait
        // for the job or let the library shutdown end it.
        m_cancelExport = true;
        closeForExit();
        return true;
    }
    const bool exporting = CExportFileDlg::isExportRunning();
    const QString text = exporting ? tr("An export is running. Are you sure you want to exit?")
                                   : tr("Are you sure you want to exit?");
    const int answer =
        CMessageBox::question(this, QString(), text, tr("Yes"), tr("No"), QString(), 0, -1);
    // Yes is button 0. No, and a box dismissed with Escape, give other values and keep the program
    // running.
    if (answer != 0)
        return false;
    openConfig()->setValue(QStringLiteral("Size/max"), isMaximized() ? 1 : 0);
    // The flag exporting was read before the question was shown. A job that ended while the box
    // was open sends no more values to wait for, so the relay is asked again and the window then
    // closes at once.
    if (exporting && CExportJobRelay::isRunning()) {
        m_exitState = ExitState::WaitingForExport;
        showExitNote();
        return true;
    }
    closeForExit();
    return true;
}

void Torvane::closeForExit()
{
    // The state has to change first: closeAllWindows sends a close event to this window, and
    // closeEvent turns it down in any state but Closing.
    m_exitState = ExitState::Closing;
    QApplication::closeAllWindows();
}

void Torvane::showExitNote()
{
    // The note is built once and kept; later calls only place and show it again.
    if (m_exitNote == nullptr) {
        m_exitNote = new QFrame(this);
        m_exitNote->setObjectName("ExitNote");
        // Native, so that it stacks over the panes' own windows.
        m_exitNote->setAttribute(Qt::WA_NativeWindow);
        m_exitNote->setStyleSheet("QFrame#ExitNote{background:rgb(64,64,64);"
                                  "border:1px solid rgb(150,150,150);}"
                                  "QLabel{color:rgb(255,255,255);}");
        auto* column = new QVBoxLayout(m_exitNote);
        column->setContentsMargins(16, 12, 16, 12);
        column->setSpacing(10);
        m_exitText = new QLabel(
            tr("The export is finishing; the program exits when it ends.\n"
               "Close again to cancel the export."),
            m_exitNote);
        m_exitText->setWordWrap(true);
        m_exitText->setAlignment(Qt::AlignCenter);
        column->addWidget(m_exitText);
        m_exitProgress = new QProgressBar(m_exitNote);
        m_exitProgress->setRange(0, 100);
        m_exitProgress->setValue(0);
        m_exitProgress->setAlignment(Qt::AlignCenter);
        column->addWidget(m_exitProgress);
    }
    // The note is a child of this window and could not be seen while the window is minimised.
    if (isMinimized())
        showNormal();
    const QSize size(420, 110);
    // Centred in the window: at 1400 by 900, the 420 by 110 note sits at (490, 395). No layout
    // holds it, so its place is fixed when it is shown.
    m_exitNote->setGeometry(QRect(QPoint((width() - size.width()) / 2,
                                         (height() - size.height()) / 2),
                                  size));
    m_exitNote->show();
    m_exitNote->raise();
    // Connected before the check, so that an end in between is not lost.
    connect(CExportJobRelay::instance(), &CExportJobRelay::progress, this,
            &Torvane::onExitExportProgress, Qt::UniqueConnection);
    if (!CExportJobRelay::isRunning())
        closeForExit();
}

void Torvane::onExitExportProgress(int value)
{
    // The connection to the relay stays after the wait is over, so values that arrive once the
    // state is Closing are dropped here.
    if (m_exitState != ExitState::WaitingForExport)
        return;
    // Values from 0 to 100 are progress. Any other value marks the end of the job, whether it
    // worked or not, and lets the program exit.
    if (value >= 0 && value <= 100) {
        m_exitProgress->setValue(value);
        return;
    }
    closeForExit();
}

// Accepts the event only after closeForExit has set the state. Any earlier close is refused and
// turned into the question, so the window manager cannot skip it.
void Torvane::closeEvent(QCloseEvent* event)
{
    if (m_exitState == ExitState::Closing) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    // Asked once the close has been turned down, not inside it.
    QTimer::singleShot(0, this, [this] { askExit(); });
}

void Torvane::reject()
{
    // QDialog's close handler rejects too: once the operator said yes, hide.
    if (m_exitState == ExitState::Closing)
        QDialog::reject();
    else
        askExit();
}

void Torvane::onHanderMove(int dx, int dy)
{
    // The arguments are offsets, not a position: a window at (260, 40) moved by (5, -3) goes to
    // (265, 37). A maximised window stays where it is.
    if (!(windowState() & Qt::WindowMaximized))
        move(pos() + QPoint(dx, dy));
}

void Torvane::showBusyTip()
{
    CTipDlg* tip = CTipDlg::instance();
    tip->setTipText(CDiskRecordThread::instance()->busyMessage());
    tip->showTip();
}

// Picking a day only posts a command, stamped with second 0 of that day. While the worker is busy
// the click is not queued: the operator sees the busy tip and has to pick again.
void Torvane::onUpdateRecord(QDate date)
{
    CDiskRecordThread* worker = CDiskRecordThread::instance();
    if (worker->isBusy()) {
        showBusyTip();
        return;
    }
    const DISK_FILE_DATETIME at = dateTimeOf(date, 0);
    worker->postCommand(CmdSelectDay, &at, 1, QString());
}

// Rebuilds the time line from the worker's file lists once a day is ready, then brings the tree,
// the panes and the calendar to the same day.
void Torvane::onUpdateTimeItems(QDate date)
{
    m_timeBar->clearSegments();
    int n = 0;
    const RecordFileLists lists = CDiskRecordThread::instance()->fileLists();
    for (auto list = lists.constBegin(); list != lists.constEnd(); ++list) {
        // Ends as one more than the last channel walked, not as the number of channels: channels
        // 0, 1 and 3 give 4, which leaves a row for the empty channel 2. A day without lists gives
        // 0.
        n = list.key() + 1;
        for (const RecordFileItem& item : list.value())
            m_timeBar->addSegment(list.key(), item.recordType,
                                  secondOfDay(item.startHour, item.startMinute, item.startSecond),
                                  secondOfDay(item.endHour, item.endMinute, item.endSecond));
    }
    emit expandDate(date);
    m_displayBox->onScreenCount(paneSplitFor(n));
    m_timeBar->setItemCount(n);
    // The cursor goes to midnight, so the next Play starts from the beginning of the day unless
    // the operator moves it.
    m_timeBar->onSetCurrentTimePos(date, 0);
    m_calendar->setSelectedDate(date);
    m_timeBar->update();
}

// Shared by the Play button and a click on the time bar. It plays from the calendar's day and the
// time bar's cursor, so both must be up to date before the call.
void Torvane::postPlayCommand(int command)
{
    // No recorder disk and no folder mode: nothing there can play.
    if (!CGlobalAppData::instance()->localMode.load() && lib()->getDiskNum() == 0)
        return;
    CDiskRecordThread* worker = CDiskRecordThread::instance();
    if (worker->isBusy()) {
        showBusyTip();
        return;
    }
    const DISK_FILE_DATETIME at = dateTimeOf(m_calendar->selectedDate(), m_timeBar->currentTime());
    // Comes before the post, so that the end of the old play is not reported as a failed read
    // while the new command is on its way.
    endFollowing();
    worker->postCommand(command, &at, 1, QString());
}

// Pause, speed and frame steps act on the library directly, while starting and stopping go through
// the worker. The second argument is not used.
void Torvane::onDisplayCommand(int nType, int)
{
    CQuorbinApi* api = lib();
    const int status = api->getPlayStatus();
    log("Torvane::onDisplayCommand",
        QString("onDisplayCommand CurStatus:%1 nType:%2").arg(status).arg(nType), 0);
    switch (nType) {
    case 0:
    case 1:
        // Play has three meanings: status 2 is resumed with pausePlay(false), status 5 leaves
        // frame stepping with setNextFrame(false), and any other status starts a new play from the
        // cursor.
        if (status == 2)
            api->pausePlay(false);
        else if (status == 5)
            api->setNextFrame(false);
        else
            postPlayCommand(CmdPlay);
        break;
    case 2:
        api->pausePlay(true);
        break;
    case 3: {
        CDiskRecordThread* worker = CDiskRecordThread::instance();
        if (worker->isBusy()) {
            showBusyTip();
            break;
        }
        // A stop needs no day, but the command still takes a date and time, so a zeroed one is
        // passed.
        const DISK_FILE_DATETIME zero{};
        endFollowing();
        worker->postCommand(CmdStop, &zero, 1, QString());
        emit carInfo(QString(), 0, 0.0);
        m_displayBox->stopActiveRecord();
        break;
    }
    case 4: {
        // Speed moves one step at a time between -4 and 4. At -4 the next step would be -5, so the
        // press does nothing; the faster button is limited in the same way at 4.
        const int speed = api->getPlaySpeed() - 1;
        if (speed >= -4)
            api->setPlaySpeed(speed);
        break;
    }
    case 5: {
        const int speed = api->getPlaySpeed() + 1;
        if (speed <= 4) {
            api->setPlaySpeed(speed);
            // The chosen play mode is sent again after each step up, from the copy that
            // onSetPlayMode keeps.
            api->setPlayMode(m_playMode);
        }
        break;
    }
    case 6:
        // The sound icon goes off only if the library accepted the step.
        if (api->setNextFrame(true))
            m_toolBar->onToggledSound(false);
        break;
    case 7:
        api->setPrevFrame();
        break;
    default:
        break;
    }
}

void Torvane::onPlayInfo(QDate date)
{
    m_calendar->setSelectedDate(date);
    // "111" is the key onLibraryInfo sends with each position, so this clears what earlier reports
    // put on the map.
    m_mapView->cleanGpsLocation("111");
}

void Torvane::onPlayFailed(int command, QDate day)
{
    // No message box may open once an exit is under way, since it would stand in the way of the
    // closing window.
    if (m_exitState != ExitState::Running)
        return;
    // The worker stopped what played before: this message is the only one.
    m_playFollowed = false;
    m_followTimer.stop();
    // An empty folder list gets its own text, but only for a folder play; on a recorder disk that
    // list says nothing about the failure.
    const bool noFolder =
        (command == CmdPlayLocal || CGlobalAppData::instance()->localMode.load()) &&
        CGlobalAppData::instance()->localDirs().isEmpty();
    const QString text =
        noFolder ? tr("No record folder to play: add a folder first.")
                 : tr("The records of %1 could not be played.").arg(day.toString("yyyy-MM-dd"));
    log("Torvane::onPlayFailed", QString("play %1 failed: %2").arg(command).arg(text),
        QUORBIN_LOG_WARNING);
    CMessageBox::warning(this, QString(), text, tr("OK"));
}

// Serial numbers order the worker's answers. If endFollowing recorded 4, a late answer with serial
// 4 is dropped and one with 5 is taken; an answer older than the play already followed is dropped
// too.
void Torvane::onPlayStarted(QDate day, int second, quint64 serial)
{
    // An answer that comes after its play was stopped, failed or was
    // replaced starts nothing.
    if (serial <= m_playsEnded || serial < m_playSerial)
        return;
    // Followed from the start: a play whose every channel fails before the
    // first report still ends with a message.
    m_playDay = day;
    m_playSecond = second;
    m_playSerial = serial;
    m_playFollowed = true;
    m_followTimer.start();
}

// Call this before any deliberate stop or new play. It marks all plays up to the worker's present
// count as ended, so an answer still in the queue cannot start the following again.
void Torvane::endFollowing()
{
    m_playFollowed = false;
    m_followTimer.stop();
    // The maximum keeps the mark from moving back, which would let an old answer through.
    m_playsEnded = std::max(m_playsEnded, CDiskRecordThread::instance()->playChanges());
}

// Runs on each play report and on each timer tick. It speaks up only if a followed play has
// reached status 0 with no command to explain it.
void Torvane::onFollowPlay()
{
    if (m_exitState != ExitState::Running || m_stopMessageOpen)
        return;
    CQuorbinApi* api = lib();
    const int status = api->getPlayStatus();
    if (status != 0) {
        // Status 3 ends the following without a message; any other running status takes it up
        // again.
        m_playFollowed = status != 3;
        return;
    }
    if (!m_playFollowed)
        m_followTimer.stop();
    // Stopped without a stop of ours: every channel ended on a failed read.
    // A command under way (a stop, a new play) explains it otherwise, and so
    // does a play the worker stopped or started since (a day without
    // records picked, a new day's play with its own answer on the way).
    CDiskRecordThread* worker = CDiskRecordThread::instance();
    // With a followed serial of 5, a count of 6 means the worker has changed the play since.
    // Returning here leaves m_playFollowed and the timer as they are, so the next tick asks again.
    if (!m_playFollowed || worker->isBusy() || worker->playChanges() > m_playSerial)
        return;
    // Ends the following first, so that the stop and the signals below cannot lead to a second
    // message. The play's day and start second are kept, because fileFailedText still needs them.
    endFollowing();
    api->stopPlay();
    emit carInfo(QString(), 0, 0.0);
    m_displayBox->stopActiveRecord();
    CGlobalAppData::instance()->emitUpdateStopStatus();
    CGlobalAppData::instance()->emitRefreshPlay();
    // Only a file found not to read whole is named.
    const QString file = fileFailedText();
    const QString text = file.isEmpty()
                             ? tr("A file could not be read; play has stopped.")
                             : tr("The file %1 could not be read; play has stopped.").arg(file);
    log("Torvane::onFollowPlay", text, QUORBIN_LOG_WARNING);
    // The box runs its own event loop, in which timer ticks and reports still reach this method.
    // The flag makes them return until it is closed.
    m_stopMessageOpen = true;
    CMessageBox::warning(this, QString(), text, tr("OK"));
    m_stopMessageOpen = false;
}

// Finds the file to name by reading recordings again and returns the earliest one that comes back
// short, or an empty string if none does. The reads run in the caller's thread and can take a
// while, so the limits below matter.
QString Torvane::fileFailedText() const
{
    CGlobalAppData* state = CGlobalAppData::instance();
    // The worker's file lists can only explain a play from the recorder disk whose day is still
    // the loaded one. A folder play or a changed day gets no name.
    if (state->localPlaying.load() || !m_playDay.isValid() ||
        state->diskDate() != m_playDay)
        return QString();
    // Each channel stopped on its first file that does not read whole: from
    // where play started, or a little before the time shown when play went
    // on past that.
    constexpr int kLookBack = 60;
    constexpr int kFilesTried = 4;
    constexpr qint64 kLargestRead = qint64(1) << 30;
    const int shown = m_timeBar->currentTime();
    // Example: play began at second 3600. At 3630 the cursor is within the look-back, so the
    // search starts at 3600; at 4000 it starts at 3940.
    const int from = shown > m_playSecond + kLookBack ? shown - kLookBack : m_playSecond;
    CQuorbinApi* api = lib();
    std::vector<char> buffer;
    // Points into the local copy of the lists below, so it must not be used after this method
    // returns.
    const RecordFileItem* failed = nullptr;
    int failedChannel = -1;
    const RecordFileLists lists = CDiskRecordThread::instance()->fileLists();
    for (auto list = lists.constBegin(); list != lists.constEnd(); ++list) {
        int tried = 0;
        for (const RecordFileItem& item : list.value()) {
            const int start = secondOfDay(item.startHour, item.startMinute, item.startSecond);
            const int end = secondOfDay(item.endHour, item.endMinute, item.endSecond);
            // Skips what cannot have stopped the play: entries that are not video, files that
            // ended by the search start and files without a length.
            if (!item.isVideo || end <= from || item.lengthKB <= 0)
                continue;
            // A file that starts no earlier than the one already found cannot replace it. Leaving
            // the loop relies on each channel's files being in order of start time.
            if (failed != nullptr &&
                start >= secondOfDay(failed->startHour, failed->startMinute, failed->startSecond))
                break;
            if (++tried > kFilesTried)
                break;
            // The picture reader copies any file from its first cluster: a
            // file read short ends inside the part of the disk that fails.
            const qint64 whole = qint64(item.lengthKB) * 1024;
            // A file over 1 GiB is not read, though it has used up one of the channel's four
            // tries. The limit also keeps the buffer size within an int for the call below.
            if (whole > kLargestRead)
                continue;
            // The buffer gets 1024 bytes more than the file and is reused from one file to the
            // next.
            buffer.resize(static_cast<size_t>(whole + 1024));
            int length = 0;
            const bool read = api->getPicBuff(item.disk, item.partition,
                                              static_cast<uint32_t>(item.fileId), buffer.data(),
                                              static_cast<int>(buffer.size()), &length);
            // Up to 16 missing bytes still count as whole: a 100 KB file is 102400 bytes, and
            // 102384 are enough. The search then goes on to the channel's next file.
            if (read && length >= whole - 16)
                continue;
            failed = &item;
            failedChannel = list.key();
            break;
        }
    }
    if (failed == nullptr)
        return QString();
    // Channels are counted from 0 inside and shown from 01, so key 0 reads "of channel 01 from
    // 08:00:00 to 08:05:00".
    return tr("of channel %1 from %2 to %3")
        .arg(failedChannel + 1, 2, 10, QLatin1Char('0'))
        .arg(QTime(failed->startHour, failed->startMinute, failed->startSecond).toString("HH:mm:ss"))
        .arg(QTime(failed->endHour, failed->endMinute, failed->endSecond).toString("HH:mm:ss"));
}

// The argument is ignored, since the time bar already holds the new time. The busy check comes
// first so that the map is not cleared for a jump that will not happen; postPlayCommand checks
// again.
void Torvane::onPosTheTime(int)
{
    if (CDiskRecordThread::instance()->isBusy()) {
        showBusyTip();
        return;
    }
    // Past the day's last record there is nothing to play from.
    if (!m_timeBar->hasRecordFrom(m_timeBar->currentTime()))
        return;
    m_mapView->cleanGpsLocation("111");
    postPlayCommand(CmdPlayPosition);
}

void Torvane::onShowTypeChange(int type)
{
    m_timeBar->setShowType(type);
}

bool Torvane::onToggleMap()
{
    // Returns the state after the change: the constructor sets false, so the first call answers
    // true.
    m_mapShown = !m_mapShown;
    return m_mapShown;
}

// The library answers closeSound with whether it switched sound off: the
// icon follows isSounding after each open or close.
void Torvane::onToggleSound()
{
    CQuorbinApi* api = lib();
    const int channel = m_activeChannel;
    if (api->isSounding(channel)) {
        api->closeSound(channel);
        m_toolBar->onToggledSound(api->isSounding(channel));
    } else if (api->getPlayStatus() == 1) {
        api->openSound(channel);
        m_toolBar->onToggledSound(api->isSounding(channel));
        // Brings the slider to the channel's own volume. If that is 0, onVolumeChange closes the
        // sound again and the icon goes back to off.
        onVolumeChange(api->getVolume(channel));
    }
}

// The volume also switches the sound: 0 closes a sounding channel, and a value above 0 opens a
// silent one. A silent channel set to 0 stays as it is. The slider follows only if the library
// accepts the value.
void Torvane::onVolumeChange(int volume)
{
    CQuorbinApi* api = lib();
    const int channel = m_activeChannel;
    if (api->getPlayStatus() != 1)
        return;
    if (api->isSounding(channel)) {
        if (volume <= 0) {
            api->closeSound(channel);
            m_toolBar->onToggledSound(api->isSounding(channel));
            if (api->setVolume(channel, 0))
                m_toolBar->onVolumeChanged(0);
        } else if (api->setVolume(channel, volume)) {
            m_toolBar->onVolumeChanged(volume);
        }
    } else if (volume > 0) {
        api->openSound(channel);
        m_toolBar->onToggledSound(api->isSounding(channel));
        if (api->setVolume(channel, volume))
            m_toolBar->onVolumeChanged(volume);
    }
}

void Torvane::onUpdateStopPlayStatus()
{
    // Without this, the next onFollowPlay would find status 0 and take the stop for a failed read.
    m_playFollowed = false;
    m_toolBar->onToggledSound(false);
    // A stop the worker made (a day without records picked) clears the
    // vehicle's status as the Stop button does.
    emit carInfo(QString(), 0, 0.0);
}

void Torvane::onActiveChannel(int channel)
{
    CQuorbinApi* api = lib();
    // Kept because the sound and volume slots take no channel and act on this one.
    m_activeChannel = channel;
    // The tool bar has one set of buttons for all panes, so on each change of pane it is given the
    // sound, volume and recording state of the new channel.
    if (api->isSounding(channel)) {
        const int volume = api->getVolume(channel);
        m_toolBar->onToggledSound(true);
        m_toolBar->onVolumeChanged(volume);
        api->openSound(channel);
    } else {
        m_toolBar->onToggledSound(false);
        api->closeSound(channel);
    }
    m_toolBar->onToggledRecord(api->isRecording(channel));
}

void Torvane::onRefreshPlay()
{
    // Once play has stopped nothing draws into the panes again: the last
    // pictures and the speed text go now.
    const bool stopped = lib()->getPlayStatus() == 0;
    for (int i = 0; i < m_displayBox->paneCount(); ++i) {
        m_displayBox->StopPicture(i);
        if (stopped)
            m_displayBox->ClearDrawn(i);
    }
    // Reads the sound and recording state of the active channel again, since a new or ended play
    // may have changed both.
    onActiveChannel(m_activeChannel);
}

// Shows a stored picture in a pane. Play is stopped first, so it stays stopped even if the picture
// is refused or cannot be read.
void Torvane::onShowPic(int pane, int pictureId, int sizeKB)
{
    CQuorbinApi* api = lib();
    endFollowing();
    api->stopPlay();
    // The buffer is shared by all pictures; clearing it leaves nothing of the previous one behind
    // a shorter one.
    std::memset(m_pictureBuffer.get(), 0, kPictureBufferBytes);
    // A recorded length beyond the buffer is refused, not read past it.
    const qint64 request = static_cast<qint64>(sizeKB) * 1024 + 1024;
    if (sizeKB < 0 || request > kPictureBufferBytes) {
        log("Torvane::onShowPic", QString("picture of %1 KB refused").arg(sizeKB), 1);
        return;
    }
    CGlobalAppData* state = CGlobalAppData::instance();
    int len = 0;
    if (api->getPicBuff(state->diskIndex, state->filePartition, static_cast<uint32_t>(pictureId),
                        m_pictureBuffer.get(), static_cast<int>(request), &len)) {
        m_displayBox->StopPicture(pane);
        // Passes on the length the reader reported, not the rounded size that was asked for.
        m_displayBox->StartPictureFromData(pane, m_pictureBuffer.get(), len);
    }
}

void Torvane::onSetPlayMode(int mode)
{
    // Remembered because onDisplayCommand sends the mode again after each speed increase.
    m_playMode = mode;
    lib()->setPlayMode(mode);
}

// Entry point for the library's play reports, with the window as the user pointer. It touches no
// widget itself but emits signals, which Qt queues to the widgets when the call comes from another
// thread.
int Torvane::onLibraryInfo(int, const DISK_PLAY_INFO* info, void* user)
{
    if (user == nullptr || info == nullptr)
        return 0;
    std::lock_guard<std::mutex> lock(infoMutex);
    // The pointer is compared with the live target before it is used as a window, so a report for
    // a destroyed window is dropped.
    if (user != infoTarget)
        return 0;
    auto* window = static_cast<Torvane*>(user);
    const PlayInfoValues values = decodePlayInfo(*info);
    emit window->carInfo(values.text, values.status, values.speed);
    if (values.gps)
        emit window->gpsInfo("111", *values.gps);
    // Moves the time bar and then runs onFollowPlay, in the order the two were connected.
    emit window->datetimepos(values.date, values.second);
    emit window->gsensorInfo(values.date, values.second, values.x, values.y, values.z);
    return 0;
}

// Takes ownership of the monitor and deletes the one before it, so the argument must be a
// different object. Null leaves the window without device notices.
void Torvane::setDeviceMonitor(CDeviceMonitor* monitor)
{
    delete m_deviceMonitor;
    m_deviceMonitor = monitor;
    if (monitor != nullptr)
        connect(monitor, &CDeviceMonitor::deviceEvent, this, &Torvane::onDeviceEvent);
}

void Torvane::onDeviceEvent(int event)
{
    log("Torvane::onDeviceEvent",
        event == CDeviceMonitor::Removal ? "device removed" : "device arrived", 0);
    m_deviceEvent = event;
    // Starting a running timer begins its delay again, so the disks are counted only after the
    // last notice of a burst.
    m_deviceTimer->start();
}

// A burst of notices has settled: refresh when the disk count changes, but
// never under a day load or an export, whose disk objects the refresh
// would delete.
void Torvane::onDeviceSettled()
{
    const int before = lib()->getDiskNum();
    // before is the count the library holds and after a fresh one, so the comparison shows what
    // changed whatever the notices said.
    const int after = m_newDiskCount ? m_newDiskCount() : before;
    if (after == before) {
        m_pendingDiskReason = 0;
        return;
    }
    // 1 stands for added disks and 2 for removed ones; the value goes out with updateDisk.
    m_pendingDiskReason = after > before ? 1 : 2;
    if (CDiskRecordThread::instance()->isBusy() || CExportFileDlg::isExportRunning()) {
        // Tries again after another delay and counts afresh: a disk pulled out and put back while
        // the worker was busy ends as no change.
        m_deviceTimer->start();
        return;
    }
    const int reason = m_pendingDiskReason;
    m_pendingDiskReason = 0;
    if (reason == 2) {
        log("Torvane::onDeviceSettled", "usb or sd remove", 0);
        // Play is stopped before updateDisk goes out, so that nothing is still reading when the
        // disks are refreshed.
        lib()->stopPlay();
    } else {
        log("Torvane::onDeviceSettled", "usb or sd insert", 0);
    }
    emit updateDisk(reason);
}
